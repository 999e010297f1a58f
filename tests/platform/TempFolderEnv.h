// A fresh folder for one test, with the runtime and config folders pointed into it
// (VELLICORE_RUNTIME_DIR = <root>/run, VELLICORE_CONFIG_DIR = <root>/config, neither
// made yet), so tests run in parallel without meeting. Removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testing_support {

class TempFolderEnv {
 public:
  TempFolderEnv() {
    char pattern[] = "/tmp/vellicore-test-XXXXXX";
    if (mkdtemp(pattern)) root_ = pattern;
    setenv("VELLICORE_RUNTIME_DIR", Runtime().c_str(), 1);
    setenv("VELLICORE_CONFIG_DIR", Config().c_str(), 1);
  }
  ~TempFolderEnv() {
    unsetenv("VELLICORE_RUNTIME_DIR");
    unsetenv("VELLICORE_CONFIG_DIR");
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TempFolderEnv(const TempFolderEnv&) = delete;
  TempFolderEnv& operator=(const TempFolderEnv&) = delete;

  const std::string& Root() const { return root_; }
  std::string Runtime() const { return root_ + "/run"; }
  std::string Config() const { return root_ + "/config"; }

 private:
  std::string root_;
};

}  // namespace testing_support
