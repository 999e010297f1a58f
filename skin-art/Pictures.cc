/*
 * Builds the catalogue the skin-art tool walks: each entry pairs a file name with a function that
 * draws the picture. Backgrounds and icons come from the DialogArt functions, and buttons come
 * from ButtonArt strips. Nothing is drawn while the list is built; main calls each draw in turn
 * and saves the result as the name plus ".png", so a repeated name would overwrite the earlier
 * file. Pictures shared by both programs appear once.
 */
#include "skin-art/Pictures.h"

#include "skin-art/ButtonArt.h"
#include "skin-art/DialogArt.h"

namespace art {
namespace {

// Captures the width, the height, the caption (converted once from UTF-8) and the look by value,
// so the lambda no longer needs the arguments and can draw a text-only button strip whenever it is
// called.
Picture Push(const char* name, int width, int height, const char* caption, ButtonLook look) {
  const QString text = QString::fromUtf8(caption);
  return {QString::fromLatin1(name), [=] { return PushStrip(width, height, text, look); }};
}

// Like Push, but it adds a glyph; the caption defaults to none, and only the place-* entries below
// pass one.
Picture Symbol(const char* name, int width, int height, ButtonLook look, Glyph glyph, const char* caption = "") {
  const QString text = QString::fromUtf8(caption);
  return {QString::fromLatin1(name), [=] { return PushStrip(width, height, text, look, glyph); }};
}

}  // namespace

// main writes the picture files and the resource list entries in exactly this order.
std::vector<Picture> AllPictures() {
  using L = ButtonLook;
  return {
      // Pop-ups, shared by both programs.
      {"notice-background", NoticeBackground},
      {"blocked-notice", BlockedNoticeBackground},
      Push("button-ok", 101, 42, "확인", L::Primary),
      Push("button-cancel", 101, 42, "취소", L::Plain),
      // List header.
      {"header-background", HeaderBackground},
      {"header-separator", HeaderSeparator},
      // Main dialogs.
      {"uploader-main", UploaderMainBackground},
      {"downloader-main", DownloaderMainBackground},
      {"uploader-icon", [] { return ProgramIcon(true); }},
      {"downloader-icon", [] { return ProgramIcon(false); }},
      Symbol("title-exit", 26, 22, L::Danger, Glyph::Close),
      Symbol("title-tray", 26, 22, L::Title, Glyph::Tray),
      Symbol("title-minimise", 26, 22, L::Title, Glyph::Minimise),
      {"check", [] { return CheckStrip(16); }},
      Push("button-help", 101, 32, "도움말", L::Plain),
      Push("button-close", 101, 32, "닫기", L::Plain),
      Push("button-stop", 101, 32, "중지", L::Plain),
      Push("button-upload", 101, 32, "업로드", L::Primary),
      Push("button-download", 101, 32, "다운로드", L::Primary),
      Push("button-play", 101, 32, "재생", L::Plain),
      Push("button-folder-open", 90, 30, "폴더 열기", L::Plain),
      Push("button-setup", 90, 30, "설정", L::Plain),
      Symbol("order-top", 30, 24, L::Plain, Glyph::Top),
      Symbol("order-up", 30, 24, L::Plain, Glyph::Up),
      Symbol("order-down", 30, 24, L::Plain, Glyph::Down),
      Symbol("order-bottom", 30, 24, L::Plain, Glyph::Bottom),
      Push("button-delete-selected", 90, 24, "선택 삭제", L::Plain),
      Push("button-delete-finished", 90, 24, "완료 삭제", L::Plain),
      // Settings dialog and folder chooser of the download program.
      {"settings-background", SettingsBackground},
      Push("button-search", 80, 28, "찾아보기", L::Plain),
      Symbol("place-favorites", 100, 50, L::Plain, Glyph::Star, "즐겨찾기"),
      Symbol("place-desktop", 100, 50, L::Plain, Glyph::Desktop, "바탕화면"),
      Symbol("place-computer", 100, 50, L::Plain, Glyph::Computer, "내 PC"),
      Symbol("place-network", 100, 50, L::Plain, Glyph::Network, "네트워크"),
      Symbol("nav-back", 27, 30, L::Plain, Glyph::Back),
      Symbol("nav-parent", 27, 30, L::Plain, Glyph::Parent),
  };
}

}  // namespace art
