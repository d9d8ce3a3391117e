#include "core/data_format_checker.h"

namespace {

bool isLabelChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Counts the dot-separated labels of `text` made of label characters; -1 when
// a label is empty or holds another character.
int countLabels(std::string_view text) {
  int labels = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (label.empty()) return -1;
    for (char c : label)
      if (!isLabelChar(c)) return -1;
    ++labels;
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

bool isIpPart(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (part.size() < 3) return true;  // 0-99 with one or two digits
  return (part[0] == '1') || (part[0] == '2' && value <= 255);
}

}  // namespace

// The address pattern ^[A-Z0-9a-z-]+(\.[A-Z0-9a-z-]+)*@[A-Z0-9a-z-]+(\.[A-Z0-9a-z-]+)+$
// (case-insensitive) matched by hand: a regular-expression engine recurses per
// character and a long pasted text could exhaust the stack.
int CommonDataFormatChecker::checkEmail(std::string_view text) {
  if (text.empty()) return 1;
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return 2;
  const int local = countLabels(text.substr(0, at));
  const int domain = countLabels(text.substr(at + 1));
  return (local >= 1 && domain >= 2) ? 0 : 2;
}

int CommonDataFormatChecker::checkPhoneNum(std::string_view text) { return text.empty() ? 1 : 0; }

int CommonDataFormatChecker::checkIP(std::string_view text) {
  if (text.empty()) return 1;
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (!isIpPart(part)) return 2;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4 ? 0 : 2;
}
