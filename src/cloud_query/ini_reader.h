// An INI reader over text in memory: sections of key-value pairs, names and
// keys compared without regard to letter case.
#pragma once

#include <map>
#include <string>

class CINIFastReader {
 public:
  // Case-insensitive order of the C library (strcasecmp).
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using KeyMap = std::map<std::string, std::string, NoCaseLess>;
  using SectionMap = std::map<std::string, KeyMap, NoCaseLess>;

  enum { MODE_DETECT = 0, MODE_8BIT = 1, MODE_UTF16 = 2 };

  // Key lines before the first section header go to the default section
  // (none when the name is empty).
  explicit CINIFastReader(std::string defaultSection = "");
  virtual ~CINIFastReader() = default;

  // Clears what an earlier load left, then parses. UTF-16 text (mode 2, or
  // mode 0 with a little-endian byte-order mark) is read as no lines. False
  // only when there is no text or its length is not positive.
  bool Load(const char* text, long long length, int mode);
  const KeyMap* GetSection(const std::string& name) const;
  // True with the value copied out when the key is present; `value` is left
  // as it is otherwise.
  static bool GetValue(const KeyMap* section, const std::string& key, std::string& value);
  const SectionMap& sections() const { return sections_; }

  // The parser's line reader: skips blank characters and zero bytes, returns
  // the next line trimmed of spaces (a ";" comment as an empty line); false
  // at the end of the text or in a mode other than 8-bit.
  static bool ReadLine(const char*& cursor, const char* end, std::string& line, int mode);

 private:
  SectionMap sections_;
  std::string defaultSection_;
};
