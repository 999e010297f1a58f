/*
 * Tests the tray helper that hides an owner dialog to the system tray, restores it, builds the
 * tray's two-item menu and passes menu choices to a command callback. The fixture shows a 200x100
 * owner dialog and binds a CBTray to it, with a callback that appends each command to a vector.
 * Cases that need a real tray run in two processes. HidesToAndRestoresFromARealTray starts Xvfb
 * and a tray host, then runs this same test program again, filtered to InTrayHostChild and with
 * SKIN_TEST_QPA_PLATFORM set. It judges the result by that child's exit code, and without the
 * variable the child case skips itself.
 */
#include "skin/BTray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <vector>

#include "skin/SkinDialog.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

class BTrayTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  void SetUp() override {
    skintest::App();
    owner.resize(200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  }

  CSkinDialog owner;
  std::vector<int> commands;
  // Members are built in declaration order, so owner and commands exist before the tray that
  // points at them and is handed a callback writing into them; the tray is also destroyed first.
  // The tip limit here is 128.
  CBTray tray{QStringLiteral("벨리코어 다운로드"), 128, &owner, [this](int c) { commands.push_back(c); }};
};

TEST_F(BTrayTest, WithoutATrayTheWindowIsMinimisedNotHidden) {
  // The fallback path is only reachable when no tray host is present, so on a desktop that has one
  // this case has nothing to check.
  if (CBTray::TrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  // With no tray to hide into, the window is minimised instead of hidden and InTray stays false.
  tray.MinimizeToTray();
  EXPECT_FALSE(tray.InTray());
  EXPECT_TRUE(owner.isVisible());  // still reachable from the task bar
  EXPECT_TRUE(owner.windowState() & Qt::WindowMinimized);
  tray.RestoreFromTray();
  EXPECT_TRUE(owner.isVisible());
  EXPECT_FALSE(owner.windowState() & Qt::WindowMinimized);
}

TEST_F(BTrayTest, MenuOpensBoldAndSendsItsCommands) {
  std::unique_ptr<QMenu> menu = tray.BuildMenu();
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("열기"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("종료"));
  // The first item, the open command, is the default action, which the next check sees as a bold
  // font.
  EXPECT_EQ(menu->defaultAction(), items[0]);
  EXPECT_TRUE(items[0]->font().bold());
  items[0]->trigger();
  items[1]->trigger();
  // Commands arrive in trigger order, one per trigger.
  EXPECT_EQ(commands, (std::vector<int>{ID_TRAY_OPEN, ID_TRAY_EXIT}));
}

TEST_F(BTrayTest, DoubleClickRestoresAndTheTipIsCutToTheTraysLength) {
  owner.hide();
  // Calling the activation handler directly needs no tray host, so this runs anywhere; a
  // double-click shows the hidden owner again.
  tray.OnActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(owner.isVisible());
  // A null callback is accepted. The 200-character tip is longer than the limit of 128, so it is
  // cut to the limit minus one: 200 becomes 127.
  CBTray longTip(QString(200, QLatin1Char('x')), 128, &owner, nullptr);
  EXPECT_EQ(longTip.Tip().size(), 127);
}

}  // namespace

// The tray itself needs a desktop with a tray host: this program runs its
// InTrayHostChild case again on an Xvfb display with one.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

TEST_F(BTrayTest, InTrayHostChild) {
  // Only the parent test sets this variable, so a plain run of the suite skips this case.
  if (!std::getenv("SKIN_TEST_QPA_PLATFORM")) GTEST_SKIP() << "runs inside HidesToAndRestoresFromARealTray";
  // A tray host may register a moment after it starts, so availability is polled for up to 5 s
  // before giving up.
  ASSERT_TRUE(skintest::WaitFor([] { return CBTray::TrayAvailable(); }, 5000)) << "no tray on this display";
  tray.MinimizeToTray();
  EXPECT_TRUE(tray.InTray());
  EXPECT_FALSE(owner.isVisible());
  tray.RestoreFromTray();
  EXPECT_FALSE(tray.InTray());
  EXPECT_TRUE(owner.isVisible());
}

TEST(BTrayHostTest, HidesToAndRestoresFromARealTray) {
  skintest::App();
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  QString host;
  // The first host found wins: once host is non-empty, later names are not looked up.
  for (const char* name : {"trayer", "stalonetray"}) {
    if (host.isEmpty()) host = QStandardPaths::findExecutable(QString::fromLatin1(name));
  }
  if (xvfb.isEmpty() || host.isEmpty()) {
    GTEST_SKIP() << "needs Xvfb and a tray host (trayer or stalonetray); found "
                 << (xvfb.isEmpty() ? "no Xvfb" : "Xvfb") << ", " << (host.isEmpty() ? "no tray host" : "a tray host");
  }
  // Xvfb picks a free display and writes its number to the descriptor we name.
  QProcess server;
  // -displayfd 1 makes Xvfb write the number of the display it picked to its standard output,
  // where this QProcess reads it; -nolisten tcp keeps it local.
  server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  ASSERT_TRUE(server.waitForStarted(5000));
  // Each waitForReadyRead blocks for at most 50 ms, so WaitFor keeps the event loop turning while
  // it waits up to 10 s for the first line.
  ASSERT_TRUE(skintest::WaitFor([&] { return server.canReadLine() || server.waitForReadyRead(50); }, 10000))
      << "Xvfb did not come up";
  // A line such as "1\n" is trimmed to "1" and becomes the display name ":1".
  const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  QProcess trayHost;
  trayHost.setProcessEnvironment(env);
  trayHost.start(host, {});
  ASSERT_TRUE(trayHost.waitForStarted(5000));

  QProcess child;
  // The environment already holds DISPLAY, so the child connects to the same Xvfb server as the
  // tray host; this variable is what lets InTrayHostChild run instead of skipping.
  env.insert(QStringLiteral("SKIN_TEST_QPA_PLATFORM"), QStringLiteral("xcb"));
  // libxkbcommon-x11 hands strndup names that end at their length, not at a NUL,
  // which strict string checks take for an overflow.
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
  // The xcb platform asks D-Bus for a tray watcher; libdbus keeps what it allocates.
  QTemporaryFile suppressions;
  // The temporary file lives until the end of the test, so the child can read the suppressions
  // path throughout its run.
  ASSERT_TRUE(suppressions.open());
  suppressions.write("leak:libdbus-1.so\n");
  suppressions.flush();
  env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The child is this same executable, filtered down to the single child case.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=BTrayTest.InTrayHostChild")});
  // After 60 s the child is killed, and its merged output is read either way for the failure
  // message.
  const bool finished = child.waitForFinished(60000);
  if (!finished) child.kill();
  const QByteArray output = child.readAll();
  // The helpers are stopped before any assertion, because a failed ASSERT returns from the test at
  // once.
  trayHost.kill();
  server.kill();
  trayHost.waitForFinished(5000);
  server.waitForFinished(5000);
  ASSERT_TRUE(finished) << output.constData();
  EXPECT_EQ(child.exitCode(), 0) << output.constData();
}

}  // namespace
