// Reading the peer list a tracker or a CDN host answers for a stream's info hash:
// {"result": "1", "peers": [{"ip": "a.b.c.d", "port": n}, ...]}. The list comes from
// outside, so each element is checked on its own and a bad one is skipped: it must
// be an object whose "ip" is a text the peer address rules accept and whose "port"
// is a whole number from 1 to 65535.
#pragma once

#include <string_view>
#include <vector>

#include "launcher/stream/StreamRequest.h"

// True when the reply is a JSON object whose "result" reads "1" (the text, or the
// number 1); its good peers are then appended to `peers` as listed peers.
bool ParsePeerListReply(std::string_view body, bool allowLoopback, std::vector<_PEER_INFO>& peers);
