// A unix stream socket to a peer that may accept and never answer (a hung compositor or bus):
// every step, connecting included, gives up at one deadline, so a probe made before the window
// system is started never waits longer than it was given.
#pragma once
#include <chrono>
#include <string>

namespace standin {

class PeerSocket {
 public:
  explicit PeerSocket(std::chrono::milliseconds patience);
  ~PeerSocket();
  PeerSocket(const PeerSocket&) = delete;
  PeerSocket& operator=(const PeerSocket&) = delete;

  // path is a file, or a name in the abstract namespace when abstract is set. May be tried again
  // on another path after a failure.
  bool connectTo(const std::string& path, bool abstract = false);
  bool sendAll(const std::string& bytes);
  // Appends what arrives next; false on the deadline, the peer's end of the stream or an error.
  bool receiveSome(std::string& into);
  // Why the last step failed: the deadline passed (the peer is silent) rather than a refusal.
  bool timedOut() const { return lateness; }
  // The system's reason for the last failure, as " (text)", or nothing when it was the deadline.
  std::string failure() const;

 private:
  bool waitFor(short events);
  int fd = -1;
  bool lateness = false;
  int error = 0;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace standin
