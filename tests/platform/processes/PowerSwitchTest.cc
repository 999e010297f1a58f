// Switching the machine off goes to logind as PowerOff(false), and a bus or logind
// that cannot take the request is reported, not taken for success.
#include "platform/processes/PowerSwitch.h"

#include <gtest/gtest.h>

#include "tests/fixtures/LogindStandIn.h"

namespace {

TEST(PowerSwitchTest, AsksLogindToPowerOffWithoutInteraction) {
  LogindStandIn logind;
  ASSERT_TRUE(logind.Ready()) << logind.Error();
  platform::LogindPowerSwitch power;
  std::string error;
  EXPECT_TRUE(power.PowerOff(&error)) << error;
  EXPECT_TRUE(logind.AwaitCall("PowerOff False", 5000)) << logind.Calls();
}

TEST(PowerSwitchTest, ABusWithoutLogindIsAFailure) {
  LogindStandIn busOnly(false);
  ASSERT_TRUE(busOnly.Ready()) << busOnly.Error();
  platform::LogindPowerSwitch power;
  std::string error;
  EXPECT_FALSE(power.PowerOff(&error));
  EXPECT_NE(error.find("login1"), std::string::npos) << error;
}

TEST(PowerSwitchTest, NoBusIsAFailure) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vellicore-bus", 1);
  platform::LogindPowerSwitch power;
  std::string error;
  EXPECT_FALSE(power.PowerOff(&error));
  EXPECT_FALSE(error.empty());
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
