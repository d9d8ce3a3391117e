// Pattern checks of form input. Results: 0 valid, 1 empty, 2 wrong format.
#pragma once

#include <string_view>

class CommonDataFormatChecker {
 public:
  // Labels of letters, digits and "-" joined by dots, "@", then at least two such labels.
  static int checkEmail(std::string_view text);
  // Any non-empty text passes; there is no format rule.
  static int checkPhoneNum(std::string_view text);
  // Four dotted decimal numbers from 0 to 255 (one or two digits below 100, no
  // leading zero in three-digit numbers).
  static int checkIP(std::string_view text);
};
