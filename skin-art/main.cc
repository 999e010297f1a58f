// Draws every skin picture into a folder as PNG and writes the Qt resource file that
// lists them. Run at build time: vellicore-skin-art <output folder>.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

#include "skin-art/Pictures.h"

// Draws the catalogue as PNG files into the folder named by the only argument, then writes
// skin_pictures.qrc, which lists them under the /skin prefix. A wrong argument count returns 2. A
// folder that cannot be made, a picture that cannot be saved or a failed resource write returns 1,
// and a failed picture stops the run before the resource file is written. The offscreen platform
// is set before QGuiApplication is built, so no display is needed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  QString listing;
  QTextStream qrc(&listing);
  qrc << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
  for (const art::Picture& picture : art::AllPictures()) {
    const QString file = picture.name + QStringLiteral(".png");
    if (!picture.draw().save(out.filePath(file), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(file)));
      return 1;
    }
    qrc << "  <file>" << file << "</file>\n";
  }
  qrc << "</qresource>\n</RCC>\n";
  QFile qrcFile(out.filePath(QStringLiteral("skin_pictures.qrc")));
  if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrcFile.write(listing.toUtf8()) < 0) {
    std::fprintf(stderr, "cannot write the resource list\n");
    return 1;
  }
  return 0;
}
