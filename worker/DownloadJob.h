// One download job of the worker as read from a job record: every text taken within
// its field and turned into UTF-8 where the worker uses it locally.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/WorkerProtocol.h"

struct DownloadJob {
  std::string localPath;  // UTF-8
  std::string folder;
  std::string fileName;
  std::u16string fileHash;     // as the grid library takes it
  std::u16string storagePath;  // the remote name
  int64_t fileNo = 0;
  int64_t fileSize = 0;
  int64_t clientOffset = 0;  // not used: the worker measures the local file
  std::string serverAddress;
  int32_t port = 0;
  int32_t kind = 0;
  _DOWNFILE_INFO_PARAM record{};  // the whole record, reserved parts included
};

DownloadJob JobFromRecord(const _DOWNFILE_INFO_PARAM& record);

// Whether the job's local path can be written to: absolute, with a file name.
bool HasUsableLocalPath(const DownloadJob& job);
