// The share panel's targets: the two social services' share kits, configured
// at start-up. There are no share kits on this platform, so a target is kept
// with its settings and takes no address opened from another application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KZShareConfig {
  std::string share_name;        // display text
  std::string share_icon;        // image names
  std::string share_icon_press;
  std::int32_t share_plat_id = 0;  // 1 chat session, 2 chat moments, 3 microblog
  std::string share_app_key;       // the service's application key or id
};

class KZShare {
 public:
  static KZShare& shareInstance();

  // Keeps the targets in the given order and registers each with its kit.
  void doConfig(std::vector<KZShareConfig> configs);
  const std::vector<KZShareConfig>& configs() const { return configs_; }

  // Offers an address opened from another application to every target; true
  // when one of them took it.
  bool handleOpenURL(const std::string& url);
  // Whether the target of that platform takes the address (no kit here: never).
  bool handleOpenURLWithPlatId(const std::string& url, std::int32_t platId);

  KZShare& handler() { return *this; }

 private:
  KZShare() = default;
  std::vector<KZShareConfig> configs_;
};
