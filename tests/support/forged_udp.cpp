/*
 * Sends one datagram through a short-lived socket bound to the chosen loopback address, which the
 * receiver then sees as the sender.
 */
#include "support/forged_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velk::test {

std::string loopbackSourceAddress(std::size_t i) {
  return "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
}

bool sendUdpFrom(const std::string& fromAddress, std::uint16_t toPort, std::string_view data) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(toPort);
  bool ok = ::inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr) == 1 &&
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr) == 1 &&
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
  ok = ok && ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                 static_cast<ssize_t>(data.size());
  ::close(fd);
  return ok;
}

}  // namespace velk::test
