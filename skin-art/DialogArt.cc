/*
 * Paints dialog backgrounds and small images. Each dialog starts from DialogFrame: a dark frame, a
 * light body, and a title bar with a lettered badge and the title, all with outer corners cut to
 * magenta at radius 9. Panels and fixed Korean text are then painted at fixed pixel positions. The
 * comments record where labels, lists and check buttons are placed over them, so those places move
 * together with these numbers. ProgramIcon differs from the rest: it uses real alpha transparency
 * instead of magenta.
 */
#include "skin-art/DialogArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <initializer_list>

#include "skin-art/ArtKit.h"

namespace art {
namespace {

constexpr int kOuterRadius = 9;

// The frame, the title bar and an empty body; the corners are cut last.
QImage DialogFrame(int width, int height, const QString& title, int titleHeight) {
  // Filling with kFrame leaves the 2 px margin around the body in the frame colour.
  QImage image = Canvas(width, height, kFrame);
  {
    QPainter p(&image);
    Smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    // The body starts 10 px above the bar's bottom, so the title bar drawn next covers its top
    // corners. It spans x 2 to width - 2 and ends at height - 2.
    p.drawRoundedRect(QRectF(2, titleHeight - 10, width - 4, height - titleHeight + 8), 6, 6);
    // TitleBar gets an empty title because the title is drawn at x 44, leaving room for the badge.
    // Smoothing comes back on for the badge.
    p.setRenderHint(QPainter::Antialiasing, false);
    TitleBar(p, width, titleHeight, QString());
    Smooth(p);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(14, (titleHeight - 22) / 2.0, 22, 22), 5, 5);
    CentredText(p, QRect(14, (titleHeight - 22) / 2, 22, 22), QStringLiteral("V"), Font(15, true), Qt::white);
    p.setFont(Font(14, true));
    p.setPen(kTitleText);
    p.drawText(QRect(44, 0, width - 60, titleHeight - 2), Qt::AlignVCenter | Qt::AlignLeft, title);
  }
  // The painter has closed before the cut; all four outer corners use radius 9.
  CutOutside(image, image.rect(), image.rect(), kOuterRadius);
  return image;
}

void Panel(QPainter& p, const QRectF& box, const QColor& fill = Qt::white) {
  p.setPen(QPen(kPanelLine, 1.0));
  p.setBrush(fill);
  // The half-pixel inset puts the 1 px pen on pixel centres, so the outline stays sharp and inside
  // `box`.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void Line(QPainter& p, int x, int y, int width, const QString& text, const QFont& font,
          const QColor& colour = kText, Qt::Alignment align = Qt::AlignLeft) {
  p.setFont(font);
  p.setPen(colour);
  // The text box is the pixel size plus 8, with the text centred vertically in it: Font(12) gives
  // a 20 px box.
  p.drawText(QRect(x, y, width, font.pixelSize() + 8), align | Qt::AlignVCenter, text);
}

}  // namespace

QImage NoticeBackground() {
  QImage image = DialogFrame(400, 239, QStringLiteral("알림"), 40);
  QPainter p(&image);
  Smooth(p);
  Panel(p, QRectF(14, 52, 372, 112));
  return image;
}

QImage BlockedNoticeBackground() {
  QImage image = DialogFrame(400, 340, QStringLiteral("불법촬영물 차단 안내"), 40);
  QPainter p(&image);
  Smooth(p);
  // Warning sign.
  const QColor warning(214, 69, 65);
  QPolygonF sign;
  sign << QPointF(34, 52) << QPointF(50, 78) << QPointF(18, 78);
  p.setPen(QPen(warning, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(warning);
  p.drawPolygon(sign);
  CentredText(p, QRect(18, 58, 32, 20), QStringLiteral("!"), Font(14, true), Qt::white);

  Line(p, 60, 52, 330, QStringLiteral("불법촬영물로 인식되어 차단되었습니다."), Font(14, true), warning);
  const QFont body = Font(12);
  Line(p, 60, 80, 330, QStringLiteral("이 파일은 불법촬영물로 인식되어"), body);
  Line(p, 60, 98, 330, QStringLiteral("전송이 차단되었습니다."), body);
  Line(p, 24, 120, 360, QStringLiteral("불법촬영물을 촬영, 유포, 소지, 시청하는 행위는"), body, kMutedText);
  Line(p, 24, 137, 360, QStringLiteral("관련 법률에 따라 처벌받는 범죄입니다."), body, kMutedText);

  Panel(p, QRectF(14, 210, 372, 116), QColor(250, 251, 252));
  Line(p, 28, 218, 340, QStringLiteral("관련 법령"), Font(12, true));
  const QString laws[] = {
      QStringLiteral("· 성폭력범죄의 처벌 등에 관한 특례법"),
      QStringLiteral("· 정보통신망 이용촉진 및 정보보호 등에 관한 법률"),
      QStringLiteral("· 전기통신사업법"),
      QStringLiteral("· 아동·청소년의 성보호에 관한 법률"),
  };
  // The law lines sit at y 240, 259, 278 and 297, so the last box ends at 316, inside the panel
  // that ends at 326.
  int y = 240;
  for (const QString& law : laws) {
    Line(p, 32, y, 340, law, Font(11), kMutedText);
    y += 19;
  }
  return image;
}

namespace {

// A main dialog: panels behind the labels and the list, a line above the bottom buttons.
QImage MainBackground(int height, const QString& title, std::initializer_list<QRectF> panels, int lineY) {
  // Every main dialog is 660 px wide. The + 0.5 puts the 1 px divider between x 12 and x 648 on
  // pixel centres.
  QImage image = DialogFrame(660, height, title, 44);
  QPainter p(&image);
  Smooth(p);
  for (const QRectF& panel : panels) Panel(p, panel);
  p.setPen(QPen(kPanelLine, 1.0));
  p.drawLine(QPointF(12, lineY + 0.5), QPointF(648, lineY + 0.5));
  return image;
}

}  // namespace

// Each panel is 2 px larger on every side than the frame placed on it, for example (20, 138) 620 x
// 204 around (22, 140) 616 x 200.
QImage UploaderMainBackground() {
  // Counters, speed, time and the overall bar; the frame of the list at (22, 140) 616 x 200.
  return MainBackground(450, QStringLiteral("벨리코어 업로드"), {QRectF(12, 54, 636, 76), QRectF(20, 138, 620, 204)},
                        394);
}

QImage DownloaderMainBackground() {
  // Save folder; counters, speed, time and the overall bar; the list at (22, 190) 616 x 200.
  return MainBackground(500, QStringLiteral("벨리코어 다운로드"),
                        {QRectF(12, 54, 636, 50), QRectF(12, 112, 636, 72), QRectF(20, 188, 620, 204)}, 444);
}

QImage SettingsBackground() {
  QImage image = DialogFrame(500, 340, QStringLiteral("환경설정"), 40);
  QPainter p(&image);
  Smooth(p);
  const QFont heading = Font(12, true);
  const QFont body = Font(12);
  Line(p, 22, 58, 300, QStringLiteral("다운로드 폴더"), heading);
  Panel(p, QRectF(20, 86, 456, 36));  // behind the folder label at (22, 88) 452 x 32
  Line(p, 22, 162, 300, QStringLiteral("동시 다운로드 수"), heading);
  // Labels start 22 px right of their check buttons: n = 1 gives x 44, n = 5 gives x 300.
  for (int n = 1; n <= 5; ++n) {  // a 16 x 16 check button goes at (22 + (n - 1) * 64, 188)
    Line(p, 44 + (n - 1) * 64, 186, 40, QStringLiteral("%1개").arg(n), body);
  }
  Line(p, 22, 216, 300, QStringLiteral("기타 설정"), heading);
  const QString options[] = {  // check buttons at (22, 240), (22, 260), (22, 280)
      QStringLiteral("파일을 추가할 때 저장 폴더 묻기"),
      QStringLiteral("파일을 추가하면 바로 다운로드 시작"),
      QStringLiteral("바탕화면에 바로가기 만들기"),
  };
  // The 20 px text boxes at y 238, 258 and 278 centre on the 16 px check buttons at y 240, 260 and
  // 280.
  int y = 238;
  for (const QString& option : options) {
    Line(p, 44, y, 400, option, body);
    y += 20;
  }
  return image;
}

QImage HeaderBackground() {
  QImage image = Canvas(2, 27, QColor(241, 243, 246));
  QPainter p(&image);
  // The bottom two rows of the 27 px strip form the darker line under the header.
  p.fillRect(QRect(0, 25, 2, 2), QColor(222, 226, 232));
  return image;
}

QImage HeaderSeparator() { return Canvas(2, 14, QColor(208, 212, 218)); }

QImage ProgramIcon(bool upload) {
  // Premultiplied ARGB filled with transparency gives the icon real alpha instead of magenta
  // cut-outs.
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  Smooth(p);
  QLinearGradient face(0, 0, 0, 64);
  face.setColorAt(0, upload ? QColor(84, 180, 248) : QColor(64, 196, 150));
  face.setColorAt(1, upload ? QColor(30, 110, 190) : QColor(24, 140, 104));
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
  p.setPen(QPen(Qt::white, 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // For upload the shaft runs from 40 up to a tip at 14, with wings at 24.8, so the arrow points
  // up. For download it runs from 16 down to 42, with wings at 31.2. The line at y 50 is the base.
  const double tip = upload ? 14 : 42, tail = upload ? 40 : 16, wing = upload ? 9 : -9;
  p.drawLine(QPointF(32, tail), QPointF(32, tip));
  p.drawLine(QPointF(32, tip), QPointF(32 - 11, tip + wing * 1.2));
  p.drawLine(QPointF(32, tip), QPointF(32 + 11, tip + wing * 1.2));
  p.drawLine(QPointF(16, 50), QPointF(48, 50));
  return image;
}

}  // namespace art
