// How the relay remembers a peer session: the pooled object's address together with
// the serial it had. A slot of the session pool is reused by later sessions, so the
// pair, never the address alone, names one session; it is used only as a key and
// re-tested against the pool before the session is touched.
#pragma once

#include <cstdint>
#include <tuple>

struct PeerSessionKey {
  const void* session = nullptr;
  uint32_t serial = 0;

  bool IsSet() const { return session != nullptr; }
  bool operator==(const PeerSessionKey& other) const = default;
  bool operator<(const PeerSessionKey& other) const {
    return std::tie(session, serial) < std::tie(other.session, other.serial);
  }
};
