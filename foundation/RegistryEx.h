// The user's settings of the client programs: a key wrapper over the settings
// store, helpers that read or write one value, and the record of the 24 values that
// both clients load at start and save when the user changes one.
//
// Texts are read whole, whatever their length. A value is read only as its own
// type: a number stored as text, or a text stored as a number, does not load.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/storage/SettingsStore.h"

// The key of the clients' settings.
inline constexpr char kVellicoreSettingsKey[] = "Software\\vellicore";

class CRegistryEx {
 public:
  // Value types, as kept in Type().
  static constexpr uint32_t kTypeNone = 0;
  static constexpr uint32_t kTypeString = 1;
  static constexpr uint32_t kTypeDword = 4;
  // Results, as kept in Status().
  static constexpr int kOk = 0;
  static constexpr int kFailed = 1;
  static constexpr int kNotFound = 2;
  static constexpr int kWrongType = 13;
  static constexpr int kMoreData = 234;

  CRegistryEx() = default;
  virtual ~CRegistryEx() = default;
  CRegistryEx(const CRegistryEx&) = delete;
  CRegistryEx& operator=(const CRegistryEx&) = delete;

  // Opens the key, making it when missing. Type and size become 0.
  bool Create(const std::string& subKey);
  // Opens an existing key. Type and size become 0.
  bool Open(const std::string& subKey);
  void Close();

  bool WriteString(const std::string& name, const std::string& text);
  bool WriteDword(const std::string& name, uint32_t value);
  // Writes several values in one replacement of the key (a save is all or nothing).
  bool WriteValues(const platform::SettingValues& values);

  // Copies the value's bytes (a text as UTF-8 with a closing NUL, a number as four
  // bytes) into `buffer`, at most *size bytes. On success *size is the byte count.
  // A value larger than *size (or a null buffer) copies nothing, sets kMoreData and
  // the needed *size.
  bool Read(const std::string& name, void* buffer, uint32_t* size);
  bool ReadString(const std::string& name, std::string& text);
  bool ReadDword(const std::string& name, uint32_t& value);
  // Every value of the key, from one read; null when the key cannot be read.
  std::optional<platform::SettingValues> ReadAll();

  int Status() const { return status_; }
  uint32_t Type() const { return type_; }
  uint32_t Size() const { return size_; }
  bool IsOpen() const { return key_ != nullptr; }
  const std::string& SubKey() const { return subKey_; }

 private:
  bool Finish(int status);
  // Closes the key, keeps the new path, clears type and size; the store to open.
  std::unique_ptr<platform::SettingsStore> Reopen(const std::string& subKey);
  bool ReadValue(const std::string& name, platform::SettingValue& value);

  int status_ = kOk;
  uint32_t type_ = kTypeNone;
  uint32_t size_ = 0;
  std::unique_ptr<platform::SettingsStore> key_;
  std::string subKey_;
};

// One-value helpers; each opens (or makes) the key `path` for its own call.
// The text is always set: empty when the value cannot be read.
void ReadRegString(const std::string& path, const std::string& name, std::string& text);
// `value` is changed only when a number is read.
void ReadRegDword(const std::string& path, const std::string& name, int32_t& value);
void WriteRegString(const std::string& path, const std::string& name, const std::string& text);
void WriteRegDword(const std::string& path, const std::string& name, int32_t value);

// The clients' settings record. Fields carry the names of their stored values.
struct _REG_SETTINGS {
  std::string rPathBasic;
  std::string rPathLast;
  int32_t rDownOverWrite = 0;
  int32_t rUpOverWrite = 0;
  int32_t rUpEndAutoClose = 0;
  int32_t rDownEndAutoClose = 0;
  int32_t rUpAutoTrans = 0;
  int32_t rDownAutoTrnas = 0;
  int32_t rDwonAddItemPath = 0;
  int32_t rUpTransSpeed = 0;
  int32_t rDownTransSpeed = 0;
  int32_t rUpExitCheck = 0;
  int32_t rDownExitCheck = 0;
  int32_t rDownTransBuffer = 0;
  int32_t rUpTransBuffer = 0;
  int32_t rFirstStart = 0;
  int32_t rMakeShortCut = 0;
  int32_t rClosingDownloadCheckNeverAgain = 0;
  int32_t rClosingUploadCheckNeverAgain = 0;
  int32_t MultiDownloadCount = 0;
  int32_t showFileCheckDlg = 0;
  std::string openPathLatest;
  std::string strDownWebDrive;
  std::string Desktop;

  // Reads every value (making the key when missing). Before the first save the
  // automatic starts are on; a download count outside 1..5 becomes 5 and is
  // written back at once. Missing texts become empty; missing numbers keep their
  // content.
  _REG_SETTINGS& LoadSettings();
  // Writes the saved values (all but rPathLast, openPathLatest and Desktop) in one
  // replacement of the key, marking the settings as saved (rFirstStart = 1).
  // Other values of the key are left as they are. False when nothing was written.
  bool SaveSettings();
};
