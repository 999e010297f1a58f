// The about box of the client programs: the program's icon, its name with the version
// and an OK button.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(const QString& programName, const QIcon& icon, QWidget* parent = nullptr);

  // "<program>, 버전 1.0"
  static QString VersionText(const QString& programName);
};
