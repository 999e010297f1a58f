/*
 * Maps each program's bitmap ids to picture names through two constant tables and loads the
 * matching PNG from the Qt resource bundle. A process-wide atomic holds the program that Load(int)
 * and Shared() resolve against, so Select changes every later lookup. The resource bundle is
 * registered once, on the first load of a known id. An id missing from the chosen table gives a
 * null image and an empty name.
 */
#include "skin/SkinPictures.h"

#include <atomic>
#include <mutex>

namespace {

struct IdName {
  int id;
  const char* name;
};

// Each id appears once per table, so Find's first match is the only one. The same id can name
// different pictures: 133 is "title-exit" here but "button-help" in the downloader table.
constexpr IdName kUploader[] = {
    {128, "uploader-icon"},        {178, "uploader-main"},        {133, "title-exit"},
    {134, "title-tray"},           {135, "title-minimise"},       {142, "button-help"},
    {154, "check"},                {170, "button-upload"},        {171, "button-stop"},
    {183, "button-close"},         {186, "order-top"},            {187, "order-up"},
    {185, "order-down"},           {184, "order-bottom"},         {188, "button-delete-selected"},
    {189, "button-delete-finished"}, {168, "header-background"},  {167, "header-separator"},
    {182, "blocked-notice"},       {157, "notice-background"},    {164, "button-ok"},
    {181, "button-cancel"},
};

constexpr IdName kDownloader[] = {
    {128, "downloader-icon"},      {129, "downloader-main"},      {146, "title-exit"},
    {132, "title-tray"},           {135, "title-minimise"},       {133, "button-help"},
    {147, "button-folder-open"},   {148, "button-setup"},         {180, "button-download"},
    {181, "button-stop"},          {189, "button-close"},         {190, "button-play"},
    {159, "check"},                {193, "order-top"},            {194, "order-up"},
    {192, "order-down"},           {191, "order-bottom"},         {195, "button-delete-selected"},
    {196, "button-delete-finished"}, {177, "header-background"},  {178, "header-separator"},
    {188, "blocked-notice"},       {161, "notice-background"},    {163, "button-ok"},
    {162, "button-cancel"},        {157, "settings-background"},  {160, "button-search"},
    {172, "place-favorites"},      {171, "place-desktop"},        {175, "place-computer"},
    {176, "place-network"},        {174, "nav-back"},             {173, "nav-parent"},
};

// Fields follow SkinSharedIds order, and every id is in this program's table; confirmButton reuses
// the OK button's picture (164 here, 163 for the downloader).
constexpr SkinSharedIds kUploaderShared{128, 157, 164, 181, 182, 164, 168, 167};
constexpr SkinSharedIds kDownloaderShared{128, 161, 163, 162, 188, 163, 177, 178};

// Atomic so Select on one thread and Load on another need no lock; the uploader until Select is
// called.
std::atomic<SkinProgram> g_selected{SkinProgram::Uploader};

// Linear scan over a small table; nullptr when the id is absent, which NameOf turns into an empty
// string.
template <size_t N>
const char* Find(const IdName (&table)[N], int id) {
  for (const IdName& entry : table) {
    if (entry.id == id) return entry.name;
  }
  return nullptr;
}

}  // namespace

// Outside any namespace: the macro declares the resource's init function.
static void InitSkinPictureResources() { Q_INIT_RESOURCE(skin_pictures); }

// call_once makes concurrent first loads register the bundle exactly once, before any ":/skin/"
// path is opened.
static void InitResources() {
  static std::once_flag once;
  std::call_once(once, InitSkinPictureResources);
}

void CSkinPictures::Select(SkinProgram program) { g_selected = program; }

SkinProgram CSkinPictures::Selected() { return g_selected; }

QImage CSkinPictures::Load(int id) { return Load(g_selected, id); }

// The name is checked first, so an unknown id returns a null image without registering resources.
// For example, Load(Downloader, 190) opens ":/skin/button-play.png".
QImage CSkinPictures::Load(SkinProgram program, int id) {
  const QString name = NameOf(program, id);
  if (name.isEmpty()) return {};
  InitResources();
  return QImage(QStringLiteral(":/skin/%1.png").arg(name));
}

QString CSkinPictures::NameOf(SkinProgram program, int id) {
  const char* name = program == SkinProgram::Uploader ? Find(kUploader, id) : Find(kDownloader, id);
  return name ? QString::fromLatin1(name) : QString();
}

// Ids come out in table order, not sorted.
std::vector<int> CSkinPictures::Ids(SkinProgram program) {
  std::vector<int> ids;
  if (program == SkinProgram::Uploader) {
    for (const IdName& entry : kUploader) ids.push_back(entry.id);
  } else {
    for (const IdName& entry : kDownloader) ids.push_back(entry.id);
  }
  return ids;
}

// Reads the selection at call time; the returned reference is to a static constant and stays valid
// for the whole run.
const SkinSharedIds& CSkinPictures::Shared() { return Shared(g_selected); }

const SkinSharedIds& CSkinPictures::Shared(SkinProgram program) {
  return program == SkinProgram::Uploader ? kUploaderShared : kDownloaderShared;
}
