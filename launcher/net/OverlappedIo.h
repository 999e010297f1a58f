// The record of one posted socket operation of the launcher's network library,
// from a fixed pool. It begins with the platform's overlapped block, so the port
// hands back the record's own address; the completion worker checks that the
// address is a live record of the pool before it reads anything else.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/VMemPool.h"
#include "platform/ports/Overlapped.h"

class CIocpSock;
class CIocpSession;

// Operation codes. The low byte is the kind of operation.
enum : uint32_t {
  IO_SEND = 0x01,         // a send (the selector bits below tell which)
  IO_RECV = 0x02,
  IO_ACCEPT = 0x04,
  IO_RESUME = 0x08,       // posted by the socket itself: go on with the bytes it held back
  IO_QUEUED_SEND = 0x10,  // accepted as a send kind; not posted
  IO_CONNECT = 0x20,
  IO_KIND_MASK = 0xFF,
  IO_NO_SESSION = 0x100,  // the socket has no session
  IO_TCP = 0x200,
  IO_UDP = 0x400,
  IO_PROTOCOL_MASK = IO_NO_SESSION | IO_TCP | IO_UDP,
  IO_SEND_FROM_QUEUE = 0x20000,  // bytes of the socket's send queue
  IO_SEND_DIRECT = 0x40000,      // the caller's own buffer
  IO_SEND_OTHER = 0x80000,       // a third kind, not posted
  IO_ACCEPT_REPOST_FAILED = 0x1000000,
};

struct _OVERLAPPEDIO : public CVMemPool<_OVERLAPPEDIO, 1000> {
  static constexpr uint32_t kCapacity = 1000;

  platform::Overlapped overlapped;  // first: the port hands its address back
  uint32_t operation = 0;
  CIocpSock* socket = nullptr;
  struct {
    uint32_t length = 0;  // the transferred byte count once completed
    char* data = nullptr;
  } buffer;
  sockaddr_in peer{};
  intptr_t argument = 0;  // chunk index (queued sends) or the caller's argument
  uint32_t tick = 0;      // TickCount() when posted
  uint32_t extra[2] = {0, 0};
  uint16_t value = 0;  // the caller's value of a direct send
  // The session that posted it and its serial: a completion that arrives after the
  // session's pool slot was reused must not pass for the new occupant's.
  CIocpSession* session = nullptr;
  uint32_t serial = 0;

  uint32_t Kind() const { return operation & IO_KIND_MASK; }

  // The record whose overlapped block this is. Only the address is computed; the
  // caller checks IsPooled before reading the record.
  static _OVERLAPPEDIO* FromOverlapped(platform::Overlapped* ov) { return reinterpret_cast<_OVERLAPPEDIO*>(ov); }
};

static_assert(std::is_standard_layout_v<_OVERLAPPEDIO> && offsetof(_OVERLAPPEDIO, overlapped) == 0,
              "the port returns the overlapped block's address as the record's");
