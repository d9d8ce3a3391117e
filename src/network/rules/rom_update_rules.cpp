/*
 * Turns the values a router reports into what a firmware update page shows: countdown seconds,
 * size and time texts, release note lines and a moving bar. The free functions work from their
 * arguments alone, while RomUpdateProgress keeps the remembered step, the percentage and the total
 * size text. begin() resets the step and the percentage but leaves the total size as it was. After
 * that, takeStep() interprets polled steps, and advance() moves the value that upperText() and
 * lowerText() describe.
 */
#include "network/rules/rom_update_rules.h"

#include <cstdio>
#include <cstdlib>

#include "platform/crypto.h"

namespace velk::network {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 6) {
      n = 2, cp = c & 0x1F;
    } else if ((c >> 4) == 14) {
      n = 3, cp = c & 0x0F;
    } else if ((c >> 3) == 30) {
      n = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off at the end of the text must fail here, before the loop below reads its
    // missing bytes.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs n bytes. The pair C0 80 decodes to 0, which is below
    // 0x80, so it is refused as overlong.
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string format(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// strtod reads a leading number and gives 0 for a text without one; lowerText() takes that 0 as
// "no total known".
float bytesOf(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

}  // namespace

RestartCountdown restartCountdown(std::optional<int> modelNumber, long long funcListErrCode, bool localMode) {
  RestartCountdown out;
  int local = 150, remote = 180;
  // Remote management waits 30 seconds longer in each case: 120/150 for models 1, 4 and 5, 180/210
  // for model 3 and 150/180 otherwise.
  if (modelNumber) {
    if (*modelNumber == 1 || *modelNumber == 4 || *modelNumber == 5) {
      local = 120, remote = 150;
    } else if (*modelNumber == 3) {
      local = 180, remote = 210;
    }
  } else if (funcListErrCode != 53) {
    // Not known yet: the wait of any other model rather than none at all.
    out.modelKnown = false;
  }
  out.seconds = localMode ? local : remote;
  return out;
}

std::string caculateSize(float bytes) {
  constexpr float kGB = 1024.0f * 1024.0f * 1024.0f, kMB = 1024.0f * 1024.0f, kKB = 1024.0f;
  // The comparisons are strict, so exactly 1048576 bytes fails the MB test and reads "1024.0KB",
  // while 1024 bytes or less gives "-".
  if (bytes > kGB) return format("%.1fGB", bytes / kGB);
  if (bytes > kMB) return format("%.1fMB", bytes / kMB);
  if (bytes > kKB) return format("%.1fKB", bytes / kKB);
  return "-";
}

std::string remainingTimeText(int percent, double elapsedSeconds) {
  // Keeps the division below away from zero. At 0 percent after 10 seconds the estimate is 99 x 10
  // / 1 = 990 seconds, shown as "16.5分钟".
  if (percent <= 0) percent = 1;
  const float e = static_cast<float>(elapsedSeconds);
  const float estimate = static_cast<float>(100 - percent) * e / static_cast<float>(percent);
  if (estimate < 60.0f) return format("%.1f秒钟", estimate);
  return format("%.1f分钟", estimate / 60.0f);
}

std::optional<std::string> decodeBase64String(const std::string& text) {
  auto bytes = velk::crypto::base64Decode(text);
  if (!bytes || !validUtf8(*bytes)) return std::nullopt;
  return bytes;
}

const std::string& builtInReleaseNote() {
  // Encoded once, on the first call, so that the built-in note takes the same decoding path as a
  // note from the router.
  static const std::string note = velk::crypto::base64Encode(
      "无线困扰已久的用户，攻城狮呕心沥血给力解决~\r\n"
      "1、【新增】访客限速,访客网络变的更加智能~\r\n"
      "2、【优化】自动选择信道功能，有干扰一键帮你解决掉~\r\n"
      "3、【优化】无线掉速，在使用过程中不在再掉速~\r\n"
      "4、【修复】WISP连上部分路由，重启后连不上的问题~\r\n"
      "5、【修复】刷新主页面，可能会导致路由器崩溃的问题~");
  return note;
}

std::optional<std::vector<std::string>> releaseNoteLines(const std::string& statement, const std::string& versionCur) {
  const bool builtIn = versionCur == kBuiltInNoteVersion;
  if (statement.empty() && !builtIn) return std::nullopt;
  std::vector<std::string> lines;
  auto text = decodeBase64String(builtIn ? builtInReleaseNote() : statement);
  if (!text) return lines;
  std::string::size_type start = 0;
  for (;;) {
    // A text that ends in "\r\n" yields a last empty line, because the remainder after the final
    // break is added too.
    const auto at = text->find("\r\n", start);
    lines.push_back(text->substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return lines;
}

void RomUpdateProgress::begin(long long offerStep) {
  step_ = offerStep;
  value_ = 0;
}

RomUpdateProgress::StepChange RomUpdateProgress::takeStep(long long newStep) {
  StepChange change = StepChange::None;
  // Must run before step_ is overwritten. Going from 5 to 2 gives VerificationFailed, 5 to 6 gives
  // Left, and 3 to 5 gives None.
  if (newStep != step_ && step_ == kUpdatingStep)
    change = newStep == 0 || newStep == 2 ? StepChange::VerificationFailed : StepChange::Left;
  step_ = newStep;
  return change;
}

bool RomUpdateProgress::advance() {
  // From 0, ten calls move the bar to 100 and return false; the eleventh returns true, so the full
  // bar gets a turn of its own.
  if (value_ >= 100) return true;
  value_ += 10;
  return false;
}

std::string RomUpdateProgress::upperText(double elapsedSeconds) const {
  return "正在下载，剩余时间大约为" + remainingTimeText(static_cast<int>(value_), elapsedSeconds);
}

std::string RomUpdateProgress::lowerText() const {
  const float total = bytesOf(totalSize_);
  // With a total of "20971520" at 50 percent this gives "10.0MB/20.0MB".
  if (total > 0) return caculateSize(total * value_ / 100.0f) + "/" + caculateSize(total);
  return format("%.0f%%", value_);
}

std::string RomUpdateProgress::initialLowerText() const {
  // The "0MB" is written out because caculateSize(0) would give "-".
  return "0MB/" + (totalSize_.empty() ? std::string("-") : caculateSize(bytesOf(totalSize_)));
}

}  // namespace velk::network
