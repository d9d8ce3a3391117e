/*
 * Holds one process-wide list of share targets and offers an opened address to each in list order,
 * which here ends in false.
 */
#include "share/kz_share.h"

KZShare& KZShare::shareInstance() {
  static KZShare share;
  return share;
}

void KZShare::doConfig(std::vector<KZShareConfig> configs) { configs_ = std::move(configs); }

bool KZShare::handleOpenURL(const std::string& url) {
  for (const auto& config : configs_) {
    if (handleOpenURLWithPlatId(url, config.share_plat_id)) return true;
  }
  return false;
}

bool KZShare::handleOpenURLWithPlatId(const std::string&, std::int32_t) { return false; }
