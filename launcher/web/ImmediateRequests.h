// The requests a connection answers on the completion worker that framed them
// instead of handing them to the request workers: the ones whose whole answer is
// made from the request alone, at once, without waiting (the engine.io ping and
// the JSONP connect call). They take the same routing, checks and trace as on a
// worker; what is saved is the two thread hand-offs of a round trip.
#pragma once

#include <string_view>

// `message`: one framed message of a connection whose framing kind is
// `sessionKind` (a GET header, or one WebSocket frame).
bool IsAnsweredWhereFramed(int sessionKind, std::string_view message);
