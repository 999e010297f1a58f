// SHA-1 (FIPS 180-1), for one thing: the Sec-WebSocket-Accept value of the WebSocket
// upgrade, Base64 of the digest of the client's key and RFC 6455's GUID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A message digest fed in pieces.
class hashwrapper {
 public:
  virtual ~hashwrapper() = default;
  // Starts a new message.
  virtual void Reset() = 0;
  // Appends bytes; false when they are refused (after the result was taken, or
  // after an error).
  virtual bool Update(const void* bytes, size_t length) = 0;
  // Finishes the message on the first call and gives the raw digest bytes; the
  // same bytes on later calls. Empty after an error.
  virtual std::string RawResult() = 0;
};

class sha1wrapper final : public hashwrapper {
 public:
  static constexpr size_t kDigestSize = 20;

  enum class Error {
    kNone = 0,
    kTooLong = 1,            // more than 2^64 - 1 bits
    kUpdateAfterResult = 3,  // input after the result was taken
  };

  sha1wrapper() { Reset(); }

  void Reset() override;
  bool Update(const void* bytes, size_t length) override;
  bool Update(std::string_view bytes) { return Update(bytes.data(), bytes.size()); }
  std::string RawResult() override;
  Error error() const { return error_; }

  // The 20-byte digest of `bytes` (zero bytes included like any other), as a new
  // message.
  std::string Sha1RawDigest(std::string_view bytes);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t words_[5];
  uint64_t bitLength_;
  uint8_t block_[64];
  size_t blockUsed_;
  bool computed_;
  Error error_;
};
