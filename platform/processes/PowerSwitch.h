// Switching the machine off when a client's run is done and the user asked for it:
// logind's PowerOff on the system bus, behind an interface the tests replace.
#pragma once

#include <string>

namespace platform {

class PowerSwitch {
 public:
  virtual ~PowerSwitch() = default;
  // Asks for the machine to be switched off; false with `error` set when the request
  // was refused or could not be made. The caller keeps running until the system ends it.
  virtual bool PowerOff(std::string* error) = 0;
};

// logind's org.freedesktop.login1.Manager.PowerOff(false): no interactive authorisation,
// so a user without the right to switch the machine off gets a refusal, never a prompt.
// The bus is the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set).
class LogindPowerSwitch : public PowerSwitch {
 public:
  bool PowerOff(std::string* error) override;
};

}  // namespace platform
