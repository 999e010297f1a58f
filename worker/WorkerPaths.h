// Path helpers of the worker: the folder and the file name of a local path, and the
// size of a local file (its resume offset).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "/a/b.txt" -> "/a"; "/b.txt" -> "/"; a name without a folder -> "".
std::string GetFolderOfPath(std::string_view path);

// "/a/b.txt" -> "b.txt"; "/a/" -> "".
std::string GetFileNameOfPath(std::string_view path);

// The size of the regular file at `path`; 0 when there is none or it cannot be read.
int64_t GetLocalFileSize(const std::string& path);
