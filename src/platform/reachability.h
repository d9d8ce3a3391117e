// Reachability: whether the phone has a network connection, and whether it
// goes through Wi-Fi or the cellular network.
//
// The phone's connectivity is a fact of this stand-in: online (the default) or
// offline. Online, the phone is on Wi-Fi while a network is joined
// (platform/wifi.h) and on the cellular network otherwise; offline it has no
// connection at all: every watcher reports no network and every HTTP request
// fails as "not connected", while the Wi-Fi it joined is still reported (the
// phone is on that network, which gives it no connection). Tests,
// `velk --script` and the window page switch it.
//
// A watcher whose notifier is started posts kReachabilityChangedNotification,
// with itself as the object, on the main run loop each time its status
// changes, and each time the phone joins or leaves Wi-Fi while offline (its
// status stays NotReachable, but the interface under it came or went, as a
// phone's reachability flags tell), so that a watcher hears the phone leave
// its Wi-Fi whether or not it had a connection through it.
#pragma once

#include <memory>

namespace velk {

enum NetworkStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  // Watches the local Wi-Fi: ReachableViaWiFi while a network is joined, else NotReachable.
  static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
  // Watches any connection: Wi-Fi, else the cellular network while online, else NotReachable.
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();

  NetworkStatus currentReachabilityStatus() const;
  bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
  bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }

  // Starts (or keeps) posting changes; the status now is the one later changes are told from.
  bool startNotifier();
  void stopNotifier();
  bool notifierStarted() const { return notifying_; }

  ~Reachability();

  enum class Kind { LocalWiFi, Internet };
  explicit Reachability(Kind kind) : kind_(kind) {}

 private:
  friend void notifyWatchers();
  Kind kind_;
  bool notifying_ = false;
  NetworkStatus lastStatus_ = NotReachable;
  bool lastOnWifi_ = false;
};

namespace network {

// Whether the phone has any network connection (default: yes).
bool isOnline();
// Goes offline or back online and posts the change.
void setOnline(bool online);
// The phone's status as the internet watcher reports it.
NetworkStatus currentStatus();
// Called when a fact behind the status changed (a network joined or left,
// offline or online): posts kWiFiNetworkDidChangeNotification and each
// watcher's change on the main run loop. Safe from any thread.
void connectivityChanged();

}  // namespace network

}  // namespace velk
