// The library road of a download job: the grid-transfer library fetches the file
// while this publishes its progress every 500 ms, until it is done, reports an
// error, is stopped, or turns out unable to serve the file (then FTP takes over).
#pragma once

#include "worker/DownloadJob.h"
#include "worker/GridLibrary.h"
#include "worker/StatusPublisher.h"
#include "platform/PollableStop.h"

enum class GridOutcome {
  kHandled,  // done, error or stopped: the job ends here
  kUseFtp,   // the library cannot serve the file
};

struct GridPollTiming {
  uint32_t intervalMs = 500;
};

GridOutcome DownloadByLibrary(GridLibrary& grid, const DownloadJob& job, const platform::PollableStop& stop,
                              StatusPublisher& status, GridPollTiming timing = {});

// The library's key of a file: the remote name with every "/" removed.
std::u16string GridStorageKey(std::u16string_view storagePath);
