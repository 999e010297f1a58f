// vellicore-process: the download worker. One process per running download of the
// download client, which starts it with its window and the job id, and then hands
// it jobs one after the other until it tells it to quit.
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ProgramNames.h"
#include "foundation/ftp/StorageAccount.h"
#include "worker/FileDownload.h"
#include "worker/GridLibrary.h"
#include "worker/WorkerCommandLine.h"
#include "worker/WorkerWindow.h"

int main(int argc, char** argv) {
  const auto commandLine = ParseWorkerCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!commandLine) {
    // Someone ran it by hand: say so rather than end without a word.
    std::fprintf(stderr, "%s is started by the download client; it does nothing on its own.\n", kWorkerProgramName);
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto grid = GridLibrary::Load(GridLibraryPath(), &error);
  if (!grid) {
    std::fprintf(stderr, "%s: cannot load the grid-transfer library: %s\n", kWorkerProgramName, error.c_str());
    return 1;
  }
  error.clear();
  StorageAccount account = LoadClientStorageAccount(&error);
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", kWorkerProgramName, error.c_str());

  CFileDownload download(*grid, std::move(account));
  WorkerWindow window(*commandLine, download);
  return window.Run();
}
