// The Wayland and X probes against scripted peers on a private socket: what each answers, and
// what the probe makes of it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "start/wayland_probe.h"
#include "start/x_probe.h"

namespace {

using standin::waylandAnswers;

std::string words(std::initializer_list<uint32_t> list) {
  std::string out;
  for (uint32_t word : list) out.append(reinterpret_cast<const char*>(&word), 4);
  return out;
}

// Events: object, size << 16 | opcode, arguments.
const std::string global = words({2, 28u << 16 | 0, 1, 7, 0x735f6c77, 0x00006d68, 1});  // wl_registry.global "wl_shm"
const std::string done = words({3, 12u << 16 | 0, 7});
const std::string deleteId = words({1, 12u << 16 | 1, 3});
const std::string displayError = words({1, 16u << 16 | 0, 1, 0, 0});

// A listening socket whose one caller gets the chunks in turn (an empty one closes), after
// reading the probe's requests (24 bytes for Wayland's, 12 for X's setup); it stays silent
// after the last.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<std::string> chunks, bool listen = true, size_t requestBytes = 24) {
    char folder[] = "/tmp/probe-test.XXXXXX";
    path = std::string(mkdtemp(folder)) + "/wayland";
    if (!listen) return;
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    thread = std::thread([this, chunks, requestBytes] {
      int peer = accept(listener, nullptr, nullptr);
      char requests[24];
      size_t got = 0;
      ssize_t n;
      while (got < requestBytes && (n = read(peer, requests + got, requestBytes - got)) > 0) got += n;
      for (const std::string& chunk : chunks) {
        if (chunk.empty()) {
          close(peer);
          peer = -1;
          break;
        }
        ssize_t written = send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        (void)written;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      char byte;
      if (peer >= 0) {
        ssize_t ignored = read(peer, &byte, 1);  // until the probe lets go
        (void)ignored;
        close(peer);
      }
    });
  }
  ~ScriptedPeer() {
    if (thread.joinable()) thread.join();
    if (listener >= 0) close(listener);
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  }
  std::string path;

 private:
  int listener = -1;
  std::thread thread;
};

struct Case {
  const char* what;
  std::vector<std::string> chunks;
  bool listening;
  bool answers;
  const char* problem;
};

const Case cases[] = {
    {"a compositor, its events split mid-message", {global + done.substr(0, 5), done.substr(5) + deleteId}, true,
     true, ""},
    {"silent", {}, true, false, "does not answer (no answer within 200 ms)"},
    {"no protocol", {"HTTP/1.0 400 Bad Request\r\n\r\n"}, true, false, "does not speak the Wayland protocol"},
    {"an error on the display", {displayError}, true, false, "refused the first request"},
    {"closing after the registry", {global, ""}, true, false, "closed the connection"},
    {"nobody listening", {}, false, false, "cannot reach the Wayland display"},
};

TEST(StartProbeTest, WaylandPeers) {
  for (const Case& c : cases) {
    ScriptedPeer peer(c.chunks, c.listening);
    std::string problem;
    auto started = std::chrono::steady_clock::now();
    bool answers = waylandAnswers(peer.path, problem, std::chrono::milliseconds(200));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answers, c.answers) << c.what << ": " << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    // Never past its deadline by more than a scheduling slip.
    EXPECT_LT(took, std::chrono::seconds(2)) << c.what;
  }
}

// The first 8 bytes of a setup reply: status, then (for success and refusal) the version.
const std::string xSuccess("\1\0\13\0\0\0\0\0", 8);
const std::string xRefusal("\0\x16\13\0\0\0\6\0", 8);

struct XCase {
  const char* what;
  std::vector<std::string> chunks;
  bool listening;
  standin::XAnswer answer;
  const char* problem;
};

const XCase xCases[] = {
    {"a server", {xSuccess}, true, standin::XAnswer::answers, ""},
    {"a server that wants authorization, its reply split", {xRefusal.substr(0, 3), xRefusal.substr(3)}, true,
     standin::XAnswer::answers, ""},
    {"silent", {}, true, standin::XAnswer::silent, "the X display :7 does not answer (no answer within 200 ms)"},
    {"no protocol", {"HTTP/1.0 400 Bad Request\r\n\r\n"}, true, standin::XAnswer::garbage,
     "does not speak the X protocol"},
    {"closing at once", {""}, true, standin::XAnswer::unreachable, "closed the connection"},
    {"nobody listening", {}, false, standin::XAnswer::unreachable,
     "cannot open the display :7 (No such file or directory)"},
};

TEST(StartProbeTest, XServers) {
  for (const XCase& c : xCases) {
    ScriptedPeer peer(c.chunks, c.listening, 12);
    std::string problem;
    auto started = std::chrono::steady_clock::now();
    standin::XAnswer answer = standin::xServerAnswers(":7", {peer.path}, problem, std::chrono::milliseconds(200));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer, c.answer) << c.what << ": " << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    EXPECT_LT(took, std::chrono::seconds(2)) << c.what;
  }
}

TEST(StartProbeTest, XSocketsAreThoseOfDisplaysOnThisMachine) {
  using Sockets = std::vector<std::string>;
  EXPECT_EQ(standin::xSocketsOf(":0"), (Sockets{"@/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0"}));
  EXPECT_EQ(standin::xSocketsOf(":12.1"), (Sockets{"@/tmp/.X11-unix/X12", "/tmp/.X11-unix/X12"}));
  EXPECT_EQ(standin::xSocketsOf("unix:3"), (Sockets{"@/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}));
  for (const char* elsewhere : {"remote:0", "10.0.0.1:1", "/tmp/launch/org.x:0", "nothing", ":"}) {
    EXPECT_TRUE(standin::xSocketsOf(elsewhere).empty()) << elsewhere;
  }
}

}  // namespace
