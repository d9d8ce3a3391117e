/*
 * Keeps the badge, the registered types and the installed hooks as process-wide state, and passes
 * events between the application and the push link. Numbers are atomics, while the hooks share one
 * mutex. A hook is copied under the lock and called after its release, on the caller's thread.
 */
#include "platform/remote_notifications.h"

#include <atomic>
#include <mutex>

namespace velk::push {

namespace {
std::atomic<int> badge{0};
std::atomic<int> writes{0};
std::atomic<int> types{0};
std::mutex hooksMu;
Callbacks callbacks;
Registrar registrar;

// Returning a copy lets a callback call setCallbacks() without deadlocking on the mutex.
Callbacks currentCallbacks() {
  std::lock_guard lk(hooksMu);
  return callbacks;
}

Registrar currentRegistrar() {
  std::lock_guard lk(hooksMu);
  return registrar;
}
}  // namespace

int applicationIconBadgeNumber() { return badge.load(); }

void setApplicationIconBadgeNumber(int number) {
  badge.store(number < 0 ? 0 : number);
  // Counts every call, even one that leaves the number as it was.
  writes.fetch_add(1);
}

int badgeWrites() { return writes.load(); }

void registerForRemoteNotifications(int t) {
  // Stored first, so a registrar that asks registeredTypes() sees the new value.
  types.store(t);
  if (auto r = currentRegistrar()) r(true);
}

void unregisterForRemoteNotifications() {
  types.store(0);
  if (auto r = currentRegistrar()) r(false);
}

bool notificationsAllowed() { return types.load() != 0; }

// Replaces the whole set; a member left empty means that event is dropped.
void setCallbacks(Callbacks c) {
  std::lock_guard lk(hooksMu);
  callbacks = std::move(c);
}

void deliverDeviceToken(const std::string& tokenBytes) {
  if (auto c = currentCallbacks(); c.didRegister) c.didRegister(tokenBytes);
}

void deliverRegistrationFailure(const std::string& error) {
  if (auto c = currentCallbacks(); c.didFailToRegister) c.didFailToRegister(error);
}

void deliverPayload(const nlohmann::json& payload) {
  if (auto c = currentCallbacks(); c.didReceive) c.didReceive(payload);
}

void setRegistrar(Registrar r) {
  std::lock_guard lk(hooksMu);
  registrar = std::move(r);
}

int registeredTypes() { return types.load(); }

// Bytes 01 ab cd ef 10 give "<01abcdef 10>", and an empty token gives "<>".
std::string deviceTokenTextForm(std::string_view token) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "<";
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    // Without the cast, a byte from 0x80 up could be negative and index outside kHex.
    auto byte = static_cast<unsigned char>(token[i]);
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  out += '>';
  return out;
}

void resetForTesting() {
  badge.store(0);
  writes.store(0);
  types.store(0);
  std::lock_guard lk(hooksMu);
  callbacks = {};
  registrar = {};
}

}  // namespace velk::push
