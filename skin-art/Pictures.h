// The catalogue of skin pictures: each file's name and how it is drawn. Pictures the
// two client programs share are drawn once; each program maps its own bitmap ids onto
// these names (skin/SkinPictures.cc).
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <vector>

namespace art {

struct Picture {
  QString name;  // file name without ".png"
  std::function<QImage()> draw;
};

std::vector<Picture> AllPictures();

}  // namespace art
