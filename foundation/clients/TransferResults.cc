/*
 * Counts rows by status and switches the machine off through the platform's power switch.
 */
#include "foundation/clients/TransferResults.h"

void ResultCounts::Count(int32_t rowStatus) {
  if (rowStatus == kRowComplete) {
    ++succeeded;
  } else if (rowStatus == kRowBlocked) {
    ++blocked;
  } else {
    ++failed;
  }
}

bool ShutdownPc(platform::PowerSwitch& power, std::string* error) { return power.PowerOff(error); }
