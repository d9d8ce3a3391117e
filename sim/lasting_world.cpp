/*
 * Turns the lasting parts of the router, cloud and account states into JSON and reads such a
 * snapshot back. Tables of names and member pointers drive both directions for devices and users.
 * On reading, each part is checked into a fresh World, which reaches the caller only once the
 * whole snapshot has passed. Users are then merged into the running account state by restoreUsers,
 * while the device and cloud parts stay JSON in the World for the caller to apply.
 */
#include "sim/lasting_world.h"

#include <limits>

namespace velk::sim::lasting {

namespace {

// The device keys that last, by their names in the router state's table.
struct TextKey {
  const char* name;
  std::string RouterState::*member;
};
// deviceKeys writes these rows and readDevices accepts them, so one added row both keeps and
// restores a field. A renamed row no longer finds the values kept under its old name.
const TextKey kDeviceTexts[] = {
    {"admin_password", &RouterState::adminPassword},
    {"ssid", &RouterState::ssid},
    {"wpa_key", &RouterState::wpaKey},
    {"wep_key", &RouterState::wepKey},
    {"wire_enable", &RouterState::wireEnable},
    {"ap_mode", &RouterState::apMode},
    {"network_mode", &RouterState::networkMode},
    {"version", &RouterState::version},
};
struct FlagKey {
  const char* name;
  bool RouterState::*member;
};
const FlagKey kDeviceFlags[] = {
    {"initialised", &RouterState::initialised},
    {"setup_open", &RouterState::setupOpen},
};

// The text fields of a kept account-service user.
struct UserText {
  const char* name;
  std::string AccountUser::*member;
};
const UserText kUserTexts[] = {
    {"qid", &AccountUser::qid},           {"username", &AccountUser::username},
    {"password", &AccountUser::password}, {"nickname", &AccountUser::nickname},
    {"login_email", &AccountUser::loginEmail}, {"sec_email", &AccountUser::secEmail},
    {"mobile", &AccountUser::mobile},     {"q", &AccountUser::q},
    {"t", &AccountUser::t},
};
struct UserFlag {
  const char* name;
  bool AccountUser::*member;
};
const UserFlag kUserFlags[] = {
    {"login_email_active", &AccountUser::loginEmailActive},
    {"sec_email_active", &AccountUser::secEmailActive},
};

// No kept text is longer than this: a file grown by hand or by a fault is refused.
constexpr std::size_t kMaxLastingText = 4096;
// Applies to each list by itself: the devices, the cloud accounts, the router ids of one account,
// and the account users.
constexpr std::size_t kMaxLastingEntries = 10000;

// Returns false in every case, so that a check can refuse and give its reason in one return
// statement. A null error drops the reason.
bool lastingError(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The type is tested first because get_ref throws on a value that is not a string. The length
// counts bytes, and exactly 4096 still passes.
bool lastingText(const json& v) { return v.is_string() && v.get_ref<const std::string&>().size() <= kMaxLastingText; }

bool readDevices(const json& devices, World* out, std::string* error) {
  if (!devices.is_object()) return lastingError(error, "\"devices\" is not an object");
  if (devices.size() > kMaxLastingEntries) return lastingError(error, "too many devices");
  for (const auto& [name, keys] : devices.items()) {
    if (!keys.is_object()) return lastingError(error, "device \"" + name + "\" is not an object");
    // Only keys from the two tables are copied, so unknown keys in a snapshot are dropped without
    // an error. A missing key stays missing instead of getting a default: {"ssid": "home"} yields
    // just that one key.
    json picked = json::object();
    for (const auto& k : kDeviceTexts) {
      if (!keys.contains(k.name)) continue;
      if (!lastingText(keys[k.name])) return lastingError(error, std::string("device \"") + name + "\": \"" + k.name + "\" is not a text");
      picked[k.name] = keys[k.name];
    }
    for (const auto& k : kDeviceFlags) {
      if (!keys.contains(k.name)) continue;
      if (!keys[k.name].is_boolean()) return lastingError(error, std::string("device \"") + name + "\": \"" + k.name + "\" is not true or false");
      picked[k.name] = keys[k.name];
    }
    out->devices[name] = std::move(picked);
  }
  return true;
}

bool readCloudAccounts(const json& accounts, World* out, std::string* error) {
  if (!accounts.is_array()) return lastingError(error, "\"cloud_accounts\" is not a list");
  if (accounts.size() > kMaxLastingEntries) return lastingError(error, "too many cloud accounts");
  for (const auto& a : accounts) {
    // A missing field comes back as null, which lastingText refuses, so absence and a wrong type
    // end in the same error. An empty text passes.
    if (!a.is_object() || !lastingText(a.value("username", json())) || !lastingText(a.value("qt", json())))
      return lastingError(error, "a cloud account needs a \"username\" and a \"qt\"");
    const json rids = a.value("rids", json::array());
    if (!rids.is_array() || rids.size() > kMaxLastingEntries) return lastingError(error, "a cloud account's \"rids\" is not a list");
    for (const auto& rid : rids)
      if (!lastingText(rid)) return lastingError(error, "a router id is not a text");
  }
  out->cloudAccounts = accounts;
  return true;
}

bool readUsers(const json& users, World* out, std::string* error) {
  if (!users.is_array()) return lastingError(error, "\"account_users\" is not a list");
  if (users.size() > kMaxLastingEntries) return lastingError(error, "too many account users");
  for (const auto& u : users) {
    if (!u.is_object()) return lastingError(error, "an account user is not an object");
    // A field the snapshot lacks keeps the value a new AccountUser starts with.
    AccountUser user;
    for (const auto& f : kUserTexts) {
      if (!u.contains(f.name)) continue;
      if (!lastingText(u[f.name])) return lastingError(error, std::string("an account user's \"") + f.name + "\" is not a text");
      user.*f.member = u[f.name].get<std::string>();
    }
    for (const auto& f : kUserFlags) {
      if (!u.contains(f.name)) continue;
      if (!u[f.name].is_boolean()) return lastingError(error, std::string("an account user's \"") + f.name + "\" is not true or false");
      user.*f.member = u[f.name].get<bool>();
    }
    // restoreUsers matches users by qid, so a user without one could not be told from another.
    if (user.qid.empty()) return lastingError(error, "an account user has no \"qid\"");
    out->users.push_back(std::move(user));
  }
  return true;
}

}  // namespace

json deviceKeys(const RouterState& state) {
  json out = json::object();
  for (const auto& k : kDeviceTexts) out[k.name] = state.*k.member;
  for (const auto& k : kDeviceFlags) out[k.name] = state.*k.member;
  return out;
}

json cloudAccounts(const CloudState& cloud) {
  json out = json::array();
  for (const auto& a : cloud.accounts) out.push_back({{"username", a.username}, {"qt", a.qt}, {"rids", a.rids}});
  return out;
}

// The avatar address is in neither user table and so is not written.
json accountUsers(const AccountState& accounts) {
  json out = json::array();
  for (const auto& u : accounts.users) {
    json user = json::object();
    for (const auto& f : kUserTexts) user[f.name] = u.*f.member;
    for (const auto& f : kUserFlags) user[f.name] = u.*f.member;
    out.push_back(std::move(user));
  }
  return out;
}

bool read(const json& snapshot, World* out, std::string* error) {
  if (!snapshot.is_object()) return lastingError(error, "the kept world is not a JSON object");
  // The parts are gathered here and moved to *out at the end, so a fault in a late part, such as
  // "next_qid", leaves the caller's World as it was. Absent parts are skipped and keep their empty
  // defaults.
  World world;
  if (auto it = snapshot.find("devices"); it != snapshot.end() && !readDevices(*it, &world, error)) return false;
  if (auto it = snapshot.find("cloud_accounts"); it != snapshot.end() && !readCloudAccounts(*it, &world, error))
    return false;
  if (auto it = snapshot.find("account_users"); it != snapshot.end() && !readUsers(*it, &world, error)) return false;
  if (auto it = snapshot.find("next_qid"); it != snapshot.end()) {
    // The bounds are those of a non-negative int, so the cast below loses nothing.
    auto n = wholeIn(*it, 0, std::numeric_limits<int>::max());
    if (!n) return lastingError(error, "\"next_qid\" is not a whole number");
    world.nextQid = static_cast<int>(*n);
  }
  *out = std::move(world);
  return true;
}

void restoreUsers(AccountState& accounts, const World& world) {
  for (const auto& kept : world.users) {
    // Looked up anew for each kept user, since push_back may move the vector's elements. A qid
    // that occurs twice in the kept list is added once and then overwritten by its later entry.
    AccountUser* same = nullptr;
    for (auto& u : accounts.users)
      if (u.qid == kept.qid) same = &u;
    if (same) {
      // The assignment replaces the whole struct, and the kept user carries no avatar from the
      // snapshot, so the running one is saved first and put back afterwards.
      const std::string headPic = same->headPic;
      *same = kept;
      same->headPic = headPic;
    } else {
      accounts.users.push_back(kept);
    }
  }
  // The counter only moves up: with 12 kept and 15 running it stays 15, so numbers already passed
  // in this run are not reached again.
  if (world.nextQid > accounts.nextQid) accounts.nextQid = world.nextQid;
}

}  // namespace velk::sim::lasting
