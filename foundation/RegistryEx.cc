/*
 * Wraps a platform::SettingsStore for one subkey behind a registry-style interface. Every
 * operation records its outcome in status_ through Finish, and reads and writes record the type
 * and byte size of the value involved in type_ and size_. Each read fetches every value of the key
 * and then looks up the one named. The free functions open or create a key for a single value, and
 * _REG_SETTINGS loads and saves its named fields in one batch.
 */
#include "foundation/RegistryEx.h"

#include <cstring>

namespace {

uint32_t TypeOf(const platform::SettingValue& value) {
  // Any value that is not a string is reported as kTypeDword.
  return std::holds_alternative<std::string>(value) ? CRegistryEx::kTypeString : CRegistryEx::kTypeDword;
}

// A text is handed out with its closing NUL, as callers of the byte interface expect.
uint32_t ByteCount(const platform::SettingValue& value) {
  // For example, "abc" counts as 4 bytes.
  if (const auto* text = std::get_if<std::string>(&value)) return static_cast<uint32_t>(text->size() + 1);
  return sizeof(uint32_t);
}

}  // namespace

// Callers return its result directly; it is true only for kOk.
bool CRegistryEx::Finish(int status) {
  status_ = status;
  return status == kOk;
}

std::unique_ptr<platform::SettingsStore> CRegistryEx::Reopen(const std::string& subKey) {
  // The previous key is dropped first, so after a failed Create or Open no key is held and later
  // reads and writes report kFailed.
  Close();
  subKey_ = subKey;
  type_ = kTypeNone;
  size_ = 0;
  return std::make_unique<platform::SettingsStore>(subKey);
}

bool CRegistryEx::Create(const std::string& subKey) {
  auto key = Reopen(subKey);
  if (!key->CreateKey()) return Finish(kFailed);
  key_ = std::move(key);
  return Finish(kOk);
}

bool CRegistryEx::Open(const std::string& subKey) {
  auto key = Reopen(subKey);
  if (!key->Valid()) return Finish(kFailed);
  // An unusable store gives kFailed; a usable store whose key is absent gives kNotFound.
  if (!key->KeyExists()) return Finish(kNotFound);
  key_ = std::move(key);
  return Finish(kOk);
}

void CRegistryEx::Close() { key_.reset(); }

bool CRegistryEx::WriteValues(const platform::SettingValues& values) {
  // With no open key the store is not touched.
  if (!key_) return Finish(kFailed);
  return Finish(key_->Write(values) ? kOk : kFailed);
}

bool CRegistryEx::WriteString(const std::string& name, const std::string& text) {
  const platform::SettingValue value = text;
  // type_ and size_ are set before the write, so they hold even when the write fails.
  type_ = kTypeString;
  size_ = ByteCount(value);
  return WriteValues({{name, value}});
}

bool CRegistryEx::WriteDword(const std::string& name, uint32_t number) {
  type_ = kTypeDword;
  size_ = sizeof number;
  // Stored as int32_t with the same bits: 0xFFFFFFFF is stored as -1, and ReadDword returns
  // 0xFFFFFFFF again.
  return WriteValues({{name, static_cast<int32_t>(number)}});
}

std::optional<platform::SettingValues> CRegistryEx::ReadAll() {
  if (!key_) {
    Finish(kFailed);
    return std::nullopt;
  }
  auto values = key_->ReadAll();
  Finish(values ? kOk : kFailed);
  return values;
}

bool CRegistryEx::ReadValue(const std::string& name, platform::SettingValue& value) {
  const auto values = ReadAll();
  // ReadAll has already recorded kFailed.
  if (!values) return false;
  const auto it = values->find(name);
  if (it == values->end()) return Finish(kNotFound);
  value = it->second;
  type_ = TypeOf(value);
  size_ = ByteCount(value);
  return Finish(kOk);
}

// `*size` is the buffer size on entry and the value's byte size on return.
bool CRegistryEx::Read(const std::string& name, void* buffer, uint32_t* size) {
  platform::SettingValue value;
  if (!size || !ReadValue(name, value)) return false;
  // A buffer that is too small or null copies nothing and reports the needed size: "abc" needs 4,
  // so *size 3 becomes 4 and the call returns false with kMoreData.
  if (size_ > *size || !buffer) {
    *size = size_;
    return Finish(kMoreData);
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    // Copies the closing NUL too, since size_ counts it.
    std::memcpy(buffer, text->c_str(), size_);
  } else {
    const auto number = static_cast<uint32_t>(std::get<int32_t>(value));
    std::memcpy(buffer, &number, sizeof number);
  }
  *size = size_;
  return true;
}

bool CRegistryEx::ReadString(const std::string& name, std::string& text) {
  platform::SettingValue value;
  if (!ReadValue(name, value)) return false;
  const auto* found = std::get_if<std::string>(&value);
  // The value exists but has the other type; `text` is left unchanged.
  if (!found) return Finish(kWrongType);
  text = *found;
  return true;
}

bool CRegistryEx::ReadDword(const std::string& name, uint32_t& number) {
  platform::SettingValue value;
  if (!ReadValue(name, value)) return false;
  const auto* found = std::get_if<int32_t>(&value);
  if (!found) return Finish(kWrongType);
  number = static_cast<uint32_t>(*found);
  return true;
}

namespace {

// Create is tried after any failure of Open, not only when the key is absent.
bool OpenOrCreate(CRegistryEx& key, const std::string& path) { return key.Open(path) || key.Create(path); }

}  // namespace

void ReadRegString(const std::string& path, const std::string& name, std::string& text) {
  text.clear();
  CRegistryEx key;
  // Any failure leaves `text` empty.
  if (OpenOrCreate(key, path) && !key.ReadString(name, text)) text.clear();
}

void ReadRegDword(const std::string& path, const std::string& name, int32_t& value) {
  CRegistryEx key;
  uint32_t number = 0;
  // A missing or non-number value leaves `value` unchanged, so the caller's value serves as the
  // default.
  if (OpenOrCreate(key, path) && key.ReadDword(name, number)) value = static_cast<int32_t>(number);
}

void WriteRegString(const std::string& path, const std::string& name, const std::string& text) {
  CRegistryEx key;
  if (OpenOrCreate(key, path)) key.WriteString(name, text);
}

void WriteRegDword(const std::string& path, const std::string& name, int32_t value) {
  CRegistryEx key;
  if (OpenOrCreate(key, path)) key.WriteDword(name, static_cast<uint32_t>(value));
}

// Reads the key once. Text fields are cleared before lookup, while number fields keep their
// current values when a name is missing, has the other type, or the key cannot be opened.
_REG_SETTINGS& _REG_SETTINGS::LoadSettings() {
  CRegistryEx key;
  std::optional<platform::SettingValues> values;
  if (OpenOrCreate(key, kVellicoreSettingsKey)) values = key.ReadAll();
  auto text = [&](const char* name, std::string& field) {
    field.clear();
    if (!values) return;
    const auto it = values->find(name);
    if (it == values->end()) return;
    if (const auto* found = std::get_if<std::string>(&it->second)) field = *found;
  };
  auto number = [&](const char* name, int32_t& field) {
    if (!values) return;
    const auto it = values->find(name);
    if (it == values->end()) return;
    if (const auto* found = std::get_if<int32_t>(&it->second)) field = *found;
  };
  text("rPathBasic", rPathBasic);
  text("rPathLast", rPathLast);
  number("rDownOverWrite", rDownOverWrite);
  number("rUpOverWrite", rUpOverWrite);
  number("rDwonAddItemPath", rDwonAddItemPath);
  number("rUpEndAutoClose", rUpEndAutoClose);
  number("rDownEndAutoClose", rDownEndAutoClose);
  number("rFirstStart", rFirstStart);
  number("rDownAutoTrnas", rDownAutoTrnas);
  number("rUpTransSpeed", rUpTransSpeed);
  number("rDownTransSpeed", rDownTransSpeed);
  number("rUpExitCheck", rUpExitCheck);
  number("rDownExitCheck", rDownExitCheck);
  number("rDownTransBuffer", rDownTransBuffer);
  number("rUpTransBuffer", rUpTransBuffer);
  number("rMakeShortCut", rMakeShortCut);
  number("rUpAutoTrans", rUpAutoTrans);
  number("rClosingDownloadCheckNeverAgain", rClosingDownloadCheckNeverAgain);
  number("rClosingUploadCheckNeverAgain", rClosingUploadCheckNeverAgain);
  number("MultiDownloadCount", MultiDownloadCount);
  text("openPathLatest", openPathLatest);
  number("showFileCheckDlg", showFileCheckDlg);
  text("strDownWebDrive", strDownWebDrive);
  text("Desktop", Desktop);

  // rFirstStart stays 0 until SaveSettings stores 1, so these three options default to 1 before
  // the first save.
  if (rFirstStart == 0) {
    rDwonAddItemPath = 1;
    rUpAutoTrans = 1;
    rDownAutoTrnas = 1;
  }
  // The unsigned cast turns negatives into large values: 0, -1 or 7 become 5, while 1 to 5 are
  // kept. The correction is written back through a separate open of the key.
  if (MultiDownloadCount == 0 || static_cast<uint32_t>(MultiDownloadCount) > 5) {
    MultiDownloadCount = 5;
    WriteRegDword(kVellicoreSettingsKey, "MultiDownloadCount", 5);
  }
  return *this;
}

bool _REG_SETTINGS::SaveSettings() {
  if (rFirstStart == 0) rFirstStart = 1;
  // rPathLast, openPathLatest and Desktop are loaded but are not part of this set.
  const platform::SettingValues values = {
      {"rPathBasic", rPathBasic},
      {"rDownOverWrite", rDownOverWrite},
      {"rUpOverWrite", rUpOverWrite},
      {"rDwonAddItemPath", rDwonAddItemPath},
      {"rUpEndAutoClose", rUpEndAutoClose},
      {"rDownEndAutoClose", rDownEndAutoClose},
      {"rUpAutoTrans", rUpAutoTrans},
      {"rDownAutoTrnas", rDownAutoTrnas},
      {"rUpTransSpeed", rUpTransSpeed},
      {"rDownTransSpeed", rDownTransSpeed},
      {"rUpExitCheck", rUpExitCheck},
      {"rDownExitCheck", rDownExitCheck},
      {"rDownTransBuffer", rDownTransBuffer},
      {"rUpTransBuffer", rUpTransBuffer},
      {"MultiDownloadCount", MultiDownloadCount},
      {"rFirstStart", rFirstStart},
      {"rMakeShortCut", rMakeShortCut},
      {"rClosingDownloadCheckNeverAgain", rClosingDownloadCheckNeverAgain},
      {"rClosingUploadCheckNeverAgain", rClosingUploadCheckNeverAgain},
      {"showFileCheckDlg", showFileCheckDlg},
      {"strDownWebDrive", strDownWebDrive},
  };
  CRegistryEx key;
  // False when the key cannot be opened or created, or when the batch write fails.
  return OpenOrCreate(key, kVellicoreSettingsKey) && key.WriteValues(values);
}
