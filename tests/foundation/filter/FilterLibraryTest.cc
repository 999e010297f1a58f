/*
 * Tests how CFilterLibrary loads and how content filter initialisation uses it, each case in a
 * fresh folder that installs a library with chosen exports left out, writes a configuration and
 * lists, through Journal and Calls, the calls the library received. Load looks in the engwapi
 * subfolder before the program folder, answers kFilterLoaded, kFilterLibraryNotFound or a negative
 * code for a missing export pair, and keeps its first answer for every later Load. Checks and
 * initialisation on an unbound library answer without calling into it. Some tests set
 * VELLICORE_PROGRAM_DIR so that an empty folder leads to the test folder, and remove it right
 * after the call.
 */
#include "foundation/filter/FilterLibrary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/filter/UploadFilterCheck.h"
#include "platform/Utf.h"
#include "tests/foundation/filter/FilterStandInFolder.h"

namespace {

using Place = FilterStandInFolder::Place;
using Call = FilterStandInFolder::Call;

// A check that must not reach the library: answers TEST_FAILED and makes no call.
int CheckWith(const CFilterLibrary& library, const FilterStandInFolder& folder) {
  // A TEST_FAILED answer together with an empty journal shows the check stopped before reaching
  // the library.
  const WebApiSettings settings;  // no host: a request would fail, but none is made
  return CheckUploadCopySift({library, settings, nullptr}, platform::Utf8ToUtf16(folder.Root() + "/a.bin"), u"user", 1);
}

TEST(FilterLibraryTest, AnIncompleteExportPairAnswersItsCodeAndLeavesTheLibraryUnbound) {
  // Exports come in pairs, and a missing half of a pair gives the same code as the other half,
  // from -20 for SetLibFolder down to -29 for the two zip dialog exports.
  const struct {
    const char* missing;
    int answer;
  } cases[] = {
      {"SetLibFolderA", -20},   {"SetLibFolderW", -20},   {"InitA", -21},          {"InitW", -21},
      {"GetFileHashA", -22},    {"GetFileHashW", -22},    {"UploadTestA", -23},    {"UploadTestW", -23},
      {"DownloadTestA", -24},   {"DownloadTestW", -24},   {"PayReportA", -25},     {"PayReportW", -25},
      {"FreeResultA", -26},     {"FreeResultW", -26},     {"IsZipFileA", -27},     {"IsZipFileW", -27},
      {"SeparateReportA", -28}, {"SeparateReportW", -28}, {"SetZipDlgAllOff", -29}, {"SetZipDlgOnlyPwd", -29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    FilterStandInFolder folder;
    // Installs into the subfolder a library lacking only the named export.
    ASSERT_TRUE(folder.Install(Place::kSubfolder, c.missing));
    ASSERT_TRUE(folder.WriteConfig());
    CFilterLibrary library;
    EXPECT_EQ(library.Load(folder.ProgramFolder()), c.answer) << library.LoadError();
    // Later loads keep the answer: the library was never bound.
    EXPECT_EQ(library.Load(folder.ProgramFolder()), c.answer);
    EXPECT_FALSE(library.IsBound());
    EXPECT_EQ(library.Initialize(platform::Utf8ToUtf16(FilterStandInFolder::kToken),
                                 platform::Utf8ToUtf16(FilterStandInFolder::kKey)),
              kFilterNotBound);
    EXPECT_EQ(CheckWith(library, folder), UPLOAD_SIFT_TEST_FAILED);
    // Ready stays false on an unbound library even though WriteConfig wrote a configuration.
    EXPECT_FALSE(folder.Ready(library));
    // Nothing of the library ran, not even SetLibFolderW.
    EXPECT_EQ(folder.Journal(), std::vector<Call>{});
  }
}

TEST(FilterLibraryTest, TheEngwapiSubfolderComesFirstThenTheProgramFolder) {
  // What each place holds: nothing, a whole library, one lacking UploadTestW (answer -23), or a
  // file that does not load as a library.
  enum Content { kNone, kWhole, kLackingUploadTestW, kNotALibrary };
  const struct {
    const char* what;
    Content subfolder;
    Content programFolder;
    int answer;
    std::optional<Place> used;
  } cases[] = {
      {"subfolder only", kWhole, kNone, kFilterLoaded, Place::kSubfolder},
      {"program folder only", kNone, kWhole, kFilterLoaded, Place::kProgramFolder},
      {"both", kWhole, kLackingUploadTestW, kFilterLoaded, Place::kSubfolder},
      {"an incomplete one in the subfolder still wins", kLackingUploadTestW, kWhole, -23, std::nullopt},
      {"a file that does not load is passed over", kNotALibrary, kWhole, kFilterLoaded, Place::kProgramFolder},
      {"neither", kNone, kNone, kFilterLibraryNotFound, std::nullopt},
      {"nothing that loads", kNotALibrary, kNotALibrary, kFilterLibraryNotFound, std::nullopt},
  };
  // The search stops at the first file that loads as a library, even one whose exports are
  // incomplete, so a subfolder library lacking UploadTestW gives -23 despite a whole one in the
  // program folder; a file that does not load is passed over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FilterStandInFolder folder;
    for (const auto& [place, content] : {std::pair{Place::kSubfolder, c.subfolder},
                                         std::pair{Place::kProgramFolder, c.programFolder}}) {
      if (content == kWhole) {
        ASSERT_TRUE(folder.Install(place));
      } else if (content == kLackingUploadTestW) {
        ASSERT_TRUE(folder.Install(place, "UploadTestW"));
      } else if (content == kNotALibrary) {
        folder.PutNonLibrary(place);
      }
    }
    CFilterLibrary library;
    EXPECT_EQ(library.Load(folder.ProgramFolder()), c.answer);
    EXPECT_EQ(library.IsBound(), c.answer == kFilterLoaded);
    // When nothing was found, LoadError explains why.
    if (c.answer == kFilterLibraryNotFound) {
      EXPECT_NE(library.LoadError(), "");
    }
    if (c.used) {
      // The library that answered is the one that learnt its folder.
      EXPECT_EQ(folder.Calls("SetLibFolderW", *c.used), std::vector<Call>{{folder.ProgramFolder() + "/"}});
    }
  }
}

TEST(FilterLibraryTest, TheLibraryIsToldItsFolderEndingInASlash) {
  // With or without a trailing slash on the folder given, the library is told the folder with
  // exactly one.
  for (const char* suffix : {"", "/"}) {
    SCOPED_TRACE(suffix);
    FilterStandInFolder folder;
    ASSERT_TRUE(folder.Install());
    CFilterLibrary library;
    ASSERT_EQ(library.Load(folder.ProgramFolder() + suffix), kFilterLoaded);
    EXPECT_EQ(folder.Calls("SetLibFolderW"), std::vector<Call>{{folder.ProgramFolder() + "/"}});
  }
}

TEST(FilterLibraryTest, WithoutAFolderTheProgramFolderIsUsed) {
  FilterStandInFolder folder;
  ASSERT_TRUE(folder.Install());
  // The third argument 1 overwrites any value already set; the variable is removed before the
  // expectations, so no other test sees it.
  setenv("VELLICORE_PROGRAM_DIR", folder.ProgramFolder().c_str(), 1);
  CFilterLibrary library;
  // An empty folder falls back to the program folder, found here through VELLICORE_PROGRAM_DIR.
  const int answer = library.Load("");
  unsetenv("VELLICORE_PROGRAM_DIR");
  EXPECT_EQ(answer, kFilterLoaded) << library.LoadError();
  EXPECT_EQ(folder.Calls("SetLibFolderW"), std::vector<Call>{{folder.ProgramFolder() + "/"}});
}

TEST(FilterLibraryTest, OnlyTheFirstLoadLoadsAndLaterOnesAnswerAsItDid) {
  FilterStandInFolder incomplete;
  ASSERT_TRUE(incomplete.Install(Place::kSubfolder, "FreeResultW"));
  FilterStandInFolder whole;
  ASSERT_TRUE(whole.Install());

  CFilterLibrary failed;
  // -26 is the code of the FreeResult pair in the table above.
  EXPECT_EQ(failed.Load(incomplete.ProgramFolder()), -26);
  // A complete library found later is not taken: the first answer stands.
  EXPECT_EQ(failed.Load(whole.ProgramFolder()), -26);
  EXPECT_FALSE(failed.IsBound());
  // The whole library was never loaded: its journal is empty.
  EXPECT_EQ(whole.Journal(), std::vector<Call>{});

  CFilterLibrary loaded;
  EXPECT_EQ(loaded.Load(whole.ProgramFolder()), kFilterLoaded);
  // A later Load, even with a folder that does not exist, gives the first answer without loading
  // again, so SetLibFolderW ran once.
  EXPECT_EQ(loaded.Load(incomplete.ProgramFolder() + "/missing"), kFilterLoaded);
  EXPECT_EQ(whole.Calls("SetLibFolderW").size(), 1u);
}

TEST(FilterLibraryTest, InitialisationUsesTheTokenAndKeyOfTheConfiguration) {
  // initAnswer is what InitW gave, as recorded: "0" when the given token and key match the file,
  // "-2" when one differs, "-1" with no configuration or with a key that is not 16 hex digits;
  // only "0" makes ready true.
  const struct {
    const char* what;
    std::optional<std::pair<std::string, std::string>> fileValues;  // none: no configuration file
    std::pair<std::string, std::string> givenValues;
    bool ready;
    std::string initAnswer;
  } cases[] = {
      {"the configured values", std::pair{FilterStandInFolder::kToken, FilterStandInFolder::kKey},
       {FilterStandInFolder::kToken, FilterStandInFolder::kKey}, true, "0"},
      {"another token", std::pair{FilterStandInFolder::kToken, FilterStandInFolder::kKey},
       {"TOKEN-0123456789-abcdefgX", FilterStandInFolder::kKey}, false, "-2"},
      {"another key", std::pair{FilterStandInFolder::kToken, FilterStandInFolder::kKey},
       {FilterStandInFolder::kToken, "0123456789abcdeF"}, false, "-2"},
      {"no configuration", std::nullopt, {"", ""}, false, "-1"},
      {"a key that is not 16 hex digits", std::pair{FilterStandInFolder::kToken, "0123456789abcdeg"},
       {FilterStandInFolder::kToken, "0123456789abcdeg"}, false, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FilterStandInFolder folder;
    ASSERT_TRUE(folder.Install());
    if (c.fileValues) {
      ASSERT_TRUE(folder.WriteConfig(c.fileValues->first, c.fileValues->second));
    }
    // What the client hands over comes from a configuration of its own here, so the
    // library can be shown values other than the ones it expects.
    const std::string given = folder.Root() + "/given.conf";
    // Saves the values to hand over under the same keys the client reads.
    ASSERT_TRUE(platform::ConfigFile::Save(
        given, {{kFilterTokenConfigKey, c.givenValues.first}, {kFilterKeyConfigKey, c.givenValues.second}}));
    const auto config = platform::ConfigFile::Load(given);
    ASSERT_TRUE(config);

    CFilterLibrary library;
    // Loads from the program folder, calls InitW once with the configured token and key, and tells
    // whether the filter is ready.
    EXPECT_EQ(InitContentFilter(library, folder.ProgramFolder(), *config), c.ready);
    EXPECT_EQ(folder.Calls("InitW"), std::vector<Call>{{c.initAnswer}});
  }
}

TEST(FilterLibraryTest, AMissingLibraryFailsInitialisationWithoutACall) {
  FilterStandInFolder folder;
  ASSERT_TRUE(folder.WriteConfig());
  CFilterLibrary library;
  // Without a library Ready is false, and the Load after it confirms that nothing was found.
  EXPECT_FALSE(folder.Ready(library));
  EXPECT_EQ(library.Load(folder.ProgramFolder()), kFilterLibraryNotFound);
}

TEST(FilterLibraryTest, TheProcessLibraryComesFromTheProgramFolderOnce) {
  static bool loaded = false;
  // The process library is loaded only once per process, so std::exchange makes reruns under
  // --gtest_repeat skip.
  if (std::exchange(loaded, true)) GTEST_SKIP() << "the process loads its library once (--gtest_repeat)";
  FilterStandInFolder folder;
  ASSERT_TRUE(folder.Install());
  ASSERT_TRUE(folder.WriteConfig());
  setenv("VELLICORE_PROGRAM_DIR", folder.ProgramFolder().c_str(), 1);
  const bool ready = InitContentFilter();
  unsetenv("VELLICORE_PROGRAM_DIR");
  EXPECT_TRUE(ready);
  // A later load from another folder keeps the first answer; SetLibFolderW and InitW each ran
  // once.
  EXPECT_EQ(LoadFilterLibrary(folder.Root() + "/elsewhere"), kFilterLoaded);
  EXPECT_TRUE(ProcessFilterLibrary().IsBound());
  EXPECT_EQ(folder.Calls("SetLibFolderW").size(), 1u);
  EXPECT_EQ(folder.Calls("InitW"), std::vector<Call>{{"0"}});
}

}  // namespace
