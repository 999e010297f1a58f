/*
 * Builds a DownloadJob from a job record and judges whether its local path can be written to.
 */
#include "worker/DownloadJob.h"

#include "platform/Utf.h"
#include "worker/WorkerPaths.h"

DownloadJob JobFromRecord(const _DOWNFILE_INFO_PARAM& record) {
  DownloadJob job;
  job.record = record;
  job.localPath = platform::Utf16ToUtf8(FieldText(record.localPath));
  job.folder = GetFolderOfPath(job.localPath);
  job.fileName = GetFileNameOfPath(job.localPath);
  job.fileHash = std::u16string(FieldText(record.fileHash));
  job.storagePath = std::u16string(FieldText(record.storagePath));
  job.fileNo = record.fileNo;
  job.fileSize = record.fileSize;
  job.clientOffset = record.clientOffset;
  job.serverAddress = std::string(FieldText(record.serverAddress));
  job.port = record.port;
  job.kind = record.kind;
  return job;
}

bool HasUsableLocalPath(const DownloadJob& job) {
  // Relative paths fail, as do names that are empty, "." or "..".
  return job.localPath.starts_with("/") && !job.fileName.empty() && job.fileName != "." && job.fileName != "..";
}
