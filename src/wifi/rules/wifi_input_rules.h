// The checks of a Wi-Fi name and password as the Wi-Fi settings screens run
// them before a write, the typing limit of their inputs and the password
// strength display.
#pragma once

#include <string>
#include <string_view>

#include "platform/view/graphics.h"

namespace velk::wifi_rules {

// The checks of a name and a password, in this order: the name's validity
// (empty, too long), emoji in the name, the name's special characters (only
// when it has no emoji), the password's length of 8 to 30 UTF-16 units, emoji
// in the password, and its special characters, spaces or Chinese (only when
// it has no emoji). Every check runs and a failing one replaces the message of
// an earlier one, so the message of the last failing check is answered; ""
// when both inputs pass. Texts are checked as typed, without trimming.
std::string checkWiFiNameAndPassword(std::string_view ssid, std::string_view password);

// A backslash, an apostrophe, a double quote, "<" or ">" (a space is allowed
// in a name).
bool hasSpecialChar(std::string_view text);

// Whether an input takes an edit: while it holds 30 or more UTF-16 units only
// edits that insert nothing (deletions) go through; any edit of a shorter text
// goes through whole.
bool acceptsEdit(std::string_view current, std::string_view replacement);

// The strength display: level 0 (fewer than 8 units) or 1 to 3 (character
// classes used); its key in the strings table and its colour.
int passwordStrengthLevel(std::string_view password);
std::string passwordStrengthKey(int level);
velk::ui::Color passwordStrengthColor(int level);

}  // namespace velk::wifi_rules
