#include "session/account.h"

#include "core/data_persister.h"
#include "core/json_value.h"
#include "platform/notification_center.h"

namespace {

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
  // One cookie without the other is no login: keep neither.
  if (!qv.empty() && !tv.empty()) {
    q = std::move(qv);
    t = std::move(tv);
  }
  usingRemoteManagement = true;
}

std::optional<std::string> VELKAccount::qt() const {
  if (q.empty() || t.empty()) return std::nullopt;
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

VELKAccountManager& VELKAccountManager::shareInstance() {
  static VELKAccountManager instance;
  return instance;
}

void VELKAccountManager::setCurrentAccount(std::shared_ptr<VELKAccount> account) {
  currentAccount_ = std::move(account);
  velk::NotificationCenter::defaultCenter().post(kNotificationOrbAccountChanged);
  VELKDataPersister::sharedInstance().saveAccountInfo(currentAccount_.get());
}
