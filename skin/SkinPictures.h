// Serves the skin pictures (drawn by skin-art at build time) to the running program
// by its own bitmap ids: the upload and the download program number the same
// pictures differently, and some ids mean different pictures in each.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

enum class SkinProgram { Uploader, Downloader };

// Ids of the pictures that the shared controls themselves load.
struct SkinSharedIds {
  int icon;
  int noticeBackground;
  int okButton;
  int cancelButton;
  int blockedBackground;
  int confirmButton;
  int headerBackground;
  int headerSeparator;
};

class CSkinPictures {
 public:
  // Chooses the program whose ids Load() resolves; the uploader until told otherwise.
  static void Select(SkinProgram program);
  static SkinProgram Selected();

  // The picture with this id in the selected program; a null image when it has none.
  static QImage Load(int id);
  static QImage Load(SkinProgram program, int id);

  // The picture's file name in the resources; empty when the program has no such id.
  static QString NameOf(SkinProgram program, int id);
  static std::vector<int> Ids(SkinProgram program);

  static const SkinSharedIds& Shared();
  static const SkinSharedIds& Shared(SkinProgram program);
};
