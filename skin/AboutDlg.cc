/*
 * Builds the about box: the icon at 32 by 32 beside VersionText's line, which takes all the spare
 * width, above an OK button that accepts the dialog. VersionText is static, so it needs no dialog
 * to produce the text.
 */
#include "skin/AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(const QString& programName, const QIcon& icon, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("%1 정보").arg(programName));
  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(32, 32));
  auto* text = new QLabel(VersionText(programName), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(picture);
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

QString CAboutDlg::VersionText(const QString& programName) { return QStringLiteral("%1, 버전 1.0").arg(programName); }
