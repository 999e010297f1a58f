/*
 * Maps upload result codes and filter codes to fixed UTF-8 message tables, where the code is the
 * index. Upload codes outside the table get a separate unknown-error text, while filter codes
 * outside theirs fall back to entry 0.
 */
#include "uploader/UploadTexts.h"

#include <iterator>

namespace {

// Index equals the upload result code, 0 through 14; entries 3, 4 and 5 give an empty QString.
const char* const kUploadResults[] = {
    "\r\n업로드에 실패했습니다!\r\n예외가 발생했습니다. \r\n잠시후에 다시 시도하세요.",
    "\r\n업로드에 실패했습니다!\r\n등록시 파일사이즈와 \r\n현재 소유하고 계신 파일 사이즈가 다릅니다.",
    "\r\n업로드에 실패했습니다!\r\n업로드가 완료 되었거나 \r\n로컬의 경로 정보가 존재하지 않습니다.",
    "",
    "",
    "",
    "\r\n업로드에 실패했습니다!\r\n해당 파일이 삭제되었거나 파일정보를 불러오는데 실패했습니다.",
    "\r\n업로드에 실패했습니다!\r\n해당 파일정보를 불러오는데 실패했습니다.",
    "\r\n서비스 점검중으로 설정되었습니다!\r\n점검중에는 전송할 수 없습니다.\r\n홈페이지를 참고하세요.",
    "\r\n파일서버 접속이 지연되어 잠시후 자동으로 다시 시도합니다.",
    "\r\n업로드에 실패했습니다!\r\n파일서버 할당요청이 실패했습니다. 잠시후 다시 시도하세요.",
    "\r\n서비스가 중지되었습니다.\r\n관라자에게 문의하시기 바랍니다.",
    "\r\n시스템에 오류가 발생했습니다.\r\n관리자에 문의하시기 바랍니다.",
    "\r\n현재 해당 서버에 요청이 많아 해당파일이 전송대기 상태입니다.\r\n잠시후 자동으로 전송이 시작되오니 잠시만 "
    "기다려주시기 바랍니다.",
    "\r\n업로드에 실패했습니다!\r\n저작권 업체로부터 요청에 의해 금지된 파일입니다.",
};
// Used only for codes outside the table, never for an empty entry.
const char kUnknownUploadResult[] = "알수없는 오류가 발생했습니다. \r\n 잠시후 다시 이용해 주시기 바랍니다!";

// Index equals the filter code; entries 1, 4 and 8 are empty.
const char* const kFilterResults[] = {
    "필터링 오류가 발생했습니다!",
    "",
    "악성코드가 발견되어 업로드에 실패했습니다!",
    "음란물로 인지되어 업로드가 차단됩니다",
    "",
    "업로드 차단된 파일입니다!",
    "압축파일에는 하나의 파일만 업로드 할수 있습니다!",
    "음원 파일은 업로드 할 수 없습니다!",
    "",
};

}  // namespace

QString UploadResultText(int32_t code) {
  // The bound follows std::size, so adding an entry widens the accepted range; 15 or -1 gives the
  // unknown text.
  if (code < 0 || code >= static_cast<int32_t>(std::size(kUploadResults))) return QString::fromUtf8(kUnknownUploadResult);
  return QString::fromUtf8(kUploadResults[code]);
}

QString FilterResultText(int32_t code) {
  // Clamped rather than rejected: 9 shows the text of code 0.
  if (code < 0 || code >= static_cast<int32_t>(std::size(kFilterResults))) code = 0;
  return QString::fromUtf8(kFilterResults[code]);
}
