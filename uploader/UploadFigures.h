// The arithmetic behind the upload dialog's figures: a transfer's speed, a percent,
// and the time a run has left at the current speed.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Bytes per second of `bytes` moved in `elapsedMs`; 0 when no time has passed.
double TransferSpeed(int64_t bytes, uint32_t elapsedMs);

// part * 100 / whole, truncated, when both are above 0; else 0.
int32_t PercentOf(int64_t part, int64_t whole);

// "HH:MM:SS" of the bytes left at `speed` (hours may take more digits); nothing while
// the speed is 0, so the text shown stays as it was.
std::optional<QString> RemainingTimeText(int64_t total, int64_t done, double speed);
