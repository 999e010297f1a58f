/*
 * Tests _REG_SETTINGS and CRegistryEx against a settings store kept in a temporary folder, so each
 * test starts with no stored values. LoadSettings reads typed values, applies first-start
 * defaults, and corrects MultiDownloadCount to 5 outside 1..5, writing that back. SaveSettings
 * writes its own values and sets rFirstStart, leaving other keys in place. Stored and Store read
 * and write the store directly, so tests can seed or inspect the raw values. The last test forks
 * two writers to show each save replaces the stored record as a whole.
 */
#include "foundation/RegistryEx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/processes/Process.h"
#include "platform/storage/SettingsStore.h"
#include "tests/platform/ForkedChild.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using platform::SettingValues;

// Returns the whole stored record, or no value when it cannot be read, as a map of names to typed
// values.
std::optional<SettingValues> Stored() { return platform::SettingsStore(kVellicoreSettingsKey).ReadAll(); }

void Store(const SettingValues& values) { ASSERT_TRUE(platform::SettingsStore(kVellicoreSettingsKey).Write(values)); }

TEST(RegistryExTest, FirstStartWritesOnlyTheDownloadCount) {
  testing_support::TempFolderEnv env;
  _REG_SETTINGS settings;
  settings.LoadSettings();

  // A first load stores only the corrected count; the other fields hold first-start defaults in
  // memory until a save writes them.
  EXPECT_EQ(Stored(), (SettingValues{{"MultiDownloadCount", 5}}));
  EXPECT_EQ(settings.MultiDownloadCount, 5);
  EXPECT_EQ(settings.rDwonAddItemPath, 1);
  EXPECT_EQ(settings.rUpAutoTrans, 1);
  EXPECT_EQ(settings.rDownAutoTrnas, 1);
  EXPECT_EQ(settings.rFirstStart, 0);
  EXPECT_EQ(settings.rMakeShortCut, 0);
  EXPECT_EQ(settings.rPathBasic, "");
  EXPECT_EQ(settings.Desktop, "");
}

TEST(RegistryExTest, DownloadCountOutsideOneToFiveBecomesFive) {
  testing_support::TempFolderEnv env;
  struct Case {
    int32_t stored;
    int32_t loaded;
  };
  // Stored counts of 0, 6, -1 and INT32_MIN load as 5 and are written back as 5, while 1, 3 and 5
  // stay. rFirstStart 1 keeps first-start defaults from applying.
  for (const Case c : {Case{0, 5}, {6, 5}, {-1, 5}, {INT32_MIN, 5}, {1, 1}, {3, 3}, {5, 5}}) {
    Store({{"MultiDownloadCount", c.stored}, {"rFirstStart", 1}});
    _REG_SETTINGS settings;
    settings.LoadSettings();
    EXPECT_EQ(settings.MultiDownloadCount, c.loaded) << c.stored;
    EXPECT_EQ(Stored()->at("MultiDownloadCount"), platform::SettingValue(c.loaded)) << c.stored;
  }
}

TEST(RegistryExTest, AUsersValueSurvivesTheNextStart) {
  testing_support::TempFolderEnv env;
  _REG_SETTINGS first;
  first.LoadSettings();
  first.rUpAutoTrans = 0;
  first.rMakeShortCut = 1;
  first.MultiDownloadCount = 2;
  ASSERT_TRUE(first.SaveSettings());
  // Saving sets rFirstStart to 1 both in memory and in the store, so the next load keeps the
  // user's 0 for rUpAutoTrans.
  EXPECT_EQ(first.rFirstStart, 1);
  EXPECT_EQ(Stored()->at("rFirstStart"), platform::SettingValue(1));

  _REG_SETTINGS next;
  next.LoadSettings();
  EXPECT_EQ(next.rUpAutoTrans, 0);  // the first-start rule no longer applies
  EXPECT_EQ(next.rDownAutoTrnas, 1);
  EXPECT_EQ(next.rMakeShortCut, 1);
  EXPECT_EQ(next.MultiDownloadCount, 2);
}

TEST(RegistryExTest, LongTextsRoundTripWhole) {
  testing_support::TempFolderEnv env;
  // Lengths just past 128 and far beyond it, plus a path ending in multi-byte text, show that
  // texts are stored whole.
  for (const size_t length : {129u, 130u, 1000u, 5000u}) {
    _REG_SETTINGS saved;
    saved.LoadSettings();
    saved.rPathBasic = "/home/user/" + std::string(length, 'd') + "/다운로드";
    saved.strDownWebDrive = std::string(length, 'w');
    ASSERT_TRUE(saved.SaveSettings());

    _REG_SETTINGS loaded;
    loaded.LoadSettings();
    EXPECT_EQ(loaded.rPathBasic, saved.rPathBasic) << length;
    EXPECT_EQ(loaded.strDownWebDrive, saved.strDownWebDrive) << length;
  }
}

TEST(RegistryExTest, SaveWritesOnlyItsValues) {
  testing_support::TempFolderEnv env;
  // Seeds three keys that LoadSettings reads but SaveSettings does not write, and one key no field
  // reads.
  Store({{"rPathLast", std::string("/last")},
         {"openPathLatest", std::string("/open")},
         {"Desktop", std::string("/desk")},
         {"launcherValue", 7}});
  _REG_SETTINGS settings;
  settings.LoadSettings();
  EXPECT_EQ(settings.rPathLast, "/last");
  EXPECT_EQ(settings.openPathLatest, "/open");
  EXPECT_EQ(settings.Desktop, "/desk");
  settings.rPathLast = "/changed";
  settings.Desktop = "/changed";
  settings.rPathBasic = "/downloads";
  // The save leaves rPathLast and Desktop as stored even though they changed in memory, so
  // in-memory edits to them never persist.
  ASSERT_TRUE(settings.SaveSettings());

  const auto stored = Stored();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("rPathLast"), platform::SettingValue(std::string("/last")));
  EXPECT_EQ(stored->at("Desktop"), platform::SettingValue(std::string("/desk")));
  EXPECT_EQ(stored->at("openPathLatest"), platform::SettingValue(std::string("/open")));
  EXPECT_EQ(stored->at("launcherValue"), platform::SettingValue(7));
  EXPECT_EQ(stored->at("rPathBasic"), platform::SettingValue(std::string("/downloads")));
  // rPathBasic is one of the 21, so the seeded and saved names do not overlap.
  EXPECT_EQ(stored->size(), 4u + 21u);  // the four kept and the 21 saved
}

TEST(RegistryExTest, AValueOfTheWrongTypeDoesNotLoad) {
  testing_support::TempFolderEnv env;
  Store({{"rMakeShortCut", std::string("12345678")},
         {"rUpEndAutoClose", std::string("1")},
         {"rPathBasic", 42},
         {"rFirstStart", 1}});
  _REG_SETTINGS settings;
  settings.rMakeShortCut = 9;
  settings.rUpEndAutoClose = 8;
  settings.rPathBasic = "earlier";
  settings.LoadSettings();
  EXPECT_EQ(settings.rMakeShortCut, 9);  // numbers keep their earlier content
  EXPECT_EQ(settings.rUpEndAutoClose, 8);
  EXPECT_EQ(settings.rPathBasic, "");  // texts become empty

  // The free functions follow the same rule: a wrong-typed or missing number leaves its argument
  // as it was, and a wrong-typed text is emptied.
  int32_t number = 3;
  ReadRegDword(kVellicoreSettingsKey, "rMakeShortCut", number);
  EXPECT_EQ(number, 3);
  ReadRegDword(kVellicoreSettingsKey, "missing", number);
  EXPECT_EQ(number, 3);
  std::string text = "earlier";
  ReadRegString(kVellicoreSettingsKey, "rPathBasic", text);
  EXPECT_EQ(text, "");
}

TEST(RegistryExTest, KeyWrapperKeepsStatusTypeAndSize) {
  testing_support::TempFolderEnv env;
  CRegistryEx key;
  // Opening a key that does not exist fails with kNotFound, and writing through the unopened key
  // fails too.
  EXPECT_FALSE(key.Open("Software\\vellicore"));
  EXPECT_EQ(key.Status(), CRegistryEx::kNotFound);
  EXPECT_FALSE(key.WriteString("a", "b"));

  ASSERT_TRUE(key.Create("Software\\vellicore"));
  EXPECT_EQ(key.Status(), CRegistryEx::kOk);
  EXPECT_EQ(key.Type(), CRegistryEx::kTypeNone);
  EXPECT_EQ(key.SubKey(), "Software\\vellicore");
  ASSERT_TRUE(key.WriteString("path", "/home/u/다운"));
  EXPECT_EQ(key.Type(), CRegistryEx::kTypeString);
  // Size counts UTF-8 bytes plus the terminating zero: 8 ASCII bytes, two 3-byte characters and
  // the zero make 15.
  EXPECT_EQ(key.Size(), std::strlen("/home/u/다운") + 1);
  ASSERT_TRUE(key.WriteDword("count", 0xFFFFFFFFu));

  char small[4];
  uint32_t size = sizeof small;
  // A buffer too small fails with kMoreData and sets size to the bytes needed, so the caller can
  // retry with a buffer of that size.
  EXPECT_FALSE(key.Read("path", small, &size));
  EXPECT_EQ(key.Status(), CRegistryEx::kMoreData);
  EXPECT_EQ(size, std::strlen("/home/u/다운") + 1);
  std::vector<char> enough(size);
  EXPECT_TRUE(key.Read("path", enough.data(), &size));
  EXPECT_STREQ(enough.data(), "/home/u/다운");

  uint32_t count = 0;
  size = sizeof count;
  EXPECT_TRUE(key.Read("count", &count, &size));
  EXPECT_EQ(key.Type(), CRegistryEx::kTypeDword);
  EXPECT_EQ(count, 0xFFFFFFFFu);
  std::string text;
  // ReadString refuses a dword value with kWrongType rather than converting it.
  EXPECT_FALSE(key.ReadString("count", text));
  EXPECT_EQ(key.Status(), CRegistryEx::kWrongType);
  EXPECT_FALSE(key.ReadDword("missing", count));
  EXPECT_EQ(key.Status(), CRegistryEx::kNotFound);

  // After this failed Create the key reports closed, although it was open before.
  EXPECT_FALSE(key.Create(""));
  EXPECT_FALSE(key.IsOpen());
}

// Two client processes save their whole records alternately while this one reads:
// every read finds one writer's complete record, never a mix or a broken file.
TEST(RegistryExTest, TwoProcessesSavingAlternatelyNeverLeaveAMix) {
  testing_support::TempFolderEnv env;
  // A count in range: a load then writes nothing, so only saves change the file.
  Store({{"Desktop", std::string("/desk")}, {"MultiDownloadCount", 1}});
  auto client = [](int32_t mark) {
    return [mark] {
      for (int i = 0; i < 100; ++i) {
        _REG_SETTINGS settings;
        settings.LoadSettings();
        settings.rPathBasic = "/writer" + std::to_string(mark) + std::string(300, 'p');
        settings.rUpTransSpeed = mark;
        settings.rDownTransBuffer = mark;
        settings.MultiDownloadCount = mark;
        settings.strDownWebDrive = std::to_string(mark);
        // A failed save ends the child with status 1, which Wait returns.
        if (!settings.SaveSettings()) return 1;
      }
      return 0;
    };
  };
  testing_support::ForkedChild first(client(1));
  testing_support::ForkedChild second(client(2));

  auto checkWhole = [](const SettingValues& values) {
    // std::get throws if rUpTransSpeed is not a 32-bit integer, which fails the test.
    const auto mark = std::get<int32_t>(values.at("rUpTransSpeed"));
    EXPECT_TRUE(mark == 1 || mark == 2) << mark;
    EXPECT_EQ(values.at("rDownTransBuffer"), platform::SettingValue(mark));
    EXPECT_EQ(values.at("MultiDownloadCount"), platform::SettingValue(mark));
    EXPECT_EQ(values.at("strDownWebDrive"), platform::SettingValue(std::to_string(mark)));
    EXPECT_EQ(values.at("rPathBasic"),
              platform::SettingValue("/writer" + std::to_string(mark) + std::string(300, 'p')));
    EXPECT_EQ(values.at("Desktop"), platform::SettingValue(std::string("/desk")));
  };
  // Reads for as long as either child runs; a record lacking rUpTransSpeed is the seeded one from
  // before any save and is skipped.
  while (platform::IsProcessAlive(first.Pid()) || platform::IsProcessAlive(second.Pid())) {
    const auto values = Stored();
    ASSERT_TRUE(values);
    if (values->count("rUpTransSpeed")) checkWhole(*values);
    // Stops at the first failure so that one broken record is not reported over and over.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  // Once both have exited, the record must be one writer's last save, whole.
  checkWhole(*Stored());
}

}  // namespace
