/*
 * Runs loopback servers and notes what clients send, for tests to read back. The HTTP server wraps
 * each route handler so that the request is stored under a mutex before the handler answers, while
 * the raw server reads a single connection straight from the socket. The silent and raw servers
 * get their sockets from bindLoopback; the HTTP server binds in start(). Where a server has a
 * thread, its destructor joins it before the members that thread uses go away.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "platform/ports.h"

namespace velk::test {

namespace {

std::unique_ptr<httplib::Server> makeTlsServer(const TestCertificate& c) {
  // The memory BIOs read the PEM strings in place, so these must stay alive until both are parsed.
  BIO* certBio = BIO_new_mem_buf(c.certPem.data(), static_cast<int>(c.certPem.size()));
  BIO* keyBio = BIO_new_mem_buf(c.keyPem.data(), static_cast<int>(c.keyPem.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  // The server's context takes its own references.
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  return server;
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpTestServer::HttpTestServer(int keepAliveSeconds)
    : server_(std::make_unique<httplib::Server>()), keepAliveSeconds_(keepAliveSeconds) {}

HttpTestServer::HttpTestServer(const TestCertificate& serverCertificate, int keepAliveSeconds)
    : server_(makeTlsServer(serverCertificate)), tls_(true), keepAliveSeconds_(keepAliveSeconds) {}

HttpTestServer::~HttpTestServer() {
  if (thread_.joinable()) {
    // stop() only acts on a running loop: let the thread reach it first.
    while (!server_->is_running()) std::this_thread::yield();
    server_->stop();
    thread_.join();
  }
}

HttpTestServer::Handler HttpTestServer::recording(Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    {
      // The lock ends with this block, before the handler runs, so a handler can call received()
      // without deadlocking on the mutex.
      std::lock_guard lock(mu_);
      received_.push_back({req.method, req.target, req.body, req.headers, req.files, req.remote_port});
    }
    handler(req, res);
  };
}

void HttpTestServer::get(const std::string& pattern, Handler handler) { server_->Get(pattern, recording(std::move(handler))); }

void HttpTestServer::post(const std::string& pattern, Handler handler) {
  server_->Post(pattern, recording(std::move(handler)));
}

bool HttpTestServer::start() {
  // Keep connections open between requests, as a real server would.
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(keepAliveSeconds_);
  server_->set_tcp_nodelay(true);
  // Must be set before the bind, because the options are applied when the listening socket is
  // created.
  server_->set_socket_options(velk::ports::exclusiveListenerOptions);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  // The socket already listens: clients may connect before the loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

std::string HttpTestServer::baseUrl(const std::string& host) const {
  return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

std::vector<ReceivedRequest> HttpTestServer::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

SilentTcpServer::SilentTcpServer() {
  fd_ = bindLoopback(port_);
  if (fd_ >= 0 && ::listen(fd_, 64) != 0) {
    ::close(fd_);
    // Without a listener there is no port to offer: port() gives -1, as after a failed bind.
    fd_ = -1;
    port_ = -1;
  }
}

SilentTcpServer::~SilentTcpServer() {
  if (fd_ >= 0) ::close(fd_);
}

RawCaptureServer::RawCaptureServer(std::string reply) {
  fd_ = bindLoopback(port_);
  if (fd_ < 0 || ::listen(fd_, 4) != 0) return;
  thread_ = std::thread([this, reply = std::move(reply)] {
    int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;  // the destructor shut the listener down
    std::string head;
    char buf[4096];
    // The head can arrive in several pieces, and the last one may already hold the start of the
    // body.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // The body, as long as a Content-Length announces.
    const std::size_t end = head.find("\r\n\r\n");
    std::string body = end == std::string::npos ? std::string() : head.substr(end + 4);
    // Field names are case-insensitive, so the search uses a lowercase copy; head_ keeps the
    // spelling as sent.
    std::string lowerHead = head.substr(0, end);
    for (auto& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = lowerHead.find("\r\ncontent-length:"); at != std::string::npos) {
      // 17 is the length of the text searched for, line break and colon included; strtoull skips
      // the space after it. With a length of 12 and 5 body bytes already read, the loop waits for
      // 7 more.
      const std::size_t length = std::strtoull(lowerHead.c_str() + at + 17, nullptr, 10);
      while (body.size() < length) {
        ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        body.append(buf, static_cast<size_t>(n));
      }
    }
    {
      // Stored before the reply goes out, so a client that has its reply can already find the
      // request here.
      std::lock_guard lock(mu_);
      head_ = head.substr(0, end);
      body_ = std::move(body);
    }
    ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(conn);
  });
}

RawCaptureServer::~RawCaptureServer() {
  // On Linux this wakes a thread still blocked in accept. The descriptor is closed only after the
  // join, so its number cannot be reused while the thread may still use it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string RawCaptureServer::requestHead() const {
  std::lock_guard lock(mu_);
  return head_;
}

std::string RawCaptureServer::requestBody() const {
  std::lock_guard lock(mu_);
  return body_;
}

int bindLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back; the caller's port is
  // written only on success.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

int closedLoopbackPort() {
  int port = -1;
  int fd = bindLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

ScopedProxyEnvironment::ScopedProxyEnvironment(int proxyPort) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "ALL_PROXY", "HTTPS_PROXY", "no_proxy",
                           "NO_PROXY"}) {
    const char* old = std::getenv(name);
    // Copied at once, because setenv can invalidate the pointer from getenv. An empty optional
    // marks a name that was not set, which the destructor unsets again.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    std::string_view n(name);
    if (n == "no_proxy" || n == "NO_PROXY")
      ::unsetenv(name);
    else
      ::setenv(name, proxy.c_str(), 1);
  }
}

ScopedProxyEnvironment::~ScopedProxyEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

}  // namespace velk::test
