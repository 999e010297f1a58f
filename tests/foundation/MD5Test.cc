/*
 * Checks the MD5 code against the standard suite and against itself: the one-call StringHash, the
 * Init, Update, Final sequence in many chunk sizes, and the Transform, Encode and Decode helpers.
 * It also covers file and descriptor hashing through the file system. Streaming must run Init,
 * then any number of Updates, then Final, which both writes the 16-byte digest and wipes the
 * context. FileHash stops at kFileHashLimit bytes, checked against the system md5sum of a 10 MiB
 * head. It reports failure as an errno value in its error argument with an empty digest.
 */
#include "foundation/MD5.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The RFC 1321 test suite (appendix A.5).
const struct {
  const char* input;
  const char* digest;
} kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::vector<uint8_t> PseudoRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  // Only the low 8 bits of each 32-bit draw are kept; the fixed seed makes every run hash the same
  // bytes.
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

std::string OneCall(const std::vector<uint8_t>& bytes) {
  MD5Context context;
  CMD5::Init(context);
  CMD5::Update(context, bytes.data(), bytes.size());
  uint8_t digest[16];
  CMD5::Final(digest, context);
  return CMD5::ToHex(digest);
}

std::string InChunks(const std::vector<uint8_t>& bytes, size_t chunk) {
  MD5Context context;
  CMD5::Init(context);
  // The last chunk is cut to what remains, e.g. 4099 bytes in chunks of 1000 gives four full
  // Updates and a final one of 99 bytes.
  for (size_t at = 0; at < bytes.size(); at += chunk)
    CMD5::Update(context, bytes.data() + at, std::min(chunk, bytes.size() - at));
  uint8_t digest[16];
  CMD5::Final(digest, context);
  return CMD5::ToHex(digest);
}

// Runs a shell command and returns the first word of its output.
std::string FirstWordOf(const std::string& command) {
  // popen runs the command through the shell; a failed start or no output yields an empty string,
  // which the caller's 32-character size check then rejects.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  const bool ok = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!ok) return {};
  std::string text(line);
  // Cuts at the first space, tab or newline, so md5sum's output line gives just the hex digest;
  // with none found, npos keeps the whole line.
  return text.substr(0, text.find_first_of(" \t\n"));
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vellicore-md5-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder; on failure path_ stays empty,
    // which callers test through path().empty().
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // An empty path means no folder was made; the error_code overload keeps the destructor from
    // throwing.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(CMD5Test, StringHashGivesTheRfc1321Suite) {
  for (const auto& c : kRfcSuite) EXPECT_EQ(CMD5::StringHash(c.input, std::strlen(c.input)), c.digest) << c.input;
}

TEST(CMD5Test, StringHashOfStdStringHashesExactlyItsBytes) {
  EXPECT_EQ(CMD5::StringHash(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
  // No terminating zero is hashed; an embedded one is.
  EXPECT_EQ(CMD5::StringHash("abc", 4), CMD5::StringHash(std::string("abc\0", 4)));
  // Four bytes of "abc" include its terminating zero, so that hash must differ from the 3-byte
  // one.
  EXPECT_NE(CMD5::StringHash("abc", 4), CMD5::StringHash("abc", 3));
}

TEST(CMD5Test, AnObjectServesAsWellAsTheStaticCalls) {
  CMD5 md5;
  EXPECT_EQ(md5.StringHash("a", 1), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(sizeof(CMD5), sizeof(void*));  // only the vtable pointer
}

TEST(CMD5Test, MillionAs) {
  const std::string text(1000000, 'a');
  EXPECT_EQ(CMD5::StringHash(text), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(CMD5Test, StreamingInEveryChunkSizeGivesTheOneCallDigest) {
  const auto bytes = PseudoRandomBytes(4099, 1);
  const std::string whole = OneCall(bytes);
  // Chunks from 1 to 130 run from single bytes to just over two 64-byte blocks. The listed larger
  // sizes sit around multiples of 64 and around the 4099-byte total, including chunks longer than
  // the input.
  for (size_t chunk = 1; chunk <= 130; ++chunk) EXPECT_EQ(InChunks(bytes, chunk), whole) << chunk;
  for (size_t chunk : {191u, 192u, 193u, 255u, 256u, 257u, 1000u, 1024u, 4096u, 4098u, 4099u, 5000u})
    EXPECT_EQ(InChunks(bytes, chunk), whole) << chunk;
}

TEST(CMD5Test, EveryLengthAroundThePaddingBoundariesMatchesByteByByte) {
  // Lengths where the padding needs one or two extra blocks.
  const auto bytes = PseudoRandomBytes(200, 2);
  // n from 0 to 200 passes each length mod 64 at least three times, including 56 to 63, where the
  // 0x80 byte and the 8-byte bit count spill into an extra block.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_EQ(OneCall(prefix), InChunks(prefix, 1)) << n;
    EXPECT_EQ(CMD5::StringHash(prefix.data(), prefix.size()), OneCall(prefix)) << n;
  }
  EXPECT_EQ(CMD5::StringHash(std::string(55, 'x')), "04364420e25c512fd958a70738aa8f72") << "fills 55 + 0x80 + 8 exactly";
}

TEST(CMD5Test, FinalClearsTheContextAndCountsBitsLowWordFirst) {
  MD5Context context;
  CMD5::Init(context);
  EXPECT_EQ(context.state[0], 0x67452301u);
  EXPECT_EQ(context.state[1], 0xefcdab89u);
  EXPECT_EQ(context.state[2], 0x98badcfeu);
  EXPECT_EQ(context.state[3], 0x10325476u);
  CMD5::Update(context, "abc", 3);
  // count holds the message length in bits as two 32-bit words, low first: 3 bytes times 8 gives
  // 24 in count[0].
  EXPECT_EQ(context.count[0], 24u);
  EXPECT_EQ(context.count[1], 0u);
  uint8_t digest[16];
  CMD5::Final(digest, context);
  EXPECT_EQ(CMD5::ToHex(digest), "900150983cd24fb0d6963f7d28e17f72");
  const MD5Context zero{};
  // Final leaves the whole context zeroed, so a context must go through Init again before it can
  // hash another message.
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(CMD5Test, TransformAndDecodeFollowRfc1321) {
  // The single padded block of "abc", transformed once from the initial state.
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  // Byte 56 starts the little-endian 64-bit bit count, so 24 there encodes a 3-byte message; byte
  // 3 holds the 0x80 padding marker.
  block[56] = 24;
  MD5Context context;
  CMD5::Init(context);
  CMD5::Transform(context, block);
  uint8_t digest[16];
  // Encode writes the four state words as 16 little-endian bytes, which after this single block is
  // already the digest.
  CMD5::Encode(digest, context.state, 16);
  EXPECT_EQ(CMD5::ToHex(digest), "900150983cd24fb0d6963f7d28e17f72");

  uint32_t words[2];
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0xfe, 0xff, 0x00, 0x80};
  CMD5::Decode(words, bytes, 8);
  // Decode reads each group of four bytes little-endian, so 01 02 03 04 becomes 0x04030201 and fe
  // ff 00 80 becomes 0x8000fffe.
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0x8000fffeu);
}

TEST(CMD5Test, FileHashOfA20MiBFileHashesItsFirst10MiB) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path path = folder.path() / "twenty.bin";
  const auto bytes = PseudoRandomBytes(20 * 1024 * 1024, 3);
  WriteFile(path, bytes);

  int error = -1;
  const std::string digest = CMD5::FileHash(path.string(), error);
  EXPECT_EQ(error, 0);
  // 10485760 is 10 × 1024 × 1024, half the 20 MiB file, so md5sum of that head is the digest
  // expected when FileHash stops at its limit; the path is single-quoted for the shell.
  const std::string expected = FirstWordOf("head -c 10485760 '" + path.string() + "' | md5sum");
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(digest, expected);
  EXPECT_EQ(digest, CMD5::StringHash(bytes.data(), CMD5::kFileHashLimit));
}

TEST(CMD5Test, FileHashOfASmallFileHashesAllOfIt) {
  TempFolder folder;
  const fs::path path = folder.path() / "small name \xED\x95\x9C.bin";  // UTF-8 file name
  // 300001 bytes is under the limit and not a multiple of 64, so the whole file is hashed and it
  // ends in a partial block.
  const auto bytes = PseudoRandomBytes(300001, 4);
  WriteFile(path, bytes);
  int error = -1;
  EXPECT_EQ(CMD5::FileHash(path.string(), error), OneCall(bytes));
  EXPECT_EQ(error, 0);
}

TEST(CMD5Test, FileHashOfAnEmptyFileIsTheMd5OfNothing) {
  TempFolder folder;
  const fs::path path = folder.path() / "empty";
  WriteFile(path, {});
  int error = -1;
  EXPECT_EQ(CMD5::FileHash(path.string(), error), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(error, 0);
}

TEST(CMD5Test, FileHashOfAMissingPathIsEmptyWithENOENT) {
  TempFolder folder;
  int error = 0;
  // The name was never created inside the fresh folder, so opening fails with ENOENT and the
  // digest is empty.
  EXPECT_EQ(CMD5::FileHash((folder.path() / "missing").string(), error), "");
  EXPECT_EQ(error, ENOENT);
}

TEST(CMD5Test, FileHashOfAFolderFailsToReadWithItsError) {
  TempFolder folder;
  int error = 0;
  // The open of a directory is not what fails here; the read fails with EISDIR, which FileHash
  // passes back.
  EXPECT_EQ(CMD5::FileHash(folder.path().string(), error), "");
  EXPECT_EQ(error, EISDIR);
}

TEST(CMD5Test, HashFdStopsAtTheLimitOrTheEndFromTheCurrentOffset) {
  TempFolder folder;
  const fs::path path = folder.path() / "data";
  const auto bytes = PseudoRandomBytes(1000, 5);
  WriteFile(path, bytes);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int error = -1;
  // HashFd reads from the descriptor's current offset up to the given limit, without seeking back
  // or closing it.
  EXPECT_EQ(CMD5::HashFd(fd, 100, error), CMD5::StringHash(bytes.data(), 100));
  EXPECT_EQ(error, 0);
  // The descriptor is left open, 100 bytes in.
  EXPECT_EQ(CMD5::HashFd(fd, CMD5::kNoLimit, error), CMD5::StringHash(bytes.data() + 100, 900));
  // At end of file nothing is read, which gives the digest of no bytes rather than an error.
  EXPECT_EQ(CMD5::HashFd(fd, CMD5::kNoLimit, error), CMD5::StringHash("", 0));
  close(fd);
  // A negative descriptor yields an empty digest, with EBADF in error.
  EXPECT_EQ(CMD5::HashFd(-1, CMD5::kNoLimit, error), "");
  EXPECT_EQ(error, EBADF);
}

}  // namespace
