// Listening ports of our servers (the window page, the simulated peers, test
// servers): one set of socket options for all of them, the reading of a port
// (or another of their numbers) from a command line, and a clear text when a
// port cannot be had.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::ports {

// Options for a listening socket (give it to the HTTP server library in place
// of its own): the address can be bound again at once after a restart
// (SO_REUSEADDR), but the port is never shared with another listener (no
// SO_REUSEPORT), so a second program asking for a port in use fails to bind
// instead of splitting the requests with the first.
void exclusiveListenerOptions(int socket);

// A whole number as a person writes it on a command line: decimal digits
// only, from `least` to `most`. Nothing for anything else ("abc", "-1", "80x",
// "", " 80", "+80", or one out of the range).
std::optional<int> parseNumber(std::string_view text, int least, int most);
// A port so written: 0 to 65535, in at most five digits.
std::optional<int> parse(std::string_view text);

// Why a listener on host:port could not be had, for an error message: "port
// 8080 on 127.0.0.1 is already in use", or the system's reason.
std::string listenFailure(const std::string& host, int port);

}  // namespace velk::ports
