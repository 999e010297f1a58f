/*
 * Computes MD5 digests over memory or a file descriptor. A caller runs Init, any number of Update
 * calls, then Final on one MD5Context. Update buffers partial 64-byte blocks in the context and
 * hands whole blocks to TransformBlocks. Final pads, appends the bit count, writes the digest and
 * wipes the context. StringHash and HashFd wrap that sequence and return 32 lower-case hex
 * characters, and FileHash opens a path and hashes it through HashFd.
 */
#include "foundation/MD5.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Bytes read per read() in HashFd: large enough that system calls cost little,
// small enough to stay in the L2 cache between the copy and the hashing.
constexpr size_t kReadChunk = 256 * 1024;

// Reads four bytes as a little-endian word: a plain copy on little-endian hosts, assembled byte by
// byte otherwise, so the digest is the same on either.
inline uint32_t LoadLE32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
}

// One step of each round, in the form that keeps the chain through `b` short:
// everything that does not depend on `b` (the message word, the constant, and in
// round 2 the half of G that only needs c and d) is added to `a` first.
//   F(b,c,d) = (b & c) | (~b & d) = ((c ^ d) & b) ^ d
//   G(b,c,d) = (b & d) | (c & ~d) = (b & d) + (c & ~d)   (disjoint bits)
//   H(b,c,d) = b ^ c ^ d
//   I(b,c,d) = c ^ (b | ~d)
#define MD5_STEP_F(a, b, c, d, k, s, t)      \
  a += LoadLE32(p + 4 * (k)) + (t);          \
  a += (((c) ^ (d)) & (b)) ^ (d);            \
  a = std::rotl(a, s) + (b);

#define MD5_STEP_G(a, b, c, d, k, s, t)      \
  a += LoadLE32(p + 4 * (k)) + (t);          \
  a += (c) & ~(d);                           \
  a += (b) & (d);                            \
  a = std::rotl(a, s) + (b);

#define MD5_STEP_H(a, b, c, d, k, s, t)      \
  a += LoadLE32(p + 4 * (k)) + (t);          \
  a += (b) ^ ((c) ^ (d));                    \
  a = std::rotl(a, s) + (b);

#define MD5_STEP_I(a, b, c, d, k, s, t)      \
  a += LoadLE32(p + 4 * (k)) + (t);          \
  a += (c) ^ ((b) | ~(d));                   \
  a = std::rotl(a, s) + (b);

// Transforms `blocks` consecutive 64-byte blocks at `p` into `state`, keeping the
// four words in registers from one block to the next.
void TransformBlocks(uint32_t state[4], const uint8_t* p, size_t blocks) {
  // The four words stay in locals across all blocks and are written back once, after the loop; a
  // call with zero blocks leaves the state unchanged.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks; --blocks, p += 64) {
    // The block's starting values are saved so they can be added back after the 64 steps.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP_F(a, b, c, d, 0, 7, 0xd76aa478u)
    MD5_STEP_F(d, a, b, c, 1, 12, 0xe8c7b756u)
    MD5_STEP_F(c, d, a, b, 2, 17, 0x242070dbu)
    MD5_STEP_F(b, c, d, a, 3, 22, 0xc1bdceeeu)
    MD5_STEP_F(a, b, c, d, 4, 7, 0xf57c0fafu)
    MD5_STEP_F(d, a, b, c, 5, 12, 0x4787c62au)
    MD5_STEP_F(c, d, a, b, 6, 17, 0xa8304613u)
    MD5_STEP_F(b, c, d, a, 7, 22, 0xfd469501u)
    MD5_STEP_F(a, b, c, d, 8, 7, 0x698098d8u)
    MD5_STEP_F(d, a, b, c, 9, 12, 0x8b44f7afu)
    MD5_STEP_F(c, d, a, b, 10, 17, 0xffff5bb1u)
    MD5_STEP_F(b, c, d, a, 11, 22, 0x895cd7beu)
    MD5_STEP_F(a, b, c, d, 12, 7, 0x6b901122u)
    MD5_STEP_F(d, a, b, c, 13, 12, 0xfd987193u)
    MD5_STEP_F(c, d, a, b, 14, 17, 0xa679438eu)
    MD5_STEP_F(b, c, d, a, 15, 22, 0x49b40821u)

    MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562u)
    MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340u)
    MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51u)
    MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aau)
    MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105du)
    MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453u)
    MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681u)
    MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8u)
    MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6u)
    MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6u)
    MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87u)
    MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14edu)
    MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905u)
    MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8u)
    MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9u)
    MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8au)

    MD5_STEP_H(a, b, c, d, 5, 4, 0xfffa3942u)
    MD5_STEP_H(d, a, b, c, 8, 11, 0x8771f681u)
    MD5_STEP_H(c, d, a, b, 11, 16, 0x6d9d6122u)
    MD5_STEP_H(b, c, d, a, 14, 23, 0xfde5380cu)
    MD5_STEP_H(a, b, c, d, 1, 4, 0xa4beea44u)
    MD5_STEP_H(d, a, b, c, 4, 11, 0x4bdecfa9u)
    MD5_STEP_H(c, d, a, b, 7, 16, 0xf6bb4b60u)
    MD5_STEP_H(b, c, d, a, 10, 23, 0xbebfbc70u)
    MD5_STEP_H(a, b, c, d, 13, 4, 0x289b7ec6u)
    MD5_STEP_H(d, a, b, c, 0, 11, 0xeaa127fau)
    MD5_STEP_H(c, d, a, b, 3, 16, 0xd4ef3085u)
    MD5_STEP_H(b, c, d, a, 6, 23, 0x04881d05u)
    MD5_STEP_H(a, b, c, d, 9, 4, 0xd9d4d039u)
    MD5_STEP_H(d, a, b, c, 12, 11, 0xe6db99e5u)
    MD5_STEP_H(c, d, a, b, 15, 16, 0x1fa27cf8u)
    MD5_STEP_H(b, c, d, a, 2, 23, 0xc4ac5665u)

    MD5_STEP_I(a, b, c, d, 0, 6, 0xf4292244u)
    MD5_STEP_I(d, a, b, c, 7, 10, 0x432aff97u)
    MD5_STEP_I(c, d, a, b, 14, 15, 0xab9423a7u)
    MD5_STEP_I(b, c, d, a, 5, 21, 0xfc93a039u)
    MD5_STEP_I(a, b, c, d, 12, 6, 0x655b59c3u)
    MD5_STEP_I(d, a, b, c, 3, 10, 0x8f0ccc92u)
    MD5_STEP_I(c, d, a, b, 10, 15, 0xffeff47du)
    MD5_STEP_I(b, c, d, a, 1, 21, 0x85845dd1u)
    MD5_STEP_I(a, b, c, d, 8, 6, 0x6fa87e4fu)
    MD5_STEP_I(d, a, b, c, 15, 10, 0xfe2ce6e0u)
    MD5_STEP_I(c, d, a, b, 6, 15, 0xa3014314u)
    MD5_STEP_I(b, c, d, a, 13, 21, 0x4e0811a1u)
    MD5_STEP_I(a, b, c, d, 4, 6, 0xf7537e82u)
    MD5_STEP_I(d, a, b, c, 11, 10, 0xbd3af235u)
    MD5_STEP_I(c, d, a, b, 2, 15, 0x2ad7d2bbu)
    MD5_STEP_I(b, c, d, a, 9, 21, 0xeb86d391u)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

// Clears memory in a way the compiler may not drop as a dead store.
void SecureZero(void* p, size_t n) {
  // Writes go through a volatile pointer one byte at a time, so they are kept even though the
  // memory is not read again.
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

}  // namespace

CMD5::~CMD5() = default;

void CMD5::Init(MD5Context& context) {
  // count holds the message length in bits, low word first; buffer holds the bytes of an
  // unfinished block.
  context.count[0] = context.count[1] = 0;
  context.state[0] = 0x67452301u;
  context.state[1] = 0xefcdab89u;
  context.state[2] = 0x98badcfeu;
  context.state[3] = 0x10325476u;
  std::memset(context.buffer, 0, sizeof context.buffer);
}

void CMD5::Update(MD5Context& context, const void* bytes, size_t count) {
  const uint8_t* input = static_cast<const uint8_t*>(bytes);
  // index is the number of bytes already waiting in the buffer: the bit count divided by 8, modulo
  // 64. After 100 bytes the count is 800 bits and index is 36.
  size_t index = (context.count[0] >> 3) & 0x3f;

  // The two words are joined into one 64-bit count before adding, so a carry out of the low word
  // reaches the high one.
  const uint64_t bits = ((static_cast<uint64_t>(context.count[1]) << 32) | context.count[0]) +
                        (static_cast<uint64_t>(count) << 3);
  context.count[0] = static_cast<uint32_t>(bits);
  context.count[1] = static_cast<uint32_t>(bits >> 32);

  if (index) {
    // With index 36, partLen is 28. Fewer new bytes than that only extend the buffer; otherwise 28
    // bytes complete it and the block is transformed.
    const size_t partLen = 64 - index;
    if (count < partLen) {
      std::memcpy(&context.buffer[index], input, count);
      return;
    }
    std::memcpy(&context.buffer[index], input, partLen);
    TransformBlocks(context.state, context.buffer, 1);
    input += partLen;
    count -= partLen;
  }
  // Whole blocks are hashed straight from the input without copying: 150 remaining bytes give 2
  // blocks and leave 22.
  if (count >= 64) {
    TransformBlocks(context.state, input, count / 64);
    input += count & ~static_cast<size_t>(63);
    count &= 63;
  }
  // The remainder, under 64 bytes, starts the next block at offset 0, since any earlier partial
  // block was completed above.
  if (count) std::memcpy(context.buffer, input, count);
}

void CMD5::Final(uint8_t digest[16], MD5Context& context) {
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  // The bit count is taken before padding, because the padding calls to Update raise it.
  Encode(bits, context.count, 8);

  const size_t index = (context.count[0] >> 3) & 0x3f;
  // Padding brings the length to 56 modulo 64 so the 8 count bytes end a block. Index 36 pads 20
  // bytes; index 60 pads 60 bytes to reach 120. The first padding byte is 0x80 and the rest are
  // zero.
  const size_t padLen = index < 56 ? 56 - index : 120 - index;
  Update(context, kPadding, padLen);
  Update(context, bits, 8);

  // The state words are written out low byte first to form the 16-byte digest.
  Encode(digest, context.state, 16);
  // The context is wiped, so Init must run again before the context is reused.
  SecureZero(&context, sizeof context);
}

void CMD5::Transform(MD5Context& context, const uint8_t block[64]) { TransformBlocks(context.state, block, 1); }

void CMD5::Decode(uint32_t* output, const uint8_t* input, size_t length) {
  // length is in bytes; a trailing part shorter than 4 bytes is ignored.
  for (size_t i = 0, j = 0; j + 4 <= length; ++i, j += 4) output[i] = LoadLE32(input + j);
}

void CMD5::Encode(uint8_t* output, const uint32_t* input, size_t length) {
  for (size_t i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
    output[j] = static_cast<uint8_t>(input[i]);
    output[j + 1] = static_cast<uint8_t>(input[i] >> 8);
    output[j + 2] = static_cast<uint8_t>(input[i] >> 16);
    output[j + 3] = static_cast<uint8_t>(input[i] >> 24);
  }
}

std::string CMD5::ToHex(const uint8_t digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  // Each byte gives two lower-case digits, high nibble first, so the byte 0xA5 becomes "a5".
  std::string text(32, '\0');
  for (size_t i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return text;
}

std::string CMD5::StringHash(const void* bytes, size_t count) {
  // One-shot hash of a memory range; a zero count hashes the empty message.
  MD5Context context;
  Init(context);
  Update(context, bytes, count);
  uint8_t digest[16];
  Final(digest, context);
  return ToHex(digest);
}

std::string CMD5::HashFd(int fd, uint64_t limit, int& error) {
  // error is 0 on success. On failure it holds an errno value and the result is empty.
  error = 0;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadChunk]);
  if (!buffer) {
    error = ENOMEM;
    return {};
  }
  // A hint only: the kernel may read further ahead. Fails harmlessly on pipes.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  MD5Context context;
  Init(context);
  uint64_t left = limit;
  // Reading stops after limit bytes or at end of file, whichever comes first. A limit of 0 reads
  // nothing and returns the empty message's digest.
  while (left > 0) {
    const size_t want = left < kReadChunk ? static_cast<size_t>(left) : kReadChunk;
    const ssize_t got = read(fd, buffer.get(), want);
    if (got < 0) {
      // An interrupted read is retried. Any other error wipes the partial context and returns an
      // empty string.
      if (errno == EINTR) continue;
      error = errno;
      SecureZero(&context, sizeof context);
      return {};
    }
    // End of file before the limit is not an error: the bytes read so far are hashed.
    if (got == 0) break;
    Update(context, buffer.get(), static_cast<size_t>(got));
    left -= static_cast<uint64_t>(got);
  }
  uint8_t digest[16];
  Final(digest, context);
  return ToHex(digest);
}

std::string CMD5::FileHash(const std::string& path, int& error) {
  error = 0;
  int fd;
  do {
    // open is retried while a signal interrupts it. O_CLOEXEC keeps the descriptor out of any
    // program this process executes.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return {};
  }
  // At most kFileHashLimit bytes are hashed. HashFd's error passes through, and the descriptor is
  // closed either way.
  std::string text = HashFd(fd, kFileHashLimit, error);
  close(fd);
  return text;
}
