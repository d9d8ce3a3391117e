/*
 * Exchanges raw bytes with a port on this machine over one IPv4 socket. The constructor connects,
 * and a failure leaves the descriptor at -1, which send refuses. The reading calls poll in slices
 * of 50 ms so that they can stop at a steady-clock deadline.
 */
#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace velk::test {

RawClient::RawClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(const std::string& data) {
  // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE, which
  // would end the test process. A partial write counts as failure.
  return fd_ >= 0 && ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

bool RawClient::readToEnd(double seconds, std::string* out) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as the
    // end.
    if (n <= 0) return true;
    if (out) out->append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

std::string RawClient::readResponse(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string got;
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    auto end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto at = got.find("Content-Length: ");
      // 16 is the length of "Content-Length: "; without that header the body is taken as empty.
      std::size_t length = at == std::string::npos ? 0 : std::strtoul(got.c_str() + at + 16, nullptr, 10);
      if (got.size() >= end + 4 + length) return got;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool RawClient::stillWaiting() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace velk::test
