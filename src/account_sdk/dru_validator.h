// Checks of what a user types on the account SDK's screens. Each validating
// operation returns the message to show (a localised text whose key is the
// Chinese text itself), or nothing when the input passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DRUValidator {
 public:
  // No character outside ASCII and no NUL character.
  static bool isAsciiString(std::string_view text);
  // "1" followed by exactly ten digits.
  static bool isValidPhoneNum(std::string_view text);
  static std::optional<std::string> validPhoneNum(std::string_view text);
  // A character from U+4E00 to U+9FA5 anywhere in the text.
  static bool hasChineseChar(std::string_view text);
  // One distinct character (a composed character counts as one), repeated; NO for the empty text.
  static bool isAllRepeatPassword(std::string_view text);
  // Every two neighbouring UTF-16 units differ by exactly 1, up or down; YES below two units.
  static bool isPasswordOrdered(std::string_view text);
  static std::vector<std::string> getWeakPasswords();
  // 1 length outside 6-20 UTF-16 units, 2 one repeated character, 3 ordered
  // characters, 4 a common password, 0 none of these.
  static int checkPwdextraForReg(std::string_view password);
  static std::optional<std::string> validPassword(std::string_view password, bool checkWeakPassword);
  static std::optional<std::string> validLoginAccount(std::string_view text);
  static std::optional<std::string> validSmsCode(std::string_view text);
  static std::optional<std::string> validEmail(std::string_view text);
  static std::optional<std::string> validCaptcha(std::string_view text);

  // Spaces and tabs removed from both ends.
  static std::string trimSpacesAndTabs(std::string_view text);
};
