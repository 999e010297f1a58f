/*
 * Checks the skin pictures that CSkinPictures loads by program and id. One table pins the sizes
 * the dialogs lay out against. Other tests check that every id listed for each program loads, and
 * that an unknown id gives a null image. They also check that an id both programs use resolves by
 * the program chosen with Select. A last test checks that no pixel is pinkish unless it is exact
 * magenta.
 */
#include "skin/SkinPictures.h"

#include <gtest/gtest.h>

#include "tests/skin/SkinTestSupport.h"

namespace {

// One expected picture: the program whose set is searched, the id, and the width and height it
// must have.
struct Expected {
  SkinProgram program;
  int id;
  int width, height;
};

// Sizes the dialogs rely on: backgrounds, button strips (4 or 2 frames), header bits.
const Expected kSizes[] = {
    {SkinProgram::Uploader, 182, 400, 340},   {SkinProgram::Downloader, 188, 400, 340},
    {SkinProgram::Uploader, 157, 400, 239},   {SkinProgram::Downloader, 161, 400, 239},
    {SkinProgram::Uploader, 164, 404, 42},    {SkinProgram::Downloader, 163, 404, 42},
    {SkinProgram::Uploader, 181, 404, 42},    {SkinProgram::Downloader, 162, 404, 42},
    {SkinProgram::Uploader, 168, 2, 27},      {SkinProgram::Downloader, 177, 2, 27},
    {SkinProgram::Uploader, 167, 2, 14},      {SkinProgram::Downloader, 178, 2, 14},
    {SkinProgram::Downloader, 172, 400, 50},  {SkinProgram::Downloader, 171, 400, 50},
    {SkinProgram::Downloader, 175, 400, 50},  {SkinProgram::Downloader, 176, 400, 50},
    {SkinProgram::Downloader, 174, 108, 30},  {SkinProgram::Downloader, 173, 108, 30},
    {SkinProgram::Downloader, 129, 660, 500}, {SkinProgram::Uploader, 178, 660, 450},
    {SkinProgram::Uploader, 154, 32, 16},     {SkinProgram::Downloader, 159, 32, 16},
};

TEST(SkinPicturesTest, EachProgramsIdsGiveThePicturesOfTheirSizes) {
  skintest::App();
  for (const Expected& e : kSizes) {
    const QImage image = CSkinPictures::Load(e.program, e.id);
    // ASSERT stops the test at the first null image, before a size is compared on it.
    ASSERT_FALSE(image.isNull()) << e.id;
    EXPECT_EQ(image.size(), QSize(e.width, e.height)) << e.id;
  }
}

TEST(SkinPicturesTest, EveryIdOfBothProgramsLoadsAndUnknownIdsGiveNothing) {
  skintest::App();
  for (SkinProgram program : {SkinProgram::Uploader, SkinProgram::Downloader}) {
    for (int id : CSkinPictures::Ids(program)) EXPECT_FALSE(CSkinPictures::Load(program, id).isNull()) << id;
    // Id 128 is loaded separately from the Ids list for both programs.
    EXPECT_FALSE(CSkinPictures::Load(program, 128).isNull()) << "program icon";
    EXPECT_TRUE(CSkinPictures::Load(program, 9999).isNull());
  }
}

TEST(SkinPicturesTest, CollidingIdsResolveByTheSelectedProgram) {
  skintest::App();
  // 171 is the stop button of the upload program and a chooser place of the download program.
  CSkinPictures::Select(SkinProgram::Uploader);
  EXPECT_EQ(CSkinPictures::Load(171).size(), QSize(404, 32));
  EXPECT_EQ(CSkinPictures::Shared().noticeBackground, 157);
  CSkinPictures::Select(SkinProgram::Downloader);
  EXPECT_EQ(CSkinPictures::Load(171).size(), QSize(400, 50));
  // In the download set, 157 is a different, larger picture than the upload program's notice
  // background.
  EXPECT_EQ(CSkinPictures::Load(157).size(), QSize(500, 340));  // the settings dialog there
  EXPECT_EQ(CSkinPictures::Shared().noticeBackground, 161);
  CSkinPictures::Select(SkinProgram::Uploader);
}

TEST(SkinPicturesTest, NoPictureHasPinkFringesNextToItsMagenta) {
  skintest::App();
  for (SkinProgram program : {SkinProgram::Uploader, SkinProgram::Downloader}) {
    for (int id : CSkinPictures::Ids(program)) {
      // ARGB32 gives every pixel an alpha byte; masking with 0xffffff drops it, so exact magenta
      // matches 0xff00ff whatever its alpha.
      const QImage image = CSkinPictures::Load(program, id).convertToFormat(QImage::Format_ARGB32);
      int fringes = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb p = image.pixel(x, y);
          if ((p & 0xffffff) != 0xff00ff && skintest::Pinkish(p)) ++fringes;
        }
      }
      // The picture's name labels a failure, so the offending picture can be found.
      EXPECT_EQ(fringes, 0) << CSkinPictures::NameOf(program, id).toStdString();
    }
  }
}

}  // namespace
