// A temporary home for the chooser and settings tests: XDG user folders, a desktop
// with visible, hidden and linked folders and a file, a mounted "data" tree, and
// the settings and desktop folders pointed at it through the environment (restored
// afterwards). Also helpers to drive and shoot the dialogs offscreen.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "tests/skin/SkinTestSupport.h"

namespace choosertest {

// The variables the tree points elsewhere, put back as they were when it goes.
class EnvironmentSnapshot {
 public:
  explicit EnvironmentSnapshot(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvironmentSnapshot() {
    for (const auto& [name, value] : kept_) value ? void(setenv(name, value->c_str(), 1)) : void(unsetenv(name));
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

class TestTree {
 public:
  TestTree() {
    root_ = dir_.path().toStdString();
    Make("home/.config");
    Make("config");
    for (const char* folder : {"Desktop/alpha", "Desktop/beta/inner", "Desktop/.hidden", "Downloads", "Documents",
                               "Music", "Videos", "Pictures"}) {
      Make(std::string("home/") + folder);
    }
    Make("data/deep/deeper");
    Write("home/Desktop/file.txt", "text");
    Write("home/.config/user-dirs.dirs",
          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
          "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
          "XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    QFile::link(QString::fromStdString(Path("data")), QString::fromStdString(Path("home/Desktop/linked")));
    setenv("HOME", Path("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path("home/.config").c_str(), 1);
    setenv("VELLICORE_DESKTOP_DIR", Desktop().c_str(), 1);
    setenv("VELLICORE_CONFIG_DIR", Path("config").c_str(), 1);
  }

  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string Desktop() const { return Path("home/Desktop"); }
  std::string Data() const { return Path("data"); }

  // The mounts the chooser sees: the root, the data tree, and a pseudo file system.
  std::vector<std::string> Mounts() const {
    return platform::ParseMountPoints("/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n/dev/sdb1 " + Data() +
                                      " ext4 rw 0 0\n");
  }

  void Make(const std::string& relative) const { QDir().mkpath(QString::fromStdString(Path(relative))); }
  void Write(const std::string& relative, const char* text) const {
    QFile file(QString::fromStdString(Path(relative)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

 private:
  EnvironmentSnapshot environment_{"HOME", "XDG_CONFIG_HOME", "VELLICORE_DESKTOP_DIR", "VELLICORE_CONFIG_DIR"};
  QTemporaryDir dir_;
  std::string root_;
};

// Answers the next message box: records its text, shoots it over `under` (when
// given) and presses its button. Bounded: gives up after `limitMs`.
class MessageBoxAnswerer {
 public:
  explicit MessageBoxAnswerer(QWidget* under = nullptr, int limitMs = 5000) : under_(under) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, limitMs] {
      if (++ticks_ * 10 > limitMs) timer_.stop();
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible()) continue;
        text_ = box->text();
        if (under_) shot_ = Over(*under_, *box);
        box->done(QMessageBox::Ok);
        timer_.stop();
        return;
      }
    });
    timer_.start();
  }
  const QString& Text() const { return text_; }
  const QImage& Shot() const { return shot_; }

 private:
  static QImage Over(QWidget& under, QWidget& box) {
    QImage image = skintest::Render(under);
    const QImage top = skintest::Render(box);
    QPainter painter(&image);
    painter.drawImage((image.width() - top.width()) / 2, (image.height() - top.height()) / 2, top);
    return image;
  }

  QWidget* under_;
  QTimer timer_;
  int ticks_ = 0;
  QString text_;
  QImage shot_;
};

// Writes a PNG into downloader-screenshots/ beside the test program.
inline void SaveShot(const QImage& image, const char* file) {
  const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/downloader-screenshots"));
  dir.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(dir.filePath(QString::fromLatin1(file)), "PNG")) << file;
}

}  // namespace choosertest
