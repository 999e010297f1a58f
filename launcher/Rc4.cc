/*
 * Runs the RC4 key schedule over a 256-byte state, then XORs each input byte with the next
 * keystream byte; the string overload wraps the pointer version.
 */
#include "launcher/Rc4.h"

#include <cstdint>
#include <iterator>
#include <numeric>
#include <utility>

bool CCrypto::Rc4Crypt(std::string_view key, const void* input, void* output, size_t length) {
  if (key.empty()) return false;

  uint8_t state[256];
  std::iota(std::begin(state), std::end(state), 0);
  uint8_t j = 0;
  for (size_t i = 0; i < 256; ++i) {
    // uint8_t sums wrap mod 256, and the key repeats: a 3-byte key feeds key[0], key[1], key[2],
    // key[0] and so on.
    j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(state[i], state[j]);
  }

  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  uint8_t i = 0;
  j = 0;
  for (size_t k = 0; k < length; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + state[i]);
    std::swap(state[i], state[j]);
    // Each input byte is read before its output byte is written, so output may be input.
    out[k] = in[k] ^ state[static_cast<uint8_t>(state[i] + state[j])];
  }
  return true;
}

std::string CCrypto::Rc4Crypt(std::string_view key, std::string_view input) {
  std::string output(input.size(), '\0');
  if (!Rc4Crypt(key, input.data(), output.data(), input.size())) return std::string();
  return output;
}
