// The launcher's identity record: the machine's address and adapter texts, its UID,
// computer name and listen port. Built once by the hub; each local connection keeps
// a copy with its own peer's address.
#pragma once

#include <cstdint>
#include <string>

struct _ENGINE_IDENTITY {
  std::string peerAddress;  // the connection's peer (a connection's copy only)
  int32_t peerPort = 0;
  std::string localAddress;   // the host's first IPv4 address, dotted
  std::string localAddress2;  // the same again
  std::string adapterMac;     // the adapter address, 12 upper-case hex digits
  int32_t listenPort = 0;
  std::string uid;           // the adapter address, 12 lower-case hex digits
  std::string computerName;  // the host name
};

// The record of this machine (listen port 0); texts the machine lacks stay empty.
_ENGINE_IDENTITY BuildEngineIdentity();
