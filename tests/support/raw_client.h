// A raw TCP connection to a loopback port, for tests that speak HTTP by hand:
// requests no well-behaved client sends, or several on one kept-alive connection.
#pragma once

#include <string>

namespace velk::test {

class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& data);
  // Reads until the server closes the connection, at most `seconds`; whether it closed.
  bool readToEnd(double seconds, std::string* out = nullptr);
  // Reads one response (headers and the body its Content-Length gives), at
  // most `seconds`; what came (a part, or nothing, when the server ended the
  // connection or the time ran out first).
  std::string readResponse(double seconds);
  // Neither an answer nor the end has come yet.
  bool stillWaiting();

 private:
  int fd_ = -1;
};

}  // namespace velk::test
