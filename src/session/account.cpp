/*
 * Keeps the signed-in account and the routers filed under each account seen in this run, and turns
 * account records to and from json. A dictionary becomes an account, which is made current by one
 * of two setters that differ in whether the save comes before or after the change. Observers hear
 * of changes through the notification centre, while the road session pulls the account through a
 * reader installed on the first shareInstance() call. Router lookups first find the account's
 * collection and then compare router ids or BSSIDs. Service requests go straight to the adapter,
 * which has to be handed over first.
 */
#include "session/account.h"

#include <algorithm>
#include <cctype>

#include "core/data_persister.h"
#include "core/json_value.h"
#include "core/road_facts.h"
#include "core/road_session.h"
#include "platform/notification_center.h"
#include "platform/strings.h"
#include "session/router_records.h"

namespace {

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// matter too: std::tolower is undefined for negative values, which a plain char may hold.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Accounts are the same by qid, letter case ignored; a stored account without
// qid (restored from the saved record) matches every account.
bool sameAccount(const VELKAccount& stored, const VELKAccount& given) {
  // Only the stored side is a wildcard: a stored "12" does not match a given account with an empty
  // qid, as the sizes 2 and 0 differ.
  return stored.qid.empty() || equalIgnoringCase(stored.qid, given.qid);
}

// A router without bind info yields "", so callers that search by id turn away an empty id before
// comparing; otherwise it would match every unbound router.
std::string routerIdOf(const VELKCorvane& router) {
  return router.routerBindInfo ? router.routerBindInfo->routerId : std::string();
}

// A value that is not a string counts as absent and gives "", so a number is not converted here.
std::string nonEmptyText(const nlohmann::json& dict, const char* key) {
  const auto& v = velk::jsonv::member(dict, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

VELKAccount::VELKAccount(const nlohmann::json& dict) {
  qid = velk::jsonv::text(velk::jsonv::member(dict, "qid"));
  username = nonEmptyText(dict, "username");
  nickname = nonEmptyText(dict, "nickname");
  head_pic = nonEmptyText(dict, "head_pic");
  loginemail = nonEmptyText(dict, "loginemail");
  std::string qv = nonEmptyText(dict, "q");
  std::string tv = nonEmptyText(dict, "t");
  // One cookie without the other is no login, and neither is a value that
  // cannot travel as a cookie: keep neither.
  if (velk::road::isUsableAccountCookie(qv) && velk::road::isUsableAccountCookie(tv)) {
    q = std::move(qv);
    t = std::move(tv);
  }
  // Set even when the cookies were dropped above, so it does not tell whether a ticket exists;
  // qt() does.
  usingRemoteManagement = true;
}

std::optional<std::string> VELKAccount::qt() const {
  // Cookies set one by one are checked here: a bad one is never sent.
  if (!velk::road::isUsableAccountCookie(q) || !velk::road::isUsableAccountCookie(t)) return std::nullopt;
  return q + ";" + t;
}

std::string VELKAccount::accountName() const {
  if (!nickname.empty()) return nickname;
  if (!loginemail.empty()) return loginemail;
  return username;
}

std::string VELKAccount::description() const {
  return "qid = " + qid + ", username = " + username + ", nickname = " + nickname + ", head_pic = " + head_pic +
         ", loginemail = " + loginemail + ", qt = " + qt().value_or("(null)");
}

// The qid is written even when empty. The cookies are written independently of each other, but the
// constructor takes them only as a pair, so a record holding just one reads back with neither.
nlohmann::json VELKAccount::toDictionary() const {
  nlohmann::json d = {{"qid", qid}};
  const std::pair<const char*, const std::string*> texts[] = {{"username", &username}, {"nickname", &nickname},
                                                               {"head_pic", &head_pic}, {"loginemail", &loginemail},
                                                               {"q", &q},               {"t", &t}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) d[key] = *value;
  return d;
}

// The picture survives only while the json value keeps its binary type. Dumped to text and parsed
// again it is an object, and fromJson then leaves codeImage empty.
nlohmann::json VELKAuthCodeModel::toJson() const {
  return {{"sc", sc},
          {"codeImage", nlohmann::json::binary({codeImage.begin(), codeImage.end()})},
          {"width", width},
          {"height", height}};
}

VELKAuthCodeModel VELKAuthCodeModel::fromJson(const nlohmann::json& j) {
  VELKAuthCodeModel m;
  m.sc = velk::jsonv::text(velk::jsonv::member(j, "sc"));
  const auto& image = velk::jsonv::member(j, "codeImage");
  if (image.is_binary()) m.codeImage.assign(image.get_binary().begin(), image.get_binary().end());
  m.width = static_cast<int>(velk::jsonv::integer(velk::jsonv::member(j, "width")));
  m.height = static_cast<int>(velk::jsonv::integer(velk::jsonv::member(j, "height")));
  return m;
}

VELKAccountManager& VELKAccountManager::shareInstance() {
  static VELKAccountManager instance;
  // The road reads the signed-in account from now on.
  static const bool handedOver = [] {
    // The reader looks up the account at each call, so later sign-ins and sign-outs need no new
    // hand-over. An account without a usable ticket is still reported, with its qid and an empty
    // ticket.
    VELKRoadSession::setAccountReader([]() -> std::optional<VELKRoadSession::Account> {
      auto account = instance.currentAccount();
      if (!account) return std::nullopt;
      return VELKRoadSession::Account{account->qid, account->qt().value_or("")};
    });
    return true;
  }();
  (void)handedOver;
  return instance;
}

bool VELKAccountManager::setCurrentAccount(std::shared_ptr<VELKAccount> account) {
  // Replaced before the post, so an observer that asks for currentAccount() gets the new one.
  currentAccount_ = std::move(account);
  velk::NotificationCenter::defaultCenter().post(kNotificationOrbAccountChanged);
  return VELKDataPersister::sharedInstance().saveAccountInfo(currentAccount_.get());
}

bool VELKAccountManager::setCurrentAccountIfSaved(std::shared_ptr<VELKAccount> account) {
  // The save runs before any member changes, so a failure leaves nothing to undo. A null account
  // is refused here; clearing goes through setCurrentAccount.
  if (!account || !VELKDataPersister::sharedInstance().saveAccountInfo(account.get())) return false;
  currentAccount_ = std::move(account);
  velk::NotificationCenter::defaultCenter().post(kNotificationOrbAccountChanged);
  return true;
}

void VELKAccountManager::logoutOrb() {
  // Must precede the clearing: the collection is found through currentAccount_, and with a null
  // account removeAccount returns at once and the routers would stay.
  removeAccount(currentAccount_);
  setCurrentAccount(nullptr);
  auto& center = velk::NotificationCenter::defaultCenter();
  center.post(kNotificationRouterListChanged);
  center.post(kNotificationLogoutOrbAccount);
}

// The first match wins, so a stored account without qid hides later collections. The pointer aims
// into accounts_ and is good only until that vector grows or shrinks.
__RoutersCollection* VELKAccountManager::collectionOf(const std::shared_ptr<VELKAccount>& account) {
  if (!account) return nullptr;
  for (auto& c : accounts_)
    if (c.account && sameAccount(*c.account, *account)) return &c;
  return nullptr;
}

const __RoutersCollection* VELKAccountManager::collectionOf(const std::shared_ptr<VELKAccount>& account) const {
  return const_cast<VELKAccountManager*>(this)->collectionOf(account);
}

std::optional<VELKAccountManager::Routers> VELKAccountManager::getRoutersList(
    const std::shared_ptr<VELKAccount>& account) const {
  const auto* c = collectionOf(account);
  if (!c) return std::nullopt;
  // An account with an empty list gives an engaged optional, unlike an unknown account. The vector
  // is copied, but its router records are shared.
  return c->router_ids;
}

bool VELKAccountManager::isRouterInCurrentRemoteAccount(const std::string& routerId) const {
  auto routers = getCurrentAccountRoutersList();
  if (!routers || routerId.empty()) return false;
  // Letter case counts here, unlike in getAccountContainRouter: "AB12" does not find a router with
  // id "ab12".
  return std::any_of(routers->begin(), routers->end(),
                     [&](const auto& r) { return r && routerIdOf(*r) == routerId; });
}

bool VELKAccountManager::isRouterInCurrentRemoteAccountByMac(const std::string& mac) const {
  auto routers = getCurrentAccountRoutersList();
  if (!routers) return false;
  return std::any_of(routers->begin(), routers->end(), [&](const auto& r) { return r && r->compareRouterBSSID(mac); });
}

std::string VELKAccountManager::getRouterIDByMac(const std::string& mac) const {
  auto routers = getCurrentAccountRoutersList();
  if (!routers) return "";
  // The search ends at the first matching BSSID, so "" can also mean that this router has no bind
  // info.
  for (const auto& r : *routers)
    if (r && r->compareRouterBSSID(mac)) return routerIdOf(*r);
  return "";
}

std::shared_ptr<VELKAccount> VELKAccountManager::getAccountContainRouter(const std::string& routerId) const {
  if (routerId.empty()) return nullptr;
  for (const auto& c : accounts_)
    for (const auto& r : c.router_ids)
      if (r && equalIgnoringCase(routerIdOf(*r), routerId)) return c.account;
  return nullptr;
}

// For a known account only the list is replaced and the stored account object stays. The
// notification goes out even for a null account, which files nothing.
void VELKAccountManager::addAccount(const std::shared_ptr<VELKAccount>& account, Routers withRouterDic) {
  if (auto* c = collectionOf(account)) {
    c->router_ids = std::move(withRouterDic);
  } else if (account) {
    accounts_.push_back({account, std::move(withRouterDic)});
  }
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterListChanged);
}

// Erases the first match only and posts nothing; logoutOrb announces the change itself.
void VELKAccountManager::removeAccount(const std::shared_ptr<VELKAccount>& account) {
  if (!account) return;
  auto it = std::find_if(accounts_.begin(), accounts_.end(),
                         [&](const auto& c) { return c.account && sameAccount(*c.account, *account); });
  if (it != accounts_.end()) accounts_.erase(it);
}

void VELKAccountManager::removeAccount(const std::shared_ptr<VELKAccount>& account, const Routers& withRouterDic) {
  if (!account) return;
  for (auto& c : accounts_) {
    if (!c.account || !sameAccount(*c.account, *account)) continue;
    Routers kept;
    // Pointers are compared, not ids: taking B from A, B, C leaves A, C in order, while another
    // record with B's id would stay. A collection emptied this way remains and still counts as
    // known.
    for (const auto& r : c.router_ids)
      if (std::find(withRouterDic.begin(), withRouterDic.end(), r) == withRouterDic.end()) kept.push_back(r);
    c.router_ids = std::move(kept);
  }
}

// The adapter and the installed account reader stay in place.
void VELKAccountManager::resetForTesting() {
  currentAccount_.reset();
  accounts_.clear();
}

// ---- forwarded requests ----

namespace {
std::string noService() { return velk::localizedString("account service is unavailable", "Security"); }
}  // namespace

// A returned text means the request was refused; an empty optional means it is on its way. The
// two-argument overload arrives here with an empty code and reference.
VELKAccountManager::Refusal VELKAccountManager::login(const std::string& userName, const std::string& psw,
                                                      const std::string& withCode, const std::string& withSC) {
  if (!druAdapter_) return noService();
  return druAdapter_->login(userName, psw, withCode, withSC);
}

VELKAccountManager::Refusal VELKAccountManager::autoLogin(const std::string& q, const std::string& t) {
  if (!druAdapter_) return noService();
  return druAdapter_->autoLogin(q, t);
}

VELKAccountManager::Refusal VELKAccountManager::regUsingEmail(const std::string& email, const std::string& psw,
                                                              const std::string& withCode, const std::string& withSC) {
  if (!druAdapter_) return noService();
  return druAdapter_->regUsingEmail(email, psw, withCode, withSC);
}

VELKAccountManager::Refusal VELKAccountManager::requestRegSmsCode(const std::string& phoneNumber) {
  if (!druAdapter_) return noService();
  return druAdapter_->requestRegSmsCode(phoneNumber);
}

VELKAccountManager::Refusal VELKAccountManager::regUsingPhoneNumber(const std::string& phoneNumber,
                                                                    const std::string& psw,
                                                                    const std::string& smsCode) {
  if (!druAdapter_) return noService();
  return druAdapter_->regUsingPhoneNumber(phoneNumber, psw, smsCode);
}

// There is no return value to carry a refusal, so without an adapter the call does nothing.
void VELKAccountManager::getDRUAuthCode(double width, double height) {
  if (druAdapter_) druAdapter_->getDRUAuthCode(width, height);
}
