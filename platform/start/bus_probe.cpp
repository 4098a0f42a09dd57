/*
 * Speaks just enough D-Bus over a unix socket to learn whether a bus responds. probeBus picks the
 * socket out of the address list, sends the EXTERNAL authentication line and, after an OK, sends
 * its hand-built method calls in one go. The bytes that come back collect in a Replies, which cuts
 * them into whole messages until each call sent has its answer. Once connected, a send or receive
 * that fails ends the probe: a timeout means silent, while a peer that broke off counts as
 * answering.
 */
#include "start/bus_probe.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "start/peer_socket.h"

namespace standin {
namespace {

const uint8_t methodCallType = 1, methodReturnType = 2, errorType = 3;
const uint8_t noAutoStart = 2;
const uint8_t pathField = 1, interfaceField = 2, memberField = 3, replySerialField = 5, destinationField = 6;
// A reply carries the serial of the call it answers, which tells the two apart. Neither may be 0,
// since next reports 0 for a message without a reply serial.
const uint32_t helloSerial = 1, getAddressSerial = 2;
// Far above what the two replies need; anything longer is not a bus answering them.
const uint32_t longestPart = 65536;

void pad(std::string& out, size_t alignment) {
  while (out.size() % alignment) out.push_back('\0');
}

void putWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), 4); }

// Appends one header field: code, signature, then the value's length, its characters and a NUL
// that the length leaves out. Padding counts from the start of out, so out must hold a single
// message from its first byte. The path /org/freedesktop/DBus has 21 characters and takes 4 + 4 +
// 22 = 30 bytes, from 16 to 46; the next field is then padded to start at 48.
void putField(std::string& out, uint8_t code, char type, const char* value) {
  pad(out, 8);
  out.push_back(static_cast<char>(code));
  out.append({'\1', type, '\0'});
  pad(out, 4);
  putWord(out, static_cast<uint32_t>(std::strlen(value)));
  out.append(value, std::strlen(value) + 1);
}

// A method call without arguments, in this machine's byte order.
std::string methodCall(uint32_t serial, uint8_t flags, const char* destination, const char* path,
                       const char* interface, const char* member) {
  std::string message{'l', static_cast<char>(methodCallType), static_cast<char>(flags), '\1'};
  putWord(message, 0);  // no body
  putWord(message, serial);
  putWord(message, 0);  // the header fields' length, set below
  putField(message, pathField, 'o', path);
  putField(message, destinationField, 's', destination);
  putField(message, interfaceField, 's', interface);
  putField(message, memberField, 's', member);
  // Measured before the last pad, because D-Bus leaves the padding after the fields out of their
  // length. The 16 bytes are the fixed part of the header, this length word included.
  uint32_t fields = static_cast<uint32_t>(message.size() - 16);
  std::memcpy(&message[12], &fields, 4);
  pad(message, 8);
  return message;
}

// Reads the messages a bus sends, in either byte order.
class Replies {
 public:
  std::string bytes;
  bool garbage = false;

  // The next whole message's type, reply serial and string body (if its body is one string);
  // false when none is whole yet, or when what came is not D-Bus (garbage is then set).
  bool next(uint8_t& type, uint32_t& replySerial, std::string& text) {
    if (bytes.size() < 16) return false;
    little = bytes[0] == 'l';
    if (!little && bytes[0] != 'B') return fail();
    uint32_t body = word(4), fields = word(12);
    if (body > longestPart || fields > longestPart) return fail();
    // The body starts on a multiple of 8: with 61 bytes of fields the header ends at 77 and the
    // body begins at 80.
    size_t headerEnd = (16 + fields + 7) / 8 * 8, total = headerEnd + body;
    if (bytes.size() < total) return false;
    type = static_cast<uint8_t>(bytes[1]);
    replySerial = 0;
    for (size_t at = 16; at < 16 + fields;) {
      at = (at + 7) / 8 * 8;
      if (at + 3 > total || at + 3 + static_cast<uint8_t>(bytes[at + 1]) > total) return fail();
      uint8_t code = static_cast<uint8_t>(bytes[at]), signatureLength = static_cast<uint8_t>(bytes[at + 1]);
      char kind = bytes[at + 2];
      // Steps over the code, the signature's length byte, the signature and its NUL, so 4 bytes
      // for a one-letter signature.
      at += 3 + signatureLength;
      if (kind == 'u' || kind == 's' || kind == 'o') {
        at = (at + 3) / 4 * 4;
        if (at + 4 > total) return fail();
        if (code == replySerialField && kind == 'u') replySerial = word(at);
        at += 4 + (kind == 'u' ? 0 : word(at) + 1);
      } else if (kind == 'g' && at < total) {
        at += 2 + static_cast<uint8_t>(bytes[at]);
      } else {
        return fail();
      }
    }
    text.clear();
    // A string body has 4 length bytes and a NUL, so 5 bytes at least; testing that first keeps
    // body - 5 from wrapping round. If the length does not fit, text stays empty and the message
    // still counts.
    if (body >= 5 && word(headerEnd) <= body - 5) text = bytes.substr(headerEnd + 4, word(headerEnd));
    // Whatever follows the message moves to the front for the next call, as one receive can bring
    // several messages or a part of one.
    bytes.erase(0, total);
    return true;
  }

 private:
  bool little = true;
  bool fail() {
    garbage = true;
    return false;
  }
  uint32_t word(size_t at) const {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return little ? b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24
                  : b[3] | b[2] << 8 | b[1] << 16 | uint32_t(b[0]) << 24;
  }
};

// Undoes the %XX escapes of D-Bus addresses: /tmp/a%2db becomes /tmp/a-b. A % without two hex
// digits after it is kept as it stands.
std::string unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out.push_back(static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// The socket of the first unix entry with a path or an abstract name.
bool unixSocketOf(const std::string& addresses, std::string& path, bool& abstract) {
  size_t start = 0;
  while (start <= addresses.size()) {
    size_t end = addresses.find(';', start);
    std::string entry = addresses.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (entry.compare(0, 5, "unix:") == 0) {
      size_t keyStart = 5;
      while (keyStart < entry.size()) {
        size_t keyEnd = entry.find(',', keyStart);
        std::string pair = entry.substr(keyStart, keyEnd == std::string::npos ? std::string::npos : keyEnd - keyStart);
        for (const char* key : {"path=", "abstract="}) {
          if (pair.compare(0, std::strlen(key), key) == 0) {
            // Unescaping comes after the splitting, so an escaped comma or semicolon stays part of
            // the name.
            path = unescape(pair.substr(std::strlen(key)));
            abstract = key[0] == 'a';
            return true;
          }
        }
        if (keyEnd == std::string::npos) break;
        keyStart = keyEnd + 1;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

BusAnswer probeBus(const std::string& address, std::string* accessibilityBus, std::chrono::milliseconds patience) {
  // Emptied first, so that no early return leaves an old address behind. The address argument must
  // therefore be a different string.
  if (accessibilityBus) accessibilityBus->clear();
  std::string path;
  bool abstract = false;
  if (!unixSocketOf(address, path, abstract)) return BusAnswer::unprobed;
  PeerSocket peer(patience);
  if (!peer.connectTo(path, abstract)) return peer.timedOut() ? BusAnswer::silent : BusAnswer::unreachable;
  char uid[16];
  std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
  // D-Bus wants a NUL byte ahead of the first authentication line. The user id follows as the hex
  // codes of its decimal digits: 1000 is sent as 31303030.
  std::string auth(1, '\0');
  auth += "AUTH EXTERNAL ";
  for (const char* c = uid; *c; ++c) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
    auth += hex;
  }
  auth += "\r\n";
  std::string line;
  if (!peer.sendAll(auth)) return peer.timedOut() ? BusAnswer::silent : BusAnswer::answers;
  while (line.find("\r\n") == std::string::npos) {
    if (!peer.receiveSome(line)) return peer.timedOut() ? BusAnswer::silent : BusAnswer::answers;
  }
  if (line.compare(0, 3, "OK ") != 0) return BusAnswer::answers;  // it refuses us, at once
  std::string calls = "BEGIN\r\n" + methodCall(helloSerial, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "Hello");
  if (accessibilityBus) {
    calls += methodCall(getAddressSerial, noAutoStart, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  }
  if (!peer.sendAll(calls)) return peer.timedOut() ? BusAnswer::silent : BusAnswer::answers;
  Replies replies;
  bool helloAnswered = false, addressAnswered = !accessibilityBus;
  while (!helloAnswered || !addressAnswered) {
    uint8_t type;
    uint32_t serial;
    std::string text;
    while (replies.next(type, serial, text)) {
      // Signals can arrive among the replies, such as NameAcquired after Hello; they are read and
      // dropped.
      bool reply = type == methodReturnType || type == errorType;
      if (reply && serial == helloSerial) helloAnswered = true;
      if (reply && serial == getAddressSerial) {
        addressAnswered = true;
        // An error reply settles the question too, but leaves the address empty.
        if (type == methodReturnType) *accessibilityBus = text;
      }
    }
    if (replies.garbage) return BusAnswer::answers;  // not silent; a client gives up on it at once
    // Another receive here would wait for bytes that need not come, and could turn a bus that
    // answered into a silent one.
    if (helloAnswered && addressAnswered) break;
    if (!peer.receiveSome(replies.bytes)) return peer.timedOut() ? BusAnswer::silent : BusAnswer::answers;
  }
  return BusAnswer::answers;
}

}  // namespace standin
