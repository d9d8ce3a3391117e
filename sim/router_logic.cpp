// Router behaviour that several commands share: random keys, sessions,
// accounts, and reading request parameters.
#include <algorithm>

#include "sim/routes.h"

namespace velk::sim {

namespace {
// Cap on the keys kept at once: issuing the 257th drops the oldest, whether or not it was ever
// used.
constexpr std::size_t kMaxRandKeys = 256;

std::string formParam(const Form& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}
}  // namespace

std::string RouterCtx::param(const std::string& key) const { return formParam(form, key); }
std::string CloudCtx::param(const std::string& key) const { return formParam(form, key); }
std::string JsonApiCtx::param(const std::string& key) const {
  if (!params.is_object()) return {};
  auto it = params.find(key);
  return it == params.end() ? std::string() : textOf(*it);
}

// Each index goes into both randKeys and randKeyOrder, and eviction takes it out of both, so the
// two must change together. Index and key are 32 characters each, which is what lets
// decryptRandKeyValue split a value at a fixed place.
std::string issueRandKey(RouterState& router) {
  std::string index = randomHex(16);
  std::string key = randomHex(16);
  router.randKeys[index] = key;
  router.randKeyOrder.push_back(index);
  while (router.randKeyOrder.size() > kMaxRandKeys) {
    router.randKeys.erase(router.randKeyOrder.front());
    router.randKeyOrder.pop_front();
  }
  return index + key;
}

std::string randKeyFor(const RouterState& router, const std::string& index) {
  auto it = router.randKeys.find(index);
  return it == router.randKeys.end() ? std::string() : it->second;
}

// The first 32 characters are the index and the rest is ciphertext, so a value of 32 characters or
// fewer is refused, as is an index that is unknown or already dropped. The key is not used up: one
// index can serve several values.
std::optional<std::string> decryptRandKeyValue(const PeerContext& peer, std::string_view value) {
  if (value.size() <= 32) return std::nullopt;
  std::string key = randKeyFor(peer.router, std::string(value.substr(0, 32)));
  if (key.empty()) return std::nullopt;
  return peer.cipher.decrypt(value.substr(32), key);
}

std::string startSession(RouterState& router) {
  std::string sid = randomHex(16);
  router.sessions.insert(sid);
  // Each login replaces tokenId, while earlier sids stay in sessions. It is empty when login works
  // without a token, else the configured loginToken, else random.
  router.tokenId = router.loginWithoutToken ? std::string()
                  : router.loginToken.empty()   ? randomHex(16)
                                                : router.loginToken;
  return std::string(kSessionCookie) + "=" + sid;
}

bool sessionValid(const RouterState& router, std::string_view cookieHeader) {
  std::string sid = cookieValue(cookieHeader, kSessionCookie);
  return !sid.empty() && router.sessions.count(sid) != 0;
}

CloudAccount* findAccount(CloudState& cloud, std::string_view qt) {
  // Without this check an empty ticket would match an account whose own qt is empty.
  if (qt.empty()) return nullptr;
  for (auto& a : cloud.accounts) {
    if (a.qt == qt) return &a;
  }
  return nullptr;
}

bool ridBound(const CloudState& cloud, std::string_view rid) {
  return std::any_of(cloud.accounts.begin(), cloud.accounts.end(), [&](const CloudAccount& a) {
    return std::find(a.rids.begin(), a.rids.end(), rid) != a.rids.end();
  });
}

}  // namespace velk::sim
