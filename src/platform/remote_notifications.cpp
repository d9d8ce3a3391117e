#include "platform/remote_notifications.h"

#include <atomic>

namespace velk::push {

namespace {
std::atomic<int> badge{0};
std::atomic<int> writes{0};
std::atomic<int> types{0};
}  // namespace

int applicationIconBadgeNumber() { return badge.load(); }

void setApplicationIconBadgeNumber(int number) {
  badge.store(number < 0 ? 0 : number);
  writes.fetch_add(1);
}

int badgeWrites() { return writes.load(); }

void registerForRemoteNotifications(int t) { types.store(t); }

int registeredTypes() { return types.load(); }

std::string deviceTokenTextForm(std::string_view token) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "<";
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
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
}

}  // namespace velk::push
