// What the skin tests share: one QApplication on Qt's offscreen platform (no X
// server), bounded waits, and pixel helpers for offscreen renders.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

namespace skintest {

// Deletes the application after the last test, so Qt releases its font caches.
class AppEnvironment : public ::testing::Environment {
 public:
  explicit AppEnvironment(QApplication* app) : app_(app) {}
  void TearDown() override { delete app_; }

 private:
  QApplication* app_;
};

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "skin_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Offscreen unless a test re-runs this program on a real display (the tray test).
    const char* platform = std::getenv("SKIN_TEST_QPA_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform ? platform : "offscreen", 1);
    auto* made = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new AppEnvironment(made));
    return made;
  }();
  return *app;
}

// A fixture base that makes the application before the fixture's widget members.
struct WithApp {
  WithApp() { App(); }
};

// Processes events until `done` holds or `ms` pass; answers `done()`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

inline QImage Render(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline bool Near(QRgb pixel, QRgb expected, int tolerance = 0) {
  return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// Pixels of `area` matching `test`.
inline int Count(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
  int n = 0;
  const QRect r = area & image.rect();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
  return n;
}

inline bool Dark(QRgb p) { return qRed(p) < 110 && qGreen(p) < 110 && qBlue(p) < 110; }
inline bool Whiteish(QRgb p) { return qRed(p) > 225 && qGreen(p) > 225 && qBlue(p) > 225; }
// A magenta-like colour that is not part of any design of ours.
inline bool Pinkish(QRgb p) { return qRed(p) >= 170 && qBlue(p) >= 170 && qGreen(p) + 60 < std::min(qRed(p), qBlue(p)); }

}  // namespace skintest
