#include "share/kz_share.h"

#include "platform/secure_store.h"

using velk::sharekit::Service;
using velk::sharekit::ShareKit;
using velk::sharekit::ShareRequest;

namespace {

// The microblog service's authorisation redirect page (issued by the service).
constexpr const char* kMicroblogRedirectURI = "https://microblog.invalid/oauth2/default.html";

KZShareCallBackHandler::NoticeSink& noticeSink() {
  static KZShareCallBackHandler::NoticeSink sink;
  return sink;
}

void notice(const std::string& text) {
  if (noticeSink()) noticeSink()(text);
}

KZShareCredentialStore defaultStore() {
  return {[](const std::string& key) { return velk::SecureItemStore::standard().get("share." + key); },
          [](const std::string& key, const std::string& value) {
            velk::SecureItemStore::standard().set("share." + key, value);
          }};
}

}  // namespace

// ---- manager --------------------------------------------------------------------

KZShare::KZShare() : store_(defaultStore()) {}

KZShare& KZShare::shareInstance() {
  static KZShare share;
  return share;
}

void KZShare::doConfig(std::vector<KZShareConfig> configs) {
  configs_ = std::move(configs);
  doReg();
}

void KZShare::doReg() {
  for (const auto& config : configs_) doReg(config);
}

void KZShare::doReg(const KZShareConfig& config) {
  if (config.share_plat_id == 1 || config.share_plat_id == 2) {
    ShareKit::messaging().registerApp(config.share_app_key);
  } else if (config.share_plat_id == 3) {
    ShareKit::microblog().registerApp(config.share_app_key);
  }
}

KZShareCallBackHandler& KZShare::handler() {
  if (!handler_) handler_ = std::make_unique<KZShareCallBackHandler>();
  return *handler_;
}

KZShareExecutor& KZShare::executor() {
  if (!executor_) executor_ = std::make_unique<KZShareExecutor>();
  return *executor_;
}

std::optional<std::string> KZShare::weibo_user_id() const { return store_.get ? store_.get(kWeiboIdKey) : std::nullopt; }
void KZShare::setWeibo_user_id(const std::string& value) {
  if (store_.set) store_.set(kWeiboIdKey, value);
}
std::optional<std::string> KZShare::weibo_access_key() const {
  return store_.get ? store_.get(kAccessKeyKey) : std::nullopt;
}
void KZShare::setWeibo_access_key(const std::string& value) {
  if (store_.set) store_.set(kAccessKeyKey, value);
}

void KZShare::resetForTesting() {
  configs_.clear();
  store_ = defaultStore();
}

// ---- executor -------------------------------------------------------------------

std::optional<std::string> KZShareExecutor::shareMessage(std::int32_t platId, const KZShareInfo& info) {
  if (platId == 3) {
    if (!info.url.empty()) {
      auto& kit = ShareKit::microblog();
      if (!kit.isAppInstalled() || !kit.isAppSupportApi()) return "您未安装新浪微博或微博版本过低，不支持微博分享！";
      if (!weiboShareWebURLWithInfo(info)) return "微博分享失败！";
    } else if (!weiboShareOriginalWithInfo(info)) {
      return "微博分享失败！";
    }
    return std::nullopt;
  }
  if (platId == 1 || platId == 2) {
    const int scene = platId == 2 ? 1 : 0;
    if (!ShareKit::messaging().isAppSupportApi()) return "您未安装微信或微信版本过低，不支持微信分享！";
    const bool sent = info.url.empty() ? weixinShareWithInfo(info, scene) : weixinShareWithWebURLInfo(info, scene);
    if (!sent) return platId == 2 ? "微信朋友圈分享失败！" : "微信分享失败！";
    return std::nullopt;
  }
  return "当前不支持分享到此平台！";
}

bool KZShareExecutor::weixinShareWithInfo(const KZShareInfo& info, int scene) {
  ShareRequest r;
  r.kind = "image";
  r.imageBytes = info.image.size();
  r.thumbnailBytes = info.thumbnailImage.size();
  r.title = info.title;
  r.description = info.desc;
  r.textOnly = info.image.empty() && info.thumbnailImage.empty();
  r.text = info.title;
  r.scene = scene;
  return ShareKit::messaging().sendReq(r);
}

bool KZShareExecutor::weixinShareWithWebURLInfo(const KZShareInfo& info, int scene) {
  ShareRequest r;
  r.kind = "webpage";
  r.url = info.url;
  r.title = scene == 1 ? info.desc : info.title;
  r.description = info.desc;
  r.thumbnailBytes = info.thumbnailImage.size();
  r.textOnly = false;
  r.text = info.title;
  r.scene = scene;
  return ShareKit::messaging().sendReq(r);
}

bool KZShareExecutor::weiboShareWebURLWithInfo(const KZShareInfo& info) {
  ShareRequest r;
  r.kind = "webpage";
  r.text = "#金猴送福# " + info.desc + " @OrbCorvane";
  r.objectId = "identifier2";
  r.title = info.title;
  r.description = info.desc;
  r.thumbnailBytes = info.thumbnailImage.size();
  r.url = info.url;
  r.redirectURI = kMicroblogRedirectURI;
  r.scope = "all";
  r.accessToken = KZShare::shareInstance().weibo_access_key().value_or("");
  r.openInstallPageIfMissing = true;
  return ShareKit::microblog().sendReq(r);
}

bool KZShareExecutor::weiboShareOriginalWithInfo(const KZShareInfo& info) {
  ShareRequest r;
  r.kind = "post";
  r.text = info.desc;
  r.imageBytes = info.image.size();
  r.redirectURI = kMicroblogRedirectURI;
  r.scope = "all";
  return ShareKit::microblog().sendReq(r);
}

// ---- replies --------------------------------------------------------------------

bool KZShareCallBackHandler::handleOpenURL(const std::string& url) {
  for (const auto& config : KZShare::shareInstance().configs()) {
    if (handleOpenURLWithPlatId(url, config.share_plat_id)) return true;
  }
  return false;
}

bool KZShareCallBackHandler::handleOpenURLWithPlatId(const std::string& url, std::int32_t platId) {
  if (platId == 1 || platId == 2) return ShareKit::messaging().handleOpenURL(url, *this);
  if (platId == 3) return ShareKit::microblog().handleOpenURL(url, *this);
  return false;
}

void KZShareCallBackHandler::onResp(const velk::sharekit::ShareResponse& response) {
  if (!response.isSendReply) return;
  if (response.service == Service::Messaging) {
    if (response.code != 0) notice("微信分享失败");
    return;
  }
  if (response.code != 0) {
    notice("微博分享失败");
    return;
  }
  auto& share = KZShare::shareInstance();
  share.setWeibo_access_key(response.accessToken);
  share.setWeibo_user_id(response.userId);
}

void KZShareCallBackHandler::setNoticeSink(NoticeSink sink) { noticeSink() = std::move(sink); }
