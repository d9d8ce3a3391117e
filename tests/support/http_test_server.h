// Loopback servers for tests that talk real HTTP: an HTTP or HTTPS server on
// 127.0.0.1 that records every request it routes, a listener that never
// answers, and a port that nobody listens on.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_certs.h"

namespace velk::test {

// A request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent, undecoded
  std::string body;
  httplib::Headers headers;  // names compared case-insensitively
  httplib::MultipartFormDataMap files;
  int remotePort = 0;
  std::string header(const std::string& name) const;
};

class HttpTestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // A plain HTTP server; with a certificate, HTTPS.
  // A connection idle for `keepAliveSeconds` is closed; the destructor waits
  // for open connections up to that long.
  explicit HttpTestServer(int keepAliveSeconds = 1);
  explicit HttpTestServer(const TestCertificate& serverCertificate, int keepAliveSeconds = 1);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Routes (before or after start()); each request is recorded before its handler runs.
  void get(const std::string& pattern, Handler handler);
  void post(const std::string& pattern, Handler handler);
  // The underlying server, for anything else.
  httplib::Server& server() { return *server_; }

  // Binds to 127.0.0.1 on a free port and serves on a thread of its own.
  // Returns false when the server could not bind.
  bool start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https), optionally with another host name.
  std::string baseUrl(const std::string& host = "127.0.0.1") const;

  std::vector<ReceivedRequest> received() const;

 private:
  Handler recording(Handler handler);
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int keepAliveSeconds_ = 1;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<ReceivedRequest> received_;
};

// Accepts TCP connections (the kernel completes them) and never reads or
// answers: requests to it can only time out.
class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer&) = delete;
  SilentTcpServer& operator=(const SilentTcpServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

// Serves one connection with a fixed reply and keeps the request head (request
// line and header fields) exactly as it came over the wire, for checks that a
// parsing server would hide (an empty header field, say).
class RawCaptureServer {
 public:
  explicit RawCaptureServer(std::string reply);
  ~RawCaptureServer();
  RawCaptureServer(const RawCaptureServer&) = delete;
  RawCaptureServer& operator=(const RawCaptureServer&) = delete;
  int port() const { return port_; }
  std::string requestHead() const;
  // The body that followed the head (as long as its Content-Length says).
  std::string requestBody() const;

 private:
  int fd_ = -1;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string head_;
  std::string body_;
};

// A TCP socket bound to 127.0.0.1 on a free port, not yet listening (socket
// options that must precede the listen can still be set); -1 on failure.
// `port` gets its port.
int bindLoopback(int& port);

// A loopback port that was free a moment ago and has no listener.
int closedLoopbackPort();

// Points the environment's proxy settings (http_proxy, https_proxy,
// all_proxy; no_proxy cleared) at a loopback port for the life of the guard,
// and puts the earlier values back afterwards.
class ScopedProxyEnvironment {
 public:
  explicit ScopedProxyEnvironment(int proxyPort);
  ~ScopedProxyEnvironment();
  ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
  ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace velk::test
