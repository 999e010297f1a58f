// Fuzz target: the head of a peer's or a server's response, fed whole and in two
// pieces; a head found must be the same either way and lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/stream/HttpResponseHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ResponseHead whole = ParseResponseHead(input, 4096);
  if (whole.status == FrameStatus::kGood && (whole.length > size || whole.statusCode < 100)) abort();
  for (size_t cut = 0; cut <= size; cut += 1 + size / 8) {
    const ResponseHead part = ParseResponseHead(input.substr(0, cut), 4096);
    if (part.status == FrameStatus::kGood && (whole.status != FrameStatus::kGood || part.length != whole.length)) abort();
  }
  ContentRange range;
  if (ParseContentRange(input, range) && range.last < range.first) abort();
  return 0;
}
