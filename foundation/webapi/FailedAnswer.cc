/*
 * Puts each kind of web-API block into its failed state and clears the fields a reply would have
 * filled.
 */
#include "foundation/webapi/FailedAnswer.h"

void SetFailedAnswer(_LOGIN_INFO& block) {
  block.result = LOGIN_FAILED;
  block.user_no = 0;
}

void SetFailedAnswer(_UPLOAD_LIST_INFO& block) {
  block.result = LIST_FAILED;
  block.title.clear();
  block.entries.clear();
}

void SetFailedAnswer(_UPLOAD_SERVER_INFO& block) {
  // The upload ticket also clears ftp_id and ftp_pwd, which the download ticket does not have.
  block.err_code = 0;
  block.ftp_ip.clear();
  block.ftp_port = 0;
  block.ftp_id.clear();
  block.ftp_pwd.clear();
}

void SetFailedAnswer(_DOWNLOAD_LIST_INFO& block) {
  block.result = LIST_FAILED;
  block.title.clear();
  block.pay_date.clear();
  block.entries.clear();
}

void SetFailedAnswer(_DOWNLOAD_SERVER_INFO& block) {
  block.err_code = 0;
  block.ftp_ip.clear();
  block.ftp_port = 0;
}
