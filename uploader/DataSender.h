// The data phase of an upload: the local file from the resume offset to its end,
// read in blocks and written to the data connection in pieces. Exactly the bytes
// the file is registered with are sent: a file that ends early fails, bytes past
// its registered size are never read. A piece that cannot be written for a while
// fails the transfer; the user's stop and the control connection's failure end it
// at once, even while it waits for the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/PollableStop.h"

struct DataSenderOptions {
  size_t readBytes = 81920;
  size_t pieceBytes = 8192;
  uint32_t writeWaitMs = 5000;
  uint32_t progressIntervalMs = 500;
};

enum class SendEnd {
  kComplete,  // every byte up to the file size went out
  kStopped,   // `stop` was set
  kAborted,   // `abort` was set
  kFailed,    // a read, a write, the file's end or the write wait failed it
};

// Sends bytes [sentCounter, fileSize) of `fileFd` on the non-blocking `dataFd`,
// moving `sentCounter` on as each piece leaves; `progress` gets the counter at most
// once per interval. Closes neither descriptor.
SendEnd SendFileRange(int dataFd, int fileFd, int64_t& sentCounter, int64_t fileSize,
                      const DataSenderOptions& options, const platform::PollableStop& stop,
                      const platform::PollableStop& abort, const std::function<void(int64_t)>& progress);
