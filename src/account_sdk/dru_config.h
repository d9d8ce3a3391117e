// The account SDK's configuration: the property list "DRUConfig" in the
// resource bundle "drusdkResources.bundle", read once, with five sections
// ("layout", "color", "font", "intf", "subviewcontroller"). A missing bundle,
// file or section leaves that section empty, and every getter then answers
// its default.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/view/graphics.h"

class DRUConfig {
 public:
  // The singleton, created once by initConf().
  static DRUConfig& getInstance();

  // Reads the configuration from the resource bundle.
  void initConf();
  // Reads it from another file (an integrator's, or a test's); a missing or
  // unreadable file empties every section.
  void initConfFromFile(const std::filesystem::path& file);

  const nlohmann::json& layoutDict() const { return layoutDict_; }
  const nlohmann::json& colorDict() const { return colorDict_; }
  const nlohmann::json& fontDict() const { return fontDict_; }
  const nlohmann::json& intfDict() const { return intfDict_; }
  const nlohmann::json& subViewControllerDict() const { return subViewControllerDict_; }

  // The layout value in points; 0 when absent.
  double getLayout(const std::string& key) const;
  // The colour of the entry's "hex" and "alpha".
  velk::ui::Color getColor(const std::string& key) const;
  // The bold system font of the entry's size.
  velk::ui::Font getFont(const std::string& key) const;
  // An "intf" switch, or the default when the key is absent.
  std::string getIntfStr(const std::string& key, const std::string& defVal) const;
  bool getIntfBool(const std::string& key, bool defVal) const;
  // Screen class name -> the class to create instead.
  const nlohmann::json& getSubViewController() const { return subViewControllerDict_; }

 private:
  DRUConfig() = default;
  nlohmann::json layoutDict_ = nlohmann::json::object();
  nlohmann::json colorDict_ = nlohmann::json::object();
  nlohmann::json fontDict_ = nlohmann::json::object();
  nlohmann::json intfDict_ = nlohmann::json::object();
  nlohmann::json subViewControllerDict_ = nlohmann::json::object();
};

// "intf" keys the SDK reads.
inline constexpr const char* kDRUOnlyUseHttps = "onlyUseHttps";
inline constexpr const char* kDRUOnlyResModeDes = "onlyResModeDes";
inline constexpr const char* kDRURegIsNeedActive = "regIsNeedActive";
inline constexpr const char* kDRUDestUrlDefault = "destUrlDefault";
inline constexpr const char* kDRUFindpwdWap = "findpwdWap";
inline constexpr const char* kDRUFieldsDefault = "fieldsDefault";
inline constexpr const char* kDRUHeadTypeDefault = "headTypeDefault";
inline constexpr const char* kDRUSecTypeDefault = "secTypeDefault";

// The account service's web pages, over https on the configured account host:
// its home address (the default of "destUrlDefault"), the password-recovery
// page (the default of "findpwdWap"), the user agreement and the site's own
// password-recovery page.
std::string druAccountSiteUrl(const std::string& path = {});
std::string druDefaultDestUrl();
std::string druDefaultFindpwdWap();
std::string druAgreementUrl();
std::string druFindPwdSiteUrl();
