// The RC4 stream cipher with which the service's web pages encipher their requests
// to the launcher. The same call enciphers and deciphers. It is a legacy of the
// pages' protocol, not a protection of anything the launcher sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CCrypto {
 public:
  // Writes `length` bytes of input XOR keystream to `output` (which may be `input`).
  // False, with nothing written, when the key is empty: RC4 has no schedule for it.
  static bool Rc4Crypt(std::string_view key, const void* input, void* output, size_t length);

  // The same over a byte string; an empty result when the key is empty.
  static std::string Rc4Crypt(std::string_view key, std::string_view input);
};
