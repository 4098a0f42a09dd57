// Whether a D-Bus bus answers: the first exchange every client makes (EXTERNAL authentication as
// the user the process runs as, then Hello), spoken on the bus's unix socket within a deadline;
// asked on the session bus, also where the accessibility bus is (org.a11y.Bus GetAddress, never
// starting the service). Addresses of other transports are not probed.
#pragma once
#include <chrono>
#include <string>

namespace standin {

const std::chrono::milliseconds busPatience{500};

enum class BusAnswer {
  answers,      // it took part in the exchange (possibly to refuse us: then a client fails at once)
  silent,       // it took the connection and left the exchange unanswered past the deadline
  unreachable,  // no socket, or nobody listening: a client fails at once too
  unprobed,     // no unix address in the list
};

// address is a D-Bus address list ("unix:path=...,guid=...;unix:abstract=..."); its first unix
// entry is probed. With accessibilityBus given, the bus is also asked for the accessibility
// bus's address, which is left empty when no accessibility bus runs.
BusAnswer probeBus(const std::string& address, std::string* accessibilityBus = nullptr,
                   std::chrono::milliseconds patience = busPatience);

}  // namespace standin
