// The upload client's small parts on their own: the figures of a run, row moves,
// the command line, request texts and the result texts.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/clients/RowMoves.h"
#include "uploader/UploadFigures.h"
#include "uploader/UploadRequest.h"
#include "uploader/UploadTexts.h"
#include "foundation/clients/ClientCommandLine.h"

namespace {

TEST(UploadFiguresTest, SpeedPercentAndTimeLeft) {
  // The first half second already counts in bytes per second.
  EXPECT_DOUBLE_EQ(TransferSpeed(300000, 500), 600000.0);
  // Zero elapsed time or zero bytes give a speed of 0.
  EXPECT_DOUBLE_EQ(TransferSpeed(300000, 0), 0.0);
  EXPECT_DOUBLE_EQ(TransferSpeed(0, 1000), 0.0);

  // Percents round down, so 1/3 gives 33 and 2/3 gives 66; a zero whole or a negative part gives
  // 0, and 40 GiB of 80 GiB, values past 32 bits, gives 50.
  const struct {
    int64_t part, whole;
    int32_t percent;
  } percents[] = {{0, 100, 0}, {1, 3, 33}, {2, 3, 66}, {100, 100, 100}, {5, 0, 0}, {-5, 10, 0},
                  {int64_t(40) << 30, int64_t(80) << 30, 50}};
  for (const auto& p : percents) EXPECT_EQ(PercentOf(p.part, p.whole), p.percent) << p.part << "/" << p.whole;

  // The time left is (total − done) / speed as hh:mm:ss: 6,000,000 bytes at 1,000 per second is
  // 6,000 s, or 01:40:00; 600,000 bytes left at 600,000 per second is 00:00:01; a zero speed gives
  // no text.
  const struct {
    int64_t total, done;
    double speed;
    const char* text;  // null: the shown text stays
  } times[] = {
      {1'000'000, 400'000, 600'000, "00:00:01"},
      {6'000'000, 0, 1'000, "01:40:00"},
      {int64_t(400) << 30, 0, 1'000, "119304:38:49"},  // hours keep every digit
      {100, 0, 0, nullptr},
      {100, 150, 10, "00:00:00"},  // more done than the total
  };
  for (const auto& t : times) {
    const auto text = RemainingTimeText(t.total, t.done, t.speed);
    if (!t.text) {
      EXPECT_FALSE(text);
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->toStdString(), t.text);
    }
  }
}

// Ten rows 0..9 with `selected` chosen; the new order and the rows moved.
MovedRows Move(std::initializer_list<size_t> selected, RowMove kind, size_t count = 10) {
  std::vector<bool> flags(count, false);
  for (size_t row : selected) flags[row] = true;
  // Flags hold one entry per row, true where the row is selected, and the result gives the new
  // order as the rows' old indices.
  return MoveSelectedRows(flags, kind);
}

TEST(RowMovesTest, SelectedRowsMoveTogetherInTheirOrder) {
  // 3 and 4 down move as a pair past row 5, giving 5, 3, 4; with 0 and 5 up, or at the top,
  // nothing moves because row 0 cannot rise; with 7 and 9 down, 9 stays where it is and 7 swaps
  // with 8.
  const struct {
    const char* what;
    std::initializer_list<size_t> selected;
    RowMove kind;
    std::vector<size_t> order;
  } cases[] = {
      {"3 and 5 up", {3, 5}, RowMove::kUp, {0, 1, 3, 2, 5, 4, 6, 7, 8, 9}},
      {"3 and 5 down", {3, 5}, RowMove::kDown, {0, 1, 2, 4, 3, 6, 5, 7, 8, 9}},
      {"3 and 4 down", {3, 4}, RowMove::kDown, {0, 1, 2, 5, 3, 4, 6, 7, 8, 9}},
      {"3 and 5 to the top", {3, 5}, RowMove::kTop, {3, 5, 0, 1, 2, 4, 6, 7, 8, 9}},
      {"3 and 5 to the bottom", {3, 5}, RowMove::kBottom, {0, 1, 2, 4, 6, 7, 8, 9, 3, 5}},
      {"7 and the last down", {7, 9}, RowMove::kDown, {0, 1, 2, 3, 4, 5, 6, 8, 7, 9}},
      {"the first row up", {0, 5}, RowMove::kUp, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"the first row to the top", {0, 5}, RowMove::kTop, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"the last row down", {9}, RowMove::kDown, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"nothing selected", {}, RowMove::kBottom, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(Move(c.selected, c.kind).order, c.order) << c.what;
  // moved lists the old indices of the rows that moved, and it is empty when nothing moved.
  EXPECT_EQ(Move({3, 5}, RowMove::kUp).moved, (std::vector<size_t>{3, 5}));
  EXPECT_TRUE(Move({0, 5}, RowMove::kUp).moved.empty());

  // More than a hundred selected rows all move, and all are known as moved.
  std::vector<bool> many(300, false);
  // Every odd row of 300 is selected, 150 rows in all; at the top they keep their order, 1, 3, 5,
  // and so on.
  for (size_t row = 1; row < 300; row += 2) many[row] = true;
  const MovedRows moved = MoveSelectedRows(many, RowMove::kTop);
  EXPECT_EQ(moved.moved.size(), 150u);
  for (size_t row = 0; row < 150; ++row) EXPECT_EQ(moved.order[row], 2 * row + 1);
}

TEST(UploaderCommandLineTest, ExactlyFourArgumentsCountedAsGiven) {
  // An argument containing blanks stays one argument; only exactly four arguments are accepted,
  // and none at all is refused.
  const auto login = ParseClientArguments({"upload", "kim one", "pw with blanks", "/var/lib/vellicore/file"});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->userId, "kim one");
  EXPECT_EQ(login->password, "pw with blanks");
  EXPECT_FALSE(ParseClientArguments({"upload", "kim", "pw"}));
  EXPECT_FALSE(ParseClientArguments({"upload", "kim", "pw", "file", "more"}));
  EXPECT_FALSE(ParseClientArguments({}));

  char program[] = "vellicore-uploader", word[] = "upload", id[] = "kim", password[] = "secret", file[] = "/f";
  char* argv[] = {program, word, id, password, file, nullptr};
  // With five argv entries, the password at index 3 is overwritten in place, here six characters
  // becoming six asterisks, and the user id is left alone.
  ScrubPasswordArgument(5, argv);
  EXPECT_STREQ(password, "******");
  EXPECT_STREQ(id, "kim");
  char other[] = "secret";
  char* three[] = {program, word, other, file, nullptr};
  // With only four entries nothing is scrubbed.
  ScrubPasswordArgument(4, three);
  EXPECT_STREQ(other, "secret");
}

TEST(UploadRequestTest, TheTextEndsAtTheFirstZeroByteOrTheEndAndBoardNumbersStayShort) {
  // The string's bytes are viewed as a span of std::byte, which is the form RequestTextOf reads.
  const auto text = [](std::string bytes) { return RequestTextOf(std::as_bytes(std::span(bytes.data(), bytes.size()))); };
  EXPECT_EQ(text(std::string("77\0junk", 7)), "77");
  EXPECT_EQ(text("77"), "77");
  EXPECT_EQ(text(std::string("\0", 1)), "");
  EXPECT_EQ(BoardNumberOf("77"), u"77");
  // A non-ASCII board text passes unchanged as UTF-16.
  EXPECT_EQ(BoardNumberOf("게시판"), u"게시판");
  EXPECT_FALSE(BoardNumberOf(""));
  // Up to 99 characters are accepted; 100 characters and the empty text are refused.
  EXPECT_TRUE(BoardNumberOf(std::string(99, '7')));
  EXPECT_FALSE(BoardNumberOf(std::string(100, '7')));
}

TEST(UploadTextsTest, CodesOutsideTheTablesShowTheirFallbacks) {
  EXPECT_TRUE(UploadResultText(8).contains(QStringLiteral("서비스 점검중")));
  // Codes 3 to 5 have no result text, while -1, 15 and 99 fall back to the unknown-error text.
  for (int code : {3, 4, 5}) EXPECT_TRUE(UploadResultText(code).isEmpty()) << code;
  for (int code : {-1, 15, 99}) EXPECT_TRUE(UploadResultText(code).startsWith(QStringLiteral("알수없는 오류"))) << code;
  // Filter codes 1, 4 and 8 show nothing, and 0, 9 and -3 show the generic filter error.
  for (int code : {1, 4, 8}) EXPECT_TRUE(FilterResultText(code).isEmpty()) << code;
  for (int code : {0, 9, -3}) EXPECT_EQ(FilterResultText(code), QStringLiteral("필터링 오류가 발생했습니다!")) << code;
}

}  // namespace
