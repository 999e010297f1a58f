#include "skin/MessageBridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include "platform/messages/MessageLoop.h"

namespace {

// Owned by the application object, so it goes before the event dispatcher does.
QPointer<QSocketNotifier> g_notifier;

}  // namespace

bool CMessageBridge::Installed() { return !g_notifier.isNull(); }

bool CMessageBridge::Install() {
  if (g_notifier) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return false;
  const int fd = platform::MessageFd();
  if (fd < 0) return false;
  // The descriptor stays readable while anything is due, so each pass may stop
  // after what HandleDueMessages takes on: the notifier fires again.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    const platform::PumpResult result = platform::HandleDueMessages();
    if (result.quit) QCoreApplication::exit(result.exitCode);
  });
  g_notifier = notifier;
  return true;
}
