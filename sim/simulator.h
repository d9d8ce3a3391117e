// The simulated router and cloud, on loopback.
//
// Router (plain HTTP): the router's CGI paths, its login pages and refusal
// page, the encrypted JSON API endpoint "/home1/", and the control path
// "/__sim/..." (JSON; also served on the cloud port).
// Cloud (HTTPS with a CA made at start): "/api/<path>" with "rid" and "qt"
// checks and relays to the router, the older JSON API base "/<module>/<method>",
// and pages at the site root ("/honor.php").
// Account service: "/request.php" and "/api.php" on the cloud listener, with
// a plain-HTTP twin on the router listener (see account_service.h).
//
// Tests and the demo run use the C++ interface; a person uses velk-sim and the
// control path. Every request is logged, and faults can be injected per path.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/account_service.h"
#include "sim/config.h"
#include "sim/field_cipher.h"
#include "sim/state.h"

namespace velk::sim {

class Simulator {
 public:
  explicit Simulator(SimConfig config = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Makes the keys and certificates, writes them to the state folder and
  // starts both servers. False (with the reason) when something fails.
  bool start(std::string* error = nullptr);
  void stop();
  bool running() const;

  int routerPort() const;
  int cloudPort() const;
  std::string routerBase() const;       // "http://127.0.0.1:<router port>"
  std::string cloudBase() const;        // "https://127.0.0.1:<cloud port>" (also the older JSON API base)
  std::string cloudApiBase() const;     // cloudBase() + "/api"
  std::string jsonApiLocalUrl() const;  // routerBase() + "/home1/"
  // The account service ("/request.php", "/api.php") over HTTPS, and its
  // plain-HTTP twin for the client's fallback.
  std::string accountBase() const;      // cloudBase()
  std::string accountHttpBase() const;  // routerBase()
  AccountService& account();
  const AccountService& account() const;
  std::filesystem::path stateDir() const;
  std::filesystem::path caDerPath() const;      // <state dir>/ca.der
  std::filesystem::path publicKeyPath() const;  // <state dir>/json_api_public.pem
  std::string caDer() const;
  std::string caPem() const;
  std::string jsonApiPublicKeyPem() const;
  const SimConfig& config() const;
  const FieldCipher& cipher() const;

  RouterState routerState() const;
  CloudState cloudState() const;
  void updateRouter(const std::function<void(RouterState&)>& fn);
  void updateCloud(const std::function<void(CloudState&)>& fn);
  // A factory-fresh router: not set up, factory password, no sessions, bound to no account.
  void factoryReset();

  std::vector<LogEntry> log() const;
  std::vector<LogEntry> log(const std::string& path) const;  // the entries of one path
  void clearLog();

  // A "refuse" fault without a path closes the server's listening socket (a
  // connection is then refused) until the faults are cleared, or for
  // `seconds` when that is set. With a path the connection is reset instead.
  void addFault(const Fault& fault);
  void clearFaults();
  std::vector<Fault> faults() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk::sim
