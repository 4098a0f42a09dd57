// Whether a Wayland compositor answers on a socket: the first round trip any client makes
// (wl_display.get_registry, then wl_display.sync and its callback's done), spoken directly on
// the socket within a deadline, so that a compositor that accepts and never answers, or a peer
// that is not one, is found before Qt would block or abort on it.
#pragma once
#include <chrono>
#include <string>

namespace standin {

const std::chrono::milliseconds waylandPatience{500};

// path is the socket's full path. A false result comes with the problem said in words.
bool waylandAnswers(const std::string& path, std::string& problem,
                    std::chrono::milliseconds patience = waylandPatience);

}  // namespace standin
