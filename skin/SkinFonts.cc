/*
 * Turns the face names and heights that dialogs give into Qt fonts. SubstituteFontFamily looks the
 * trimmed, lower-cased face up in a fixed table, PixelSizeFromLogicalHeight converts the height's
 * sign convention into pixels, and SkinFont combines both with a clamped weight.
 */
#include "skin/SkinFonts.h"

#include <algorithm>

namespace {

struct Substitution {
  const char* face;
  const char* family;
};

// Lower-case faces; Latin faces map to Nanum too so mixed Korean text keeps one look.
constexpr Substitution kSubstitutions[] = {
    {"돋움", "NanumGothic"},        {"돋움체", "NanumGothicCoding"}, {"굴림", "NanumGothic"},
    {"굴림체", "NanumGothicCoding"}, {"dotum", "NanumGothic"},       {"gulim", "NanumGothic"},
    {"맑은 고딕", "NanumGothic"},    {"malgun gothic", "NanumGothic"}, {"ms shell dlg", "NanumGothic"},
    {"ms shell dlg 2", "NanumGothic"}, {"arial", "NanumGothic"},     {"tahoma", "NanumGothic"},
    {"명조", "NanumMyeongjo"},       {"바탕", "NanumMyeongjo"},       {"batang", "NanumMyeongjo"},
    {"consolas", "NanumGothicCoding"}, {"courier new", "NanumGothicCoding"},
};

}  // namespace

// Matching ignores case and surrounding blanks. An unknown face is returned trimmed in its own
// case, and a blank one becomes NanumGothic.
QString SubstituteFontFamily(const QString& face) {
  const QString key = face.trimmed().toLower();
  for (const Substitution& s : kSubstitutions) {
    if (key == QString::fromUtf8(s.face)) return QString::fromUtf8(s.family);
  }
  return key.isEmpty() ? QStringLiteral("NanumGothic") : face.trimmed();
}

int PixelSizeFromLogicalHeight(int height) {
  if (height < 0) return -height;
  if (height == 0) return DefaultGuiFont().pixelSize();
  // Removes a sixth, rounded down: 18 becomes 15, while heights from 1 to 5 stay unchanged.
  return std::max(1, height - height / 6);  // drop the internal leading of a cell height
}

QFont SkinFont(const QString& face, int logicalHeight, int weight) {
  QFont font(SubstituteFontFamily(face));
  font.setPixelSize(PixelSizeFromLogicalHeight(logicalHeight));
  // Weights are held to 1..1000, the range QFont::Weight accepts.
  font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
  return font;
}

QFont DefaultGuiFont() {
  QFont font(QStringLiteral("NanumGothic"));
  font.setPixelSize(12);
  return font;
}
