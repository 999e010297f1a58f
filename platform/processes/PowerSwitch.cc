/*
 * Opens its own system-bus connection for each request, makes one blocking PowerOff call and
 * closes the connection again.
 */
#include "platform/processes/PowerSwitch.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace platform {

bool LogindPowerSwitch::PowerOff(std::string* error) {
  sd_bus* bus = nullptr;
  if (const int r = sd_bus_open_system(&bus); r < 0) {
    if (error) *error = std::string("system bus: ") + std::strerror(-r);
    return false;
  }
  sd_bus_error failure = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "PowerOff", &failure, nullptr, "b", 0);
  // logind's error message is preferred; the errno text is used only when the reply carried none.
  if (r < 0 && error) *error = failure.message ? failure.message : std::strerror(-r);
  sd_bus_error_free(&failure);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}

}  // namespace platform
