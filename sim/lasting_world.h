// What of the simulated world outlasts a run of the program that embeds it:
// the accounts (the account service's, and the cloud's with the routers bound
// to each) and each device's administration and first-setup Wi-Fi (its
// administrator password, whether it is set up, its Wi-Fi name and key, its
// firmware). A person who signed in and bound a router finds it bound after a
// restart, as a real cloud keeps it; a router keeps the password it was given.
//
// The parts are read from and written to one JSON object:
//   {"devices": {"<device>": {"admin_password": ..., "initialised": ..., ...}},
//    "cloud_accounts": [{"username", "qt", "rids"}],
//    "account_users": [{"qid", "username", "password", ...}], "next_qid": N}
// Everything read is checked before it is used: a part of the wrong shape is
// refused with the reason, and nothing of the world changes then.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/account_service.h"
#include "sim/state.h"

namespace velk::sim::lasting {

// The keys of a device's state that last (names of the router state's table).
json deviceKeys(const RouterState& state);
json cloudAccounts(const CloudState& cloud);
json accountUsers(const AccountState& accounts);

// A snapshot read back and checked.
struct World {
  std::map<std::string, json> devices;  // device name -> keys for patchRouter
  json cloudAccounts;                   // for patchCloud's "accounts" (null: none kept)
  std::vector<AccountUser> users;
  int nextQid = 0;
};
bool read(const json& snapshot, World* out, std::string* error);

// The users restored into the account service's state: a user of the same id
// takes the kept fields (its avatar address stays: it names this run's port),
// any other is added without an avatar.
void restoreUsers(AccountState& accounts, const World& world);

}  // namespace velk::sim::lasting
