// What an FTP control client needs from its owner: the data connection, which the
// owner opens and drives itself, and the end of each dialogue. Both calls come on
// the client's event thread and never with the client's lock held, so the owner
// may call back into the client (Rename, Quit, CloseControl) from inside them; it
// must not destroy the client there, since the destructor joins that thread.
#pragma once

#include <cstdint>

#include "foundation/ftp/PasvReply.h"

// The values are the transfer-end codes the clients' windows expect.
enum class FtpTransferEnd : int { kFailed = 4, kDone = 5 };

class IFtpTransferOwner {
 public:
  virtual ~IFtpTransferOwner() = default;

  // Called right after the transfer command (STOR or RETR) has been sent, not on
  // its 150: many servers accept the data connection before they send 150.
  // Connect to `target` and move the bytes from `offset`. False when that cannot
  // start; the client then closes the control connection without a report, since
  // the owner reports its own failure.
  virtual bool OpenDataConnection(const FtpDataTarget& target, int64_t offset) = 0;

  // The end of a dialogue, at most once per dialogue: kDone after the rename,
  // kFailed when the dialogue failed, could not connect, or lost its connection.
  // Never after the owner's own Quit or CloseControl.
  virtual void OnTransferEnd(FtpTransferEnd end) = 0;
};
