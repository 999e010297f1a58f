// The request file the launcher leaves for a running download client, read and
// then removed by the client's poll. Only a regular file of this user (or of root)
// is read, opened without following a link and no larger than 1 MiB, so a file
// planted by someone else is never taken for a request.
#pragma once

#include <optional>
#include <string>

// "<common data folder>/vellicore_Download_List_From_Service".
std::string DownloadRequestFilePath();

inline constexpr size_t kMaxRequestFileBytes = 1 << 20;

// The file's bytes; nothing when there is no acceptable file. An empty file reads
// as an empty text (it stays and is read again later).
std::optional<std::string> ReadDownloadRequestFile(const std::string& path);

// Removes a request that was read. When it cannot be removed it is moved to the
// fallback name (the path + "_temp", an older fallback removed first), so it is not
// read again; false when both fail.
bool ConsumeDownloadRequestFile(const std::string& path);
