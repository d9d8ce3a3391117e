// Remote notifications and the application badge. There is no push service
// on this platform: a registration is recorded, and the platform's answers
// (a device token, a delivered payload) come from a test or a person through
// the application delegate's callbacks.
#pragma once

#include <string>
#include <string_view>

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
// The types of the last registration; 0 before the first.
int registeredTypes();

// The platform's text form of a device token's bytes: "<", the bytes in
// lower-case hexadecimal in groups of four bytes separated by spaces, ">".
std::string deviceTokenTextForm(std::string_view token);

// For tests: badge 0, nothing registered.
void resetForTesting();

}  // namespace velk::push
