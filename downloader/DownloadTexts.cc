/*
 * Maps numeric result codes to fixed Korean notice texts held in constant tables, returning each
 * as a new string copied from the chosen view. The error table clamps an unknown code to its first
 * entry. The block table returns an empty string for an unknown code. The list text is chosen by
 * whether the result is zero.
 */
#include "downloader/DownloadTexts.h"

#include <array>
#include <string_view>

namespace {

// Indexed directly by err_code 0..21, so entries must stay in code order. An empty entry is a code
// with no notice. The last entry holds a %s placeholder and is returned as it stands.
constexpr std::array<std::u16string_view, 22> kDownloadErrors = {
    u"\r\n죄송합니다! 현재 해당파일에 다운로드가 너무 많습니다. \r\n잠시후 다시 이용해주세요.",
    u"\r\n파일이 존재하지 않습니다.\r\n파일이 삭제되었거나 기간이 만료된 파일입니다.",
    u"\r\n업로드가 완료되지 않은 파일입니다.\r\n완료된 파일이면 관리자에게 문의 바랍니다.",
    u"\r\n업로드된 사이즈 보다 큰 다운로드 시작 지점입니다.\r\n같은 문제가 계속되면 운영자에게 문의 바랍니다.",
    u"",
    u"\r\n다운로드 할 수 없습니다.\r\n기간 만료로 삭제 대상 파일입니다.",
    u"",
    u"\r\n파일서버의 부하로 본 파일의 다운로드는 나중에 다시 시도해주십시요",
    u"\r\n결제정보 읽기에 실패했습니다.\r\n잠시후에 다시 시도하세요.\r\n같은 문제가 계속되면 운영자에게 문의 바랍니다.",
    u"\r\n본 아이디로 다른 컴퓨터에서 정액모드 다운로드 중입니다.\r\n비정상 종료 되었으면 잠시후에 다시 시도해 주십시오.",
    u"\r\n다운로드를 위해 결제정보를 가져오는데 실패 했습니다.\r\n잠시후에 다시 시도하세요.",
    u"",
    u"",
    u"",
    u"\r\n서비스 점검중으로 설정되었습니다!\r\n점검중에는 전송할 수 없습니다.\r\n홈페이지를 참고하세요.",
    u"",
    u"\r\n파일을 다운로드 할 수 없습니다.\r\n 관리자에게 문의 바랍니다.",
    u"\r\n결제 체크 에러로 파일을 다운로드 할 수 없습니다.\r\n 관리자에게 문의 바랍니다.",
    u"\r\n실제결제와 사용자 정보가 달라 파일을 다운로드 할 수 없습니다.\r\n 관리자에게 문의 바랍니다.",
    u"\r\n재다운로드 기간종료로 파일을 다운로드 할 수 없습니다.\r\n 관리자에게 문의 바랍니다.",
    u"\r\n정액제 기간이 만료되었습니다.\r\n 관리자에게 문의 바랍니다.",
    u"다음 컨텐츠는 필터링에 의해 다운로드가 차단되었습니다.\r\n\n%s\r\n\n자동으로 다음 컨텐츠를 다운로드 합니다.",
};

// Indexed by the filter check's result code 0..6; codes 0 and 1 have no text.
constexpr std::array<std::u16string_view, 7> kBlockReasons = {
    u"",
    u"",
    u"\r\n다음 컨텐츠는 악성코드가 발견되어 다운로드가 차단되었습니다.",
    u"\r\n다음 컨텐츠는 유해동영상으로 확인되어 다운로드가 차단되었습니다.",
    u"\r\n다음 컨텐츠는 저작권 침해 컨텐츠로 확인되어 다운로드가 차단되었습니다.",
    u"\r\n차단컨텐츠가 포함되어 있어\n\n다운로드에 실패했습니다.",
    u"\r\n다음 컨텐츠는 기타의 이유로\n\n다운로드가 차단되었습니다",
};

constexpr std::u16string_view kListFailed =
    u"\r\n업로드에 실패했습니다!\r\n예외가 발생했습니다. \r\n잠시후에 다시 시도하세요.";
constexpr std::u16string_view kUnknownError = u"알수없는 오류가 발생했습니다. \r\n 잠시후 다시 이용해 주시기 바랍니다!";

}  // namespace

std::u16string DownloadErrorText(int code) {
  // Clamping means 22 and -1 both give the text of code 0, not an empty string.
  if (code < 0 || code >= static_cast<int>(kDownloadErrors.size())) code = 0;
  return std::u16string(kDownloadErrors[static_cast<size_t>(code)]);
}

std::u16string BlockReasonText(int code) {
  if (code < 0 || code >= static_cast<int>(kBlockReasons.size())) return {};
  return std::u16string(kBlockReasons[static_cast<size_t>(code)]);
}

std::u16string ListRefusedText(int result) {
  // The web API's list job knows only one refusal: the upload client's text for 0.
  return std::u16string(result == 0 ? kListFailed : kUnknownError);
}
