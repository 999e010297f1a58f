// Stand-in of the media player: `vlc URL` plays the stream the Updater hands it.
// With VELLICORE_PLAYER_REPORT set it plays nothing and instead writes what ffprobe
// reads of the stream (JSON) to that file, plays it at its own pace without showing
// it (ffmpeg -re), and keeps the URL beside it (REPORT.url) and the stream's bytes as
// read from start to end (REPORT.movie, by curl); the report is renamed into place
// last. Otherwise ffplay shows the stream.
// It stays alive while the tool runs, so it is seen as the player meanwhile.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A stream silent this long (microseconds) is given up rather than waited on.
constexpr char kSilenceLimitUs[] = "30000000";

int WaitFor(pid_t pid) {
  int status = 0;
  pid_t result = 0;
  while ((result = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return result == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Runs argv (looked up in PATH, never through a shell) with its standard output
// into `output` when one is given, and waits for it.
int Run(const std::vector<std::string>& argv, const std::string& output = std::string()) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "vlc: cannot start %s: %s\n", args[0], std::strerror(error));
    return 1;
  }
  return WaitFor(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: vlc URL\n");
    return 2;
  }
  const std::string url = argv[1];
  const char* report = std::getenv("VELLICORE_PLAYER_REPORT");
  if (report && *report) {
    const std::string path = report;
    const std::string probed = path + ".probe";
    const int status = Run({"ffprobe", "-v", "error", "-rw_timeout", kSilenceLimitUs, "-show_entries",
                            "format=duration,size,format_name:stream=index,codec_type,codec_name", "-of", "json", url},
                           probed);
    if (!WriteWhole(path + ".url", url + "\n")) return 1;
    if (status != 0) return status;
    // Played at its own pace, as a viewer watches it; then its bytes from start to end.
    if (const int played = Run({"ffmpeg", "-v", "error", "-nostdin", "-rw_timeout", kSilenceLimitUs, "-re", "-i",
                                url, "-map", "0", "-c", "copy", "-f", "null", "-"});
        played != 0) {
      return played;
    }
    if (const int fetched = Run({"curl", "-sS", "--max-time", "300", "-o", path + ".movie", url}); fetched != 0) {
      return fetched;
    }
    return std::rename(probed.c_str(), path.c_str()) == 0 ? 0 : 1;
  }
  return Run({"ffplay", "-autoexit", "-loglevel", "error", "-rw_timeout", kSilenceLimitUs, url});
}
