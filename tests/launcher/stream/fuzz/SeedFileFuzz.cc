// Fuzz target: a seed file from the seed server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/stream/SeedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto hash = ReadSeedInfoHash(std::string_view(reinterpret_cast<const char*>(data), size));
  if (hash && (hash->empty() || hash->size() > size)) abort();
  return 0;
}
