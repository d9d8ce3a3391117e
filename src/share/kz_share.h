// The share kit: sends a piece of content (title, description, image,
// thumbnail, web address) to one of two social services through their share
// kits (src/platform/share_kits.h): the messaging service, to a single chat or
// the moments feed, and the microblog service. The manager keeps the targets
// configured at start-up and registers them; the executor turns the content
// into the message that fits and hands it over; the reply handler reads the
// services' replies that come back through the application's open-URL entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/share_kits.h"

// One share target, in the order of the share sheet.
struct KZShareConfig {
  std::string share_name;        // display text (a key of the strings table)
  std::string share_icon;        // image names
  std::string share_icon_press;
  std::int32_t share_plat_id = 0;  // 1 chat session, 2 chat moments, 3 microblog
  std::string share_app_key;       // the service's application key or id
};

// The content to share, filled by the caller. Pictures travel as their
// encoded bytes (PNG or JPEG data); empty means none.
struct KZShareInfo {
  std::string title;
  std::string desc;
  std::string image;
  std::string thumbnailImage;
  nlohmann::json extData = nlohmann::json::object();
  std::string url;
  bool showTips = false;
};

class KZShareExecutor {
 public:
  // None when the content was handed to the service's kit, else the text to
  // show the user.
  std::optional<std::string> shareMessage(std::int32_t platId, const KZShareInfo& shareInfo);
  bool weixinShareWithInfo(const KZShareInfo& info, int scene);
  bool weixinShareWithWebURLInfo(const KZShareInfo& info, int scene);
  bool weiboShareWebURLWithInfo(const KZShareInfo& info);
  bool weiboShareOriginalWithInfo(const KZShareInfo& info);
};

class KZShareCallBackHandler : public velk::sharekit::ShareReplyDelegate {
 public:
  // Offers the address to every configured target in order; true at the first that takes it.
  bool handleOpenURL(const std::string& url);
  bool handleOpenURLWithPlatId(const std::string& url, std::int32_t platId);
  void onResp(const velk::sharekit::ShareResponse& response) override;

  // Where the reply notices go ("微信分享失败", "微博分享失败"): the UI shows
  // them as a 1.5-s text HUD on the key window; unset, they are dropped.
  using NoticeSink = std::function<void(const std::string& text)>;
  static void setNoticeSink(NoticeSink sink);
};

// Where the microblog user id and access token are kept: the secure store.
// The default keeps them as owner-only items of the platform's secure store;
// the application core replaces it with its encrypted items at start-up.
struct KZShareCredentialStore {
  std::function<std::optional<std::string>(const std::string& key)> get;
  std::function<void(const std::string& key, const std::string& value)> set;
};

class KZShare {
 public:
  static constexpr const char* kWeiboIdKey = "key for weibo id";
  static constexpr const char* kAccessKeyKey = "key for access key";

  static KZShare& shareInstance();

  // Keeps the targets in the given order and registers each with its kit.
  void doConfig(std::vector<KZShareConfig> configs);
  void doReg();
  void doReg(const KZShareConfig& config);
  const std::vector<KZShareConfig>& configs() const { return configs_; }

  KZShareCallBackHandler& handler();
  KZShareExecutor& executor();

  // The microblog user and its access token; none before the first store;
  // storing an empty text stores the empty text.
  std::optional<std::string> weibo_user_id() const;
  void setWeibo_user_id(const std::string& value);
  std::optional<std::string> weibo_access_key() const;
  void setWeibo_access_key(const std::string& value);

  void setCredentialStore(KZShareCredentialStore store) { store_ = std::move(store); }

  // For tests: no targets, the default credential store.
  void resetForTesting();

 private:
  KZShare();
  std::vector<KZShareConfig> configs_;
  std::unique_ptr<KZShareCallBackHandler> handler_;
  std::unique_ptr<KZShareExecutor> executor_;
  KZShareCredentialStore store_;
};
