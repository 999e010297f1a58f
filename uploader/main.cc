// vellicore-uploader: the upload client. One copy runs per user; it shows its main
// dialog until the user or the end of a run closes it. The Updater starts it with
// "upload <id> <password> <request file>".
#include <QApplication>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes/PowerSwitch.h"
#include "platform/storage/SingleInstanceLock.h"
#include "skin/SkinPictures.h"
#include "foundation/clients/ClientCommandLine.h"
#include "uploader/UploaderPopups.h"
#include "uploader/VellicoreUploaderDlg.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ScrubPasswordArgument(argc, argv);

  platform::SingleInstanceLock instance(kUploaderInstanceLock);
  if (!instance.Held()) {
    // Another copy runs: a moment's grace, then end without a word.
    for (int pause = 0; pause < 3; ++pause) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return 0;
  }

  // Qt sees the program's name only: our arguments are not its options.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  CSkinPictures::Select(SkinProgram::Uploader);
  ShownUploaderPopups popups;
  platform::LogindPowerSwitch power;
  UploaderEnvironment environment;
  environment.arguments = std::move(arguments);
  environment.popups = &popups;
  environment.power = &power;
  CVellicoreUploaderDlg dialog(std::move(environment));
  dialog.DoModal();
  return 0;
}
