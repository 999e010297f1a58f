/*
 * Turns the worker's arguments into the parent window and the job id, refusing any text that is
 * not wholly decimal.
 */
#include "worker/WorkerCommandLine.h"

#include <charconv>

namespace {

template <typename Number>
std::optional<Number> Decimal(std::string_view text) {
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12x" leaves end short and is refused; empty text
  // and values out of range are refused too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<WorkerCommandLine> ParseWorkerCommandLine(const std::vector<std::string_view>& arguments) {
  if (arguments.size() < 3) return std::nullopt;
  const auto parent = Decimal<platform::WindowHandle>(arguments[0]);
  const auto jobId = Decimal<int64_t>(arguments[1]);
  // A window of zero or below is refused; the job id may be any value, negative included.
  if (!parent || *parent <= 0 || !jobId) return std::nullopt;
  return WorkerCommandLine{*parent, *jobId};
}
