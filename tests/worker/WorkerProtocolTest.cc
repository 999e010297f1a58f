// The records and texts of the client-worker protocol: fields read within their
// length whatever they hold, and the hello read the way the client reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "foundation/WorkerProtocol.h"
#include "worker/DownloadJob.h"

namespace {

// Views the UTF-16 text as raw bytes, the way a hello arrives. With withNul the terminator that
// c_str() guarantees at index size() is included, so u"77 x1" gives 12 bytes with it and 10
// without.
std::span<const std::byte> BytesOf(const std::u16string& text, bool withNul) {
  return std::as_bytes(std::span(text.c_str(), text.size() + (withNul ? 1 : 0)));
}

TEST(WorkerJobRecordTest, TextFieldsThatFillTheirWholeFieldAreReadWithinIt) {
  _DOWNFILE_INFO_PARAM record;
  std::memset(&record, 0, sizeof record);
  // No terminator anywhere: each field runs straight into the next one.
  for (char16_t& c : record.localPath) c = u'p';
  record.localPath[0] = u'/';
  for (char16_t& c : record.fileHash) c = u'h';
  for (char16_t& c : record.storagePath) c = u's';
  std::memset(record.reserved1, 'r', sizeof record.reserved1);
  std::memset(record.serverAddress, '1', sizeof record.serverAddress);
  record.port = 0x41414141;

  const DownloadJob job = JobFromRecord(record);
  // Each expected length is the field's full size, because the reads stop at the field's end
  // rather than at a NUL: 260 units for localPath (the slash plus 259 'p'), 100 for fileHash, 260
  // for storagePath and 20 for serverAddress.
  EXPECT_EQ(job.localPath, "/" + std::string(259, 'p'));
  // The only slash is at index 0, so the file name is everything after it.
  EXPECT_EQ(job.fileName, job.localPath.substr(1));
  EXPECT_EQ(job.fileHash, std::u16string(100, u'h'));
  EXPECT_EQ(job.storagePath, std::u16string(260, u's'));
  EXPECT_EQ(job.serverAddress, std::string(20, '1'));
}

TEST(WorkerJobRecordTest, TextsEndAtTheirFirstNulAndReservedDataChangesNothing) {
  _DOWNFILE_INFO_PARAM plain;
  std::memset(&plain, 0, sizeof plain);
  // The path holds two non-ASCII characters. The expected localPath below is their UTF-8 form, so
  // localPath comes out converted from UTF-16 while storagePath stays UTF-16.
  SetFieldText(plain.localPath, std::u16string_view(u"/home/u/\uB2E4\uC6B4/a b.bin"));
  SetFieldText(plain.storagePath, std::u16string_view(u"up/a b.bin"));
  SetFieldText(plain.serverAddress, std::string_view("10.0.0.5"));
  plain.fileNo = 4242;
  plain.fileSize = 1 << 30;
  plain.port = 2121;
  // busy is copied before the stray 'x' below, so it differs from plain only in its reserved
  // fields.
  _DOWNFILE_INFO_PARAM busy = plain;
  // "up/a b.bin" is 10 units, so its terminator sits at index 10 and index 11 lies past it.
  plain.storagePath[11] = u'x';  // after the terminator: not part of the text
  std::memset(busy.reserved5, 'z', sizeof busy.reserved5);
  busy.reserved7 = -1;

  for (const auto& record : {plain, busy}) {
    const DownloadJob job = JobFromRecord(record);
    EXPECT_EQ(job.localPath, "/home/u/\xEB\x8B\xA4\xEC\x9A\xB4/a b.bin");
    // folder is the text before the last slash and fileName the text after it.
    EXPECT_EQ(job.folder, "/home/u/\xEB\x8B\xA4\xEC\x9A\xB4");
    EXPECT_EQ(job.fileName, "a b.bin");
    EXPECT_EQ(job.storagePath, u"up/a b.bin");
    EXPECT_EQ(job.serverAddress, "10.0.0.5");
    EXPECT_EQ(job.fileNo, 4242);
    EXPECT_EQ(job.fileSize, 1 << 30);
    EXPECT_EQ(job.port, 2121);
  }
}

// Only "/tmp/a.bin" starts with '/' and ends in a name. The trailing slash, the relative paths,
// the empty path and the final ".." are each expected to be refused.
TEST(WorkerJobRecordTest, OnlyAnAbsolutePathWithAFileNameIsWritten) {
  const struct {
    std::u16string path;
    bool usable;
  } cases[] = {
      {u"/tmp/a.bin", true}, {u"a.bin", false}, {u"tmp/a.bin", false}, {u"/tmp/", false}, {u"", false},
      {u"/tmp/..", false},
  };
  for (const auto& c : cases) {
    _DOWNFILE_INFO_PARAM record;
    std::memset(&record, 0, sizeof record);
    SetFieldText(record.localPath, std::u16string_view(c.path));
    // The message narrows each UTF-16 unit to a char, which is enough for these ASCII paths.
    EXPECT_EQ(HasUsableLocalPath(JobFromRecord(record)), c.usable) << std::string(c.path.begin(), c.path.end());
  }
}

TEST(WorkerHelloTest, TheClientReadsBackWhatTheWorkerSays) {
  // window is 1234 << 9 | 3 = 631808 | 3 = 631811, the first number of the formatted text. jobId
  // is 2^53 + 1, which a double cannot hold exactly, so any rounding through a double on the way
  // would change it.
  const WorkerHello said{1234 << 9 | 3, 1234, WorkerMemoryName("vellicore-process", 1234), 9007199254740993};
  EXPECT_EQ(said.memoryName, "smid_vellicore-process_1234");
  EXPECT_EQ(WorkerMemoryObjectName(said.memoryName), "Global\\smid_vellicore-process_1234");
  const std::u16string text = FormatWorkerHello(said);
  EXPECT_EQ(text, u"631811 1234 smid_vellicore-process_1234 9007199254740993");
  // The hello must read the same with or without a trailing NUL.
  for (bool withNul : {true, false}) {
    const auto read = ParseWorkerHello(BytesOf(text, withNul));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->window, said.window);
    EXPECT_EQ(read->pid, said.pid);
    EXPECT_EQ(read->memoryName, said.memoryName);
    EXPECT_EQ(read->jobId, said.jobId);
  }
}

TEST(WorkerHelloTest, ShortOddOrOverlongHellos) {
  // Missing tokens and numbers that are not plain decimals read as 0 or empty.
  auto read = ParseWorkerHello(BytesOf(u"77 x1", true));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->window, 77);
  // "x1" is not a plain decimal, so pid reads 0, and the tokens after it, which are absent, read
  // as empty and 0.
  EXPECT_EQ(read->pid, 0);
  EXPECT_EQ(read->memoryName, "");
  EXPECT_EQ(read->jobId, 0);
  // An odd last byte is not half a character.
  const std::u16string text = u"5 6 m 7";
  std::vector<std::byte> odd(reinterpret_cast<const std::byte*>(text.data()),
                             reinterpret_cast<const std::byte*>(text.data() + text.size()));
  // Seven UTF-16 units are 14 bytes and the extra '9' makes 15. The lone last byte is dropped, so
  // jobId stays 7 rather than becoming 79.
  odd.push_back(std::byte{'9'});
  read = ParseWorkerHello(odd);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->jobId, 7);
  // Up to 260 characters is a hello; more is not.
  EXPECT_TRUE(ParseWorkerHello(BytesOf(u"1 2 " + std::u16string(254, u'm') + u" 3", false)));
  EXPECT_FALSE(ParseWorkerHello(BytesOf(u"1 2 " + std::u16string(255, u'm') + u" 3", false)));
}

TEST(WorkerFieldTextTest, FillingAFieldCutsAndTerminates) {
  char16_t field[5];
  // Five units hold four characters and the terminator, so "abcd" fits and the call returns true.
  EXPECT_TRUE(SetFieldText(field, std::u16string_view(u"abcd")));
  EXPECT_EQ(FieldText(field), u"abcd");
  // Six characters do not fit: the field keeps the first four, ends with a NUL at index 4, and
  // false reports the cut.
  EXPECT_FALSE(SetFieldText(field, std::u16string_view(u"abcdef")));
  EXPECT_EQ(FieldText(field), u"abcd");
  EXPECT_EQ(field[4], u'\0');
}

}  // namespace
