/*
 * Derives simulated hosts from an index and a clock and stores nothing, so equal arguments give
 * equal answers. The index picks the kind (index % 10) and fills the low three bytes of the MAC,
 * which is how indexOfMac can undo macOf. generated builds a starting record and liveFigures moves
 * its figures to a given time. onlineCountAt says how many hosts are present in a 45-second slot,
 * and onlineAt says which.
 */
#include "sim/host_population.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace velk::sim::hosts {

namespace {

// Each kind's maker: the prefix its MACs carry (all in the IEEE registry).
const char* const kOuis[kKinds] = {
    "3C:22:FB",  // Apple: iPhone
    "3C:22:FB",  // Apple: MacBook
    "28:6C:07",  // Xiaomi: Android phone
    "D8:BB:C1",  // Micro-Star: desktop PC
    "50:85:69",  // Samsung: Galaxy
    "3C:22:FB",  // Apple: iPad
    "64:09:80",  // Xiaomi: TV
    "3C:D9:2B",  // Hewlett Packard: printer
    "F0:27:2D",  // Amazon: Kindle
    "98:41:5C",  // Nintendo: Switch
};

std::string num(long long n) { return std::to_string(n); }

}  // namespace

// The double remainder keeps a negative kind inside the table: -1 gives -1 + 10 = 9, the last row.
const char* ouiOfKind(int kind) { return kOuis[((kind % kKinds) + kKinds) % kKinds]; }

// Index 300 is 0x12C and of kind 0, so it becomes 3C:22:FB:00:01:2C. Bits above the low 24 do not
// reach the last three bytes.
std::string macOf(long long index) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "%s:%02X:%02X:%02X", ouiOfKind(static_cast<int>(index % kKinds)),
                static_cast<unsigned>((index >> 16) & 0xFF), static_cast<unsigned>((index >> 8) & 0xFF),
                static_cast<unsigned>(index & 0xFF));
  return mac;
}

bool indexOfMac(const std::string& text, long long* index) {
  std::string mac = text;
  for (auto& c : mac) c = c == '-' ? ':' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  unsigned b[6];
  char tail;
  // A character after the sixth byte lands in tail and makes the count 7, so a longer text is
  // refused.
  if (std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
    return false;
  char prefix[9];
  std::snprintf(prefix, sizeof prefix, "%02X:%02X:%02X", b[0], b[1], b[2]);
  const long long i = (static_cast<long long>(b[3]) << 16) | (b[4] << 8) | b[5];
  // Low bytes 00:00:04 under the prefix of kind 3 fail, because index 4 is of kind 4; under the
  // first prefix they pass.
  if (std::string(prefix) != kOuis[0] && std::string(prefix) != ouiOfKind(static_cast<int>(i % kKinds))) return false;
  if (index) *index = i;
  return true;
}

json generated(long long i) {
  static const char* const kNames[] = {"iPhone", "MacBook-Pro", "android-5f2c", "DESKTOP-7KQ3", "Galaxy-S21",
                                       "iPad",   "MiTV-4A",     "HP-Printer",   "Kindle",       "Switch"};
  static const char* const kModels[] = {"iPhone 13", "MacBook Pro", "Redmi Note", "PC",   "Galaxy S21",
                                        "iPad Air",  "Mi TV",       "LaserJet",   "Kindle", "Nintendo Switch"};
  static const char* const kLabels[] = {"phone", "computer", "phone", "computer", "phone",
                                        "pad",   "tv",       "printer", "pad",    "game"};
  const long long kind = i % kKinds;
  const std::string ip = "192.168." + num(1 + i / 250) + "." + num(2 + i % 250);
  const bool wired = kind == 3 || kind == 7;
  return {{"ip", ip},
          {"name", std::string(kNames[kind]) + "-" + num(i + 1)},
          {"mac", macOf(i)},
          {"up_speed", num((i * 7919) % 262144)},
          {"down_speed", num((i * 104729) % 4194304)},
          {"up_bytes", num(1048576 + i * 524287)},
          {"down_bytes", num(10485760 + i * 8388607)},
          {"limit_up_speed", "0"},
          {"limit_down_speed", "0"},
          {"second", num(60 + (i * 977) % 864000)},
          {"is_wifi", wired ? "0" : "1"},
          {"alias", kind == 0 ? "Phone " + num(i + 1) : std::string()},
          {"is_guest", kind == 8 ? "1" : kind == 9 ? "2" : "0"},
          {"device_model", kModels[kind]},
          {"is_5g", !wired && i % 2 == 1 ? "1" : "0"},
          {"device_label", kLabels[kind]}};
}

long long onlineCountAt(double clock, long long population) {
  if (population <= 0) return 0;
  // A clock below zero counts as zero. With ten hosts, slots 0 to 5 have 8, 9, 10, 5, 6 and 7
  // online; then the cycle repeats.
  const long long slot = static_cast<long long>(std::floor(std::max(0.0, clock) / 45.0));
  // Between half the population and all of it; a population of ten has 5 to 10 online.
  const long long away = ((5 - (slot * 7 + 3) % 6) * population) / 10;
  return std::max(1LL, population - away);
}

std::vector<long long> onlineAt(double clock, long long population) {
  std::vector<long long> out;
  const long long count = onlineCountAt(clock, population);
  if (count <= 0) return out;
  out.push_back(0);  // the phone
  const long long others = population - 1;
  if (others <= 0) return out;
  // A window over the other hosts that moves on every slot: some leave, others come.
  const long long slot = static_cast<long long>(std::floor(std::max(0.0, clock) / 45.0));
  // Ten hosts in slot 1: nine are online and start is 3, so the loop yields 4 to 9, then 1 and 2,
  // and host 3 is away. No host comes twice, since count - 1 does not exceed others; the wrap is
  // why the list is sorted afterwards.
  const long long start = (slot * 3) % others;
  for (long long k = 0; k < count - 1; ++k) out.push_back(1 + (start + k) % others);
  std::sort(out.begin(), out.end());
  return out;
}

// Takes the figures found in host as starting values and writes over them, so it needs a freshly
// generated record: a second call would build on figures already moved.
void liveFigures(json& host, long long i, double clock) {
  auto base = [&](const char* key) {
    const std::string v = host.value(key, std::string());
    return v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr);
  };
  // The factor swings between 0.10 and 1.00, and the index shifts its phase so that hosts do not
  // move in step. Index 1 at clock 0 has about 0.996: a speed of 7919 becomes 7889.
  const double wave = 0.55 + 0.45 * std::sin(clock / 6.0 + static_cast<double>(i) * 1.7);
  const double up = std::max(0.0, base("up_speed") * wave);
  const double down = std::max(0.0, base("down_speed") * wave);
  auto digits = [](double v) { return std::to_string(static_cast<long long>(std::max(0.0, v))); };
  host["up_speed"] = digits(up);
  host["down_speed"] = digits(down);
  host["up_bytes"] = digits(base("up_bytes") + base("up_speed") * 0.55 * clock);
  host["down_bytes"] = digits(base("down_bytes") + base("down_speed") * 0.55 * clock);
  host["second"] = digits(base("second") + clock);
}

}  // namespace velk::sim::hosts
