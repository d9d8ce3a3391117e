// The phone's own download speed: every address of a list is downloaded again
// and again, all in parallel, and on a fixed tick what arrived becomes one
// sample in KB/s, from the bytes the downloads received and from the byte
// counters of the phone's Wi-Fi and cellular interfaces. The first two
// samples of a run are never told; after `tickCount` more the run ends.
//
// The ticks run on the main run loop (real clock); each download runs on a
// thread of its own and only counts its bytes, which the tick reads, so that
// the measuring costs the transfer nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "platform/runloop.h"

// A failed download pass: a transport error code (the HTTP client's codes,
// -1004 cannot connect, -1009 not connected ...) and its text.
struct SpeedCalcError {
  int code = 0;
  std::string message;
};

class SpeedCalcDelegate {
 public:
  virtual ~SpeedCalcDelegate() = default;
  virtual void speedCalcConnectionError() = 0;
  virtual void speedCalcDidFailWithError(const std::optional<SpeedCalcError>& error) = 0;
  virtual void networkSpeed(const std::vector<double>& samples, bool finished) = 0;
};

// The phone's interface byte counters.
class IFUtil {
 public:
  struct LinkCounter {
    std::string name;  // "en0" (Wi-Fi), "pdp_ip0" (cellular) ...
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
  };
  static std::shared_ptr<IFUtil> sharedObject() { return std::make_shared<IFUtil>(); }
  // Adds the counters of every "en" link to the Wi-Fi pair and of every
  // "pdp_ip" link to the cellular pair (modulo 2^32).
  void getWiFiSent(std::uint32_t& wifiSent, std::uint32_t& wifiReceived, std::uint32_t& wwanSent,
                   std::uint32_t& wwanReceived) const;
  // The phone's links: the joined Wi-Fi ("en0"), else the cellular network
  // ("pdp_ip0"), none offline. Their counters are the bytes this application
  // moved (what the phone's own interfaces would count of it), kept 32 bits
  // wide as the platform's are.
  static std::vector<LinkCounter> links();
  // Adds bytes that went out and came in.
  static void countTraffic(std::uint64_t sent, std::uint64_t received);
  // Tests: the links to report, or nothing to read the system again.
  static void setLinksOverride(std::optional<std::vector<LinkCounter>> links);
};

// Snapshots of the interface counters.
class InterfaceStats {
 public:
  using Record = nlohmann::json;  // "WiFiSent", "WiFiReceived", "WWANSent", "WWANReceived"
  std::vector<Record> snapshotDicts;
  double lastSnapshotInterval = 0;
  double lastSnapshotSpeed = 0;

  void firstSnapshot();
  void snapshot();
  std::uint64_t bytesSinceLastSnapshot() const;
  std::uint64_t bytesSinceFirstSnapshot() const;
  static std::uint64_t bytesBetweenSnapshot(const Record& older, const Record& newer);
};

// One looping download of one address.
class URLSpeedCalc : public std::enable_shared_from_this<URLSpeedCalc> {
 public:
  ~URLSpeedCalc();
  // Keeps the address (when given) and starts a pass of it; none: a new pass
  // of the kept one. An address that is no http(s) URL loads nothing.
  void calcSpeedOfURL(const std::optional<std::string>& url);
  void cancel();
  // What the passes have received: the finished ones and the one in progress.
  std::int64_t bytesTotal() const;
  void snapshot();
  std::int64_t bytesSincePreviousSnapshot() const;
  void restartCacling();
  std::optional<SpeedCalcError> lastError() const;
  const std::optional<std::string>& url() const { return url_; }

 private:
  struct Pass;
  void passEnded(const std::shared_ptr<Pass>& pass, std::optional<SpeedCalcError> error);

  mutable std::recursive_mutex mu_;
  std::optional<std::string> url_;
  std::shared_ptr<Pass> pass_;
  std::int64_t bytesTotal_ = 0;
  std::int64_t bytesSnapshot_ = 0;
  std::optional<SpeedCalcError> lastError_;
};

class URLSpeedCalcWrap : public std::enable_shared_from_this<URLSpeedCalcWrap> {
 public:
  URLSpeedCalcWrap();
  ~URLSpeedCalcWrap();

  std::weak_ptr<SpeedCalcDelegate> delegate;
  void setDelegate(std::weak_ptr<SpeedCalcDelegate> d) { delegate = std::move(d); }
  void setTickCount(std::uint64_t count) { tickCount_ = count; }
  std::uint64_t tickCount() const { return tickCount_ == 0 ? 20 : tickCount_; }
  void setTickTimeInterval(double seconds) { tickTimeInterval_ = seconds; }
  double tickTimeInterval() const { return tickTimeInterval_; }

  void calcSpeedOfURLs(const std::vector<std::string>& urls);
  void cancel();
  bool isNetworkConnected() const;
  double currentSpeed();
  static std::vector<double> removeMaxSpeedFromArray(const std::vector<double>& list);
  void onTimer();
  void onReachabitityChanged();
  // 2 on Wi-Fi, 1 on the cellular network, 0 without a network.
  static int availableNetwork();

  bool running() const;
  const std::vector<std::shared_ptr<URLSpeedCalc>>& downloaders() const { return arrayOfURLSpeedCalc_; }
  const std::vector<double>& history() const { return arrayOfSpeedHistory_; }
  std::int64_t ttl() const { return ttl_; }

 private:
  static std::shared_ptr<velk::Reachability> monitor();

  mutable std::recursive_mutex mu_;
  std::uint64_t tickCount_ = 0;
  double tickTimeInterval_ = 0.5;
  std::vector<std::shared_ptr<URLSpeedCalc>> arrayOfURLSpeedCalc_;
  std::vector<double> arrayOfSpeedHistory_;
  std::shared_ptr<InterfaceStats> interfaceStats_;
  velk::TimerRef timer_;
  std::int64_t ttl_ = 0;
  velk::ObserverToken reachabilityToken_;
  std::unique_ptr<velk::RunLoop::ExternalWork> work_;
};
