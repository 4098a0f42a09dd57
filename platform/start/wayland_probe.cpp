#include "start/wayland_probe.h"

#include <cstdint>
#include <cstring>

#include "start/peer_socket.h"

namespace standin {
namespace {

// Object ids of the round trip: the display is 1, the client numbers new objects from 2.
const uint32_t displayId = 1, registryId = 2, callbackId = 3;
const uint32_t syncOpcode = 0, getRegistryOpcode = 1;
const uint32_t errorEvent = 0, deleteIdEvent = 1, doneEvent = 0;
// libwayland refuses longer messages, so anything longer is not a compositor speaking.
const uint32_t longestMessage = 4096;

void putWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), 4); }

uint32_t wordAt(const std::string& in, size_t at) {
  uint32_t word;
  std::memcpy(&word, in.data() + at, 4);
  return word;
}

// A request with one new_id argument: the object, then size << 16 | opcode, in host order.
void putRequest(std::string& out, uint32_t object, uint32_t opcode, uint32_t newId) {
  putWord(out, object);
  putWord(out, 12u << 16 | opcode);
  putWord(out, newId);
}

enum class Reading { More, Done, Error, Garbage };

// Takes the whole events at the front of in.
Reading readEvents(std::string& in) {
  while (in.size() >= 8) {
    uint32_t object = wordAt(in, 0), size = wordAt(in, 4) >> 16, opcode = wordAt(in, 4) & 0xffff;
    if (size < 8 || size % 4 || size > longestMessage) return Reading::Garbage;
    if (in.size() < size) return Reading::More;
    if (object == displayId && opcode == errorEvent) return Reading::Error;
    bool known = (object == displayId && opcode == deleteIdEvent) || object == registryId;
    if (object == callbackId && opcode == doneEvent) return Reading::Done;
    if (!known) return Reading::Garbage;
    in.erase(0, size);
  }
  return Reading::More;
}

}  // namespace

bool waylandAnswers(const std::string& path, std::string& problem, std::chrono::milliseconds patience) {
  PeerSocket peer(patience);
  std::string waited = " (no answer within " + std::to_string(patience.count()) + " ms)";
  if (!peer.connectTo(path)) {
    problem = peer.timedOut() ? "the Wayland display " + path + " takes no connections" + waited
                              : "cannot reach the Wayland display " + path + peer.failure();
    return false;
  }
  std::string request;
  putRequest(request, displayId, getRegistryOpcode, registryId);
  putRequest(request, displayId, syncOpcode, callbackId);
  std::string events;
  Reading reading = Reading::More;
  bool alive = peer.sendAll(request);
  while (alive && reading == Reading::More) {
    alive = peer.receiveSome(events);
    if (alive) reading = readEvents(events);
  }
  if (reading == Reading::Done) return true;
  if (reading == Reading::Garbage) {
    problem = "the Wayland display " + path + " does not speak the Wayland protocol";
  } else if (reading == Reading::Error) {
    problem = "the Wayland display " + path + " refused the first request";
  } else if (peer.timedOut()) {
    problem = "the Wayland display " + path + " does not answer" + waited;
  } else {
    problem = "the Wayland display " + path + " closed the connection";
  }
  return false;
}

}  // namespace standin
