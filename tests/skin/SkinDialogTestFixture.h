// A shown skinned dialog with a plain background and buttons made from test strips,
// recording every click it hears with the button's check state at that moment.
#pragma once

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <utility>
#include <vector>

#include "skin/SkinButton.h"
#include "skin/SkinDialog.h"
#include "tests/skin/SkinTestSupport.h"

namespace skintest {

inline const QRgb kBackground = qRgb(20, 120, 60);
inline const QRgb kFrameColours[4] = {qRgb(200, 0, 0), qRgb(0, 0, 200), qRgb(200, 200, 0), qRgb(90, 90, 90)};

// A strip of `frames` solid frames; frame 0 has an exact-magenta pixel at (1, 1) and
// a nearly magenta one at (2, 1).
inline QImage TestStrip(int frameWidth, int height, int frames) {
  QImage strip(frameWidth * frames, height, QImage::Format_RGB32);
  for (int k = 0; k < frames; ++k) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < frameWidth; ++x) strip.setPixel(k * frameWidth + x, y, kFrameColours[k]);
  }
  strip.setPixel(1, 1, qRgb(255, 0, 255));
  strip.setPixel(2, 1, qRgb(255, 8, 255));
  return strip;
}

class RecordingDialog : public CSkinDialog {
 public:
  struct Click {
    QString name;
    bool checkAtClick;
  };
  std::vector<Click> clicks;
  bool answer = true;
  std::function<void(const QString&)> onClick;
  std::vector<int> timerIds;

  bool OnSkinButtonClicked(const QString& name) override {
    clicks.push_back({name, GetSkinButtonCheck(name)});
    if (onClick) onClick(name);
    return answer;
  }

 protected:
  void OnTimer(int id) override {
    timerIds.push_back(id);
    KillTimer(id);
  }
};

class SkinDialogTestBase : public ::testing::Test, protected WithApp {
 protected:
  void SetUp() override {
    App();
    QImage background(300, 200, QImage::Format_RGB32);
    background.fill(kBackground);
    dialog.SetSkin(background);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  CSkinButton* Add(const QString& name, bool check = false, int frameWidth = 40) {
    CSkinButton* button = dialog.AddSkinButton(TestStrip(frameWidth, 20, check ? 2 : 4), name, check);
    return button;
  }

  RecordingDialog dialog;
};

}  // namespace skintest
