/*
 * Loads the SDK's property list into five JSON sections and answers typed lookups from them,
 * converting loosely written values and falling back to defaults. getInstance loads the bundled
 * file on first use; initConfFromFile can replace all sections later. The page addresses at the
 * end come from the application's configuration instead.
 */
#include "account_sdk/dru_config.h"

#include "account_sdk/dru_string_additions.h"
#include "core/app_config.h"
#include "platform/paths.h"
#include "platform/plist.h"

DRUConfig& DRUConfig::getInstance() {
  // The initializer runs once even with several threads calling. The object is never deleted, so
  // it stays usable while other statics are destroyed at exit.
  static DRUConfig* instance = [] {
    auto* c = new DRUConfig();
    c->initConf();
    return c;
  }();
  return *instance;
}

void DRUConfig::initConf() {
  initConfFromFile(velk::paths::resourceDir() / "drusdkResources.bundle" / "DRUConfig.plist");
}

void DRUConfig::initConfFromFile(const std::filesystem::path& file) {
  nlohmann::json doc;
  if (!file.empty()) {
    if (auto read = velk::plist::readFile(file)) doc = std::move(*read);
  }
  // Returns an empty object for a section that is missing or of another type, so the getters can
  // search without checking. An unread file leaves doc null and empties all five.
  auto section = [&](const char* name) {
    if (doc.is_object()) {
      auto it = doc.find(name);
      if (it != doc.end() && it->is_object()) return *it;
    }
    return nlohmann::json::object();
  };
  layoutDict_ = section("layout");
  colorDict_ = section("color");
  fontDict_ = section("font");
  intfDict_ = section("intf");
  subViewControllerDict_ = section("subviewcontroller");
}

namespace {

// Strings count by their leading number: "12.5pt" gives 12.5, "abc" gives 0. Booleans give 0 too.
double numberOf(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

double DRUConfig::getLayout(const std::string& key) const {
  auto it = layoutDict_.find(key);
  return it == layoutDict_.end() ? 0 : numberOf(*it);
}

velk::ui::Color DRUConfig::getColor(const std::string& key) const {
  auto it = colorDict_.find(key);
  if (it == colorDict_.end() || !it->is_object()) return UIColor_DRU::colorWithHexValue(0, 0);
  std::string hex = it->contains("hex") && (*it)["hex"].is_string() ? (*it)["hex"].get<std::string>() : "";
  // An entry without "alpha" gets 0, the same alpha as a missing entry.
  double alpha = it->contains("alpha") ? numberOf((*it)["alpha"]) : 0;
  return UIColor_DRU::colorWithHexString(hex, alpha);
}

velk::ui::Font DRUConfig::getFont(const std::string& key) const {
  auto it = fontDict_.find(key);
  return velk::ui::Font::boldSystem(it == fontDict_.end() ? 0 : numberOf(*it));
}

std::string DRUConfig::getIntfStr(const std::string& key, const std::string& defVal) const {
  auto it = intfDict_.find(key);
  if (it == intfDict_.end()) return defVal;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return defVal;
}

bool DRUConfig::getIntfBool(const std::string& key, bool defVal) const {
  auto it = intfDict_.find(key);
  if (it == intfDict_.end()) return defVal;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    // Only these exact spellings are true; "Yes" or "TRUE" gives false, not the default.
    return s == "YES" || s == "yes" || s == "true" || s == "1";
  }
  return defVal;
}

// Drops the base's trailing slashes, so "host//" and "/findpwd/" join as "host/findpwd/".
std::string druAccountSiteUrl(const std::string& path) {
  std::string base = velk::config::value(velk::config::kAccountHttpsBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::string druDefaultDestUrl() { return druAccountSiteUrl(); }
std::string druDefaultFindpwdWap() { return druAccountSiteUrl("/findpwdwap?client=app"); }
std::string druAgreementUrl() { return druAccountSiteUrl("/reg/protocol"); }
std::string druFindPwdSiteUrl() { return druAccountSiteUrl("/findpwd/"); }
