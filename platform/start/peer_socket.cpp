#include "start/peer_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace standin {

PeerSocket::PeerSocket(std::chrono::milliseconds patience)
    : deadline(std::chrono::steady_clock::now() + patience) {}

PeerSocket::~PeerSocket() {
  if (fd >= 0) close(fd);
}

bool PeerSocket::waitFor(short events) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      lateness = true;
      return false;
    }
    pollfd entry{fd, events, 0};
    int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

bool PeerSocket::connectTo(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  if (fd >= 0) close(fd);
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return false;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  error = errno;
  // A listener whose backlog is full makes a non-blocking unix connect fail with EAGAIN at once:
  // it is not taking callers, which is as good as silent.
  lateness = error == EAGAIN;
  return false;
}

bool PeerSocket::sendAll(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(POLLOUT)) return false;
    } else {
      error = n < 0 ? errno : 0;
      return false;
    }
  }
  return true;
}

bool PeerSocket::receiveSome(std::string& into) {
  for (;;) {
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n == 0) {
      error = 0;
      return false;
    }
    if (errno != EAGAIN && errno != EINTR) {
      error = errno;
      return false;
    }
    if (!waitFor(POLLIN)) return false;
  }
}

std::string PeerSocket::failure() const {
  if (lateness || error == 0) return "";
  return std::string(" (") + std::strerror(error) + ")";
}

}  // namespace standin
