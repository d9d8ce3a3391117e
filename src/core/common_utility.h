// The application's shared formatting, device facts, input checks, MAC and
// version comparisons. Every operation is stateless and synchronous.
//
// Texts are UTF-8; "length" and "character" mean UTF-16 units, as everywhere
// in the application. A check that returns a message gives the empty text when
// the input is valid.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/field_cipher.h"
#include "platform/view/graphics.h"

class VELKCommonUtility {
 public:
  // --- Hexadecimal texts and the field cipher shared with the router ---
  // They are the field cipher's own operations (see core/field_cipher.h),
  // offered here as well because callers look for them among the utilities.
  // Lower-case hexadecimal, two digits per byte; "" for no bytes.
  static std::string hexadecimalString(std::string_view data) { return VELKFieldCipher::hexadecimalString(data); }
  // The bytes of a hexadecimal text (other characters skipped, a last lone digit dropped).
  static std::string dataFromHexString(std::string_view hex) { return VELKFieldCipher::dataFromHexString(hex); }
  // The decoded bytes read as UTF-8 text; nothing when they are not UTF-8.
  static std::optional<std::string> getStrringFromHexStr(std::string_view hex) {
    return VELKFieldCipher::getStrringFromHexStr(hex);
  }
  // The text's ciphertext as lower-case hexadecimal under a hexadecimal key;
  // nothing when the key is unusable.
  static std::optional<std::string> encryptString(std::string_view text, std::string_view withKey) {
    return VELKFieldCipher::encryptString(text, withKey);
  }
  // The plain text; "" when either argument is empty; nothing when it does not decrypt.
  static std::optional<std::string> decryptString(std::string_view text, std::string_view withKey) {
    return VELKFieldCipher::decryptString(text, withKey);
  }
  // The run-time key and vector builder (the seed's bytes through three fixed steps).
  static std::string getVELKValue(std::string_view seed) { return VELKFieldCipher::getVELKValue(seed); }

  // --- MAC addresses ---
  // The MAC with every ":" replaced by "-"; the empty text stays empty.
  static std::string getValidMac(std::string_view mac);
  // YES when both texts name the same address (":" or "-" separators, one-digit parts, any case).
  static bool compareMac(std::string_view mac, std::string_view withTarget);
  // The one spelling of an address that compareMac goes by: lower case, "-"
  // between the parts, each one-digit part with a leading "0". Two texts that
  // are not empty name the same MAC exactly when their keys are equal.
  static std::string macKey(std::string_view mac);
  // Both addresses are known (not empty) and name the same MAC.
  static bool sameKnownMac(std::string_view a, std::string_view b) {
    return !a.empty() && !b.empty() && compareMac(a, b);
  }
  // YES for a BSSID of the maker's guest Wi-Fi.
  static bool isOrbGuestWiFi(std::string_view bssid);

  // --- Versions ---
  // YES when version a is newer than version b (see the .cpp); a missing part counts as 0.
  static bool compareRomVersion(std::string_view a, std::string_view withString);
  // The integer value of one version part (leading zeros ignored, 0 when it has no digits).
  static int transferVersionStringToNumber(std::string_view part);

  // --- Formatting (sizes and rates in bytes, binary units) ---
  static std::string getSpeedStr(float rate);
  static std::string getSpeedStrForHomeSpeed(float rate);
  static std::string subFloat(float number);
  static std::string getFlowSizeStr(float size);
  // Durations given as {"day", "hour", "min", "sec"}.
  static std::string getTimeStringByDictionary(const nlohmann::json& duration);
  static std::string getDayStringByDictionary(const nlohmann::json& duration);
  // A random integer from low to high inclusive (low when the range is empty).
  static int getRandomNumber(int low, int to);

  // --- Device facts ---
  static bool is4InchScreen();
  static bool isAboveIOS7();
  static bool isLowPerformanceDevice();

  // --- Fonts, text measuring and images (on the view layer's models) ---
  // Every font name of every installed family, family by family.
  static std::vector<std::string> getAllSystemFonts();
  // The system font at the system font size.
  static velk::ui::Font getCurrentFont();
  // The size a text needs within a bounding size, plus 5 points of height;
  // the zero size without a font or for an empty text.
  static velk::ui::Size getContainingSize(velk::ui::Size size, const velk::ui::Font* withFont,
                                          std::string_view withText);
  // An image of the size filled with the colour (scale 1).
  static velk::ui::Image createImageFromColor(const velk::ui::Color& color, velk::ui::Size withSize);

  // --- Input checks returning a message (empty when valid) ---
  static std::string checkEmail(std::string_view text);
  static std::string checkPhoneNum(std::string_view text);
  static std::string checkIPValid(std::string_view text);
  static std::string checkRouterAdminPwd(std::string_view password);
  static std::string checkSSIDNameValid(std::string_view ssid);

  // --- Text measures and password strength ---
  static int calcStringLength(std::string_view text);
  static int checkVX10WifiPswStrength(std::string_view password);
  static int checkWifiPswStrength(std::string_view password);
  static bool isContinuousCommonChars(std::string_view text);
  static bool isWeakPassword(std::string_view text);
  static int countCharType(std::string_view text);
  // 1 digit, 2 upper-case, 4 lower-case, 8 anything else (one UTF-16 unit).
  static int getCharType(char16_t unit);
  static bool hasSpecChar(std::string_view text);
  static bool hasChineseChar(std::string_view text);
  static bool hasEmojiChar(std::string_view text);
};

namespace velk {

// A MAC address in lower case, as the device tables and lists key hosts.
inline std::string lowerMac(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace velk
