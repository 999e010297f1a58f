// How a download session reports back to the job that runs it. The calls come on
// the session's threads; the receiver publishes them to the status memory.
#pragma once

#include <cstdint>

class CFtpInterface {
 public:
  virtual ~CFtpInterface() = default;
  virtual void OnProgress(int64_t runBytes, int64_t fileBytes, int32_t speed) = 0;
  virtual void OnError(int64_t value) = 0;
  virtual void OnFinished() = 0;
  virtual void OnFailed() = 0;
};
