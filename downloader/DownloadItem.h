// One file of the download list: the record each list row points at. The list's
// drawing reads the status as the record's first int32_t, so it stays first. Texts
// are kept whole; a text that must fit a fixed field elsewhere is checked there.
#pragma once

#include <cstdint>
#include <string>

struct _DOWN_ITEM_INFO {
  int32_t status = 0;  // RowStatus (skin/RowStatus.h)
  int64_t board_no = 0;
  int64_t file_no = 0;  // the job's key in the download manager
  int64_t file_size = 0;
  int64_t start = 0;  // bytes on disk when the ticket came: the resume offset
  int64_t done = 0;   // bytes on disk now
  int64_t run = 0;    // bytes the current worker run wrote
  std::u16string file_name;
  std::u16string local_path;  // UTF-16 of the UTF-8 path on disk
  std::u16string key;         // "<file_hash>_<file_size>": the duplicate key
  std::u16string file_hash;
  std::u16string remaining_time = u"00:00:00";
  int32_t percent = 0;
  std::u16string relative_folder;  // below the download folder, "/"-separated
  std::u16string download_folder;
  int32_t price = 0;
  std::u16string storage_path;
  std::u16string filter_hash;
  std::u16string m10_hash;
  std::u16string m1_hash;
  std::u16string title;
  std::u16string video_right_id;
  std::u16string video_title;
  std::u16string filtering_key;
  std::u16string uploader_id;
  std::u16string pay_date;
  int32_t row_index = -1;
  std::string storage_host;  // dotted address, resolved when the ticket came
  int32_t storage_port = 0;
  int32_t speed = 0;  // bytes per second, the worker's last report
  int64_t purchase_idx = 0;
  // Set once a check found nothing to filter: a later ticket starts at once.
  int32_t filter_passed = 0;
  // Filter requests of this row still queued or running; the row is not freed meanwhile.
  int32_t filter_pending = 0;
  // Stopped by its worker's error rather than by the user: not picked again before
  // the next start click, so a run can end while such rows wait.
  int32_t held_until_next_run = 0;
};
