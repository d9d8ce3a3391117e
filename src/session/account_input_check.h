// The checks applied on this side to what the user types for the maker
// account before anything goes to the account service: the user name of a
// sign-in, the password of a new account, the nick name and the phone number.
// VELKUserCenterFormatterCheck classifies a text and answers a code;
// VELKUserCenterUtility turns codes into the message to show ("" when the
// text passes). Lengths are counted in UTF-16 units, as the phone does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class VELKUserCenterFormatterCheck {
 public:
  // The four characters the account service begins its default user names
  // with; a nick name may not begin with them (letter case ignored).
  static constexpr const char* kReservedPrefix = "USER";

  // 0 acceptable; 1 empty or length outside 6 to 20; 3 holds a CJK character
  // (U+4E00..U+9FA5); 4 only spaces.
  static std::int32_t validatePassword(std::string_view password);
  // 0 acceptable; 1 empty or weighted length outside 2 to 14; 2 only digits;
  // 3 begins with the reserved prefix; 4 holds a character that is neither a
  // letter, digit, "_", "." nor CJK.
  static std::int32_t validUserName(std::string_view nickName);
  // Letters, digits, "_" and "." count 1, CJK characters 2, anything else 0.
  static std::size_t lengthOfUcUserName(std::string_view text);
  // 11 ASCII characters: "1", then one of "3", "4", "5", "8", then nine digits.
  static bool PhoneNumberCheck(std::string_view phoneNumber);
  // Whether the password is one of the common choices refused for a new account.
  static bool isWeakPassword(std::string_view password);
};

class VELKUserCenterUtility {
 public:
  // Empty, or made only of spaces, is refused; anything else passes.
  static std::string checkUserNameValid(std::string_view userName);
  // The password classification's message, or "password is weak" for a
  // common choice.
  static std::string checkPswValid(std::string_view password);
  static std::string checkNickNameValid(std::string_view nickName);
};
