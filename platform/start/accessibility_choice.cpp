#include "start/accessibility_choice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "start/bus_probe.h"

namespace standin {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The session bus as libdbus finds it: the variable, else the user's bus in the runtime folder.
std::string sessionBusAddress() {
  std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
  if (address.empty() && !environment("XDG_RUNTIME_DIR").empty()) {
    address = "unix:path=" + environment("XDG_RUNTIME_DIR") + "/bus";
  }
  return address;
}

// Qt 6.4 has no switch for its bridge: it is started with the first window, and gives up at once
// when it cannot connect to the session bus (or, with AT_SPI_BUS_ADDRESS set, to that bus). An
// address of no known transport fails at once, with no autolaunch of another bus.
void runWithoutAccessibility(const std::string& why) {
  std::fprintf(stderr, "soundglass: %s; running without accessibility\n", why.c_str());
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  unsetenv("AT_SPI_BUS_ADDRESS");
}

}  // namespace

void chooseAccessibility() {
  std::string accessibilityBus = environment("AT_SPI_BUS_ADDRESS");
  if (accessibilityBus.empty()) {
    std::string session = sessionBusAddress();
    if (session.empty()) return;
    if (probeBus(session, &accessibilityBus) == BusAnswer::silent) {
      runWithoutAccessibility("the session bus " + session + " does not answer");
      return;
    }
  }
  if (!accessibilityBus.empty() && probeBus(accessibilityBus) == BusAnswer::silent) {
    runWithoutAccessibility("the accessibility bus " + accessibilityBus + " does not answer");
  }
}

}  // namespace standin
