// The data connection of a passive transfer (the worker's downloads, the upload
// engine's uploads): a TCP connection to the data target, made within a time limit
// and tried twice.
#pragma once

#include <cstdint>

#include "foundation/ftp/PasvReply.h"

struct DataSocketOptions {
  uint32_t connectTimeoutMs = 3000;
  // SO_RCVBUF; 0 leaves the kernel's autotuning on.
  int receiveBufferBytes = 0;
  // SO_SNDBUF; 0 leaves the kernel's default and its autotuning.
  int sendBufferBytes = 0;
};

// A connected, non-blocking socket, or -1.
int ConnectDataSocket(const FtpDataTarget& target, const DataSocketOptions& options);
