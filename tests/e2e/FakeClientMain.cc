// A stand-in client for the end-to-end tests, built under the file names the
// launcher watches (vellicore-downloader, vellicore-uploader) so that it is taken
// for the running client. It records how it was started and, like the real client,
// takes its request file and deletes it. Lives for VELLICORE_FAKE_CLIENT_LIFE_MS
// (default 10 s, at most 60 s) or until SIGTERM/SIGINT.
//
// Record: <VELLICORE_FAKE_CLIENT_RECORD>/<program name>.<pid>, one "key=value" a line:
// uid, argc, arg1.., parent (the parent's command line, NULs as spaces), then
// request (the request text up to its NUL) and deleted (ok or the error) once it
// took a request.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Folders.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStop(int) { stopRequested = 1; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Record {
 public:
  explicit Record(const std::string& path) : out_(path, std::ios::app) {}
  void Line(const std::string& key, const std::string& value) {
    out_ << key << "=" << value << "\n";
    out_.flush();
  }

 private:
  std::ofstream out_;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  const std::string self = platform::ExecutablePath();
  const std::string name = self.substr(self.rfind('/') + 1);
  const char* folder = std::getenv("VELLICORE_FAKE_CLIENT_RECORD");
  const std::string recordPath =
      std::string(folder && *folder ? folder : "/tmp") + "/" + name + "." + std::to_string(getpid());
  Record record(recordPath);
  record.Line("uid", std::to_string(getuid()));
  record.Line("argc", std::to_string(argc));
  for (int i = 1; i < argc; ++i) record.Line("arg" + std::to_string(i), argv[i]);
  std::string parent = ReadAll("/proc/" + std::to_string(getppid()) + "/cmdline");
  for (char& c : parent)
    if (c == '\0') c = ' ';
  record.Line("parent", parent);
  record.Line("ready", "1");

  long lifeMs = 10000;
  if (const char* life = std::getenv("VELLICORE_FAKE_CLIENT_LIFE_MS")) lifeMs = std::strtol(life, nullptr, 10);
  if (lifeMs <= 0 || lifeMs > 60000) lifeMs = 10000;

  const bool upload = name.find("uploader") != std::string::npos;
  const std::string requestFile = platform::CommonAppDataFolder() + "/" +
                                  (upload ? "vellicore_Upload_List_From_Service" : "vellicore_Download_List_From_Service");
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifeMs);
  while (!stopRequested && std::chrono::steady_clock::now() < end) {
    if (access(requestFile.c_str(), F_OK) == 0) {
      const std::string content = ReadAll(requestFile);
      // Like the real client: an empty file is still being written; look again.
      if (content.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      record.Line("request", content.substr(0, content.find('\0')));
      record.Line("deleted", unlink(requestFile.c_str()) == 0 ? "ok" : std::strerror(errno));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
