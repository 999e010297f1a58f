// Screenshots of skinned dialogs as a desktop shows them: rendered offscreen, with
// everything outside the window shape transparent, written as PNG into a folder
// beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "skin/SkinDialog.h"
#include "tests/skin/SkinTestSupport.h"

namespace skintest {

// Saves `dialog` as <test program's folder>/<folder>/<file>. Fails the test on any
// magenta-like pixel left inside the shape.
inline QImage SaveShaped(CSkinDialog& dialog, const char* folder, const char* file) {
  QApplication::processEvents();
  const QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QImage shaped(shot.size(), QImage::Format_ARGB32);
  shaped.fill(Qt::transparent);
  {
    QPainter painter(&shaped);
    painter.setClipRegion(dialog.SkinRegion());
    painter.drawImage(0, 0, shot);
  }
  int pink = 0;
  for (int y = 0; y < shaped.height(); ++y)
    for (int x = 0; x < shaped.width(); ++x)
      if (qAlpha(shaped.pixel(x, y)) && Pinkish(shaped.pixel(x, y))) ++pink;
  EXPECT_EQ(pink, 0) << file;
  const QDir dir(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(folder));
  dir.mkpath(QStringLiteral("."));
  EXPECT_TRUE(shaped.save(dir.filePath(QString::fromLatin1(file)), "PNG")) << file;
  return shaped;
}

}  // namespace skintest
