// Dialog backgrounds, list-header bits and program icons. Backgrounds have a dark
// rounded frame whose corners are cut in exact magenta; the body is drawn inside the
// frame, so only frame-coloured pixels touch the cut.
#pragma once

#include <QImage>

namespace art {

QImage NoticeBackground();          // 400 x 239: title bar, white rounded body
QImage BlockedNoticeBackground();   // 400 x 340: the blocked-content notice with its wording
QImage UploaderMainBackground();    // 660 x 450
QImage DownloaderMainBackground();  // 660 x 500
QImage SettingsBackground();        // 500 x 340
QImage HeaderBackground();          // 2 x 27: the header colour in its first column
QImage HeaderSeparator();           // 2 x 14
QImage ProgramIcon(bool upload);    // 64 x 64 with alpha

}  // namespace art
