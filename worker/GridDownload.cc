/*
 * Fetches a job's file through the grid-transfer library and mirrors the library's state into the
 * status record, handing the job back to FTP when the library cannot serve it. DownloadByLibrary
 * turns the job into UTF-16 arguments and calls start, then polls at the given interval,
 * publishing progress and the final state until the transfer is done, fails, is stopped or gives a
 * result it does not know. Once polling has begun, end is called on every way out.
 */
#include "worker/GridDownload.h"

#include "platform/Utf.h"

// Example: u"/a/b.txt" gives u"ab.txt"; an empty path gives an empty key.
std::u16string GridStorageKey(std::u16string_view storagePath) {
  std::u16string key;
  for (char16_t c : storagePath) {
    if (c != u'/') key.push_back(c);
  }
  return key;
}

GridOutcome DownloadByLibrary(GridLibrary& grid, const DownloadJob& job, const platform::PollableStop& stop,
                              StatusPublisher& status, GridPollTiming timing) {
  const std::u16string address = platform::Utf8ToUtf16(job.serverAddress + ":" + std::to_string(kGridServicePort));
  const std::u16string key = GridStorageKey(job.storagePath);
  const std::u16string jobId = platform::Utf8ToUtf16(std::to_string(job.fileNo));
  const std::u16string localPath = platform::Utf8ToUtf16(job.localPath);
  const auto size = static_cast<uint64_t>(job.fileSize);
  // The 64-bit size goes as two 32-bit halves: 4294967301 bytes become low 5, high 1.
  const int started = grid.start(kGridServiceTag, address.c_str(), key.c_str(), jobId.c_str(), localPath.c_str(),
                                 job.fileHash.c_str(), static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32),
                                 u"", u"", u"");
  // The file is already complete: a done record of kind none is published, and end is not called
  // on this path.
  if (started == kGridStartComplete) {
    _WORKER_STATUS done = EmptyStatus(WORKER_KIND_NONE);
    done.state = WORKER_STATE_DONE;
    status.Publish(done);
    return GridOutcome::kHandled;
  }
  // Below kGridStartComplete nothing is published and the caller falls back to FTP.
  if (started < kGridStartComplete) return GridOutcome::kUseFtp;

  _WORKER_STATUS record = EmptyStatus(WORKER_KIND_LIBRARY);
  bool unusable = false;
  while (!stop.IsSet()) {
    int32_t unused = 0;
    // Speed, runBytes and fileBytes land straight in the record, which keeps the library kind; the
    // unused value is dropped.
    const int result = grid.poll(&record.speed, &unused, &record.runBytes, &record.fileBytes);
    if (result == kGridPollPreparing || result == kGridPollConnecting) {
      // nothing to show yet
    } else if (result == kGridPollProgress) {
      record.state = WORKER_STATE_PROGRESS;
      status.Publish(record);
    } else if (result == kGridPollDone || result == kGridPollError) {
      record.state = result == kGridPollDone ? WORKER_STATE_DONE : WORKER_STATE_ERROR;
      status.Publish(record);
      break;
    } else {
      // An unknown result publishes nothing; after end the job goes to FTP.
      unusable = true;
      break;
    }
    // A stop during the wait ends the job without a further state: the client
    // reports the stop itself.
    if (stop.WaitFor(timing.intervalMs)) break;
  }
  grid.end();
  return unusable ? GridOutcome::kUseFtp : GridOutcome::kHandled;
}
