// The MD5 message digest of RFC 1321: of a memory buffer and of (the first 10 MiB
// of) a file, as 32 lower-case hexadecimal digits.
//
// CMD5 has no data members: every operation keeps its own context on its stack, so
// one object (or none: the operations are static) may serve any number of calls and
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// RFC 1321 MD5_CTX.
struct MD5Context {
  uint32_t state[4];   // A, B, C, D
  uint32_t count[2];   // number of bits hashed, modulo 2^64, low word first
  uint8_t buffer[64];  // input not yet transformed
};

class CMD5 {
 public:
  // FileHash hashes at most this many bytes of a file (10 MiB).
  static constexpr uint64_t kFileHashLimit = 10485760;
  // HashFd limit meaning "up to the end of the file".
  static constexpr uint64_t kNoLimit = UINT64_MAX;

  CMD5() = default;
  virtual ~CMD5();

  // MD5Init: the RFC 1321 initial state, nothing hashed.
  static void Init(MD5Context& context);
  // MD5Update: adds `count` bytes. Whole 64-byte blocks are transformed straight
  // from `bytes`; only a tail shorter than a block is copied into the context.
  static void Update(MD5Context& context, const void* bytes, size_t count);
  // MD5Final: pads (0x80, zeros up to 56 mod 64, the 64-bit bit count, low byte
  // first), writes the 16-byte digest and clears the context.
  static void Final(uint8_t digest[16], MD5Context& context);
  // MD5Transform: the four rounds over one 64-byte block, into context.state.
  static void Transform(MD5Context& context, const uint8_t block[64]);
  // Decode: `length` bytes (a multiple of 4) into little-endian 32-bit words.
  static void Decode(uint32_t* output, const uint8_t* input, size_t length);
  // Encode: 32-bit words into `length` bytes (a multiple of 4), low byte first.
  static void Encode(uint8_t* output, const uint32_t* input, size_t length);

  // "%02x" of each digest byte, in digest order.
  static std::string ToHex(const uint8_t digest[16]);

  // The MD5 of exactly `count` bytes (no terminating zero) as lower-case hex.
  static std::string StringHash(const void* bytes, size_t count);
  static std::string StringHash(const std::string& text) { return StringHash(text.data(), text.size()); }

  // The MD5 of the first min(size, 10485760) bytes of the file at `path` (UTF-8).
  // Empty text, and `error` = errno, when the file cannot be opened or a read
  // fails; `error` = 0 on success.
  static std::string FileHash(const std::string& path, int& error);

  // The streaming core of FileHash: reads `fd` from its current offset until end
  // of file or until `limit` bytes have been hashed, whichever comes first, and
  // returns the hex digest. Empty text and `error` = errno when a read fails;
  // `error` = 0 on success. Does not close `fd`.
  static std::string HashFd(int fd, uint64_t limit, int& error);
};
