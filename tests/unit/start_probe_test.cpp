// The Wayland probe against scripted peers on a private socket: what each answers, and what the
// probe makes of it.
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
// reading the 24 bytes of the probe's requests; it stays silent after the last.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<std::string> chunks, bool listen = true) {
    char folder[] = "/tmp/probe-test.XXXXXX";
    path = std::string(mkdtemp(folder)) + "/wayland";
    if (!listen) return;
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    thread = std::thread([this, chunks] {
      int peer = accept(listener, nullptr, nullptr);
      char requests[24];
      size_t got = 0;
      ssize_t n;
      while (got < sizeof requests && (n = read(peer, requests + got, sizeof requests - got)) > 0) got += n;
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

}  // namespace
