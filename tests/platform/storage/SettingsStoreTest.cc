/*
 * Tests platform::SettingsStore, which keeps the typed values under a backslash-separated key in a
 * JSON file under the config folder's settings folder. The tests check that Write merges into what
 * is there, that ReadAll returns only string and integer members, how keys become file names and
 * which are refused, that a corrupt file is set aside and a linked one refused, and that two
 * processes writing at once lose no update.
 */
#include "platform/storage/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/processes/Process.h"
#include "tests/platform/ForkedChild.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using platform::SettingsStore;
using platform::SettingValues;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SettingsStoreTest, WritesTypedValuesAndKeepsEverythingElse) {
  testing_support::TempFolderEnv env;
  SettingsStore store("Software\\vellicore");
  ASSERT_TRUE(store.Valid());
  EXPECT_EQ(store.FilePath(), env.Config() + "/settings/Software%5Cvellicore.json");
  EXPECT_FALSE(store.KeyExists());
  // Before any write the key does not exist and ReadAll gives no value at all, not an empty map.
  EXPECT_FALSE(store.ReadAll());

  std::string error;
  ASSERT_TRUE(store.Write({{"text", std::string("다운로드 \"folder\"\n")}, {"count", 5}, {"negative", -1}}, &error))
      << error;
  // The second write changes count from 5 to 3 and adds more, while text and negative remain:
  // writes merge rather than replace.
  ASSERT_TRUE(store.Write({{"count", 3}, {"more", std::string("x")}}, &error)) << error;
  const SettingValues expected = {{"text", std::string("다운로드 \"folder\"\n")},
                                  {"count", 3},
                                  {"negative", -1},
                                  {"more", std::string("x")}};
  EXPECT_EQ(store.ReadAll(), expected);
  EXPECT_EQ(ModeOf(env.Config()), 0700u);
  EXPECT_EQ(ModeOf(env.Config() + "/settings"), 0700u);
  EXPECT_EQ(ModeOf(store.FilePath()), 0600u);

  // Members of other kinds, written by something else, survive a write untouched.
  std::ofstream(store.FilePath())
      << R"({"list": [1, 2], "big": 4294967295, "half": 1.5, "text": "old", "deep": {"a": 1}})";
  ASSERT_TRUE(store.Write({{"text", std::string("new")}}));
  // Only the kinds the store reads come back; 4294967295, all 32 bits set, is expected as -1,
  // while the list, the nested object and 1.5 stay in the file unread.
  const SettingValues afterForeign = {{"text", std::string("new")}, {"big", -1}};
  EXPECT_EQ(store.ReadAll(), afterForeign);
  const std::string text = ReadText(store.FilePath());
  EXPECT_NE(text.find("\"list\""), std::string::npos);
  EXPECT_NE(text.find("\"deep\""), std::string::npos);
  EXPECT_NE(text.find("1.5"), std::string::npos);
}

TEST(SettingsStoreTest, KeysMapToDistinctFilesAndBadKeysAreRefused) {
  testing_support::TempFolderEnv env;
  const std::string folder = env.Config() + "/settings/";
  // '/' counts as the same separator as '\\', and the separator, '%' and space are
  // percent-encoded, so "a%5Cb" becomes "a%255Cb" and cannot collide with the key "a\\b".
  EXPECT_EQ(SettingsStore("Software/vellicore").FilePath(), folder + "Software%5Cvellicore.json");
  EXPECT_EQ(SettingsStore("Software\\Merrow").FilePath(), folder + "Software%5CMerrow.json");
  EXPECT_EQ(SettingsStore("a%5Cb").FilePath(), folder + "a%255Cb.json");
  EXPECT_EQ(SettingsStore("a b").FilePath(), folder + "a%20b.json");
  // Empty keys, empty segments from a leading, trailing or doubled separator, and "." or ".."
  // segments are refused; a refused store writes nothing, not even the settings folder.
  for (const std::string bad : {"", "\\", "Software\\", "Software\\\\x", "..", "Software\\..\\x", "."}) {
    SettingsStore store(bad);
    EXPECT_FALSE(store.Valid()) << bad;
    EXPECT_FALSE(store.Write({{"x", 1}})) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));

  SettingsStore key("Software\\Merrow");
  // CreateKey makes the key exist with no values, so ReadAll returns an empty map.
  EXPECT_TRUE(key.CreateKey());
  EXPECT_TRUE(key.KeyExists());
  EXPECT_EQ(key.ReadAll(), SettingValues{});
}

TEST(SettingsStoreTest, RefusesLinksAndSetsACorruptFileAside) {
  testing_support::TempFolderEnv env;
  SettingsStore store("Software\\vellicore");
  ASSERT_TRUE(store.Write({{"a", 1}}));

  std::ofstream(store.FilePath()) << R"({"a": 1, "half-written)";
  EXPECT_FALSE(store.ReadAll());
  // Writing over a file that does not parse moves its bytes aside to the .corrupt file and starts
  // from empty, so the old a is gone.
  ASSERT_TRUE(store.Write({{"b", 2}}));
  EXPECT_EQ(store.ReadAll(), (SettingValues{{"b", 2}}));
  EXPECT_EQ(ReadText(store.FilePath() + ".corrupt"), R"({"a": 1, "half-written)");

  const std::string outside = env.Root() + "/outside.json";
  std::ofstream(outside) << R"({"mine": "secret"})";
  ASSERT_EQ(unlink(store.FilePath().c_str()), 0);
  // The store file becomes a link to a file outside the settings folder; reading and writing must
  // both refuse it and leave the target unchanged.
  ASSERT_EQ(symlink(outside.c_str(), store.FilePath().c_str()), 0);
  std::string error;
  EXPECT_FALSE(store.ReadAll(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(store.Write({{"b", 3}}, &error));
  EXPECT_EQ(ReadText(outside), R"({"mine": "secret"})");
}

// Two processes write alternately many times, each round a value of its own name
// and one shared value, while this process reads: every read sees a whole file,
// and no round's value is lost to the other writer's read-modify-write.
TEST(SettingsStoreTest, TwoProcessesWritingAlternatelyLoseNothing) {
  testing_support::TempFolderEnv env;
  SettingsStore store("Software\\vellicore");
  ASSERT_TRUE(store.Write({{"untouched", std::string("kept")}}));
  // Each child adds kRounds keys of its own plus shared; with untouched the final store holds 2 *
  // 150 + 2 = 302 members.
  constexpr int kRounds = 150;
  testing_support::SignalPipe go;
  auto writer = [&go](const std::string& own) {
    return [own, &go] {
      if (!go.Receive(10000)) return 2;
      SettingsStore mine("Software\\vellicore");
      for (int i = 0; i < kRounds; ++i) {
        if (!mine.Write({{own + std::to_string(i), i}, {"shared", own + std::to_string(i)}})) return 1;
      }
      return 0;
    };
  };
  testing_support::ForkedChild first(writer("first"));
  testing_support::ForkedChild second(writer("second"));
  ASSERT_TRUE(go.Send() && go.Send());  // both start together

  int reads = 0;
  while (platform::IsProcessAlive(first.Pid()) || platform::IsProcessAlive(second.Pid())) {
    std::string error;
    const auto values = store.ReadAll(&error);
    ASSERT_TRUE(values) << error;
    ASSERT_EQ(values->count("untouched"), 1u);
    // The cap ends the loop even if a child never exits.
    if (++reads > 100000) break;
  }
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);

  const auto values = store.ReadAll();
  ASSERT_TRUE(values);
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(values->count("first" + std::to_string(i)), 1u) << i;
    EXPECT_EQ(values->count("second" + std::to_string(i)), 1u) << i;
  }
  EXPECT_EQ(values->size(), 2u * kRounds + 2u);
  EXPECT_EQ(values->at("untouched"), platform::SettingValue(std::string("kept")));
  const auto& shared = std::get<std::string>(values->at("shared"));
  const std::string last = std::to_string(kRounds - 1);
  // Either writer may finish last, so shared holds one of their final-round values.
  EXPECT_TRUE(shared == "first" + last || shared == "second" + last) << shared;
  // No temporary file is left behind.
  EXPECT_EQ(FilesIn(env.Config() + "/settings"),
            (std::vector<std::string>{"Software%5Cvellicore.json", "Software%5Cvellicore.json.lock"}));
}

}  // namespace
