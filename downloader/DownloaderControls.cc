// What the user sees of the dialog: its skin, buttons, labels, list and progress
// bar, the two button states (idle, downloading), stopping everything, and the
// counts at the end of a run.
#include <QHeaderView>

#include "downloader/DownloadMessages.h"
#include "downloader/DownloadPaths.h"
#include "downloader/MultiDownloadChecker.h"
#include "foundation/SystemHelpers.h"
#include "foundation/clients/TransferResults.h"
#include "platform/messages/Window.h"
#include "skin/CheckCaption.h"
#include "skin/Label.h"
#include "skin/SkinListCtrl.h"
#include "skin/SkinProgressEx.h"
#include "downloader/DownloaderDlg.h"

namespace {

// Resource number of the dialog's skin, passed to SetSkin.
constexpr int kSkinBitmap = 129;
// Time a button stays disabled after a state change. Stop is re-enabled by TIMER_ENABLE_STOP after
// a start; Download and the list buttons are re-enabled by TIMER_ENABLE_BUTTONS after a stop.
constexpr int kButtonHoldMs = 3000;
constexpr int kSummaryNoticeMs = 5000;
constexpr int kFirstLabel = 1001;
constexpr int kLabelFontHeight = -13;  // character height in pixels

// One skin button: the name used to place it and to dispatch its clicks, its bitmap resource, and
// whether it toggles like a check box.
struct ButtonSpec {
  const char* name;
  int bitmap;
  bool check;
};

// SetupSkin registers these in this order. Each name must match the ones OnSkinButtonClicked
// compares and LayoutControls places.
constexpr ButtonSpec kButtons[] = {
    {"BTN_EXIT", 146, false},        {"BTN_BLIND", 132, false},      {"BTN_MIN", 135, false},
    {"BTN_SOLUTION", 133, false},    {"BTN_FOLDER_OPEN", 147, false}, {"BTN_SETUP", 148, false},
    {"BTN_DOWNLOAD", 180, false},    {"BTN_STOP", 181, false},       {"BTN_CLOSE", 189, false},
    {"BTN_PLAY", 190, false},        {"CHK_CLOSE", 159, true},       {"CHK_PC_CLOSE", 159, true},
    {"BTN_TOP", 193, false},         {"BTN_UP", 194, false},         {"BTN_DOWN", 192, false},
    {"BTN_BOTTOM", 191, false},      {"BTN_SELECT_DEL", 195, false}, {"BTN_FINISH_DEL", 196, false},
};

// The list buttons, disabled while downloading.
constexpr const char* kListButtons[] = {"BTN_UP", "BTN_TOP", "BTN_DOWN", "BTN_BOTTOM", "BTN_SELECT_DEL"};

// A label's control id, first text, font name and rectangle; the id minus 1001 is its slot in
// labels_.
struct LabelSpec {
  int id;
  const char* text;
  const char* font;
  QRect place;  // empty: not placed
};

// Only the ids listed here may be passed to LabelAt, because ids 1005, 1007 and 1008 leave their
// slots null. 1012 is created but stays hidden, since its rectangle is empty.
const LabelSpec kLabels[] = {
    {1001, "전체파일", "consolas", {35, 126, 55, 22}},  {1002, "0", "consolas", {92, 125, 30, 22}},
    {1003, "/", "consolas", {123, 125, 10, 22}},       {1004, "0", "consolas", {134, 125, 30, 22}},
    {1006, "5MB", "consolas", {400, 125, 75, 22}},     {1009, "전송속도", "consolas", {335, 125, 55, 22}},
    {1010, "남은시간", "consolas", {495, 126, 55, 22}}, {1011, "00:00:00", "consolas", {550, 125, 70, 22}},
    {1012, "/", "consolas", {}},                       {1013, "저장위치", "consolas", {20, 70, 55, 22}},
    {1014, "", "consolas", {80, 65, 345, 30}},         {1015, "전송 완료 후", "명조", {370, 405, 100, 20}},
    {1016, "창 닫기", "명조", {502, 405, 50, 20}},     {1017, "PC 종료", "명조", {580, 405, 55, 20}},
};

QString Name(const char* name) { return QString::fromLatin1(name); }

}  // namespace

// Maps a control id to its slot, for example 1014 to index 13. at() throws std::out_of_range
// outside 1001..1017, and the slot must already have been filled by SetupSkin.
CLabel& CVellicoreDownloaderDlg::LabelAt(int control) const { return *labels_.at(size_t(control - kFirstLabel)); }

const CLabel& CVellicoreDownloaderDlg::Label(int control) const { return LabelAt(control); }

// Must run before SetupList and LayoutControls. It creates progress_ and every label, which
// InitStatusLabels needs, and it sets layoutReady_, which LayoutControls waits for.
void CVellicoreDownloaderDlg::SetupSkin() {
  SetSkin(kSkinBitmap);
  for (const ButtonSpec& button : kButtons) AddSkinButton(button.bitmap, Name(button.name), button.check);
  // Stop starts hidden; SetTransferState later swaps it with Download.
  ShowSkinButton(QStringLiteral("BTN_STOP"), false);
  progress_ = new SkinProgressEx(this);
  progress_->Create(QRect(0, 0, 590, 22), this);
  progress_->SetRange(0, 100);
  for (const LabelSpec& spec : kLabels) {
    auto* label = new CLabel(this);
    // Label 1014, the folder path, is filled light grey and later given rounded corners.
    label->SetBkColor(spec.id == 1014 ? QColor(240, 240, 240) : QColor(Qt::white));
    label->SetTextColor(Qt::black);
    label->SetFontSize(kLabelFontHeight);
    label->SetFontName(QString::fromUtf8(spec.font));
    label->SetFontBold();
    label->SetHollowBackground(spec.id != 1013 && spec.id != 1014);  // the rest show the skin through
    label->SetText(QString::fromUtf8(spec.text));
    label->setVisible(!spec.place.isEmpty());
    labels_[size_t(spec.id - kFirstLabel)] = label;
  }
  // The captions beside the two end-of-run check buttons act as links and toggle the same setting
  // as their button.
  for (int control : {1016, 1017}) {
    LabelAt(control).SetLinkCursor();
    LabelAt(control).SetClickHandler(control, [this](int clicked) { OnCheckLabelClicked(clicked); });
  }
  LabelAt(1014).SetRoundedBackground(7);
  InitStatusLabels();
  layoutReady_ = true;
}

// Reloads the settings and resets the figures, the progress bar and the "5MB" caption before
// showing the download folder. An empty folder setting is replaced by the default folder, which is
// created and saved at once.
void CVellicoreDownloaderDlg::InitStatusLabels() {
  settings_.LoadSettings();
  LabelAt(1002).SetText(QStringLiteral("0"));
  LabelAt(1004).SetText(QStringLiteral("0"));
  LabelAt(1011).SetText(QStringLiteral("00:00:00"));
  LabelAt(1006).SetText(QStringLiteral("5MB"));
  progress_->SetPos(0);
  if (settings_.rPathBasic.empty()) {
    settings_.rPathBasic = DefaultDownloadFolder();
    CreateDirectoryTree(settings_.rPathBasic);
    settings_.SaveSettings();
  }
  LabelAt(1014).SetText(QStringLiteral(" ") + QString::fromStdString(settings_.rPathBasic));
  // A saved auto-close value of 1 is shown checked on both the check button and its caption.
  if (settings_.rDownEndAutoClose == 1) {
    ShowCheckCaption(*this, QStringLiteral("CHK_CLOSE"), LabelAt(1016), closeLabelOn_, true);
    settings_.SaveSettings();
  }
}

// Builds the four-column list with its header hidden. The file-name reader casts each row's record
// to _DOWN_ITEM_INFO, so every record the list holds must be one. It ends with a layout, because
// the list now exists.
void CVellicoreDownloaderDlg::SetupList() {
  list_ = new CSkinListCtrl(this, CSkinListCtrl::kToolTipFileName);
  list_->horizontalHeader()->hide();
  list_->SetFileNameReader([](const void* record) {
    return QString::fromStdU16String(static_cast<const _DOWN_ITEM_INFO*>(record)->file_name);
  });
  list_->SetColorScheme();
  list_->InsertColumn(0, QStringLiteral("상태"), Qt::AlignHCenter, 70);
  list_->InsertColumn(1, QStringLiteral("파일이름"), Qt::AlignLeft, CSkinListCtrl::kNameColumnWide);
  list_->InsertColumn(2, QStringLiteral("용량"), Qt::AlignHCenter, 120);
  list_->InsertColumn(3, QStringLiteral("전송상태"), Qt::AlignHCenter, 155);
  list_->SetHitColumnCount(4);
  // A double click ignores the clicked cell and opens the lowest selected row through
  // OpenSelectedFile.
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OpenSelectedFile(); });
  items_.SetList(list_);
  LayoutControls();
}

void CVellicoreDownloaderDlg::LayoutControls() {
  // Calls made before both SetupSkin and SetupList have run are skipped.
  if (!layoutReady_ || !list_) return;
  list_->setGeometry(22, 190, 616, 200);
  for (const LabelSpec& spec : kLabels) {
    if (!spec.place.isEmpty()) LabelAt(spec.id).setGeometry(spec.place);
  }
  progress_->move(35, 155);
  // Buttons are chained: each PlaceSkinButton puts a button beside one placed earlier, with the
  // given gap. BTN_EXIT's position therefore anchors BLIND and MIN, and the order of these calls
  // matters.
  MoveSkinButton(QStringLiteral("BTN_EXIT"), 616, 9);
  PlaceSkinButton(QStringLiteral("BTN_BLIND"), QStringLiteral("BTN_EXIT"), kPlaceLeft, 0);
  PlaceSkinButton(QStringLiteral("BTN_MIN"), QStringLiteral("BTN_BLIND"), kPlaceLeft, 0);
  MoveSkinButton(QStringLiteral("BTN_TOP"), 35, 401);
  PlaceSkinButton(QStringLiteral("BTN_UP"), QStringLiteral("BTN_TOP"), kPlaceRight, 0);
  PlaceSkinButton(QStringLiteral("BTN_DOWN"), QStringLiteral("BTN_UP"), kPlaceRight, 0);
  PlaceSkinButton(QStringLiteral("BTN_BOTTOM"), QStringLiteral("BTN_DOWN"), kPlaceRight, 0);
  PlaceSkinButton(QStringLiteral("BTN_SELECT_DEL"), QStringLiteral("BTN_BOTTOM"), kPlaceRight, 20);
  PlaceSkinButton(QStringLiteral("BTN_FINISH_DEL"), QStringLiteral("BTN_SELECT_DEL"), kPlaceRight, 5);
  MoveSkinButton(QStringLiteral("BTN_SOLUTION"), 20, 455);
  MoveSkinButton(QStringLiteral("BTN_CLOSE"), 539, 455);
  PlaceSkinButton(QStringLiteral("BTN_DOWNLOAD"), QStringLiteral("BTN_CLOSE"), kPlaceLeft, 5);
  // Download and Stop take the same spot left of Close, because only one of them is shown at a
  // time. Play is placed beside that spot.
  PlaceSkinButton(QStringLiteral("BTN_STOP"), QStringLiteral("BTN_CLOSE"), kPlaceLeft, 5);
  PlaceSkinButton(QStringLiteral("BTN_PLAY"), QStringLiteral("BTN_STOP"), kPlaceLeft, 5);
  MoveSkinButton(QStringLiteral("BTN_SETUP"), 550, 64);
  PlaceSkinButton(QStringLiteral("BTN_FOLDER_OPEN"), QStringLiteral("BTN_SETUP"), kPlaceLeft, 5);
  MoveSkinButton(QStringLiteral("CHK_CLOSE"), 483, 406);
  PlaceSkinButton(QStringLiteral("CHK_PC_CLOSE"), QStringLiteral("CHK_CLOSE"), kPlaceRight, 59);
}

// Mode 0 enters the downloading look: Stop is shown but disabled for kButtonHoldMs, Download is
// hidden and the list buttons are disabled. Any other mode returns to idle. With enable false,
// Download stays disabled until TIMER_ENABLE_BUTTONS calls SetTransferState(1, true), which
// enables it and the list buttons.
void CVellicoreDownloaderDlg::SetTransferState(int mode, bool enable) {
  if (mode == 0) {
    transferring_ = 1;
    ShowSkinButton(QStringLiteral("BTN_STOP"), true);
    EnableSkinButton(QStringLiteral("BTN_STOP"), false);
    ShowSkinButton(QStringLiteral("BTN_DOWNLOAD"), false);
    // BTN_FINISH_DEL is not in kListButtons, so it stays enabled during a run.
    for (const char* button : kListButtons) EnableSkinButton(Name(button), false);
    SetTimer(TIMER_ENABLE_STOP, kButtonHoldMs);
    return;
  }
  transferring_ = 0;
  ShowSkinButton(QStringLiteral("BTN_DOWNLOAD"), true);
  EnableSkinButton(QStringLiteral("BTN_DOWNLOAD"), enable);
  if (!enable) SetTimer(TIMER_ENABLE_BUTTONS, kButtonHoldMs);
  ShowSkinButton(QStringLiteral("BTN_STOP"), false);
  if (enable) {
    for (const char* button : kListButtons) EnableSkinButton(Name(button), true);
  }
}

// Returns to the idle look with Download held disabled, pauses the checker so no further file
// starts, then asks the manager to stop. During Teardown no re-enable timer is set.
void CVellicoreDownloaderDlg::StopAllDownloads() {
  transferring_ = 0;
  ShowSkinButton(QStringLiteral("BTN_DOWNLOAD"), true);
  EnableSkinButton(QStringLiteral("BTN_DOWNLOAD"), false);
  if (!closing_) SetTimer(TIMER_ENABLE_BUTTONS, kButtonHoldMs);
  ShowSkinButton(QStringLiteral("BTN_STOP"), false);
  if (checker_) checker_->SetPaused(true);
  manager_.StopDownloadJob(0);
}

// Counts every row's status, then picks one ending: switching the machine off, quitting through a
// posted WM_QUIT_WITH_NOTICE, or only a notice. Shutdown wins when both switches are on. The
// failed and blocked counts appear only when nonzero. For example, 3 successes and 1 failure give
// "성공 : 3 ,  실패: 1 ".
void CVellicoreDownloaderDlg::ShowDownloadSummary() {
  ResultCounts counts;
  for (int row = 0; row < items_.RowCount(); ++row) {
    if (const _DOWN_ITEM_INFO* item = items_.Item(row)) counts.Count(item->status);
  }
  QString text = QStringLiteral("\r\n\r\n성공 : %1 ").arg(counts.succeeded);
  if (counts.failed > 0) text += QStringLiteral(",  실패: %1 ").arg(counts.failed);
  if (counts.blocked > 0) text += QStringLiteral(",  차단: %1 ").arg(counts.blocked);
  const std::u16string done = u"다운로드가 완료되었습니다!" + text.toStdU16String();
  if (shutdownWhenDone_) {
    ShowNotice(done + u"\n\n 컴퓨터를 종료 합니다.", 3, kSummaryNoticeMs);
    ShutdownPc(*power_);
  } else if (settings_.rDownEndAutoClose == 1) {
    ShowNotice(done + u"\n\n 프로그램을 종료 합니다.", 3, kSummaryNoticeMs);
    // Posted rather than sent, so it is handled after this method returns. With a null wParam,
    // OnQuitWithNotice shows no notice and only shuts down.
    platform::PostMessage(Window(), WM_QUIT_WITH_NOTICE, 0, 0);
  } else {
    ShowNotice(done, 2, kSummaryNoticeMs);
  }
}
