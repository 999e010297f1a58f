// Cuts a connection's byte stream into HTTP requests as the local web connection
// consumes them: a GET is its header; a POST is its header, then its body as a
// second message; anything else is refused. The state tells the consumer which of
// the two it was handed.
#pragma once

#include <cstdint>
#include <string_view>

#include "launcher/net/FrameResult.h"

class CHttpRequestFramer {
 public:
  enum State : int { kWaitingHeader = 0, kHeaderSeen = 1, kBodyComplete = 2 };
  enum RequestKind : int { kGet = 1, kPost = 3 };
  static constexpr int64_t kNoContentLength = -1;

  // The next message at the front of `available`. A POST body longer than
  // `maxBody` could never fit the receive buffer and is refused.
  FrameResult Next(std::string_view available, size_t maxBody);

  int State() const { return state_; }
  int RequestKind() const { return requestKind_; }
  // The POST body length from its Content-Length, or kNoContentLength.
  int64_t ExpectedBodyLength() const { return bodyLength_; }
  // Lets the consumer of a POST header settle the body length itself.
  void SetExpectedBodyLength(int64_t length) { bodyLength_ = length; }

 private:
  FrameResult NextHeader(std::string_view available, size_t maxBody);
  FrameResult NextBody(std::string_view available);

  int state_ = kWaitingHeader;
  int requestKind_ = 0;
  int64_t bodyLength_ = kNoContentLength;
};

// The Content-Length of a request header: kNoContentLength when the header has
// none; -2 when it is malformed (not a plain decimal, too large, or given twice
// with different values).
int64_t ParseContentLength(std::string_view header);
