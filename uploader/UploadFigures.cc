/*
 * Speed, percent and remaining-time arithmetic for the upload dialog's figures.
 */
#include "uploader/UploadFigures.h"

#include <algorithm>

double TransferSpeed(int64_t bytes, uint32_t elapsedMs) {
  // 5000 bytes in 2000 ms gives 2500 bytes per second.
  return elapsedMs > 0 ? static_cast<double>(bytes) * 1000.0 / elapsedMs : 0.0;
}

int32_t PercentOf(int64_t part, int64_t whole) {
  if (part <= 0 || whole <= 0) return 0;
  // Part 3 of whole 8 gives 300 / 8 = 37, truncated.
  return static_cast<int32_t>(part * 100 / whole);
}

std::optional<QString> RemainingTimeText(int64_t total, int64_t done, double speed) {
  if (speed <= 0) return std::nullopt;
  // More done than the total (a file changed its size) leaves nothing to wait for.
  const int64_t seconds = static_cast<int64_t>(static_cast<double>(std::max<int64_t>(total - done, 0)) / speed);
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds - hours * 3600) / 60;
  // 3725 seconds gives 1 hour, 2 minutes and 5 seconds: "01:02:05".
  return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                           static_cast<long long>(seconds % 60));
}
