/*
 * Converts the simulator's router state, cloud state, faults and log entries to JSON, and takes
 * patches and faults back in from JSON. Two tables pair a key with a pointer to a member, and the
 * same rows serve both the dump and the patch, so the two cannot drift apart. Members that need a
 * form of their own, such as sessions and accounts, are handled beside the tables. Input is
 * checked on a copy or a local object first, so a refused patch or fault leaves the caller's
 * object untouched.
 */
#include "sim/state.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <variant>

#include "sim/spoil.h"

namespace velk::sim {

namespace {

// The kinds of member a table row may point to. The type held decides in readField() which JSON
// values are accepted.
template <class S>
using Field = std::variant<std::string S::*, bool S::*, int S::*, double S::*, json S::*>;

template <class S>
struct FieldRow {
  const char* name;
  Field<S> field;
};

// A row here makes a member both visible in the dump and open to patches. Sessions and the issued
// random keys have no row, because toJson() and patchRouter() treat them separately.
const FieldRow<RouterState> kRouterFields[] = {
    {"model", &RouterState::model},
    {"version", &RouterState::version},
    {"mode", &RouterState::mode},
    {"bind_bssid", &RouterState::bindBssid},
    {"mac", &RouterState::mac},
    {"bssid", &RouterState::bssid},
    {"devid", &RouterState::deviceId},
    {"rid", &RouterState::rid},
    {"admin_password", &RouterState::adminPassword},
    {"initialised", &RouterState::initialised},
    {"setup_open", &RouterState::setupOpen},
    {"extender", &RouterState::extender},
    {"forbid", &RouterState::forbid},
    {"online", &RouterState::online},
    {"restart_seconds", &RouterState::restartSeconds},
    {"wifi_restart_seconds", &RouterState::wifiRestartSeconds},
    {"json_login_failures", &RouterState::jsonLoginFailures},
    {"ssid", &RouterState::ssid},
    {"wpa_key", &RouterState::wpaKey},
    {"wep_key", &RouterState::wepKey},
    {"wire_enable", &RouterState::wireEnable},
    {"ap_mode", &RouterState::apMode},
    {"network_mode", &RouterState::networkMode},
    {"function_list_supported", &RouterState::functionListSupported},
    {"ios_av", &RouterState::iosAv},
    {"ios_fu", &RouterState::iosFu},
    {"android_av", &RouterState::androidAv},
    {"android_fu", &RouterState::androidFu},
    {"feature", &RouterState::feature},
    {"plugins", &RouterState::plugins},
    {"uptime", &RouterState::uptime},
    {"cpu", &RouterState::cpu},
    {"mem", &RouterState::mem},
    {"token_id", &RouterState::tokenId},
    {"login_token", &RouterState::loginToken},
    {"login_without_token", &RouterState::loginWithoutToken},
    {"groups", &RouterState::groups},
};

// The accounts are missing here on purpose: they are a list of structs, which toJson() and
// patchCloud() convert by hand.
const FieldRow<CloudState> kCloudFields[] = {
    {"other_routers", &CloudState::otherRouters},
    {"push_tokens", &CloudState::pushTokens},
    {"push_settings", &CloudState::pushSettings},
    {"device_facts", &CloudState::deviceFacts},
    {"feedback", &CloudState::feedback},
};

template <class S>
void writeFields(const S& s, const FieldRow<S>* rows, std::size_t n, json& out) {
  for (std::size_t i = 0; i < n; ++i) {
    // The visit yields the member pointer with its real type, so each value is stored as the
    // matching JSON type.
    std::visit([&](auto member) { out[rows[i].name] = s.*member; }, rows[i].field);
  }
}

// Sets one member from a JSON value of a fitting type.
template <class S>
bool readField(S& s, const Field<S>& field, const json& v) {
  return std::visit(
      [&](auto member) -> bool {
        using T = std::remove_reference_t<decltype(s.*member)>;
        // The branches must be chosen at compile time, since each assignment compiles only for its
        // own member type.
        if constexpr (std::is_same_v<T, std::string>) {
          if (!v.is_string()) return false;
          s.*member = v.template get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!v.is_boolean() && !v.is_number()) return false;
          // A number is accepted for a flag as well: 0 clears it and 1 sets it.
          s.*member = v.is_boolean() ? v.template get<bool>() : intOf(v) != 0;
        } else if constexpr (std::is_same_v<T, int>) {
          // The bounds are those of int, so the cast below cannot lose anything.
          auto n = wholeIn(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
          if (!n) return false;
          s.*member = static_cast<int>(*n);
        } else if constexpr (std::is_same_v<T, double>) {
          // Times and figures, never negative, and within what a router reports.
          auto d = numberIn(v, 0, kMaxControlSeconds);
          if (!d) return false;
          s.*member = *d;
        } else {
          // A json member takes a value of any shape, so code that reads one has to check the
          // shape itself, as the plug-in lookup does with is_array().
          s.*member = v;
        }
        return true;
      },
      field);
}

// Writes each field as soon as it has been read, so a bad key halfway leaves the earlier ones
// already changed. Callers therefore pass a copy and drop it on failure. The error text is
// optional, and only the first problem is reported.
template <class S>
bool patchFields(S& s, const FieldRow<S>* rows, std::size_t n, const json& patch, std::string* error,
                 const std::vector<std::string>& handledElsewhere) {
  if (!patch.is_object()) {
    if (error) *error = "a JSON object is expected";
    return false;
  }
  for (const auto& [key, value] : patch.items()) {
    // Without this skip, the keys that the caller converts itself would be refused as unknown.
    if (std::find(handledElsewhere.begin(), handledElsewhere.end(), key) != handledElsewhere.end()) continue;
    const FieldRow<S>* row = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      if (key == rows[i].name) row = &rows[i];
    }
    if (!row) {
      if (error) *error = "unknown key \"" + key + "\"";
      return false;
    }
    if (!readField(s, row->field, value)) {
      if (error) *error = "wrong type or out of range for \"" + key + "\"";
      return false;
    }
  }
  return true;
}

// Used to read a fault's kind and to print it. A kind without a row would print as "?" and could
// not be requested.
const std::pair<FaultKind, const char*> kFaultKinds[] = {
    {FaultKind::Delay, "delay"},          {FaultKind::Refuse, "refuse"},
    {FaultKind::Http500, "http500"},      {FaultKind::Html, "html"},
    {FaultKind::WrongContentType, "content_type"}, {FaultKind::ErrorCode, "error_code"},
    {FaultKind::WrongShape, "wrong_shape"}, {FaultKind::Spoil, "spoil"},
};

}  // namespace

// Builds a fresh list on each call. It does not name gustbind_app, so with these plug-ins alone
// the provisioning routes answer that it is not installed.
json defaultPlugins() {
  json plugins = json::array();
  for (const char* name : {"new_ap_timer", "igd_wisp", "devices", "touch_link", "igd_ap", "push_msg",
                           "universal_app", "pptp_client", "l2tp_client", "cloud_Orb"}) {
    plugins.push_back({{"name", name}, {"ver", "1.0"}, {"status", 1}, {"feature", "app_support"}});
  }
  return plugins;
}

// Compares names without regard to case and returns the first match. A header that is absent and
// one with an empty value both give an empty string.
std::string LogEntry::header(const std::string& name) const {
  auto lower = [](std::string s) {
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return {};
}

json toJson(const RouterState& s) {
  json out = json::object();
  writeFields(s, kRouterFields, std::size(kRouterFields), out);
  out["sessions"] = s.sessions;
  // Only the number of keys is shown, not the keys, so this entry cannot be turned back into
  // state.
  out["rand_keys_issued"] = s.randKeys.size();
  return out;
}

json toJson(const CloudState& s) {
  json out = json::object();
  json accounts = json::array();
  for (const auto& a : s.accounts) accounts.push_back({{"username", a.username}, {"qt", a.qt}, {"rids", a.rids}});
  out["accounts"] = accounts;
  writeFields(s, kCloudFields, std::size(kCloudFields), out);
  return out;
}

bool patchRouter(RouterState& s, const json& patch, std::string* error) {
  // All changes go to this copy, which replaces the state only after the whole patch has passed.
  RouterState copy = s;
  // Both extra names are let through so that a dump from toJson() can be sent back as a patch.
  // "sessions" is read below, while "rand_keys_issued" is accepted and ignored.
  if (!patchFields(copy, kRouterFields, std::size(kRouterFields), patch, error, {"sessions", "rand_keys_issued"})) {
    return false;
  }
  if (auto it = patch.find("sessions"); it != patch.end()) {
    if (!it->is_array()) {
      if (error) *error = "wrong type for \"sessions\"";
      return false;
    }
    // The list given replaces the old sessions rather than adding to them; an empty array ends
    // them all.
    copy.sessions.clear();
    for (const auto& v : *it) copy.sessions.insert(textOf(v));
  }
  s = std::move(copy);
  return true;
}

bool patchCloud(CloudState& s, const json& patch, std::string* error) {
  CloudState copy = s;
  // The table's fields come first, but an error in the accounts still discards them, since they
  // too were written to the copy.
  if (!patchFields(copy, kCloudFields, std::size(kCloudFields), patch, error, {"accounts"})) return false;
  if (auto it = patch.find("accounts"); it != patch.end()) {
    if (!it->is_array()) {
      if (error) *error = "wrong type for \"accounts\"";
      return false;
    }
    // As with sessions, the new list replaces the old one, so a patch must repeat the accounts it
    // wants to keep.
    copy.accounts.clear();
    for (const auto& a : *it) {
      if (!a.is_object()) {
        if (error) *error = "an account must be an object";
        return false;
      }
      CloudAccount acc;
      acc.username = textOf(a.value("username", json()));
      acc.qt = textOf(a.value("qt", json()));
      // Unlike a malformed account, a "rids" that is missing or not an array is no error; the
      // account just has none.
      if (auto r = a.find("rids"); r != a.end() && r->is_array()) {
        for (const auto& rid : *r) acc.rids.push_back(textOf(rid));
      }
      copy.accounts.push_back(std::move(acc));
    }
  }
  s = std::move(copy);
  return true;
}

const char* faultKindName(FaultKind k) {
  for (const auto& [kind, name] : kFaultKinds) {
    if (kind == k) return name;
  }
  return "?";
}

// Optional members appear only where they matter: the delay, code or mode for its own kind, the
// device when one is named, and the data of an error code unless it is null.
json toJson(const Fault& f) {
  json out = {{"server", f.server}, {"path", f.path}, {"kind", faultKindName(f.kind)}, {"times", f.times}};
  if (!f.device.empty()) out["device"] = f.device;
  if (f.kind == FaultKind::Delay) out["seconds"] = f.seconds;
  if (f.kind == FaultKind::ErrorCode) {
    out["code"] = f.code;
    if (!f.data.is_null()) out["data"] = f.data;
  }
  if (f.kind == FaultKind::Spoil) out["mode"] = f.mode;
  return out;
}

// Builds the fault in a local object and moves it to `out` at the very end, so `out` is unchanged
// after a failure.
bool faultFromJson(const json& j, Fault* out, std::string* error) {
  auto fail = [&](const std::string& msg) {
    if (error) *error = msg;
    return false;
  };
  if (!j.is_object()) return fail("a fault is a JSON object");
  Fault f;
  // The default is passed as json, not as a string, because value() would otherwise throw when the
  // member has another type. A fault that names no server applies to the router.
  f.server = textOf(j.value("server", json("router")));
  if (f.server != "router" && f.server != "cloud" && f.server != "identification" && f.server != "any") {
    return fail("server is router, cloud, identification or any");
  }
  f.path = textOf(j.value("path", json("")));
  f.device = textOf(j.value("device", json("")));
  std::string kind = textOf(j.value("kind", json("")));
  bool known = false;
  for (const auto& [k, name] : kFaultKinds) {
    if (kind == name) {
      f.kind = k;
      known = true;
    }
  }
  if (!known) return fail("unknown fault kind \"" + kind + "\"");
  if (auto it = j.find("seconds"); it != j.end()) {
    // Checked whatever the kind is, so a bad value is refused even where a delay plays no part.
    // The message repeats the bound as a number and must change along with kMaxFaultSeconds.
    auto seconds = numberIn(*it, 0, kMaxFaultSeconds);
    if (!seconds) return fail("seconds must be a number from 0 to 86400");
    f.seconds = *seconds;
  }
  if (auto it = j.find("code"); it != j.end()) {
    // The type is tested first so that a fraction is refused even when its value is whole: 500
    // passes, 500.0 does not.
    auto code = it->is_number_integer() ? wholeIn(*it, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
                                        : std::nullopt;
    if (!code) return fail("code must be an integer within 32 bits");
    f.code = static_cast<int>(*code);
  }
  if (auto it = j.find("times"); it != j.end()) {
    // Follows the same rule as the code, but with zero as the lower bound.
    auto times = it->is_number_integer() ? wholeIn(*it, 0, std::numeric_limits<int>::max()) : std::nullopt;
    if (!times) return fail("times must be an integer >= 0 within 32 bits");
    f.times = static_cast<int>(*times);
  }
  if (auto it = j.find("data"); it != j.end()) f.data = *it;
  if (f.kind == FaultKind::Spoil) {
    f.mode = textOf(j.value("mode", json("")));
    // The mode is read and checked for this kind alone. The accepted names come from the spoil
    // table, so a mode added there is accepted here and listed in the message.
    if (!spoil::modeNamed(f.mode)) return fail("a spoil fault's mode is one of " + spoil::modeNames());
  }
  *out = std::move(f);
  return true;
}

json toJson(const LogEntry& e) {
  json headers = json::object();
  // Headers become members of an object, so a later one with exactly the same name would overwrite
  // the earlier, whereas header() returns the first.
  for (const auto& [k, v] : e.headers) headers[k] = v;
  json out = {{"seq", e.seq},   {"server", e.server}, {"method", e.method}, {"path", e.path},
              {"query", e.query}, {"headers", headers}, {"body", e.body},     {"form", e.form},
              {"status", e.status}, {"reply", e.reply}, {"remote_port", e.remotePort}};
  if (!e.device.empty()) out["device"] = e.device;
  // Device and decrypted body are left out when there is none, so a reader must not expect these
  // keys in every entry.
  if (!e.decrypted.is_null()) out["decrypted"] = e.decrypted;
  return out;
}

}  // namespace velk::sim
