// The request files between the launcher, the Updater and the clients, all in the
// suite's shared data folder. The launcher leaves a download or upload request for
// the Updater; the Updater hands it to the client it starts by moving the text into
// the file that client polls.
#pragma once

#include <optional>
#include <string>

namespace updater {

inline constexpr char kDownloadServiceFile[] = "vellicore_Download_List_From_Service";
inline constexpr char kUploadServiceFile[] = "vellicore_Upload_List_From_Service";
inline constexpr char kPlayInfoFile[] = "vellicore_Play_Info_From_Service";

// The whole content of the regular file `path`, opened without following a link;
// nothing when it cannot be read or is larger than `limit` bytes.
std::optional<std::string> ReadRequestFile(const std::string& path, size_t limit = 1 << 20);

// Writes `content` to `path` as a new file of mode 0600: an old file of that name
// is removed first, and the new one is created without following a link.
bool WriteRequestFile(const std::string& path, const std::string& content, std::string* error);

// Moves the request in `from` into `to` (read, written anew, `from` removed).
bool HandRequestOn(const std::string& from, const std::string& to, std::string* error);

}  // namespace updater
