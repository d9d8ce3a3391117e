/*
 * Parses INI text in one forward pass into nested maps that ignore letter case. Load settles the
 * mode, then has ReadLine move a shared cursor from line to line; a header line picks the map that
 * the following key lines fill. GetSection and GetValue then read those maps, and a missing
 * section can go straight from one to the other as a null pointer.
 */
#include "cloud_query/ini_reader.h"

#include <strings.h>

#include "cloud_query/simple_buffer.h"

namespace {

std::string trimSpaces(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

bool isBlank(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

bool CINIFastReader::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CINIFastReader::CINIFastReader(std::string defaultSection) : defaultSection_(std::move(defaultSection)) {}

bool CINIFastReader::ReadLine(const char*& cursor, const char* end, std::string& line, int mode) {
  CQ_CHECK(cursor && cursor < end, "lpszStart && lpszStart < lpszEnd");
  if (mode != MODE_8BIT) return false;
  while (cursor < end && isBlank(*cursor)) ++cursor;
  // Only blanks were left, so Load stops here instead of taking one more empty line.
  if (cursor >= end) return false;
  const char* start = cursor;
  while (cursor < end && *cursor != '\0' && *cursor != '\n' && *cursor != '\r') ++cursor;
  if (*start == ';') {
    // An empty line with a true result keeps Load going, as it matches neither the header nor the
    // key test.
    line.clear();
    return true;
  }
  line = trimSpaces(std::string(start, cursor));
  return true;
}

bool CINIFastReader::Load(const char* text, long long length, int mode) {
  sections_.clear();
  if (!text || length <= 0) return false;
  const char* cursor = text;
  const char* end = text + length;
  if (mode == MODE_DETECT) {
    if (length >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
      cursor += 2;
      mode = MODE_UTF16;
    } else {
      mode = MODE_8BIT;
    }
  }
  KeyMap* current = nullptr;
  if (!defaultSection_.empty()) current = &sections_[defaultSection_];
  std::string line;
  while (cursor < end) {
    if (!ReadLine(cursor, end, line, mode)) break;
    if (line.size() >= 3 && line[0] == '[') {
      const auto close = line.find(']', 1);
      if (close != std::string::npos) {
        // A repeated header returns to the same map, so its keys are merged. Text after the
        // bracket is dropped: "[ Net ] x" opens "Net".
        current = &sections_[trimSpaces(line.substr(1, close - 1))];
        continue;
      }
    }
    // The first "=" splits the line, so "a = b=c" stores "b=c" under "a". A header without its
    // closing bracket also gets here.
    const auto eq = line.find('=');
    if (line.size() >= 2 && eq != std::string::npos) {
      if (!current) continue;
      const std::string key = trimSpaces(line.substr(0, eq));
      const std::string value = trimSpaces(line.substr(eq + 1));
      // An existing key (any case) keeps its first spelling.
      (*current)[key] = value;
    }
  }
  return true;
}

// The pointer leads into sections_, so it is good only until the next Load or the reader's end.
const CINIFastReader::KeyMap* CINIFastReader::GetSection(const std::string& name) const {
  auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->second;
}

bool CINIFastReader::GetValue(const KeyMap* section, const std::string& key, std::string& value) {
  if (!section) return false;
  auto it = section->find(key);
  if (it == section->end()) return false;
  value = it->second;
  return true;
}
