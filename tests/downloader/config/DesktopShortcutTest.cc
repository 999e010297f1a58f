/*
 * Tests desktop_shortcut's Create, Remove and ShortcutPath against the test tree's home Desktop
 * folder: the exact file written, its mode, rewriting, removal and refused input.
 */
#include "downloader/config/DesktopShortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "tests/downloader/chooser/ChooserTestTree.h"

namespace {

QByteArray Read(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // An empty array is returned when the file cannot be opened.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DesktopShortcutTest, WritesALinkEntryOnTheDesktopAndRemovesOnlyIt) {
  choosertest::TestTree tree;
  // A neighbour sharing the name prefix shows that rewriting and Remove touch only the exact
  // shortcut file.
  tree.Write("home/Desktop/vellicore.desktop.keep", "other");
  ASSERT_TRUE(desktop_shortcut::Create("https://www.example.test/", "/opt/vellicore/vellicore-downloader.png"));
  const std::string path = tree.Desktop() + "/vellicore.desktop";
  EXPECT_EQ(desktop_shortcut::ShortcutPath(), path);
  EXPECT_EQ(Read(path), QByteArray("[Desktop Entry]\nType=Link\nName=vellicore\nURL=https://www.example.test/\n"
                                   "Icon=/opt/vellicore/vellicore-downloader.png\n"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Masking with 07777 keeps the permission and special bits, which must be exactly 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // Written again over the old one; no temporary file stays behind.
  ASSERT_TRUE(desktop_shortcut::Create("https://www.example.test/", "/icon.png"));
  EXPECT_EQ(QDir(QString::fromStdString(tree.Desktop())).entryList({QStringLiteral("vellicore.desktop*")}, QDir::Files),
            (QStringList{"vellicore.desktop", "vellicore.desktop.keep"}));

  EXPECT_TRUE(desktop_shortcut::Remove());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  EXPECT_EQ(Read(tree.Desktop() + "/vellicore.desktop.keep"), QByteArray("other"));
  // With the shortcut already gone, Remove reports false.
  EXPECT_FALSE(desktop_shortcut::Remove());
}

TEST(DesktopShortcutTest, RefusesValuesThatWouldAddLinesAndAMissingDesktop) {
  choosertest::TestTree tree;
  // A URL or icon holding a newline or carriage return is refused, as is an empty URL, and no file
  // is written for any of them.
  EXPECT_FALSE(desktop_shortcut::Create("https://x.test/\nExec=rm -rf ~", "/icon.png"));
  EXPECT_FALSE(desktop_shortcut::Create("https://x.test/", "/icon.png\rExec=x"));
  EXPECT_FALSE(desktop_shortcut::Create("", "/icon.png"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(desktop_shortcut::ShortcutPath())));
  QDir(QString::fromStdString(tree.Desktop())).removeRecursively();
  // With the Desktop folder removed, Create fails.
  EXPECT_FALSE(desktop_shortcut::Create("https://x.test/", "/icon.png"));
}

}  // namespace
