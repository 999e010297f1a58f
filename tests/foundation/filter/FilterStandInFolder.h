// A program folder of one test holding its own copy of the content-filter stand-in
// (a copy, so that every test loads a library of its own with its own rules), the
// clients' configuration with the library's token and key, and readers of the
// stand-in's call journal. The runtime and config folders point into it too, so
// tests run side by side.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/filter/ContentFilterApi.h"
#include "foundation/filter/FilterLibrary.h"
#include "platform/storage/ConfigFile.h"
#include "tests/platform/TempFolderEnv.h"

class FilterStandInFolder {
 public:
  static constexpr char kToken[] = "TOKEN-0123456789-abcdefgh";  // 25 characters
  static constexpr char kKey[] = "0123456789abcdef";

  enum class Place { kSubfolder, kProgramFolder };

  // One line of the journal: the call's name, then its fields.
  using Call = std::vector<std::string>;

  FilterStandInFolder() {
    std::filesystem::create_directories(ProgramFolder() + "/" + kFilterLibrarySubfolder);
    // Never the configuration of whoever runs the tests.
    setenv("VELLICORE_CLIENT_CONFIG", (env_.Config() + "/client.conf").c_str(), 1);
  }
  ~FilterStandInFolder() { unsetenv("VELLICORE_CLIENT_CONFIG"); }
  FilterStandInFolder(const FilterStandInFolder&) = delete;
  FilterStandInFolder& operator=(const FilterStandInFolder&) = delete;

  std::string Root() const { return env_.Root(); }
  std::string ProgramFolder() const { return env_.Root() + "/program"; }
  std::string Folder(Place place) const {
    return place == Place::kSubfolder ? ProgramFolder() + "/" + kFilterLibrarySubfolder : ProgramFolder();
  }

  // Copies the stand-in lacking `omitted` (empty: the whole library) to `place`,
  // with empty rules there, which also turns its journal on.
  bool Install(Place place = Place::kSubfolder, const std::string& omitted = std::string()) const {
    const std::string built = std::string(VELLICORE_FILTER_STAND_IN_DIR) + (omitted.empty() ? "" : "/lacking/" + omitted);
    std::error_code error;
    std::filesystem::copy_file(built + "/" + kFilterLibraryFileName, Folder(place) + "/" + kFilterLibraryFileName,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error && WriteRules("{}", place);
  }

  // Puts a file of that name that is no library at `place`.
  void PutNonLibrary(Place place) const {
    std::ofstream(Folder(place) + "/" + kFilterLibraryFileName) << "not a library";
  }

  bool WriteRules(const std::string& json, Place place = Place::kSubfolder) const {
    std::ofstream file(Folder(place) + "/filter-rules.json", std::ios::trunc);
    return static_cast<bool>(file << json);
  }

  // The clients' configuration file with this token and key.
  bool WriteConfig(const std::string& token = kToken, const std::string& key = kKey) const {
    return platform::ConfigFile::Save(platform::ClientConfigPath(),
                                      {{kFilterTokenConfigKey, token}, {kFilterKeyConfigKey, key}});
  }

  // The usual start of a test: the whole library in the subfolder, the configuration,
  // and `library` loaded and initialised from them.
  testing::AssertionResult InstallAndReady(CFilterLibrary& library) const {
    if (!Install() || !WriteConfig()) {
      return testing::AssertionFailure() << "cannot set up the folder " << ProgramFolder();
    }
    if (!Ready(library)) return testing::AssertionFailure() << "not ready: " << library.LoadError();
    return testing::AssertionSuccess();
  }

  // Loads `library` from the program folder and initialises it from the written configuration.
  bool Ready(CFilterLibrary& library) const {
    const auto config = platform::ConfigFile::Load(platform::ClientConfigPath());
    return config && InitContentFilter(library, ProgramFolder(), *config);
  }

  // Every call the stand-in at `place` journalled, in order.
  std::vector<Call> Journal(Place place = Place::kSubfolder) const {
    std::vector<Call> calls;
    std::ifstream file(Folder(place) + "/filter-calls.log");
    for (std::string line; std::getline(file, line);) {
      Call call;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) call.push_back(field);
      if (!line.empty() && line.back() == '\t') call.push_back("");
      calls.push_back(call);
    }
    return calls;
  }

  // The journalled calls named `name`, each without its name.
  std::vector<Call> Calls(const std::string& name, Place place = Place::kSubfolder) const {
    std::vector<Call> calls;
    for (const Call& call : Journal(place)) {
      if (!call.empty() && call[0] == name) calls.emplace_back(call.begin() + 1, call.end());
    }
    return calls;
  }

  // Whether every record a test filled went back to the library exactly once, and
  // nothing else was handed back (a record freed twice comes back zeroed).
  testing::AssertionResult EachRecordReleasedOnce(Place place = Place::kSubfolder) const {
    std::map<std::string, int> released;
    for (const char* test : {"UploadTestW", "DownloadTestW"}) {
      for (const Call& call : Calls(test, place)) released.emplace(call.at(0), 0);
    }
    if (released.empty()) return testing::AssertionFailure() << "no test was made";
    for (const Call& call : Calls("FreeResultW", place)) {
      if (call.at(1) != "live") return testing::AssertionFailure() << "record " << call.at(0) << " was not live";
      ++released[call.at(0)];
    }
    for (const auto& [handle, count] : released) {
      if (count != 1) return testing::AssertionFailure() << "record " << handle << " released " << count << " times";
    }
    return testing::AssertionSuccess();
  }

 private:
  testing_support::TempFolderEnv env_;
};
