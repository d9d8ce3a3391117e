// Remote notifications and the application badge. A registration is recorded
// and handed to the registrar that a push-service link installed (see
// net/push_service_link.h); without one nothing is delivered. The platform's
// answers (a device token, a failure, a payload) go to the callbacks the
// application sets, on the main run loop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::push {

inline constexpr int kTypeBadge = 1 << 0;
inline constexpr int kTypeSound = 1 << 1;
inline constexpr int kTypeAlert = 1 << 2;

int applicationIconBadgeNumber();
void setApplicationIconBadgeNumber(int number);
// How many times the badge number was set (for tests).
int badgeWrites();

// Registers for remote notifications of the given types.
void registerForRemoteNotifications(int types);
void unregisterForRemoteNotifications();
// Whether the user allows the application's notifications (the types of the
// last registration are not none).
bool notificationsAllowed();

// What the application is told.
struct Callbacks {
  std::function<void(const std::string& tokenBytes)> didRegister;
  std::function<void(const std::string& error)> didFailToRegister;
  std::function<void(const nlohmann::json& payload)> didReceive;
};
void setCallbacks(Callbacks callbacks);
// What a push-service link calls (on the main run loop).
void deliverDeviceToken(const std::string& tokenBytes);
void deliverRegistrationFailure(const std::string& error);
void deliverPayload(const nlohmann::json& payload);

// Who carries registrations to a push service: told true on a registration,
// false on unregistering.
using Registrar = std::function<void(bool registering)>;
void setRegistrar(Registrar registrar);
// The types of the last registration; 0 before the first.
int registeredTypes();

// The platform's text form of a device token's bytes: "<", the bytes in
// lower-case hexadecimal in groups of four bytes separated by spaces, ">".
std::string deviceTokenTextForm(std::string_view token);

// For tests: badge 0, nothing registered, no callbacks, no registrar.
void resetForTesting();

}  // namespace velk::push
