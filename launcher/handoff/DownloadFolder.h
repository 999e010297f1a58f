// The download folder the pages show and change: the text value "rPathBasic_U" of
// the settings key Software\Merrow of the account the launcher runs as. When it is
// not set, the folder "Download" on the file system with the most free space is
// made and stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr char kDownloadFolderKey[] = "Software\\Merrow";
inline constexpr char kDownloadFolderValue[] = "rPathBasic_U";

// The folder, without a trailing "/" (unless it is "/").
std::string LauncherDownloadFolder();

// "<mount point>/Download/" of the mount point with strictly the most free bytes
// (the earlier one on a tie); empty when there is none.
std::string ChooseDefaultDownloadFolder(const std::vector<std::string>& mountPoints,
                                        const std::function<uint64_t(const std::string&)>& freeBytes);
