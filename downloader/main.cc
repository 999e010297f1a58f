// vellicore-downloader: the download client. The Updater starts it with
// "download <login id> <password> <request file>"; one copy runs per user.
#include <QApplication>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "downloader/DownloaderDlg.h"
#include "foundation/clients/ClientCommandLine.h"
#include "platform/storage/SingleInstanceLock.h"
#include "skin/MessageBridge.h"
#include "skin/SkinPictures.h"

namespace {

constexpr char kInstanceLock[] = "vellicore_mutex_down";
constexpr int kInstanceWaits = 3;
constexpr auto kInstanceWait = std::chrono::milliseconds(500);

}  // namespace

int main(int argc, char** argv) {
  platform::SingleInstanceLock lock(kInstanceLock);
  if (!lock.Held()) {
    // A second copy waits as the first copy's lock stays held, then ends silently.
    for (int wait = 0; wait < kInstanceWaits; ++wait) std::this_thread::sleep_for(kInstanceWait);
    return 0;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The password leaves the visible command line at once.
  ScrubPasswordArgument(argc, argv);

  QApplication application(argc, argv);
  CMessageBridge::Install();
  CSkinPictures::Select(SkinProgram::Downloader);
  int result = 0;
  {
    CVellicoreDownloaderDlg dialog(std::move(arguments));
    result = dialog.DoModal();
  }
  return result == kDialogOk ? 0 : 1;
}
