/*
 * Derives the connection status from an online flag and the joined Wi-Fi network, and tells
 * started watchers when it changes. A change is not reported on the spot: connectivityChanged()
 * queues notifyWatchers() on the main run loop, which compares each watcher's current state with
 * the one it last saw. Watchers are held weakly, so being in the list does not keep one alive.
 */
#include "platform/reachability.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/wifi.h"

namespace velk {

namespace {

// Atomic because it may be set and read from different threads.
std::atomic<bool> online{true};

// Watchers with a started notifier, main thread only.
std::vector<std::weak_ptr<Reachability>>& watchers() {
  // Never deleted, so the list stays usable while other static objects are destroyed at exit.
  static auto* list = new std::vector<std::weak_ptr<Reachability>>();
  return *list;
}

}  // namespace

void notifyWatchers() {
  NotificationCenter::defaultCenter().post(wifi::kWiFiNetworkDidChangeNotification);
  // A copy: an observer may start or stop notifiers while it is told.
  auto list = watchers();
  for (const auto& weak : list) {
    auto watcher = weak.lock();
    // The copied list may still name a watcher that an earlier observer in this round stopped, so
    // the flag is checked again.
    if (!watcher || !watcher->notifying_) continue;
    NetworkStatus now = watcher->currentReachabilityStatus();
    const bool onWifi = wifi::joinedNetwork().has_value();
    if (now == watcher->lastStatus_ && onWifi == watcher->lastOnWifi_) continue;
    // Stored before posting, so an observer that causes another round does not get the same change
    // twice.
    watcher->lastStatus_ = now;
    watcher->lastOnWifi_ = onWifi;
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, watcher);
  }
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  return std::make_shared<Reachability>(Kind::LocalWiFi);
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  return std::make_shared<Reachability>(Kind::Internet);
}

// Offline overrides a joined network. Online without Wi-Fi, the two kinds differ: Internet reports
// the cellular network, LocalWiFi reports nothing reachable.
NetworkStatus Reachability::currentReachabilityStatus() const {
  if (!network::isOnline()) return NotReachable;
  if (wifi::joinedNetwork()) return ReachableViaWiFi;
  return kind_ == Kind::Internet ? ReachableViaWWAN : NotReachable;
}

bool Reachability::startNotifier() {
  lastStatus_ = currentReachabilityStatus();
  lastOnWifi_ = wifi::joinedNetwork().has_value();
  if (notifying_) return true;
  notifying_ = true;
  auto& list = watchers();
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  // The object must be owned by a shared_ptr; otherwise this weak pointer is empty and the watcher
  // is never told.
  list.push_back(weak_from_this());
  return true;
}

// Also drops entries whose watcher is gone.
void Reachability::stopNotifier() {
  notifying_ = false;
  auto& list = watchers();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const auto& w) {
                              auto p = w.lock();
                              return !p || p.get() == this;
                            }),
             list.end());
}

Reachability::~Reachability() = default;

namespace network {

bool isOnline() { return online.load(); }

void setOnline(bool value) {
  // Stored before the round is queued, which reads the flag only when it runs. Going offline and
  // back before then shows watchers no change.
  online.store(value);
  connectivityChanged();
}

NetworkStatus currentStatus() { return Reachability(Reachability::Kind::Internet).currentReachabilityStatus(); }

void connectivityChanged() { RunLoop::main().post([] { notifyWatchers(); }); }

}  // namespace network

}  // namespace velk
