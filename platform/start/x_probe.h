// Whether an X server answers: the connection setup every client begins with, spoken directly
// on the server's unix socket within a deadline and with no authorization offered (a server
// that wants one answers with a refusal, which is an answer), so that a server that accepts and
// never answers is found before xcb or Qt would block on it for good.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace standin {

const std::chrono::milliseconds xPatience{500};

// The unix sockets xcb tries for a display on this machine (":N", "unix:N", with or without a
// screen), in its order: the abstract name (marked by a leading '@') before the file. Empty for
// a display elsewhere (a host name, a path), which is left to xcb.
std::vector<std::string> xSocketsOf(const std::string& display);

enum class XAnswer {
  answers,      // the server sent the setup's first bytes (success, refusal or a demand to authenticate)
  silent,       // it took the connection and sent nothing before the deadline
  unreachable,  // no socket, or nobody listening
  garbage,      // what came back is no setup reply
};

// Tries the sockets in turn until one takes the connection, all within one deadline. problem
// says what went wrong, naming the display.
XAnswer xServerAnswers(const std::string& display, const std::vector<std::string>& sockets, std::string& problem,
                       std::chrono::milliseconds patience = xPatience);

}  // namespace standin
