// The worker's command line: "<program> <client window> <job id> 0", as the
// download client builds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/messages/WindowMessage.h"

struct WorkerCommandLine {
  platform::WindowHandle parent = 0;  // the client's window: the hello goes there, jobs come from it
  int64_t jobId = 0;
};

// The arguments after the program. Nothing (the worker ends at once) with fewer than
// three, or when the window or the job id is not a decimal number (the window > 0).
std::optional<WorkerCommandLine> ParseWorkerCommandLine(const std::vector<std::string_view>& arguments);
