// The local file of an upload, opened for the data phase. It must be the file the
// service registered: a regular file (a FIFO or a device would stall the sender or
// send what is no file) of exactly its registered size, named by an absolute path.
#pragma once

#include <cstdint>
#include <string>

// A descriptor open for reading, or -1 when the path is relative, cannot be opened,
// is no regular file or its size is not `fileSize`.
int OpenUploadSource(const std::string& path, int64_t fileSize);
