/*
 * Maps each status to its list text; codes without a case, STATE_PICKED among them, give an empty
 * string.
 */
#include "skin/RowStatus.h"

QString GetStatusText(int32_t status) {
  switch (status) {
    case STATE_WAIT: return QStringLiteral("대기중");
    case STATE_TRANSFER: return QStringLiteral("전송중");
    case STATE_STOP: return QStringLiteral("중지");
    case STATE_FAIL: return QStringLiteral("실패");
    case STATE_COMPLETE: return QStringLiteral("완료");
    case STATE_FILTERING: return QStringLiteral("필터링");
    case STATE_BLOCKED: return QStringLiteral("차단");
    default: return {};
  }
}
