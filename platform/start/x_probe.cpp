#include "start/x_probe.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "start/peer_socket.h"

namespace standin {

std::vector<std::string> xSocketsOf(const std::string& display) {
  size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  std::string number;
  for (size_t i = colon + 1; i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i) {
    number += display[i];
  }
  if (number.empty()) return {};
  std::string file = "/tmp/.X11-unix/X" + number;
  return {"@" + file, file};
}

XAnswer xServerAnswers(const std::string& display, const std::vector<std::string>& sockets, std::string& problem,
                       std::chrono::milliseconds patience) {
  PeerSocket peer(patience);
  bool connected = false;
  for (const std::string& socket : sockets) {
    bool abstract = !socket.empty() && socket[0] == '@';
    if (peer.connectTo(abstract ? socket.substr(1) : socket, abstract)) {
      connected = true;
      break;
    }
    if (peer.timedOut()) break;
  }
  std::string waited = " (no answer within " + std::to_string(patience.count()) + " ms)";
  if (!connected) {
    if (peer.timedOut()) {
      problem = "the X display " + display + " takes no connections" + waited;
      return XAnswer::silent;
    }
    problem = "cannot open the display " + display + peer.failure();
    return XAnswer::unreachable;
  }
  // The setup request in this machine's byte order: protocol 11.0, no authorization.
  const uint16_t major = 11, minor = 0, none = 0;
  const uint16_t one = 1;
  char order = *reinterpret_cast<const char*>(&one) == 1 ? 'l' : 'B';
  std::string setup{order, '\0'};
  for (uint16_t word : {major, minor, none, none, none}) setup.append(reinterpret_cast<const char*>(&word), 2);
  std::string reply;
  bool alive = peer.sendAll(setup);
  while (alive && reply.size() < 8) alive = peer.receiveSome(reply);
  if (reply.size() >= 8) {
    // Failed (0), Success (1) or Authenticate (2), then the protocol version for the first two.
    if (static_cast<uint8_t>(reply[0]) <= 2) return XAnswer::answers;
    problem = "the X display " + display + " does not speak the X protocol";
    return XAnswer::garbage;
  }
  if (peer.timedOut()) {
    problem = "the X display " + display + " does not answer" + waited;
    return XAnswer::silent;
  }
  problem = "the X display " + display + " closed the connection";
  return XAnswer::unreachable;
}

}  // namespace standin
