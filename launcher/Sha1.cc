/*
 * Computes a SHA-1 digest incrementally. Reset sets the start words, Update feeds bytes through a
 * 64-byte block buffer into Transform, and RawResult pads once and returns the words as big-endian
 * bytes. Any Update after the result is refused as an error.
 */
#include "launcher/Sha1.h"

#include <algorithm>
#include <bit>
#include <cstring>

void sha1wrapper::Reset() {
  words_[0] = 0x67452301;
  words_[1] = 0xEFCDAB89;
  words_[2] = 0x98BADCFE;
  words_[3] = 0x10325476;
  words_[4] = 0xC3D2E1F0;
  bitLength_ = 0;
  blockUsed_ = 0;
  computed_ = false;
  error_ = Error::kNone;
}

bool sha1wrapper::Update(const void* bytes, size_t length) {
  if (error_ != Error::kNone) return false;
  if (computed_) {
    error_ = Error::kUpdateAfterResult;
    return false;
  }
  // Guards the 64-bit bit count: a length whose bits would overflow it sets kTooLong, and
  // RawResult then returns an empty string.
  if (length > (UINT64_MAX - bitLength_) / 8) {
    error_ = Error::kTooLong;
    return false;
  }
  bitLength_ += static_cast<uint64_t>(length) * 8;

  const auto* in = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    if (blockUsed_ == 0 && length >= sizeof block_) {
      Transform(in);  // whole blocks straight from the input
      in += sizeof block_;
      length -= sizeof block_;
      continue;
    }
    const size_t take = std::min(length, sizeof block_ - blockUsed_);
    std::memcpy(block_ + blockUsed_, in, take);
    blockUsed_ += take;
    in += take;
    length -= take;
    if (blockUsed_ == sizeof block_) {
      Transform(block_);
      blockUsed_ = 0;
    }
  }
  return true;
}

std::string sha1wrapper::RawResult() {
  if (error_ == Error::kTooLong) return std::string();
  if (!computed_) {
    // 0x80, zeros up to 56 bytes into a block, then the bit length, high byte first.
    block_[blockUsed_++] = 0x80;
    // Example: with 55 bytes used, adding 0x80 gives 56, so the length still fits in this block;
    // with 56 used it gives 57, so this block is zero-filled and hashed and the length goes into
    // one more block.
    if (blockUsed_ > 56) {
      std::memset(block_ + blockUsed_, 0, sizeof block_ - blockUsed_);
      Transform(block_);
      blockUsed_ = 0;
    }
    std::memset(block_ + blockUsed_, 0, 56 - blockUsed_);
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<uint8_t>(bitLength_ >> (56 - 8 * i));
    Transform(block_);
    blockUsed_ = 0;
    computed_ = true;
  }
  std::string digest(kDigestSize, '\0');
  // Each word yields four bytes, high byte first.
  for (size_t i = 0; i < kDigestSize; ++i) digest[i] = static_cast<char>(words_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string sha1wrapper::Sha1RawDigest(std::string_view bytes) {
  // Reset comes first, so earlier data or errors on this object do not affect the digest.
  Reset();
  Update(bytes);
  return RawResult();
}

void sha1wrapper::Transform(const uint8_t block[64]) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = static_cast<uint32_t>(block[4 * t]) << 24 | static_cast<uint32_t>(block[4 * t + 1]) << 16 |
           static_cast<uint32_t>(block[4 * t + 2]) << 8 | block[4 * t + 3];
  }
  // Expands the 16 big-endian words into the 80-word schedule; the 80 rounds below then fall into
  // four groups of 20, each with its own function and constant.
  for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  uint32_t a = words_[0], b = words_[1], c = words_[2], d = words_[3], e = words_[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  words_[0] += a;
  words_[1] += b;
  words_[2] += c;
  words_[3] += d;
  words_[4] += e;
}
