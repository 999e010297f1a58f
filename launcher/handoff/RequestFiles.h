// The request files by which the launcher hands a page's request on: to the running
// client, which reads and deletes its file, or to the Updater, which brings the
// client up. Each holds its text and one zero byte, and belongs to the user who must
// read and delete it (mode 0600). Run as root, the launcher keeps them in a
// root-owned folder with the sticky bit (mode 1733: nobody lists it, each user
// deletes only their own files); run as a user, in that user's folder (0700).
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

inline constexpr char kDownloadFileForClient[] = "vellicore_Download_List_From_Service";
inline constexpr char kDownloadFileForUpdater[] = "vellicore_Download_List_From_Updater";
inline constexpr char kUploadFileForClient[] = "vellicore_Upload_List_From_Service";
inline constexpr char kUploadFileForUpdater[] = "vellicore_Upload_List_From_Updater";
inline constexpr char kPlayFile[] = "vellicore_Play_Info_From_Service";

struct FileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Makes `folder` (and its parents) and gives it the mode above. Refuses a link, a
// non-folder, and a folder of another owner.
bool PrepareRequestFolder(const std::string& folder, std::string* error = nullptr);

// Writes `text` and a zero byte into a new file at `path` (an old file is removed
// first; a link is never followed), mode 0600, owned by `owner` when the launcher
// runs as root and one is given.
bool WriteRequestFile(const std::string& path, std::string_view text, const std::optional<FileOwner>& owner,
                      std::string* error = nullptr);

// {  "board_idx":["<hex-decoded down_list>",...],  "purchase_idx":["<my_purchase_idx>",...]}
std::string DownloadRequestJson(const Json::Value& plain);
// The request's up_list text.
std::string UploadRequestText(const Json::Value& plain);
