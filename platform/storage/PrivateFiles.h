// Folders and files that only this user may touch: the runtime and config folders
// (mode 0700) and the files kept in them. A planted link, a file of another owner or
// a hard link to somewhere else is refused, never followed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Makes `path` (and any missing parents, 0700) a folder of this user with mode 0700.
// An existing folder of ours that is open to others is tightened to 0700. Refuses a
// symbolic link, something that is not a folder, and a folder of another owner.
bool EnsurePrivateFolder(const std::string& path, std::string* error = nullptr);

// Makes the missing parents of `path` (0700), leaving existing ones as they are.
bool EnsureParentFolder(const std::string& path, std::string* error = nullptr);

// Whether the open descriptor is a regular file of this user with no second link.
bool IsOwnedRegularFile(int fd, std::string* error = nullptr);

// Whether `name` is usable as one file name: not empty, at most 200 bytes, no "/",
// no NUL, and not "." or "..".
bool IsPlainFileName(std::string_view name);

// Reads the whole file behind `fd` from its start. False on a read error.
bool ReadWholeFile(int fd, std::string& out);

// Writes all of `data`, going on after short writes and interruptions.
bool WriteWholeBuffer(int fd, std::string_view data);

// Writes `data` to `path` atomically: a new temporary file (mode 0600) in the same
// folder, fsync, rename over `path`, fsync of the folder. `path` itself may be a
// link; it is replaced, not followed.
bool ReplaceFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);

// Sets *error (when given) to `text`; returns false for use in return statements.
bool Fail(std::string* error, const std::string& text);
// The same, with ": " and strerror(errno) appended.
bool FailErrno(std::string* error, const std::string& text);

}  // namespace platform
