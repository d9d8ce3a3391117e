/*
 * Parses port numbers strictly, sets the option for listening sockets and explains a failed
 * listen. The explanation comes from repeating the attempt on a fresh socket, so it describes the
 * state at that moment, not at the first failure.
 */
#include "platform/ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velk::ports {

void exclusiveListenerOptions(int socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::optional<int> parseNumber(std::string_view text, int least, int most) {
  // Nine digits reach at most 999999999, which fits an int.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars takes a leading "-"; a person's number has digits only.
  if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || n < least || n > most)
    return std::nullopt;
  return n;
}

std::optional<int> parse(std::string_view text) {
  // The length check also refuses padded forms such as "000080", which the range alone would let
  // through.
  return text.size() > 5 ? std::nullopt : parseNumber(text, 0, 65535);
}

std::string listenFailure(const std::string& host, int port) {
  const std::string where = "port " + std::to_string(port) + " on " + host;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (port < 0 || port > 65535) return where + " is not a port";
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return where + " cannot be opened: the address is not known";
  // Try the same bind again to learn why it failed.
  int err = 0;
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) {
    err = errno;
  } else {
    // The retry needs the same option, or an address lingering from a closed connection could be
    // reported as in use.
    exclusiveListenerOptions(fd);
    // errno is saved before close() can change it.
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 1) != 0) err = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (err == EADDRINUSE) return where + " is already in use";
  if (err != 0) return where + " cannot be opened: " + std::strerror(err);
  // The retry succeeded, so whatever blocked the port has gone and no reason can be given.
  return where + " could not be opened";
}

}  // namespace velk::ports
