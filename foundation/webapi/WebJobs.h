// The web-API jobs of the client programs: job types, the data block each job
// carries (its "in" fields filled by the poster, its "out" fields by the job), the
// window message that answers it and its result codes. Texts the user sees or the
// service names are UTF-16; the storage server's address and account are narrow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/webapi/WebApiSettings.h"

enum : int {
  JOB_LOGIN = 600,
  JOB_DOWNLOAD_LIST = 800,
  JOB_DOWNLOAD_INFO = 802,
  JOB_DOWNLOAD_END = 803,  // accepted and dropped unsent
  JOB_UPLOAD_LIST = 850,
  JOB_UPLOAD_INFO = 852,
  JOB_UPLOAD_END = 853,  // runs its request, answers nothing
};

// Reply messages; wParam carries the job's block, lParam is 0.
enum : uint32_t {
  WM_UPLOAD_LIST_RESULT = 3032,
  WM_UPLOAD_INFO_RESULT = 3034,
  WM_LOGIN_RESULT = 3046,
  WM_DOWNLOAD_INFO_RESULT = 3058,
  WM_DOWNLOAD_LIST_RESULT = 10055,
};

// _LOGIN_INFO::result
enum : int32_t { LOGIN_FAILED = 0, LOGIN_OK = 1, LOGIN_REFUSED = 4 };
// _UPLOAD_LIST_INFO::result and _DOWNLOAD_LIST_INFO::result
enum : int32_t { LIST_FAILED = 0, DOWNLOAD_LIST_OK = 4, UPLOAD_LIST_OK = 15 };

// Base of every job block, so a job owns its block whatever the type.
struct WebJobBlock {
  WebJobBlock() = default;
  WebJobBlock(const WebJobBlock&) = default;
  WebJobBlock& operator=(const WebJobBlock&) = default;
  virtual ~WebJobBlock() = default;
};

struct _LOGIN_INFO : WebJobBlock {
  int32_t result = LOGIN_FAILED;  // out
  std::u16string id;              // in
  std::u16string pwd;             // in
  std::u16string mode;            // in: "up" or "down"
  std::u16string key;             // in: MakeMachineId() just before posting
  int64_t user_no = 0;            // out
};

struct _UPLOAD_LIST_ITEM {
  int64_t board_no = 0;  // the request's board number
  int64_t file_no = 0;
  std::u16string file_name;
  std::u16string file_path;  // the file's absolute path on the user's disk; a relative one names no file
  std::u16string file_hash;
  std::u16string category;
  int64_t file_size = 0;
};

struct _UPLOAD_LIST_INFO : WebJobBlock {
  int32_t result = LIST_FAILED;  // out
  std::u16string board_no;       // in
  std::u16string title;          // out
  std::vector<_UPLOAD_LIST_ITEM> entries;  // out, in reply order
};

struct _UPLOAD_SERVER_INFO : WebJobBlock {
  int32_t err_code = 0;     // out
  std::u16string board_no;  // in
  std::u16string file_no;   // in
  std::string ftp_ip;       // out
  int32_t ftp_port = 0;     // out
  std::string ftp_id;       // out
  std::string ftp_pwd;      // out: a secret, never shown or logged
};

// Jobs 853 and 803.
struct _TRANSFER_END_INFO : WebJobBlock {
  int32_t reserved = 0;
  std::u16string board_no;  // in
  std::u16string file_no;   // in
};

struct _DOWNLOAD_LIST_ITEM {
  int64_t board_no = 0;  // the request's board number
  int64_t file_no = 0;
  int64_t purchase_idx = 0;  // the request's purchase number
  std::u16string file_name;
  std::u16string file_path;     // "/" when the reply has none; check before use
  std::u16string file_hash;
  std::u16string storage_path;  // every "/" removed
  std::u16string filter_hash;   // upper case
  std::u16string uploader_id;
  std::u16string m10_hash;
  std::u16string m1_hash;  // upper case
  std::u16string video_right_id;
  std::u16string video_title;
  std::u16string filtering_key;
  std::u16string price;
  int64_t file_size = 0;
};

struct _DOWNLOAD_LIST_INFO : WebJobBlock {
  int32_t result = LIST_FAILED;  // out
  std::u16string board_no;       // in
  std::u16string purchase_idx;   // in
  std::u16string title;          // out
  std::u16string pay_date;       // out
  std::vector<_DOWNLOAD_LIST_ITEM> entries;  // out, in reply order
};

struct _DOWNLOAD_SERVER_INFO : WebJobBlock {
  int32_t err_code = 0;     // out
  std::u16string board_no;  // in
  std::u16string file_no;   // in
  std::u16string key;       // in: the file's download key
  std::string ftp_ip;       // out
  int32_t ftp_port = 0;     // out
};

// One queued job; owns its block.
struct _JOB_INFO {
  int type = 0;
  std::unique_ptr<WebJobBlock> data;
};

// What a job needs to run: where the web API is, and the stop of its controller.
struct WebJobContext {
  WebApiSettings settings;
  const HttpsCancel* cancel = nullptr;
};
