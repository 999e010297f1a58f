// The record behind each row of the upload list: what the service listed for one
// file and how far its upload has come. The list reads the status from the record's
// first bytes, so it stays the first member.
#pragma once

#include <cstdint>
#include <string>

#include "skin/RowStatus.h"

struct _UPLOAD_ITEM {
  int32_t status = STATE_WAIT;
  int64_t board_no = 0;
  int64_t file_no = 0;
  int64_t file_size = 0;
  int64_t startOffset = 0;  // where the current transfer of the file began
  int64_t position = 0;     // bytes on the storage server as far as the client knows
  std::u16string file_name;
  std::u16string file_path;  // the file's absolute local path
  std::u16string key;        // "<hash>_<size>": the row's identity and the file's final remote name
  std::u16string category;   // empty when none; a file with one is filtered first
};
