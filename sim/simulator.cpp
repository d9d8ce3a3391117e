#include "sim/simulator.h"
#include "sim/report_page.h"

#include "sim/web_pages.h"
#include "sim/live_world.h"
#include "sim/key_supply.h"
#include "sim/push_events.h"
#include "sim/push_service.h"
#include "sim/security_world.h"
#include "sim/wifi_schedule.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "platform/crypto.h"
#include "platform/net/sockets.h"
#include "platform/paths.h"
#include "platform/ports.h"
#include "sim/lasting_world.h"
#include "sim/account_service.h"
#include "sim/routes.h"
#include "sim/spoil.h"
#include "sim/storage_disk.h"
#include "sim/test_ca.h"

namespace velk::sim {

namespace {

constexpr std::size_t kMaxLogEntries = 20000;
constexpr const char* kControlPrefix = "/__sim/";

// Set on the servers' worker threads, where a server must not be closed synchronously.
thread_local bool tOnServerThread = false;

struct ServerThreadMark {
  ServerThreadMark() { tOnServerThread = true; }
  ~ServerThreadMark() { tOnServerThread = false; }
};

// The router's static pages: login pages (where a stale session is sent),
// the refusal page and the index page that requests name as their referrer.
const std::pair<std::string_view, std::string_view> kPages[] = {
    {"/login.htm", "login"},
    {"/login_pc.htm", "login"},
    {"/login_judge.htm", "login"},
    {"/login_mobile.htm", "login"},
    {"/pop_html/forbid.htm", "forbid"},
    {"/new_index.htm", "index"},
};

std::string pageHtml(std::string_view title) {
  return "<!DOCTYPE html><html><head><title>" + std::string(title) + "</title></head><body>" + std::string(title) +
         "</body></html>";
}

std::string collapseSlashes(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Values of password-like keys never enter the log in clear.
json maskSecrets(const json& v) {
  if (!v.is_object()) return v;
  json out = json::object();
  for (const auto& [k, item] : v.items()) {
    bool secret = k.find("pwd") != std::string::npos || k.find("pass") != std::string::npos ||
                  k.find("psw") != std::string::npos || k.find("ticket") != std::string::npos;
    out[k] = secret ? json("***") : maskSecrets(item);
  }
  return out;
}

// Calls `each` with every connected socket of this process (its
// descriptor, its own end and its peer's) until `each` says to stop.
void forEachConnection(
    const std::function<bool(int fd, const velk::net::SocketAddress& local, const velk::net::SocketAddress& peer)>& each) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long n = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    const int fd = static_cast<int>(n);
    const auto local = velk::net::localEndOf(fd), peer = velk::net::peerEndOf(fd);
    if (local.host.empty() || peer.host.empty()) continue;
    if (!each(fd, local, peer)) break;
  }
  closedir(dir);
}

// Drops one accepted connection abruptly: the server side of the TCP
// connection between the two ports is shut down and reset when it closes.
void resetConnection(int localPort, int remotePort) {
  forEachConnection([&](int fd, const velk::net::SocketAddress& local, const velk::net::SocketAddress& peer) {
    if (local.port != localPort || peer.port != remotePort) return true;
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    shutdown(fd, SHUT_RDWR);
    return false;
  });
}

bool writeFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// What one request is answered with.
struct Outgoing {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::string location;
  std::vector<std::pair<std::string, std::string>> headers;
  // A body written as it is made (a spoiled reply), in place of `body`.
  std::function<bool(const spoil::Sink&)> stream;
  // The stream goes out a byte a second (a dripping router) until the spoils
  // are cleared: how many times they had been when the fault was taken.
  bool drip = false;
  std::uint64_t spoilsClearedBefore = 0;
};

Outgoing jsonOut(const json& v, int status = 200) {
  Outgoing o;
  o.status = status;
  o.body = dumpJson(v);
  return o;
}

Outgoing htmlOut(std::string_view title, int status = 200) {
  Outgoing o;
  o.status = status;
  o.contentType = "text/html";
  o.body = pageHtml(title);
  return o;
}

Outgoing redirectOut(std::string location) {
  Outgoing o;
  o.status = 302;
  o.contentType = "text/html";
  o.location = std::move(location);
  return o;
}

// The faults that one request meets.
struct FaultPlan {
  double delay = 0;
  // How many times the delays had been cleared when the delay was taken: a
  // clearing after that lets the request go, even one that comes before the
  // request starts to wait.
  std::uint64_t delaysClearedBefore = 0;
  // The same count for the spoils (a dripping reply goes on until they are cleared).
  std::uint64_t spoilsClearedBefore = 0;
  std::optional<FaultKind> terminal;  // Refuse, Http500 or Html
  bool wrongContentType = false;
  std::optional<std::pair<int, json>> errorCode;
  bool wrongShape = false;
  std::optional<spoil::Mode> spoil;
};

// The reply spoiled as the plan asks (its spoil set), written as it is made.
Outgoing spoiledOut(const json& reply, const FaultPlan& plan) {
  Outgoing o;
  o.stream = [reply, mode = *plan.spoil](const spoil::Sink& sink) { return spoil::write(reply, mode, sink); };
  o.drip = *plan.spoil == spoil::Mode::Drip;
  o.spoilsClearedBefore = plan.spoilsClearedBefore;
  return o;
}

bool faultMatches(const Fault& f, const std::string& server, const std::vector<std::string>& names) {
  if (f.server != "any" && f.server != server) return false;
  if (f.path.empty()) return true;
  for (const auto& name : names) {
    if (name.empty()) continue;
    if (f.path == name) return true;
    if (f.path.back() == '*' && startsWith(name, std::string_view(f.path).substr(0, f.path.size() - 1))) return true;
  }
  return false;
}

bool isRefuseAll(const Fault& f) { return f.kind == FaultKind::Refuse && f.path.empty(); }

// BSSIDs are equal whatever their case and separators.
bool sameBssid(std::string_view a, std::string_view b) {
  auto hex = [](std::string_view t) {
    std::string out;
    for (char c : t) {
      if (c != ':' && c != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
  };
  return !a.empty() && hex(a) == hex(b);
}

// A simulator without a configured state folder keeps its state in
// "velk-sim-<pid>-<n>" in the temporary folder, and removes it when it ends.
constexpr std::string_view kStateDirPrefix = "velk-sim-";

std::filesystem::path temporaryFolder() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : tmp;
}

// The process of a state folder's name "velk-sim-<pid>-<n>", both numbers
// written as a simulator writes them; 0 for any other name.
pid_t stateDirProcess(std::string_view name) {
  if (!startsWith(name, kStateDirPrefix)) return 0;
  name.remove_prefix(kStateDirPrefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return 0;
  auto number = [](std::string_view t) -> long long {
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Plain decimal digits, no sign or leading zero: the form std::to_string gives.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isdigit(static_cast<unsigned char>(t[0])) ||
        (t.size() > 1 && t[0] == '0'))
      return -1;
    return v;
  };
  const long long pid = number(name.substr(0, dash)), serial = number(name.substr(dash + 1));
  if (serial < 0 || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the state folders of simulators whose process is gone (one ended
// by kill -9 never removes its own): folders (not links) of exactly that
// name form in `tmp`, owned by this user, whose process does not exist
// (kill(pid, 0) fails with ESRCH). The folder of a living process, another
// velk beside this one or a test, stays; so does anything else.
void removeLeftStateDirs(const std::filesystem::path& tmp) {
  DIR* dir = ::opendir(tmp.c_str());
  if (!dir) return;
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = stateDirProcess(entry->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    gone.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& name : gone) {
    std::error_code ec;
    std::filesystem::remove_all(tmp / name, ec);
  }
}

}  // namespace

// Outside the anonymous namespace: the simulator's state holds endpoints, and
// g++ warns about a class with linkage holding a type without (-Wsubobject-linkage)
// when that class is not in the file being compiled, as in a unity build.
namespace endpoint {

// The server's workers, started when a connection finds none idle and kept
// for the next ones, up to the server's own bound. A simulator answers a few
// requests at a time; a full pool per listener at every start (several
// listeners per simulator, a simulator per test) cost more than the requests.
class OnDemandWorkers : public httplib::TaskQueue {
 public:
  explicit OnDemandWorkers(size_t bound) : bound_(bound) {}

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < bound_) {
      threads_.emplace_back([this] { work(); });
    } else {
      ready_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, with nothing left to answer
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
    }
  }

  const size_t bound_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// One listening server (plain or TLS) on a fixed port, closable and reopenable.
class Endpoint {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Sees a request before its body is read; true when it answered it.
  using EarlyHandler = std::function<bool(const httplib::Request&, httplib::Response&)>;

  // Routes that read their request bodies piece by piece (the USB disk's
  // uploads), registered before the catch-all ones; every other request's
  // body is bounded by kMaxBufferedBody.
  using StreamRoutes = std::function<void(httplib::Server&)>;
  static constexpr size_t kMaxBufferedBody = 64u << 20;

  // `requestsPerConnection`: the requests a connection serves before the
  // server closes it (the simulator's keepAlive).
  bool open(const std::string& host, int port, std::size_t requestsPerConnection, const Handler& handler,
            const EarlyHandler& early, const TestPki* pki, int* boundPort, std::string* error,
            const StreamRoutes& streams = {}, std::vector<std::string> streamedPaths = {}) {
    std::unique_ptr<httplib::Server> svr;
    if (pki) {
      svr = std::make_unique<httplib::SSLServer>([pki](SSL_CTX& ctx) { return setupTls(ctx, *pki); });
    } else {
      svr = std::make_unique<httplib::Server>();
    }
    if (!svr->is_valid()) {
      if (error) *error = "the server could not be set up";
      return false;
    }
    // One request per connection unless asked otherwise: a closed listener
    // then refuses at once, and no idle connection keeps a worker waiting
    // at shutdown. Kept-alive connections are ended when the server closes
    // (endConnections).
    requestsPerConnection_ = std::max<std::size_t>(1, requestsPerConnection);
    svr->set_keep_alive_max_count(requestsPerConnection_);
    svr->new_task_queue = [] { return new OnDemandWorkers(CPPHTTPLIB_THREAD_POOL_COUNT); };
    svr->set_read_timeout(10);
    svr->set_payload_max_length(streamedPaths.empty() ? kMaxBufferedBody : std::numeric_limits<size_t>::max());
    auto wrapped = [handler](const httplib::Request& req, httplib::Response& res) {
      ServerThreadMark mark;
      handler(req, res);
    };
    svr->set_pre_routing_handler([early, streamedPaths](const httplib::Request& req, httplib::Response& res) {
      ServerThreadMark mark;
      // The simulated peers answer uncompressed, as the routers they stand for
      // do: the server would otherwise compress every text reply at its
      // slowest setting, seconds for a megabyte that does not compress (a
      // sealed reply). The request is the server's own, made for this
      // exchange; only the field that asks for compression is dropped.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      const bool streamed = std::find(streamedPaths.begin(), streamedPaths.end(), req.path) != streamedPaths.end();
      if (!streamed && !streamedPaths.empty() &&
          std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxBufferedBody) {
        res.status = 413;
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!early(req, res)) return httplib::Server::HandlerResponse::Unhandled;
      return httplib::Server::HandlerResponse::Handled;
    });
    if (streams) streams(*svr);
    svr->Get(".*", wrapped);
    svr->Post(".*", wrapped);
    svr->Put(".*", wrapped);
    svr->Delete(".*", wrapped);
    svr->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.set_content("internal error", "text/plain");
    });
    svr->set_socket_options(ports::exclusiveListenerOptions);  // a port in use is refused, never shared
    int p = port;
    if (port == 0) {
      p = svr->bind_to_any_port(host);
    } else if (!svr->bind_to_port(host, port)) {
      p = -1;
    }
    if (p <= 0) {
      if (error) *error = port == 0 ? "cannot listen on " + host : ports::listenFailure(host, port);
      return false;
    }
    httplib::Server* raw = svr.get();
    thread_ = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    for (int i = 0; i < 2000 && !raw->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    svr_ = std::move(svr);
    *boundPort = p;
    host_ = host;
    port_ = p;
    return true;
  }

  void close() {
    if (!svr_) return;
    svr_->stop();
    // No connection comes any more; those kept alive end before the
    // server's workers are waited for.
    if (requestsPerConnection_ > 1) endConnections();
    if (thread_.joinable()) thread_.join();
    svr_.reset();
  }

  bool listening() const { return svr_ != nullptr; }

  ~Endpoint() { close(); }

 private:
  static bool setupTls(SSL_CTX& ctx, const TestPki& pki) {
    BIO* certBio = BIO_new_mem_buf(pki.serverCertPem.data(), static_cast<int>(pki.serverCertPem.size()));
    BIO* keyBio = BIO_new_mem_buf(pki.serverKeyPem.data(), static_cast<int>(pki.serverKeyPem.size()));
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
              SSL_CTX_check_private_key(&ctx) == 1 && SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    return ok;
  }

  // Ends the connections this server accepted (the sockets of this process
  // whose own end is its address and port, and that have a peer): one that
  // waits for its next request sees the end at once, where its worker would
  // otherwise wait out the server's keep-alive time. Reading ends; a reply
  // being written still goes out.
  void endConnections() const {
    forEachConnection([this](int fd, const velk::net::SocketAddress& local, const velk::net::SocketAddress&) {
      if (local.port == port_ && local.host == host_) shutdown(fd, SHUT_RD);
      return true;
    });
  }

  std::unique_ptr<httplib::Server> svr_;
  std::thread thread_;
  std::size_t requestsPerConnection_ = 1;
  std::string host_;
  int port_ = 0;
};

// One simulated router or extender: its state (identity, settings, login
// sessions and cookies) and its own listener.
struct Device {
  std::string name;
  int configuredPort = 0;
  RouterState state;
  Endpoint ep;
  std::atomic<int> port{0};
  // Seconds the simulator's clock moved on that the living world has not
  // taken yet (under the simulator's lock): see Impl::settleLive().
  double liveOwed = 0;
};

}  // namespace endpoint

using endpoint::Device;
using endpoint::Endpoint;

struct Simulator::Impl {
  explicit Impl(SimConfig c)
      : config(std::move(c)),
        cipher(config.cipher),
        account(config.account),
        identification(config.identification),
        router(addDevice(config.routerName)) {
    // Accounts the account service makes are known to the cloud by their ticket.
    account.setTicketSink([this](const std::string& name, const std::string& qt) {
      {
        std::lock_guard lk(mu);
        cloud.accounts.push_back({name, qt, {}});
      }
      worldChanged();
    });
    devices.front()->configuredPort = config.routerPort;
    for (const auto& wanted : config.devices) {
      if (wanted.name.empty() || findDevice(wanted.name)) {
        deviceError = "device names must be unique and not empty (\"" + wanted.name + "\")";
        continue;
      }
      RouterState& state = addDevice(wanted.name);
      devices.back()->configuredPort = wanted.port;
      std::string why;
      if (!patchRouter(state, wanted.state, &why)) deviceError = wanted.name + ": " + why;
    }
    cloud.accounts.push_back({"simuser", "simq;simt", {}});
    for (auto table : routerRouteTables()) {
      for (const auto& r : table) routerRoutes.emplace(std::string(r.path), &r);
    }
    for (auto table : cloudRouteTables()) {
      for (const auto& r : table) cloudRoutes.emplace(std::string(r.path), &r);
    }
    for (auto table : jsonApiRouteTables()) {
      for (const auto& r : table) {
        if (!r.cmd.empty()) jsonByCmd.emplace(std::string(r.cmd), &r);
        if (!r.url.empty()) jsonByUrl.emplace(std::string(r.url), &r);
      }
    }
  }

  // A router with the configuration's administrator password; the first one
  // is the single-router API's router.
  RouterState& addDevice(const std::string& name) {
    auto device = std::make_unique<Device>();
    device->name = name;
    device->state.adminPassword = config.adminPassword;
    device->state.deviceId = randomHex(16);
    device->state.plugins = defaultPlugins();
    devices.push_back(std::move(device));
    return devices.back()->state;
  }

  Device* findDevice(std::string_view name) const {
    for (const auto& d : devices) {
      if (d->name == name) return d.get();
    }
    return nullptr;
  }

  // The device the cloud addresses by its router id (under the lock).
  Device* deviceByRid(std::string_view rid) const {
    for (const auto& d : devices) {
      if (!rid.empty() && d->state.rid == rid) return d.get();
    }
    return nullptr;
  }

  SimConfig config;
  FieldCipher cipher;
  std::optional<crypto::RsaKey> rsa;
  std::string publicPem;
  std::optional<TestPki> pki;
  std::filesystem::path stateDir;
  bool ownsStateDir = false;
  AccountService account;
  IdentificationService identification;

  // State, log and faults.
  mutable std::mutex mu;
  std::vector<std::unique_ptr<Device>> devices;
  std::string deviceError;
  RouterState& router;  // the first router's state
  CloudState cloud;
  // The last kMaxLogEntries exchanges; the oldest goes when a new one comes.
  std::deque<LogEntry> logs;
  std::uint64_t logSeq = 0;
  struct ActiveFault {
    std::uint64_t id;
    Fault fault;
  };
  std::vector<ActiveFault> faults;
  std::uint64_t faultSeq = 0;

  std::unordered_map<std::string, const RouterRoute*> routerRoutes;
  std::unordered_map<std::string, const CloudRoute*> cloudRoutes;
  std::unordered_map<std::string, const JsonApiRoute*> jsonByCmd;
  std::unordered_map<std::string, const JsonApiRoute*> jsonByUrl;

  // Servers.
  std::mutex lifeMu;
  Endpoint cloudEp;
  std::atomic<int> cloudPort{0};
  // Connections to this loopback port are refused: a socket bound to it that
  // never listens. The gateway of Wi-Fi networks with no simulated device.
  int closedFd = -1;
  int closedPort = 0;
  // The identification service's own plain-HTTP listener.
  Endpoint identificationEp;
  std::atomic<int> identificationPort{0};
  // The maker's report web host (plain HTTP): the weekly report page.
  Endpoint webEp;
  std::atomic<int> webPort{0};
  std::atomic<bool> started{false};

  // Delays, deferred work and shutdown.
  std::mutex waitMu;
  std::condition_variable waitCv;
  bool stopping = false;
  // Counts the times the delays were cleared: a request still held by a
  // delay goes on once it changes.
  std::uint64_t delaysCleared = 0;
  // The same for the spoils: a reply still dripping then goes out at once.
  std::uint64_t spoilsCleared = 0;
  std::vector<std::thread> later;
  // The simulator's clock for work to do later: the real monotonic clock,
  // moved on by advanceClock() (`clockSkew` seconds ahead). Under waitMu.
  double clockSkew = 0;
  // Work to do later that has not finished yet, by the time it is due.
  struct LaterWork {
    double at = 0;
  };
  std::vector<std::shared_ptr<LaterWork>> pendingLater;

  Simulator* owner = nullptr;
  std::unique_ptr<SmartDevice> smartDevice;
  // The phone's push service.
  PushService pushService;

  // The smart device joins when the stream names the first router's Wi-Fi and key.
  bool smartDeviceJoins(const std::string& ssid, const std::string& password, const SmartDeviceConfig& device) {
    std::lock_guard lk(mu);
    if (ssid != router.ssid || password != router.wpaKey) return false;
    joinRouterHost(router, smartDeviceHost(device));
    return true;
  }

  // Where what outlasts a run is kept (keepWorldIn), and the text last written there.
  std::mutex worldMu;
  std::filesystem::path worldFile;
  std::string worldWritten;

  // Writes what outlasts a run when it changed. Called without `mu` held,
  // after every exchange and every change made through the interface.
  void worldChanged() {
    std::lock_guard wl(worldMu);
    if (worldFile.empty()) return;
    json snapshot = json::object();
    {
      std::lock_guard lk(mu);
      json kept = json::object();
      for (const auto& d : devices) kept[d->name] = lasting::deviceKeys(d->state);
      snapshot["devices"] = std::move(kept);
      snapshot["cloud_accounts"] = lasting::cloudAccounts(cloud);
    }
    const AccountState accounts = account.state();
    snapshot["account_users"] = lasting::accountUsers(accounts);
    snapshot["next_qid"] = accounts.nextQid;
    std::string text = dumpJson(snapshot, 2) + "\n";
    if (text == worldWritten) return;
    if (velk::paths::writeFileAtomically(worldFile, text, 0600)) worldWritten = std::move(text);
  }

  // Who is told of Wi-Fi radio restarts (see setRadioRestartListener).
  std::mutex radioMu;
  Simulator::RadioRestartListener radioListener;

  void notifyRadioRestart(const std::string& device, double seconds) {
    Simulator::RadioRestartListener listener;
    {
      std::lock_guard lk(radioMu);
      listener = radioListener;
    }
    if (listener) listener(device, seconds);
  }

  // Moves a router's world on to now (under the lock) and sends what it
  // raised on the way: the family watch's comings and goings go to the phones
  // registered for the router, as the cloud would push them.
  void stepWorld(Device& device) {
    settleLive(device);
    live::step(device.state, live::realNow());
    sendWorldPushes(device);
  }
  // A scripted application moves the clock in its animations' frames, sixty
  // to the second; working out the whole world for each of them cost a
  // scripted run about half its time. The clock's seconds are kept owing and
  // the world takes them at least a second at a time (what it works out,
  // traffic and packets included, grows with the time, not the steps), and
  // at once whenever anything looks at it: a request to the device or the
  // cloud, or its state read or changed through the interface. Under the lock.
  static constexpr double kLiveStep = 1.0;
  void oweLive(Device& device, double seconds) {
    if (!live::isEnabled(device.state)) return;
    device.liveOwed += seconds;
    if (device.liveOwed >= kLiveStep) settleLive(device);
  }
  void settleLive(Device& device) {
    const double owed = device.liveOwed;
    device.liveOwed = 0;
    if (!(owed > 0) || !live::isEnabled(device.state)) return;
    live::advance(device.state, owed);
    sendWorldPushes(device);
  }
  void settleAllLive() {
    for (auto& d : devices) settleLive(*d);
  }
  void sendWorldPushes(Device& device) {
    auto pushes = security_world::takeFamilyWatchPushes(device.state);
    if (pushes.empty()) return;
    PeerContext p = peer(device);
    for (auto& push : pushes) {
      json zavo = push.value("zavo", json::object());
      zavo.erase("rid");
      velk::sim::sendEventPush(p, device.state.rid, zavo);
    }
  }
  Device* deviceOf(const RouterState& state) {
    for (auto& d : devices)
      if (&d->state == &state) return d.get();
    return nullptr;
  }
  PeerContext peer() { return peer(*devices.front()); }
  PeerContext peer(Device& device) {
    PeerContext p{device.state, cloud, config, cipher, {}, {}, {}, {}, {}, nullptr};
    for (const auto& d : devices) p.devices.push_back(&d->state);
    p.restart = [this, &device] { scheduleRestart(device); };
    p.later = [this, &device](double seconds, std::function<void(PeerContext&)> fn) {
      runLater(seconds, [this, &device, fn = std::move(fn)] {
        std::lock_guard lk(mu);
        PeerContext again = peer(device);
        fn(again);
      });
    };
    p.wallClock = [this] {
      std::lock_guard wl(waitMu);
      return wallNowLocked();
    };
    p.radioRestart = [this, &device](double seconds) { notifyRadioRestart(device.name, seconds); };
    p.smartDevice = smartDevice.get();
    p.push = pushService.port() > 0 ? &pushService : nullptr;
    return p;
  }

  // A restart (when restartSeconds is above 0): shortly after the reply the
  // device forgets its login sessions, the cloud sees it offline and its
  // listener refuses connections; after restartSeconds it answers again.
  // Called with `mu` held.
  void scheduleRestart(Device& device) {
    const double seconds = device.state.restartSeconds;
    if (seconds <= 0) return;  // restarts are not simulated
    runLater(0.2, [this, &device, seconds] {
      {
        std::lock_guard lk(mu);
        device.state.sessions.clear();
        device.state.tokenId.clear();
        device.state.online = false;
      }
      Fault down;
      down.server = "router";
      down.device = device.name;
      down.kind = FaultKind::Refuse;
      down.seconds = seconds;
      owner->addFault(down);
      runLater(seconds, [this, &device] {
        std::lock_guard lk(mu);
        device.state.online = true;
      });
    });
  }

  // ---- life cycle ----

  bool openEndpoint(bool cloudSide, std::string* error) {
    int bound = 0;
    auto handler = Endpoint::Handler([this](const auto& q, auto& s) { handleCloud(q, s); });
    if (!cloudEp.open(config.host, cloudPort.load(), config.keepAlive, handler, earlyHandler(), &*pki, &bound, error))
      return false;
    cloudPort = bound;
    (void)cloudSide;
    return true;
  }

  static constexpr const char* kUploadPath = "/upload_file.cgi";

  // What the USB disk's streamed paths need: the device's state under the
  // lock, the request log and the faults injected for those paths.
  disk::Host diskHost(Device& device) {
    disk::Host host;
    host.withRouter = [this, &device](const std::function<void(RouterState&)>& fn) {
      std::lock_guard lk(mu);
      fn(device.state);
    };
    host.log = [this, &device](const httplib::Request& req, int status, const json& form, const std::string& reply) {
      LogEntry entry = beginEntry("router", req);
      entry.device = device.name;
      entry.form = form;
      entry.reply = reply;
      entry.status = status;
      std::lock_guard lk(mu);
      entry.seq = ++logSeq;
      logs.push_back(std::move(entry));
      const std::size_t limit = std::min(config.logLimit, kMaxLogEntries);
      while (logs.size() > limit) logs.pop_front();
    };
    host.fault = [this, &device](const httplib::Request& req, httplib::Response& res, disk::Injected* injected) {
      FaultPlan plan = takeFaults("router", {collapseSlashes(req.path), ""}, device.name);
      LogEntry entry = beginEntry("router", req);
      entry.device = device.name;
      if (applyTerminal(plan, req, device.port.load(), entry, res, {})) return true;
      if (plan.errorCode) injected->errorCode = plan.errorCode->first;
      // Of the spoils, a file's bytes (and the upload's reply) take only the pace.
      if (plan.spoil == spoil::Mode::Drip)
        injected->drip = [this, before = plan.spoilsClearedBefore] { return dripOn(before); };
      return false;
    };
    return host;
  }

  // The control path's checks, made before a request's body is read.
  Endpoint::EarlyHandler earlyHandler() {
    return [this](const httplib::Request& q, httplib::Response& s) { return controlEarly(q, s); };
  }

  bool openDevice(Device& device, std::string* error) {
    int bound = 0;
    auto handler = Endpoint::Handler([this, &device](const auto& q, auto& s) { handleRouter(device, q, s); });
    {
      std::lock_guard lk(mu);
      device.state.usbDiskRoot = (stateDir / "usb" / device.name).string();
    }
    auto streams = [this, &device](httplib::Server& svr) {
      svr.Post(kUploadPath, [this, &device](const httplib::Request& q, httplib::Response& s,
                                            const httplib::ContentReader& reader) {
        ServerThreadMark mark;
        disk::Host host = diskHost(device);
        disk::serveUpload(host, q, s, reader);
      });
      svr.Get("/sdownload/.*", [this, &device](const httplib::Request& q, httplib::Response& s) {
        ServerThreadMark mark;
        disk::Host host = diskHost(device);
        disk::serveDownload(host, q, s);
      });
    };
    if (!device.ep.open(config.host, device.port.load(), config.keepAlive, handler, earlyHandler(), nullptr, &bound,
                        error, streams, {kUploadPath}))
      return false;
    device.port = bound;
    return true;
  }

  // A loopback port that refuses every connection: bound, never listening.
  void openClosedPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, config.host.c_str(), &a.sin_addr) != 1) return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(fd);
      return;
    }
    closedFd = fd;
    closedPort = ntohs(a.sin_port);
  }

  bool refusedDevice(const Device& device) const {
    for (const auto& a : faults) {
      const Fault& f = a.fault;
      if (isRefuseAll(f) && (f.server == "any" || f.server == "router") && (f.device.empty() || f.device == device.name))
        return true;
    }
    return false;
  }

  // Opens or closes each listener as the refuse-all faults require.
  void applyListening() {
    std::lock_guard life(lifeMu);
    if (!started) return;
    for (const auto& device : devices) {
      bool refuse;
      {
        std::lock_guard lk(mu);
        refuse = refusedDevice(*device);
      }
      if (refuse && device->ep.listening()) device->ep.close();
      if (!refuse && !device->ep.listening()) openDevice(*device, nullptr);
    }
    bool refuse = false;
    {
      std::lock_guard lk(mu);
      for (const auto& a : faults) {
        if (isRefuseAll(a.fault) && (a.fault.server == "any" || a.fault.server == "cloud")) refuse = true;
      }
    }
    if (refuse && cloudEp.listening()) cloudEp.close();
    if (!refuse && !cloudEp.listening()) openEndpoint(true, nullptr);
    refuse = false;
    {
      std::lock_guard lk(mu);
      for (const auto& a : faults) {
        if (isRefuseAll(a.fault) && (a.fault.server == "any" || a.fault.server == "identification")) refuse = true;
      }
    }
    if (refuse && identificationEp.listening()) identificationEp.close();
    if (!refuse && !identificationEp.listening()) openIdentification(nullptr);
  }

  bool openWeb(std::string* error) {
    int bound = 0;
    auto handler = [this](const httplib::Request& q, httplib::Response& s) { handleWeb(q, s); };
    auto none = [](const httplib::Request&, httplib::Response&) { return false; };
    if (!webEp.open(config.host, webPort.load(), config.keepAlive, handler, none, nullptr, &bound, error)) return false;
    webPort = bound;
    return true;
  }

  // The report web host's pages; its requests are logged and faulted as the cloud's.
  void handleWeb(const httplib::Request& req, httplib::Response& res) {
    LogEntry entry = beginEntry("cloud", req);
    const std::string path = collapseSlashes(req.path);
    FaultPlan plan = takeFaults("cloud", {path});
    if (applyTerminal(plan, req, webPort.load(), entry, res, {})) return;
    Outgoing out;
    if (req.method == "GET" && path == kWeeklyReportPagePath) {
      out.contentType = plan.wrongContentType ? "application/octet-stream" : "text/html; charset=utf-8";
      out.body = weeklyReportPage();
    } else {
      out = htmlOut("not found", 404);
    }
    entry.reply = "(" + std::to_string(out.body.size()) + " bytes)";
    finish(std::move(entry), out, res);
  }

  bool openIdentification(std::string* error) {
    int bound = 0;
    auto handler = [this](const httplib::Request& q, httplib::Response& s) { handleIdentification(q, s); };
    // Its own listener has no control path: nothing is answered before the body.
    auto none = [](const httplib::Request&, httplib::Response&) { return false; };
    if (!identificationEp.open(config.host, identificationPort.load(), config.keepAlive, handler, none, nullptr, &bound,
                               error))
      return false;
    identificationPort = bound;
    return true;
  }

  // Seconds on the simulator's clock. Called with waitMu held.
  double clockNowLocked() const {
    if (held) return heldAt.monotonic + clockSkew;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + clockSkew;
  }
  double wallNowLocked() const {
    if (held) return heldAt.wall + clockSkew;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + clockSkew;
  }
  // Held (holdClock): the clocks stand where they were, moved only by advanceClock().
  bool held = false;
  struct {
    double monotonic = 0, wall = 0;
  } heldAt;

  // Runs fn on a thread of its own after `seconds` of the simulator's clock,
  // unless the simulator stops first.
  void runLater(double seconds, std::function<void()> fn) {
    std::lock_guard lk(waitMu);
    if (stopping) return;
    auto work = std::make_shared<LaterWork>();
    work->at = clockNowLocked() + std::max(0.0, seconds);
    pendingLater.push_back(work);
    later.emplace_back([this, work, fn = std::move(fn)] {
      {
        std::unique_lock wl(waitMu);
        for (;;) {
          if (stopping) return;
          const double left = work->at - clockNowLocked();
          if (left <= 0) break;
          waitCv.wait_for(wl, std::chrono::duration<double>(left));
        }
      }
      fn();
      {
        std::lock_guard wl(waitMu);
        std::erase(pendingLater, work);
      }
      waitCv.notify_all();
    });
  }

  // Moves the clock on by `seconds` in steps, one to each piece of later work
  // due on the way, waiting for each to finish (at most 10 s in all), so that
  // work it schedules in turn counts from its own time.
  void advanceClock(double seconds) {
    if (!(seconds > 0)) return;
    std::unique_lock wl(waitMu);
    const double target = clockNowLocked() + seconds;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (stopping) return;
      const double now = clockNowLocked();
      double next = target;
      bool due = false;
      for (const auto& w : pendingLater) {
        if (w->at <= now) due = true;
        next = std::min(next, w->at);
      }
      if (due) {
        if (waitCv.wait_until(wl, bound) == std::cv_status::timeout) return;
        continue;
      }
      if (now >= target) return;
      clockSkew += next - now;
      waitCv.notify_all();
    }
  }

  void listeningChanged() {
    if (tOnServerThread) {
      runLater(0, [this] { applyListening(); });
    } else {
      applyListening();
    }
  }

  // False when the simulator stopped during the wait. Clearing the delays
  // ends the wait early, so that a tool can hold an answer while it looks at
  // the client and then let it go.
  bool waitDelay(const FaultPlan& plan) {
    if (plan.delay <= 0) return true;
    std::unique_lock lk(waitMu);
    waitCv.wait_for(lk, std::chrono::duration<double>(plan.delay),
                    [&] { return stopping || delaysCleared != plan.delaysClearedBefore; });
    return !stopping;
  }

  // Waits the second between two bytes of a dripping reply (on the real
  // clock, as a delay's wait). False when the rest is to go at once: the
  // spoils were cleared meanwhile, or the simulator stops.
  bool dripOn(std::uint64_t spoilsClearedBefore) {
    std::unique_lock lk(waitMu);
    waitCv.wait_for(lk, std::chrono::seconds(1),
                    [&] { return stopping || spoilsCleared != spoilsClearedBefore; });
    return !stopping && spoilsCleared == spoilsClearedBefore;
  }

  void releaseDrips() {
    {
      std::lock_guard lk(waitMu);
      ++spoilsCleared;
    }
    waitCv.notify_all();
  }

  void releaseDelays() {
    {
      std::lock_guard lk(waitMu);
      ++delaysCleared;
    }
    waitCv.notify_all();
  }

  // ---- faults and log ----

  FaultPlan takeFaults(const std::string& server, const std::vector<std::string>& names,
                       const std::string& device = {}) {
    FaultPlan plan;
    std::lock_guard lk(mu);
    for (auto it = faults.begin(); it != faults.end();) {
      Fault& f = it->fault;
      if (isRefuseAll(f) || !faultMatches(f, server, names) || (!f.device.empty() && f.device != device)) {
        ++it;
        continue;
      }
      switch (f.kind) {
        case FaultKind::Delay:
          if (plan.delay <= 0) {
            // Read while the fault is still listed: a clearing removes the
            // faults first, so its count comes after this one.
            std::lock_guard waitLk(waitMu);
            plan.delaysClearedBefore = delaysCleared;
          }
          plan.delay += f.seconds;
          break;
        case FaultKind::Refuse:
        case FaultKind::Http500:
        case FaultKind::Html:
          if (!plan.terminal) plan.terminal = f.kind;
          break;
        case FaultKind::WrongContentType: plan.wrongContentType = true; break;
        case FaultKind::ErrorCode:
          if (!plan.errorCode) plan.errorCode = std::make_pair(f.code, f.data);
          break;
        case FaultKind::WrongShape: plan.wrongShape = true; break;
        case FaultKind::Spoil:
          if (!plan.spoil) {
            plan.spoil = spoil::modeNamed(f.mode);
            std::lock_guard waitLk(waitMu);
            plan.spoilsClearedBefore = spoilsCleared;
          }
          break;
      }
      if (f.times > 0 && --f.times == 0) {
        it = faults.erase(it);
      } else {
        ++it;
      }
    }
    return plan;
  }

  static LogEntry beginEntry(const std::string& server, const httplib::Request& req) {
    LogEntry e;
    e.server = server;
    e.method = req.method;
    e.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) e.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      e.headers.emplace_back(k, v);
    }
    e.body = req.body;
    e.remotePort = req.remote_port;
    return e;
  }

  static Form requestForm(const httplib::Request& req, const LogEntry& e) {
    Form form = parseForm(e.query);
    const std::string type = req.get_header_value("Content-Type");
    if (req.method != "GET" && !startsWith(type, "multipart/") && !startsWith(type, "application/json")) {
      for (auto& [k, v] : parseForm(req.body)) form[k] = v;
    }
    return form;
  }

  void finish(LogEntry entry, const Outgoing& out, httplib::Response& res) {
    res.status = out.status;
    for (const auto& [k, v] : out.headers) res.set_header(k, v);
    if (!out.location.empty()) res.set_header("Location", out.location);
    if (out.stream) {
      // Written piece by piece; a reader that stops taking it ends the writing.
      res.set_chunked_content_provider(
          out.contentType, [this, drip = out.drip, before = out.spoilsClearedBefore, stream = out.stream](
                               std::size_t, httplib::DataSink& sink) {
            spoil::Sink write = [&sink](std::string_view piece) { return sink.write(piece.data(), piece.size()); };
            if (drip) write = spoil::dripping(std::move(write), [this, before] { return dripOn(before); });
            if (!stream(write)) return false;
            sink.done();
            return true;
          });
      entry.reply = "(a spoiled reply)";
    } else {
      res.set_content(out.body, out.contentType);
    }
    entry.status = out.status;
    if (entry.reply.empty()) entry.reply = out.body;
    {
      std::lock_guard lk(mu);
      entry.seq = ++logSeq;
      logs.push_back(std::move(entry));
      const std::size_t limit = std::min(config.logLimit, kMaxLogEntries);
      while (logs.size() > limit) logs.pop_front();
    }
    worldChanged();
  }

  // Answers for the faults that replace the whole exchange; true when one did.
  bool applyTerminal(const FaultPlan& plan, const httplib::Request& req, int serverPort, LogEntry& entry,
                     httplib::Response& res, const std::vector<std::pair<std::string, std::string>>& extra) {
    if (!waitDelay(plan)) {
      Outgoing o = htmlOut("stopping", 503);
      finish(std::move(entry), o, res);
      return true;
    }
    if (!plan.terminal) return false;
    Outgoing o;
    switch (*plan.terminal) {
      case FaultKind::Refuse:
        resetConnection(serverPort, req.remote_port);
        o.status = 0;
        entry.reply = "(connection reset)";
        break;
      case FaultKind::Http500:
        o.status = 500;
        o.contentType = "text/plain";
        o.body = "Internal Server Error";
        break;
      default:
        o = htmlOut("simulated page");
        break;
    }
    o.headers = extra;
    finish(std::move(entry), o, res);
    return true;
  }

  // ---- router ----

  // Runs a router path (under the lock). Pages, redirects of the refusal and
  // of a missing session, and the command table.
  Outgoing routeRouter(Device& device, const std::string& rawPath, const Form& form, const std::string& cookie,
                       bool relayed, const FaultPlan* plan, std::optional<json>* replyOut) {
    stepWorld(device);
    const RouterState& state = device.state;
    const std::string path = collapseSlashes(rawPath);
    if (auto page = extenderPage(device.state, path, cookie)) {
      if (!page->redirect.empty()) return redirectOut(page->redirect);
      Outgoing o;
      o.contentType = "text/html";
      o.body = page->html;
      return o;
    }
    for (const auto& [page, title] : kPages) {
      if (path == page) return htmlOut(title);
    }
    auto it = routerRoutes.find(path);
    if (it == routerRoutes.end()) return htmlOut("not found", 404);
    const RouterRoute& route = *it->second;
    if (!relayed && state.forbid && !startsWith(path, "/webnoauth/")) return redirectOut("/pop_html/forbid.htm");
    const bool allowed = relayed || route.auth == Auth::None || sessionValid(state, cookie) ||
                         (route.auth == Auth::Setup && (state.setupOpen || !state.initialised));
    if (!allowed) return redirectOut("/login_pc.htm");

    PeerContext p = peer(device);
    RouterCtx ctx{p, path, form, relayed, {}};
    json reply;
    if (plan && plan->errorCode) {
      const auto& [code, data] = *plan->errorCode;
      reply = route.envelope == Envelope::Orb ? json{{"err_no", code}, {"err_des", "simulated error"},
                                                     {"data", data.is_null() ? json::object() : data}}
                                              : cgiErr(code, "simulated error");
    } else {
      reply = route.handler(ctx);
    }
    if (plan && plan->wrongShape) {
      if (route.envelope == Envelope::Orb && reply.is_object()) {
        reply["data"] = flipShape(reply.value("data", json()));
      } else {
        reply = flipShape(reply);
      }
    }
    Outgoing o = plan && plan->spoil ? spoiledOut(reply, *plan) : jsonOut(reply);
    o.headers = std::move(ctx.replyHeaders);
    if (replyOut) *replyOut = reply;
    return o;
  }

  void handleRouter(Device& device, const httplib::Request& req, httplib::Response& res) {
    if (startsWith(req.path, kControlPrefix)) {
      {
        std::lock_guard lk(mu);
        settleAllLive();
      }
      control(req, res);
      worldChanged();
      return;
    }
    if (AccountService::isServicePath(collapseSlashes(req.path))) {
      handleAccount(req, res, "router", device.port.load(), device.name);
      return;
    }
    LogEntry entry = beginEntry("router", req);
    entry.device = device.name;
    Form form = requestForm(req, entry);
    entry.form = formToJson(form);
    const std::string path = collapseSlashes(req.path);
    const bool jsonApi = path == "/home1/" || path == "/home1";

    // The JSON API is decrypted first, so that a fault can name its method.
    std::optional<std::string> aesKey;
    std::optional<json> apiBody;
    std::string cmd;
    if (jsonApi) {
      aesKey = unwrapKey(form);
      if (aesKey) apiBody = decryptBody(*aesKey, form);
      if (apiBody) cmd = textOf(apiBody->value("cmd", json()));
      if (apiBody) entry.decrypted = maskSecrets(*apiBody);
    }
    std::vector<std::pair<std::string, std::string>> extra;
    {
      std::lock_guard lk(mu);
      if (device.state.extender) extra.emplace_back("Device-Model", "OrbT4");
    }
    FaultPlan plan = takeFaults("router", {path, cmd}, device.name);
    {
      // A phone reaches the router over its Wi-Fi: with the radio off, nothing answers.
      std::lock_guard lk(mu);
      stepWorld(device);
      if (!wifi_schedule::radioOn(device.state)) plan.terminal = FaultKind::Refuse;
    }
    if (applyTerminal(plan, req, device.port.load(), entry, res, extra)) return;

    Outgoing out;
    if (jsonApi) {
      out = localJsonApi(device, aesKey, apiBody, cmd, plan, entry);
    } else {
      std::lock_guard lk(mu);
      out = routeRouter(device, path, form, req.get_header_value("Cookie"), false, &plan, nullptr);
    }
    if (plan.wrongContentType) out.contentType = "application/octet-stream";
    out.headers.insert(out.headers.end(), extra.begin(), extra.end());
    finish(std::move(entry), out, res);
  }

  // ---- JSON API ----

  std::optional<std::string> unwrapKey(const Form& form) {
    auto it = form.find("key");
    if (it == form.end() || !rsa) return std::nullopt;
    auto wrapped = crypto::base64Decode(it->second);
    if (!wrapped) return std::nullopt;
    auto key = crypto::rsaPrivateDecrypt(*rsa, *wrapped);
    if (!key || (key->size() != 16 && key->size() != 24 && key->size() != 32)) return std::nullopt;
    return key;
  }

  static std::optional<json> decryptBody(const std::string& key, const Form& form) {
    auto it = form.find("data");
    if (it == form.end()) return std::nullopt;
    auto data = crypto::base64Decode(it->second);
    if (!data) return std::nullopt;
    auto plain = crypto::aesDecrypt(key, *data, crypto::CipherMode::CBC, std::string(16, '\0'));
    if (!plain) return std::nullopt;
    auto body = parseJson(*plain);
    if (!body || !body->is_object()) return std::nullopt;
    return body;
  }

  Outgoing localJsonApi(Device& device, const std::optional<std::string>& key, const std::optional<json>& body,
                        const std::string& cmd, const FaultPlan& plan, LogEntry& entry) {
    if (!key) {
      Outgoing o;
      o.status = 400;
      o.contentType = "text/plain";
      o.body = "bad key";
      return o;
    }
    json reply;
    if (!body) {
      reply = apiErr(config.cloudCodes.badParameter, "bad data");
    } else if (plan.errorCode) {
      reply = apiErr(plan.errorCode->first, "simulated error",
                     plan.errorCode->second.is_null() ? json::object() : plan.errorCode->second);
    } else {
      std::lock_guard lk(mu);
      auto it = jsonByCmd.find(cmd);
      if (it == jsonByCmd.end()) {
        reply = apiErr(config.cloudCodes.notSupported, "unknown method");
      } else {
        PeerContext p = peer(device);
        JsonApiCtx ctx{p, *body, true, nullptr};
        reply = it->second->handler(ctx);
      }
    }
    if (plan.wrongShape && reply.is_object()) reply["vdata"] = flipShape(reply.value("vdata", json()));
    entry.reply = dumpJson(reply);
    if (plan.spoil) {
      // Spoiled as the plan asks (at its pace too), and sealed as it is made.
      Outgoing o = spoiledOut(reply, plan);
      o.contentType = "text/plain";
      o.stream = [reply, mode = *plan.spoil, key = *key](const spoil::Sink& sink) {
        return spoil::writeSealed(reply, mode, key, sink);
      };
      return o;
    }
    Outgoing o;
    o.contentType = "text/plain";
    auto sealed = crypto::aesEncrypt(*key, dumpJson(reply), crypto::CipherMode::CBC, std::string(16, '\0'));
    o.body = sealed ? crypto::base64Encode(*sealed) : std::string();
    return o;
  }

  // ---- cloud ----

  // Checks "qt" (and "rid" or "router_id") for a scope; an error reply or nullopt.
  std::optional<json> checkScope(CloudScope scope, const Form& form, const std::string& ridKey, bool apiEnvelope,
                                 CloudAccount** account, Device** target) {
    auto value = [&](const std::string& k) {
      auto it = form.find(k);
      return it == form.end() ? std::string() : it->second;
    };
    auto err = [&](int code, const char* msg) {
      return apiEnvelope ? apiErr(code, msg, json::object()) : cloudErr(code, msg);
    };
    settleAllLive();
    if (Device* first = deviceOf(router)) stepWorld(*first);
    *account = findAccount(cloud, value("qt"));
    if (scope == CloudScope::Open) return std::nullopt;
    if (!*account) return err(config.cloudCodes.loginExpired, "login expired");
    if (scope != CloudScope::Router) return std::nullopt;
    const std::string rid = value(ridKey);
    const auto& rids = (*account)->rids;
    if (rid.empty() || std::find(rids.begin(), rids.end(), rid) == rids.end()) {
      return err(config.cloudCodes.routerNotBound, "router is not bound");
    }
    Device* device = deviceByRid(rid);
    if (!device || !device->state.online) return err(config.cloudCodes.routerNotOnline, "router is not online");
    *target = device;
    return std::nullopt;
  }

  json runCloudRoute(const CloudRoute& route, const std::string& path, const Form& form, LogEntry& entry) {
    CloudAccount* account = nullptr;
    Device* device = devices.front().get();
    if (auto refused = checkScope(route.scope, form, "rid", false, &account, &device)) return *refused;
    if (route.scope == CloudScope::Router) entry.device = device->name;
    PeerContext p = peer(*device);
    CloudCtx ctx{p, path, form, account, {}};
    ctx.relay = [this, device](const std::string& routerPath, const Form& f) -> std::optional<json> {
      std::optional<json> reply;
      routeRouter(*device, routerPath, f, "", true, nullptr, &reply);
      return reply;
    };
    if (route.handler) return route.handler(ctx);
    std::string target(route.relayTo);
    if (target.empty()) target = ctx.param("cgi_path");
    if (target.empty()) return cloudErr(config.cloudCodes.badParameter, "cgi_path missing");
    if (target.front() != '/') target.insert(target.begin(), '/');
    Form inner = form;
    for (const char* k : {"rid", "qt", "cgi_path"}) inner.erase(k);
    entry.decrypted = {{"relay", target}};
    auto reply = ctx.relay(target, inner);
    if (!reply) return cloudErr(config.cloudCodes.notSupported, "cgi not supported");
    return cloudOk(*reply);
  }

  json runCloudJsonApi(const JsonApiRoute& route, const Form& form, LogEntry& entry) {
    CloudAccount* account = nullptr;
    Device* device = devices.front().get();
    if (auto refused = checkScope(route.scope, form, "router_id", true, &account, &device)) return *refused;
    if (route.scope == CloudScope::Router) entry.device = device->name;
    PeerContext p = peer(*device);
    JsonApiCtx ctx{p, formToJson(form), false, account};
    return route.handler(ctx);
  }

  // ---- account service ----

  // "/request.php" and "/api.php" on either listener: the HTTPS one, and the
  // plain-HTTP twin that the client's fallback uses. Faults name the listener
  // ("cloud" or "router") and the path or the operation ("UserIntf.login").
  void handleAccount(const httplib::Request& req, httplib::Response& res, const std::string& server, int port,
                     const std::string& device = {}) {
    LogEntry entry = beginEntry(server, req);
    entry.device = device;
    for (auto& [k, v] : entry.headers) {
      if (k == "Cookie") v = "***";
    }
    Form form = requestForm(req, entry);
    entry.form = formToJson(form);
    const std::string path = collapseSlashes(req.path);
    FaultPlan plan = takeFaults(server, {path, account.methodOf(path, form)}, device);
    if (applyTerminal(plan, req, port, entry, res, {})) return;
    AccountReply r = plan.errorCode ? account.errorReply(plan.errorCode->first, plan.errorCode->second)
                                    : account.handle(path, form, req.get_header_value("Cookie"));
    entry.decrypted = r.logged;
    Outgoing out;
    out.status = r.status;
    out.contentType = plan.wrongContentType ? "application/octet-stream" : r.contentType;
    out.body = r.body;
    if (plan.wrongShape) {
      if (auto j = parseJson(out.body)) out.body = dumpJson(flipShape(*j));
    }
    out.headers = std::move(r.headers);
    entry.reply = r.contentType == "image/png" ? "(picture)" : out.body;
    finish(std::move(entry), out, res);
  }

  // The accounts' avatars, on the cloud listener; faults name the path.
  void handleAccountPicture(const httplib::Request& req, httplib::Response& res) {
    LogEntry entry = beginEntry("cloud", req);
    const std::string path = collapseSlashes(req.path);
    FaultPlan plan = takeFaults("cloud", {path});
    if (applyTerminal(plan, req, cloudPort.load(), entry, res, {})) return;
    AccountReply r = account.picture(path);
    Outgoing out;
    out.status = r.status;
    out.contentType = plan.wrongContentType ? "application/octet-stream" : r.contentType;
    out.body = r.body;
    entry.reply = r.contentType == "image/png" ? "(picture)" : out.body;
    finish(std::move(entry), out, res);
  }

  void handleCloud(const httplib::Request& req, httplib::Response& res) {
    if (startsWith(req.path, kControlPrefix)) {
      control(req, res);
      worldChanged();
      return;
    }
    if (AccountService::isServicePath(collapseSlashes(req.path))) {
      handleAccount(req, res, "cloud", cloudPort.load());
      return;
    }
    if (AccountService::isPicturePath(collapseSlashes(req.path))) {
      handleAccountPicture(req, res);
      return;
    }
    LogEntry entry = beginEntry("cloud", req);
    Form form = requestForm(req, entry);
    entry.form = formToJson(form);
    const std::string path = collapseSlashes(req.path);

    const CloudRoute* route = nullptr;
    const JsonApiRoute* api = nullptr;
    std::string routePath = path;
    if (startsWith(path, "/api/")) {
      routePath = path.substr(5);
      if (auto it = cloudRoutes.find(routePath); it != cloudRoutes.end()) route = it->second;
    } else if (auto it = cloudRoutes.find(path); it != cloudRoutes.end()) {
      route = it->second;
    } else if (auto j = jsonByUrl.find(path.substr(1)); j != jsonByUrl.end()) {
      api = j->second;
    }
    FaultPlan plan = takeFaults("cloud", {path, api ? std::string(api->url) : "", api ? std::string(api->cmd) : ""});
    if (applyTerminal(plan, req, cloudPort.load(), entry, res, {})) return;

    json reply;
    int status = 200;
    if (plan.errorCode) {
      const auto& [code, data] = *plan.errorCode;
      reply = {{"errcode", code}, {"errdesc", "simulated error"}, {"vdata", data.is_null() ? json::object() : data}};
    } else {
      std::lock_guard lk(mu);
      if (route) {
        reply = runCloudRoute(*route, routePath, form, entry);
      } else if (api) {
        reply = runCloudJsonApi(*api, form, entry);
      } else {
        status = 404;
        reply = cloudErr(config.cloudCodes.notSupported, "unknown path");
      }
    }
    if (plan.wrongShape && reply.is_object() && reply.contains("vdata")) reply["vdata"] = flipShape(reply["vdata"]);
    Outgoing out = plan.spoil ? spoiledOut(reply, plan) : jsonOut(reply, status);
    out.status = status;
    if (plan.wrongContentType) out.contentType = "application/octet-stream";
    finish(std::move(entry), out, res);
  }

  // ---- identification service ----

  // "/macquery" on the identification listener: the envelope is the raw body,
  // or the first part of a form whose other parts are encrypted files.
  // Faults: "error_code" answers with that error code and no results,
  // "wrong_shape" with a wrong checksum.
  void handleIdentification(const httplib::Request& req, httplib::Response& res) {
    if (startsWith(req.path, kControlPrefix)) {
      // This listener reads the body first, but its control path holds to
      // the same rules.
      if (auto why = controlRefusal(req)) {
        res.status = 403;
        res.set_content(dumpJson(json{{"error", *why}}, 2) + "\n", "application/json");
        return;
      }
      control(req, res);
      return;
    }
    // The plain-HTTP pages of the simulated Internet share this listener.
    if (web::serve(req, res)) return;
    LogEntry entry = beginEntry("identification", req);
    const std::string path = collapseSlashes(req.path);
    std::string envelope = req.body;
    std::vector<std::pair<std::string, std::string>> files;
    if (req.is_multipart_form_data()) {
      envelope.clear();
      for (const auto& [name, part] : req.files) {
        if (startsWith(name, "SuspiciousFiledata")) {
          files.emplace_back(name, part.content);
        } else if (envelope.empty()) {
          envelope = part.content;
        }
      }
    }
    entry.body = "(" + std::to_string(req.body.size()) + " bytes)";
    FaultPlan plan = takeFaults("identification", {path});
    if (applyTerminal(plan, req, identificationPort.load(), entry, res, {})) return;
    Outgoing out;
    if (req.method != "POST" || !IdentificationService::isServicePath(path)) {
      out = htmlOut("not found", 404);
    } else {
      IdentificationFaults faults;
      if (plan.errorCode) faults.errorCode = plan.errorCode->first;
      faults.damage = plan.wrongShape;
      IdentificationReply r = identification.handle(path, envelope, files, faults);
      entry.decrypted = r.logged;
      out.status = r.status;
      out.contentType = plan.wrongContentType ? "text/html" : r.contentType;
      out.body = r.body;
      entry.reply = "(" + std::to_string(r.body.size()) + " bytes)";
    }
    finish(std::move(entry), out, res);
  }

  // ---- control path ----

  json info() const {
    return {{"router_base", owner->routerBase()},
            {"cloud_base", owner->cloudBase()},
            {"cloud_api_base", owner->cloudApiBase()},
            {"json_api_local_url", owner->jsonApiLocalUrl()},
            {"ca_der", owner->caDerPath().string()},
            {"json_api_public_key", owner->publicKeyPath().string()},
            {"json_api_public_key_pem", publicPem},
            {"admin_user", config.adminUser},
            {"account_base", owner->accountBase()},
            {"account_http_base", owner->accountHttpBase()},
            {"account_public_key_pem", account.defaultPublicKeyPem()},
            {"account_upgrade_key_pem", account.upgradePublicKeyPem()},
            {"devices", deviceList()},
            {"no_device_host", owner->noDeviceHost()},
            {"identification_base", owner->identificationBase()},
            {"report_web_base", owner->reportWebBase()},
            {"identification_public_key", identification.publicKeyHex()},
            {"identification_nonce", identification.config().nonce}};
  }

  // Every device: name, address and the Wi-Fi a phone joins to reach it.
  json deviceList() const {
    json list = json::array();
    std::lock_guard lk(mu);
    for (const auto& d : devices) {
      list.push_back({{"name", d->name},
                      {"base", "http://" + config.host + ":" + std::to_string(d->port.load())},
                      {"port", d->port.load()},
                      {"ssid", d->state.ssid},
                      {"bssid", d->state.bssid},
                      {"extender", d->state.extender}});
    }
    return list;
  }

  json stateJson() const {
    json all = json::object();
    for (const auto& d : devices) all[d->name] = toJson(d->state);
    return {{"router", toJson(router)}, {"cloud", toJson(cloud)}, {"devices", all}};
  }

  // The control path changes the router at will, so it answers only its own
  // tools, never a web page: the Host must name this machine (a page that
  // rebinds its own name to 127.0.0.1 is refused), a page of another origin is
  // refused, and every request but a read carries "X-Velk: 1", a header no
  // page may send across origins without the simulator's consent.
  std::optional<std::string> controlRefusal(const httplib::Request& req) const {
    auto nameOf = [](std::string_view hostPort) {
      if (!hostPort.empty() && hostPort.front() == '[') return hostPort.substr(0, hostPort.find(']') + 1);
      return hostPort.substr(0, hostPort.find(':'));
    };
    auto ours = [&](std::string_view name) {
      return name == "127.0.0.1" || name == "localhost" || name == "[::1]" || (!name.empty() && name == config.host);
    };
    // One Host, naming this machine: a second one could name another host
    // to whatever reads the last.
    if (req.get_header_value_count("Host") != 1 || !ours(nameOf(req.get_header_value("Host"))))
      return "the control path answers only to one loopback Host";
    if (req.get_header_value_count("Origin") > 1) return "the control path refuses requests of web pages";
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");  // a copy: a view of it would dangle
      std::size_t scheme = origin.find("://");
      if (scheme == std::string::npos || !ours(nameOf(std::string_view(origin).substr(scheme + 3))))
        return "the control path refuses requests of web pages";
    }
    if (req.method != "GET" && req.get_header_value("X-Velk") != "1")
      return "control actions need the header X-Velk: 1";
    return std::nullopt;
  }

  // Before a body is read: refuses what may not use the control path, and
  // answers control requests without a body at once (the server would refuse a
  // POST that announces no length).
  bool controlEarly(const httplib::Request& req, httplib::Response& res) {
    if (!startsWith(req.path, kControlPrefix)) return false;
    if (auto why = controlRefusal(req)) {
      res.status = 403;
      res.set_content(dumpJson(json{{"error", *why}}, 2) + "\n", "application/json");
      return true;
    }
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) return false;
    control(req, res);
    return true;
  }

  void control(const httplib::Request& req, httplib::Response& res) {
    const std::string what = req.path.substr(std::string_view(kControlPrefix).size());
    const std::string& m = req.method;
    auto reply = [&](const json& v, int status = 200) {
      res.status = status;
      res.set_content(dumpJson(v, 2) + "\n", "application/json");
    };
    auto bad = [&](const std::string& msg) { reply({{"error", msg}}, 400); };
    auto body = [&]() { return parseJson(req.body); };

    if (what == "info" && m == "GET") return reply(info());
    if (what == "devices" && m == "GET") return reply(deviceList());
    if (what == "state" && m == "GET") {
      std::lock_guard lk(mu);
      return reply(stateJson());
    }
    if (what == "state" && m == "POST") {
      auto patch = body();
      if (!patch || !patch->is_object())
        return bad("a JSON object {\"router\": {...}, \"cloud\": {...}, \"devices\": {\"name\": {...}}} is expected");
      std::string error;
      std::lock_guard lk(mu);
      RouterState r = router;
      CloudState c = cloud;
      if (patch->contains("router") && !patchRouter(r, (*patch)["router"], &error)) return bad("router: " + error);
      if (patch->contains("cloud") && !patchCloud(c, (*patch)["cloud"], &error)) return bad("cloud: " + error);
      std::vector<std::pair<Device*, RouterState>> changed;
      if (auto it = patch->find("devices"); it != patch->end()) {
        if (!it->is_object()) return bad("devices: an object of device name -> state keys is expected");
        for (const auto& [name, keys] : it->items()) {
          Device* d = findDevice(name);
          if (!d) return bad("devices: no device \"" + name + "\"");
          RouterState state = d == devices.front().get() ? r : d->state;
          if (!patchRouter(state, keys, &error)) return bad(name + ": " + error);
          if (d == devices.front().get()) r = state;
          else changed.emplace_back(d, std::move(state));
        }
      }
      router = std::move(r);
      cloud = std::move(c);
      for (auto& [d, state] : changed) d->state = std::move(state);
      return reply(stateJson());
    }
    if (what == "identification" || startsWith(what, "identification/")) {
      auto [status, v] = identification.control(what.substr(14), m, req.body);
      return reply(v, status);
    }
    if (what == "account" || startsWith(what, "account/")) {
      std::map<std::string, std::string> query;
      for (const auto& [k, v] : req.params) query[k] = v;
      auto [status, v] = account.control(what.substr(7), m, req.body, query);
      return reply(v, status);
    }
    if (what == "world") {
      std::lock_guard lk(mu);
      const std::string name = req.get_param_value("device");
      Device* device = name.empty() ? nullptr : findDevice(name);
      if (!name.empty() && !device) return bad("no device \"" + name + "\"");
      auto [status, v] = live::control(device ? device->state : router, m, req.body);
      return reply(v, status);
    }
    if (what == "factory_reset" && m == "POST") {
      const std::string name = req.get_param_value("device");
      if (!name.empty() && !findDevice(name)) return bad("no device \"" + name + "\"");
      owner->factoryReset(name);
      return reply({{"ok", true}});
    }
    if (what == "log" && m == "GET") {
      json all = json::array();
      std::string only = req.get_param_value("path");
      for (const auto& e : owner->log()) {
        if (only.empty() || e.path == only) all.push_back(toJson(e));
      }
      return reply(all);
    }
    if ((what == "log" && m == "DELETE") || (what == "log/clear" && m == "POST")) {
      owner->clearLog();
      return reply({{"ok", true}});
    }
    if (what == "fault" && m == "GET") {
      json all = json::array();
      for (const auto& f : owner->faults()) all.push_back(toJson(f));
      return reply(all);
    }
    if (what == "fault" && m == "POST") {
      auto j = body();
      if (!j) return bad("a fault object or an array of them is expected");
      std::vector<Fault> parsed;
      for (const auto& item : j->is_array() ? *j : json::array({*j})) {
        Fault f;
        std::string error;
        if (!faultFromJson(item, &f, &error)) return bad(error);
        parsed.push_back(std::move(f));
      }
      for (const auto& f : parsed) owner->addFault(f);
      return reply({{"ok", true}, {"faults", parsed.size()}});
    }
    if ((what == "fault" && m == "DELETE") || (what == "fault/clear" && m == "POST")) {
      owner->clearFaults();
      return reply({{"ok", true}});
    }
    reply({{"error", "unknown control path"},
           {"paths", {"GET info", "GET devices", "GET|POST state", "POST factory_reset[?device=NAME]", "GET|DELETE log",
                      "POST log/clear", "GET|POST|DELETE fault", "POST fault/clear", "GET|POST world[?device=NAME]"}}},
          404);
  }
};

Simulator::Simulator() : Simulator(SimConfig()) {}

Simulator::Simulator(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) { impl_->owner = this; }

Simulator::~Simulator() {
  stop();
  if (impl_->ownsStateDir) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->stateDir, ec);
  }
}

bool Simulator::start(std::string* error) {
  Impl& d = *impl_;
  std::lock_guard life(d.lifeMu);
  if (d.started) return true;
  auto fail = [&](const std::string& msg) {
    if (error) *error = msg;
    for (auto& device : d.devices) device->ep.close();
    d.cloudEp.close();
    d.identificationEp.close();
    d.webEp.close();
    return false;
  };
  if (!d.deviceError.empty()) return fail(d.deviceError);
  // A peer that drops a connection must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  if (!d.rsa) {
    d.rsa = suppliedRsaKey(d.config.rsaBits);
    if (!d.rsa) return fail("cannot make the JSON API key pair");
    d.publicPem = d.rsa->publicPem();
  }
  if (std::string why; !d.account.makeKeys(d.config.rsaBits, &why)) return fail(why);
  if (!d.pki) {
    std::string why;
    d.pki = makeTestPki(&why);
    if (!d.pki) return fail("cannot make the test CA: " + why);
  }
  if (d.stateDir.empty()) {
    if (!d.config.stateDir.empty()) {
      d.stateDir = d.config.stateDir;
    } else {
      static std::atomic<int> counter{0};
      const std::filesystem::path tmp = temporaryFolder();
      removeLeftStateDirs(tmp);
      d.stateDir = tmp / (std::string(kStateDirPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      d.ownsStateDir = true;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(d.stateDir, ec);
  if (!writeFile(caDerPath(), d.pki->caDer) || !writeFile(d.stateDir / "ca.pem", d.pki->caPem) ||
      !writeFile(publicKeyPath(), d.publicPem) ||
      !writeFile(d.stateDir / "account_public.pem", d.account.defaultPublicKeyPem()) ||
      !writeFile(d.stateDir / "account_upgrade_public.pem", d.account.upgradePublicKeyPem())) {
    return fail("cannot write to " + d.stateDir.string());
  }
  {
    std::lock_guard wl(d.waitMu);
    d.stopping = false;
  }
  if (d.cloudPort == 0) d.cloudPort = d.config.cloudPort;
  if (d.identificationPort == 0) d.identificationPort = d.config.identificationPort;
  std::string why;
  for (auto& device : d.devices) {
    if (device->port == 0) device->port = device->configuredPort;
    if (!d.openDevice(*device, &why)) return fail(device->name + ": " + why);
  }
  if (!d.openEndpoint(true, &why)) return fail("cloud: " + why);
  if (d.closedFd < 0) d.openClosedPort();
  if (!d.openIdentification(&why)) return fail("identification: " + why);
  if (d.webPort == 0) d.webPort = d.config.webPort;
  if (!d.openWeb(&why)) return fail("report web: " + why);
  if (d.config.smartDeviceEnabled && !d.smartDevice) {
    // In the world its web pages (management page and login) are the extender's.
    SmartDeviceConfig device = d.config.smartDevice;
    for (const auto& other : d.devices) {
      if (other->name == "extender" && device.webAddress.empty())
        device.webAddress = "127.0.0.1:" + std::to_string(other->port.load());
    }
    d.smartDevice = std::make_unique<SmartDevice>(
        device, [&d](const std::string& ssid, const std::string& password, const SmartDeviceConfig& c) {
          return d.smartDeviceJoins(ssid, password, c);
        });
    if (!d.smartDevice->start(&why)) {
      d.smartDevice.reset();
      return fail(why);
    }
  }
  if (!d.pushService.start(d.config.host, d.config.pushPort, &why)) return fail(why);
  d.account.setActivationBase(cloudBase() + "/__sim/account/activate");
  d.account.setPictureBase(cloudBase() + "/avatar/");
  d.started = true;
  return true;
}

void Simulator::stop() {
  Impl& d = *impl_;
  std::vector<std::thread> later;
  {
    std::lock_guard wl(d.waitMu);
    d.stopping = true;
    later.swap(d.later);
  }
  d.waitCv.notify_all();
  for (auto& t : later) {
    if (t.joinable()) t.join();
  }
  std::lock_guard life(d.lifeMu);
  for (auto& device : d.devices) device->ep.close();
  d.cloudEp.close();
  if (d.closedFd >= 0) ::close(d.closedFd);
  d.closedFd = -1;
  d.identificationEp.close();
  d.webEp.close();
  if (d.smartDevice) d.smartDevice->stop();
  d.smartDevice.reset();
  d.pushService.stop();
  d.started = false;
}

int Simulator::pushPort() const { return impl_->pushService.port(); }
PushService& Simulator::pushService() { return impl_->pushService; }

int Simulator::sendEventPush(const std::string& device, const json& zavo) {
  Impl& d = *impl_;
  std::lock_guard lk(d.mu);
  auto* target = device.empty() ? d.devices.front().get() : d.findDevice(device);
  if (!target) return -1;
  PeerContext p = d.peer(*target);
  return velk::sim::sendEventPush(p, target->state.rid, zavo);
}

json Simulator::raiseEvent(const std::string& device, const std::string& kind, const std::string& mac,
                           std::string* error) {
  Impl& d = *impl_;
  std::lock_guard lk(d.mu);
  auto* target = device.empty() ? d.devices.front().get() : d.findDevice(device);
  if (!target) {
    if (error) *error = "no device " + device;
    return nullptr;
  }
  PeerContext p = d.peer(*target);
  json zavo = worldEvent(target->state, kind, mac, p.wallClock ? p.wallClock() : 0, error);
  if (zavo.is_null()) return nullptr;
  const int reached = velk::sim::sendEventPush(p, target->state.rid, zavo);
  return {{"zavo", zavo}, {"rid", target->state.rid}, {"phones", reached}};
}

SmartDevice* Simulator::smartDevice() { return impl_->smartDevice.get(); }
const SmartDevice* Simulator::smartDevice() const { return impl_->smartDevice.get(); }

bool Simulator::running() const { return impl_->started; }
int Simulator::routerPort() const { return impl_->devices.front()->port; }
int Simulator::cloudPort() const { return impl_->cloudPort; }
int Simulator::identificationPort() const { return impl_->identificationPort; }
std::string Simulator::identificationBase() const {
  return "http://" + impl_->config.host + ":" + std::to_string(identificationPort());
}
int Simulator::webPort() const { return impl_->webPort; }
std::string Simulator::reportWebBase() const {
  return "http://" + impl_->config.host + ":" + std::to_string(webPort());
}
IdentificationService& Simulator::identification() { return impl_->identification; }
const IdentificationService& Simulator::identification() const { return impl_->identification; }
std::string Simulator::routerBase() const {
  return "http://" + impl_->config.host + ":" + std::to_string(routerPort());
}
std::string Simulator::cloudBase() const {
  return "https://" + impl_->config.host + ":" + std::to_string(cloudPort());
}
std::string Simulator::cloudApiBase() const { return cloudBase() + "/api"; }
std::string Simulator::accountBase() const { return cloudBase(); }
std::string Simulator::accountHttpBase() const { return routerBase(); }
AccountService& Simulator::account() { return impl_->account; }
const AccountService& Simulator::account() const { return impl_->account; }
std::string Simulator::jsonApiLocalUrl() const { return routerBase() + "/home1/"; }
std::filesystem::path Simulator::stateDir() const { return impl_->stateDir; }
std::filesystem::path Simulator::caDerPath() const { return impl_->stateDir / "ca.der"; }
std::filesystem::path Simulator::publicKeyPath() const { return impl_->stateDir / "json_api_public.pem"; }
std::string Simulator::caDer() const { return impl_->pki ? impl_->pki->caDer : std::string(); }
std::string Simulator::caPem() const { return impl_->pki ? impl_->pki->caPem : std::string(); }
std::string Simulator::jsonApiPublicKeyPem() const { return impl_->publicPem; }
const SimConfig& Simulator::config() const { return impl_->config; }
const FieldCipher& Simulator::cipher() const { return impl_->cipher; }

RouterState Simulator::routerState() const {
  std::lock_guard lk(impl_->mu);
  impl_->settleAllLive();
  return impl_->router;
}

std::vector<std::string> Simulator::deviceNames() const {
  std::vector<std::string> names;
  for (const auto& d : impl_->devices) names.push_back(d->name);
  return names;
}

int Simulator::devicePort(const std::string& name) const {
  const Device* d = impl_->findDevice(name);
  return d ? d->port.load() : 0;
}

std::string Simulator::deviceHost(const std::string& name) const {
  int port = devicePort(name);
  return port ? impl_->config.host + ":" + std::to_string(port) : std::string();
}

std::optional<RouterState> Simulator::deviceState(const std::string& name) const {
  std::lock_guard lk(impl_->mu);
  impl_->settleAllLive();
  const Device* d = impl_->findDevice(name);
  if (!d) return std::nullopt;
  return d->state;
}

std::optional<Simulator::DeviceRadio> Simulator::deviceRadio(const std::string& name) const {
  std::lock_guard lk(impl_->mu);
  Device* d = impl_->findDevice(name);
  if (!d) return std::nullopt;
  impl_->settleLive(*d);
  return DeviceRadio{d->state.ssid, d->state.bssid, wifi_schedule::radioOn(d->state)};
}

bool Simulator::updateDevice(const std::string& name, const std::function<void(RouterState&)>& fn) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->settleAllLive();
    Device* d = impl_->findDevice(name);
    if (!d) return false;
    fn(d->state);
  }
  impl_->worldChanged();
  return true;
}

std::string Simulator::deviceOfBssid(const std::string& bssid) const {
  std::lock_guard lk(impl_->mu);
  for (const auto& d : impl_->devices) {
    if (sameBssid(d->state.bssid, bssid)) return d->name;
  }
  return {};
}

std::string Simulator::noDeviceHost() const {
  return impl_->closedPort ? impl_->config.host + ":" + std::to_string(impl_->closedPort) : std::string();
}

CloudState Simulator::cloudState() const {
  std::lock_guard lk(impl_->mu);
  return impl_->cloud;
}

void Simulator::updateRouter(const std::function<void(RouterState&)>& fn) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->settleAllLive();
    fn(impl_->router);
  }
  impl_->worldChanged();
}

void Simulator::updateCloud(const std::function<void(CloudState&)>& fn) {
  {
    std::lock_guard lk(impl_->mu);
    fn(impl_->cloud);
  }
  impl_->worldChanged();
}

void Simulator::factoryReset(const std::string& device) {
  {
    std::lock_guard lk(impl_->mu);
    Device* d = device.empty() ? impl_->devices.front().get() : impl_->findDevice(device);
    if (!d) return;
    RouterState& r = d->state;
    r.initialised = false;
    r.setupOpen = true;
    r.adminPassword = impl_->config.factoryPassword;
    r.sessions.clear();
    r.tokenId.clear();
    r.jsonLoginFailures = 0;
    for (auto& a : impl_->cloud.accounts) a.rids.erase(std::remove(a.rids.begin(), a.rids.end(), r.rid), a.rids.end());
  }
  impl_->worldChanged();
}

bool Simulator::keepWorldIn(const std::filesystem::path& file, std::string* error) {
  Impl& d = *impl_;
  bool missing = false;
  auto text = velk::paths::readFile(file, &missing);
  bool restored = true;
  std::string why;
  if (!text) {
    if (!missing) {
      why = "cannot read " + file.string();
      restored = false;
    }
  } else if (auto snapshot = parseJson(*text); !snapshot) {
    why = file.string() + " is not JSON";
    restored = false;
  } else if (lasting::World world; !lasting::read(*snapshot, &world, &why)) {
    why = file.string() + ": " + why;
    restored = false;
  } else {
    // Checked whole before anything changes: a device key of the wrong kind refuses the file.
    std::unique_lock lk(d.mu);
    std::vector<std::pair<Device*, RouterState>> patched;
    for (const auto& [name, keys] : world.devices) {
      Device* device = d.findDevice(name);
      if (!device) continue;  // a device of another configuration
      RouterState copy = device->state;
      if (!patchRouter(copy, keys, &why)) {
        why = file.string() + ": device \"" + name + "\": " + why;
        restored = false;
        break;
      }
      patched.emplace_back(device, std::move(copy));
    }
    CloudState cloud = d.cloud;
    if (restored && !world.cloudAccounts.is_null() &&
        !patchCloud(cloud, json{{"accounts", world.cloudAccounts}}, &why)) {
      why = file.string() + ": " + why;
      restored = false;
    }
    if (restored) {
      for (auto& [device, state] : patched) device->state = std::move(state);
      d.cloud = std::move(cloud);
      lk.unlock();
      d.account.update([&world](AccountState& accounts) { lasting::restoreUsers(accounts, world); });
    }
  }
  {
    std::lock_guard wl(d.worldMu);
    d.worldFile = file;
    d.worldWritten.clear();
  }
  if (restored) d.worldChanged();
  if (!restored && error) *error = why;
  return restored;
}

std::vector<LogEntry> Simulator::log() const {
  std::lock_guard lk(impl_->mu);
  return {impl_->logs.begin(), impl_->logs.end()};
}

std::vector<LogEntry> Simulator::log(const std::string& path) const {
  std::lock_guard lk(impl_->mu);
  std::vector<LogEntry> out;
  for (const auto& e : impl_->logs) {
    if (e.path == path) out.push_back(e);
  }
  return out;
}

void Simulator::clearLog() {
  std::lock_guard lk(impl_->mu);
  impl_->logs.clear();
}

void Simulator::setRadioRestartListener(RadioRestartListener listener) {
  std::lock_guard lk(impl_->radioMu);
  impl_->radioListener = std::move(listener);
}

void Simulator::addFault(const Fault& fault) {
  Impl& d = *impl_;
  std::uint64_t id;
  {
    std::lock_guard lk(d.mu);
    id = ++d.faultSeq;
    d.faults.push_back({id, fault});
  }
  if (!isRefuseAll(fault)) return;
  d.listeningChanged();
  if (fault.seconds > 0) {
    d.runLater(fault.seconds, [&d, id] {
      {
        std::lock_guard lk(d.mu);
        std::erase_if(d.faults, [id](const Impl::ActiveFault& a) { return a.id == id; });
      }
      d.applyListening();
    });
  }
}

void Simulator::advanceClock(double seconds) {
  Impl& d = *impl_;
  d.advanceClock(seconds);
  // The living worlds move on as well.
  std::lock_guard lk(d.mu);
  for (auto& device : d.devices) d.oweLive(*device, seconds);
}

bool Simulator::quiet() const {
  std::lock_guard wl(impl_->waitMu);
  const double now = impl_->clockNowLocked();
  for (const auto& w : impl_->pendingLater)
    if (w->at <= now) return false;
  return true;
}

double Simulator::wallClock() const {
  std::lock_guard wl(impl_->waitMu);
  return impl_->wallNowLocked();
}

void Simulator::holdClock() {
  Impl& d = *impl_;
  {
    std::lock_guard wl(d.waitMu);
    if (d.held) return;
    d.heldAt.monotonic = d.clockNowLocked() - d.clockSkew;
    d.heldAt.wall = d.wallNowLocked() - d.clockSkew;
    d.held = true;
  }
  d.waitCv.notify_all();
}

void Simulator::clearFaults() {
  bool hadRefuse;
  {
    std::lock_guard lk(impl_->mu);
    hadRefuse = std::any_of(impl_->faults.begin(), impl_->faults.end(),
                            [](const Impl::ActiveFault& a) { return isRefuseAll(a.fault); });
    impl_->faults.clear();
  }
  impl_->releaseDelays();
  impl_->releaseDrips();
  if (hadRefuse) impl_->listeningChanged();
}

void Simulator::clearFaults(FaultKind kind) {
  if (kind == FaultKind::Refuse) return clearFaults();
  {
    std::lock_guard lk(impl_->mu);
    std::erase_if(impl_->faults, [kind](const Impl::ActiveFault& a) { return a.fault.kind == kind; });
  }
  if (kind == FaultKind::Delay) impl_->releaseDelays();
  if (kind == FaultKind::Spoil) impl_->releaseDrips();
}

std::vector<Fault> Simulator::faults() const {
  std::lock_guard lk(impl_->mu);
  std::vector<Fault> out;
  for (const auto& a : impl_->faults) out.push_back(a.fault);
  return out;
}

}  // namespace velk::sim
