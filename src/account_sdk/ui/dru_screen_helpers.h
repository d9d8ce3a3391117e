// Small helpers the account screens share: configuration look-ups, reading a
// notification's outcome, and wiring controls to a screen's members.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "account_sdk/dru_config.h"
#include "account_sdk/dru_models.h"
#include "account_sdk/dru_validator.h"
#include "core/json_value.h"
#include "platform/view/controls.h"
#include "platform/view/controller.h"

namespace dru_ui {

inline DRUConfig& conf() { return DRUConfig::getInstance(); }
// A layout figure of the configuration.
inline double L(const char* key) { return conf().getLayout(key); }

// An outcome's "errCode" (a number or a numeric text); -1 when there is none.
inline long codeOf(const nlohmann::json& info) {
  const auto& c = info.is_object() && info.contains("errCode") ? info["errCode"] : nlohmann::json();
  if (c.is_number_integer()) return c.get<long>();
  if (!c.is_string()) return -1;
  try {
    return std::stol(c.get<std::string>());
  } catch (...) {
    return -1;
  }
}
// An outcome's "errMsg"; "" when there is none.
inline std::string msgOf(const nlohmann::json& info) {
  return info.is_object() && info.contains("errMsg") && info["errMsg"].is_string() ? info["errMsg"].get<std::string>()
                                                                                    : std::string();
}
using velk::jsonv::member;
inline std::string textOf(const nlohmann::json& j) { return j.is_string() ? j.get<std::string>() : std::string(); }
inline std::string trim(const std::string& s) { return DRUValidator::trimSpacesAndTabs(s); }
// An optional text: none for "".
inline DRUText optional(const std::string& s) { return s.empty() ? DRUText() : DRUText(s); }

template <typename T>
std::shared_ptr<T> selfOf(velk::ui::ViewController& vc) {
  return std::static_pointer_cast<T>(vc.shared_from_this());
}

// Wires a control's touch-up-inside to a member of the screen, held weakly.
template <typename T>
void wire(const std::shared_ptr<velk::ui::Control>& control, T& screen, void (T::*method)()) {
  control->addTarget(selfOf<T>(screen), method, velk::ui::TouchUpInside);
}

}  // namespace dru_ui
