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
// Identification service: "/macquery" on a listener of its own (see
// identification_service.h); its faults name the server "identification".
//
// More devices (SimConfig::devices: a second router, an extender) each answer
// on a listener of their own with their own state, sessions and cookies; the
// one cloud relays to a device by its router id. The single-router interface
// (routerPort(), routerState(), updateRouter() ...) is the first router's.
//
// Tests and the demo run use the C++ interface; a person uses velk-sim and the
// control path. Every request is logged with the device that answered it, and
// faults can be injected per path and per device.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/account_service.h"
#include "sim/config.h"
#include "sim/field_cipher.h"
#include "sim/identification_service.h"
#include "sim/state.h"

namespace velk::sim {
class PushService;
}

namespace velk::sim {

class Simulator {
 public:
  // The default values. Made out of line: a default argument's temporary
  // config in every caller trips a false "maybe uninitialized" of g++ 12 at -O3.
  Simulator();
  explicit Simulator(SimConfig config);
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
  // The device-identification service ("/macquery") on its own plain-HTTP port.
  int identificationPort() const;
  std::string identificationBase() const;  // "http://127.0.0.1:<identification port>"
  IdentificationService& identification();
  const IdentificationService& identification() const;
  // The maker's report web host (the weekly report page) on its own plain-HTTP port.
  int webPort() const;
  std::string reportWebBase() const;  // "http://127.0.0.1:<web port>"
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
  // A factory-fresh router: not set up, factory password, no sessions, bound
  // to no account. The first router, or the device of that name.
  void factoryReset(const std::string& device = {});

  // Keeps what outlasts a run of the world (sim/lasting_world.h: the accounts
  // with the routers bound to them, each device's administrator password,
  // set-up state and Wi-Fi) in `file`: what the file holds is restored at
  // once, and from then on every change is written back to it (a new file,
  // owner-only, renamed into place). A file that cannot be read or holds
  // something else changes nothing: false with the reason (it is replaced at
  // the next change). No file yet: true.
  bool keepWorldIn(const std::filesystem::path& file, std::string* error = nullptr);

  // The devices, the first router first ("router-a" unless configured).
  std::vector<std::string> deviceNames() const;
  int devicePort(const std::string& name) const;         // 0 when there is no such device
  std::string deviceHost(const std::string& name) const;  // "<host>:<port>", "" when unknown
  std::optional<RouterState> deviceState(const std::string& name) const;
  // A device's Wi-Fi as a phone nearby finds it: its name and BSSID, and
  // whether its radio is on (the Wi-Fi timer may have turned it off). Reads
  // only these, where deviceState() copies the whole state.
  struct DeviceRadio {
    std::string ssid, bssid;
    bool on = false;
  };
  std::optional<DeviceRadio> deviceRadio(const std::string& name) const;
  bool updateDevice(const std::string& name, const std::function<void(RouterState&)>& fn);
  // The device whose Wi-Fi has this BSSID (case and separators ignored), "" when none.
  std::string deviceOfBssid(const std::string& bssid) const;
  // "<host>:<port>" of a loopback port that refuses every connection: where a
  // phone on a network without a simulated device finds no router.
  std::string noDeviceHost() const;

  // Moves the simulator's clock on by `seconds` at once, as a scripted
  // application's advance does: what falls due within them (a restart's
  // return, the end of a timed refusal) happens in order before this returns,
  // and every living world's clock moves on too.
  void advanceClock(double seconds);
  // From now on the simulator's clocks (its monotonic one and its wall clock)
  // stand still unless advanceClock() moves them, as a scripted application's
  // clock does on the virtual clock: what is due later happens only when the
  // script lets that much time pass, however slow the machine.
  void holdClock();
  // Whether no work to do later is due now or running (a restart's return,
  // the end of a timed refusal): what a scripted run waits for before it
  // moves the clocks on.
  bool quiet() const;
  // The simulator's wall clock: seconds since 1970, moved on with advanceClock().
  double wallClock() const;

  // The simulated smart device (none when the configuration has it off).
  SmartDevice* smartDevice();
  const SmartDevice* smartDevice() const;

  std::vector<LogEntry> log() const;
  std::vector<LogEntry> log(const std::string& path) const;  // the entries of one path
  void clearLog();

  // A "refuse" fault without a path closes the server's listening socket (a
  // connection is then refused) until the faults are cleared, or for
  // `seconds` when that is set. With a path the connection is reset instead.
  // Clearing the delays also lets go of the requests they still hold, and
  // clearing the spoils sends the rest of the replies still dripping at once.
  void addFault(const Fault& fault);
  void clearFaults();
  void clearFaults(FaultKind kind);  // the faults of one kind
  std::vector<Fault> faults() const;

  // Told when a device restarts its Wi-Fi radio after a change of its Wi-Fi
  // (RouterState::wifiRestartSeconds above 0): its networks are gone for
  // `seconds`, then come back under the names the device has then. Called on
  // a simulator thread while the request that caused it is handled: the
  // listener must hand the news on and not call into the simulator.
  using RadioRestartListener = std::function<void(const std::string& device, double seconds)>;
  void setRadioRestartListener(RadioRestartListener listener);

  // The phone's push service (a loopback TCP port of its own).
  int pushPort() const;
  PushService& pushService();
  // Sends an event push for a device's router (the first router for "") to
  // the phones registered for it, honouring their quiet windows: the number
  // of phones reached, -1 for an unknown device.
  int sendEventPush(const std::string& device, const json& zavo);
  // A world event of a device (see worldEvent in push_events.h), pushed as
  // sendEventPush does: {"zavo", "rid", "phones"}, or null with the reason.
  json raiseEvent(const std::string& device, const std::string& kind, const std::string& mac, std::string* error);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velk::sim
