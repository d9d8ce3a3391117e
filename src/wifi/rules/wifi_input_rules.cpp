/*
 * Checks a Wi-Fi name and password, limits typing and rates password strength. The main check
 * passes one message variable through a chain of tests, where a later failure overwrites an
 * earlier one, so reordering the tests changes what the user reads. The strength level feeds both
 * the text key and the colour, which must keep the same thresholds.
 */
#include "wifi/rules/wifi_input_rules.h"

#include "core/common_utility.h"
#include "core/utf16.h"
#include "platform/strings.h"

namespace velk::wifi_rules {

namespace {

constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 30;
constexpr std::size_t kTypingLimit = 30;

}  // namespace

bool hasSpecialChar(std::string_view text) {
  return text.find_first_of("\\'\"<>") != std::string_view::npos;
}

std::string checkWiFiNameAndPassword(std::string_view ssid, std::string_view password) {
  std::string message = VELKCommonUtility::checkSSIDNameValid(ssid);
  if (VELKCommonUtility::hasEmojiChar(ssid)) {
    message = "您输入的WiFi名称不可以包含emoji表情字符";
  } else if (hasSpecialChar(ssid)) {
    message = "您输入的WiFi名称不可以包含特殊字符'\"\\<>";
  }
  const std::size_t length = utf16::length(password);
  if (length < kMinPassword || length > kMaxPassword) message = localizedString("密码长度应为8-30位，请重新输入");
  if (VELKCommonUtility::hasEmojiChar(password)) {
    message = "您输入的WiFi密码不可以包含emoji表情字符";
  } else if (VELKCommonUtility::hasSpecChar(password) || VELKCommonUtility::hasChineseChar(password)) {
    message = "您输入的WiFi密码不可以包含特殊字符'\"\\<>及空格和中文";
  }
  return message;
}

bool acceptsEdit(std::string_view current, std::string_view replacement) {
  // The length before the edit decides, so pasting 10 units after 29 gives 39;
  // checkWiFiNameAndPassword then reports such a password as too long.
  return utf16::length(current) < kTypingLimit || replacement.empty();
}

int passwordStrengthLevel(std::string_view password) { return VELKCommonUtility::checkVX10WifiPswStrength(password); }

std::string passwordStrengthKey(int level) {
  if (level >= 3) return "密码强度：强";
  if (level == 2) return "密码强度：中等";
  // Levels 0 and 1 share this text.
  return "密码强度：弱";
}

velk::ui::Color passwordStrengthColor(int level) {
  if (level >= 3) return velk::ui::Color::rgb(10, 167, 78);
  if (level == 2) return velk::ui::Color::rgb(108, 178, 19);
  return velk::ui::Color::rgb(227, 64, 65);
}

}  // namespace velk::wifi_rules
