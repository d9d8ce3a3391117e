/*
 * Turns events into masked, timestamped text records and passes them to a replaceable sender,
 * which here keeps them in a file and uploads that file over HTTP. A record goes through the level
 * filter and masking, is prefixed with an identity string, and then the strategy picks between
 * sending and writing. The process-wide recorder holds the level and the sender, so startAtLevel
 * has to supply a sender before a record can get anywhere. When the application becomes active,
 * the recorder asks the sender to upload the collected file. Writing and cleaning up after an
 * upload both rely on new records going in front of old ones.
 */
#include "core/log_recorder.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/json_value.h"
#include "platform/concat.h"
#include "platform/crypto.h"
#include "platform/net/http_client.h"
#include "platform/paths.h"

namespace velk::logrec {
namespace {

constexpr const char* kDefaultUploadKey = "b1a7f04c2d9e83a5c7f12b60e4d8a93f";
// The maker's log service; by default the simulated cloud's host.
constexpr const char* kDefaultLogServiceAddress = "https://127.0.0.1:18443/upload";

// The characters of an unquoted name. Hyphen, underscore and dot belong to it, so a header name
// such as X-Token is tested as one word.
bool isKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decides by name alone whether a value is masked, comparing in ASCII lower case.
bool secretKey(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // These short names must match whole: as fragments, "t" or "q" would also hit ordinary names
  // such as "status" or "request".
  for (const char* exact : {"qt", "q", "t", "q_data", "t_data"}) {
    if (lower == exact) return true;
  }
  // Fragments match anywhere, so "userPassword" is caught through "pass", and a harmless "monkey"
  // is masked too because it contains "key".
  for (const char* part : {"pass", "psw", "pwd", "key", "ticket", "token", "cookie", "secret", "sid"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

// The end of a quoted string that starts at `open` (one past the closing
// quote), or the text's end when it is not closed.
std::size_t quotedEnd(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped character, so an escaped quote does not end the string.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// Gives the index of the first stop character at or after `from`, or the text's end. The stop
// itself is not consumed, so the caller still copies it: "qt=&x=1" becomes "qt=***&x=1".
std::size_t runUntil(std::string_view text, std::size_t from, std::string_view stops) {
  std::size_t i = from;
  while (i < text.size() && stops.find(text[i]) == std::string_view::npos) ++i;
  return i;
}

// "yyyy-MM-dd a HH:mm:ss EEEE" in Chinese, or "yyyy-MM-dd_HH:mm:ss".
std::string localTime(bool forRecord) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Ordered from Sunday because tm_wday counts from 0 for Sunday.
  static constexpr std::array<const char*, 7> kWeekdays = {"星期日", "星期一", "星期二", "星期三",
                                                           "星期四", "星期五", "星期六"};
  char buf[96];
  if (forRecord) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s %02d:%02d:%02d %s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour < 12 ? "上午" : "下午", tm.tm_hour, tm.tm_min, tm.tm_sec, kWeekdays[tm.tm_wday % 7]);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return buf;
}

std::string randomUuid() {
  std::string b = velk::crypto::randomBytes(16);
  if (b.size() != 16) b.assign(16, '\0');
  // Sets the version and variant bits of a random (version 4) UUID: a byte 6 of 0xAB becomes 0x4B,
  // and a byte 8 of 0xFF becomes 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[(static_cast<unsigned char>(b[i]) >> 4) & 0xF]);
    out.push_back(kHex[static_cast<unsigned char>(b[i]) & 0xF]);
  }
  return out;
}

// Removes what was uploaded from the log file; records written meanwhile were
// put in front of it and stay.
void removeUploaded(const std::filesystem::path& path, const std::string& uploaded) {
  // Reads the file again because it may have grown during the upload. If "B" was uploaded and the
  // file now holds "CB", the suffix matches and "C" is written back. A file that no longer ends
  // with the uploaded text is left untouched.
  auto current = velk::paths::readFile(path);
  if (!current) return;
  if (*current == uploaded) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  } else if (current->size() > uploaded.size() &&
             current->compare(current->size() - uploaded.size(), uploaded.size(), uploaded) == 0) {
    velk::paths::writeFileAtomically(path, std::string_view(*current).substr(0, current->size() - uploaded.size()),
                                     0600);
  }
}

}  // namespace

void registerConfigKeys() {
  static std::once_flag once;
  std::call_once(once, [] {
    velk::config::registerKey(kLogServiceAddressKey, kDefaultLogServiceAddress,
                              "the log service's upload address (ends in \"/upload\")");
    velk::config::registerKey(kLogUploadKey, kDefaultUploadKey, "the key of log uploads");
  });
}

// Registers first, so the default is in place whichever accessor is called first.
std::string logServiceAddress() {
  registerConfigKeys();
  return velk::config::value(kLogServiceAddressKey);
}

std::string uploadKey() {
  registerConfigKeys();
  return velk::config::value(kLogUploadKey);
}

// Works in one pass from left to right. Each branch copies the name and its separator unchanged,
// writes the mask, and moves `i` past the old value so that no part of it is copied.
std::string maskSecrets(std::string_view text) {
  constexpr const char* kMask = "***";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // A JSON member: "key" : value
      const std::size_t keyEnd = quotedEnd(text, i);
      std::size_t j = keyEnd;
      while (j < text.size() && isSpace(text[j])) ++j;
      // A quoted string counts as a member name only when a colon follows it. The length test
      // protects the subtraction after it, which would wrap around for a lone quote.
      if (j >= text.size() || text[j] != ':' || keyEnd - i < 2 ||
          !secretKey(text.substr(i + 1, keyEnd - i - 2))) {
        out.append(text.substr(i, keyEnd - i));
        i = keyEnd;
        continue;
      }
      ++j;
      while (j < text.size() && isSpace(text[j])) ++j;
      out.append(text.substr(i, j - i));
      // The mask keeps the quotes of a text value, while a bare value gets a bare mask: "sid":12,
      // becomes "sid":***, with the comma kept.
      if (j < text.size() && text[j] == '"') {
        out.append("\"").append(kMask).append("\"");
        i = quotedEnd(text, j);
      } else {
        out.append(kMask);
        i = runUntil(text, j, ",}] \t\r\n");
      }
      continue;
    }
    if (isKeyChar(c) && (i == 0 || !isKeyChar(text[i - 1]))) {
      std::size_t j = i;
      while (j < text.size() && isKeyChar(text[j])) ++j;
      const std::string_view key = text.substr(i, j - i);
      const bool pair = j < text.size() && text[j] == '=';
      const bool header = j + 1 < text.size() && text[j] == ':' && text[j + 1] == ' ';
      if ((pair || header) && secretKey(key)) {
        const std::size_t valueStart = j + (pair ? 1 : 2);
        out.append(text.substr(i, valueStart - i)).append(kMask);
        // A pair's value ends at an ampersand or white space, but a header's value may contain
        // both, so "Cookie: a=b; c=d" is masked up to the line end.
        i = runUntil(text, valueStart, pair ? "&, \t\r\n}]\"" : "\r\n,}]\"");
      } else {
        out.append(key);
        i = j;
      }
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace velk::logrec

// ---- record -------------------------------------------------------------------------

ARInfo::ARInfo(std::string eventId, std::string dataStr, std::int64_t logLevel)
    : eventId(std::move(eventId)), dataStr(velk::logrec::maskSecrets(dataStr)), logLevel(logLevel) {}

// The time is taken when this is called, not when the record was constructed.
std::string ARInfo::description() const {
  return velk::concat("[", velk::logrec::localTime(true), "]-[", eventId, "]-[", dataStr, "]-[",
                      std::to_string(logLevel), "]\n");
}

// ---- recorder -----------------------------------------------------------------------

AppRecorder& AppRecorder::sharedRecorder() {
  // Never deleted, so the `this` captured by the observer stays valid until the process ends.
  static AppRecorder* recorder = new AppRecorder();  // lives as long as the process
  return *recorder;
}

AppRecorder::AppRecorder() {
  activeObserver_ = velk::NotificationCenter::defaultCenter().addObserver(
      velk::logrec::kDidBecomeActiveNotification, nullptr, nullptr,
      [this](const velk::Notification& n) { appDidStart(n); });
}

// The observer stays registered. A later activation still reaches appDidStart, which returns
// because there is no sender.
void AppRecorder::reset() {
  level_ = 0;
  employSender_.reset();
  launchOptions_ = nullptr;
  showARInnerLog_ = false;
  appRecorderVersion_.clear();
}

void AppRecorder::innerLog(const char* function, int line, const std::string& message) const {
  if (!showARInnerLog_) return;
  std::fprintf(stderr, "##-^_^---ARLOG---^_^-##\n%s [line %d] %s\n##-'_'----ARLOG---'_'-##\n", function, line,
               velk::logrec::maskSecrets(message).c_str());
}

void AppRecorder::startAtLevel(std::int64_t level, std::shared_ptr<ISender> sender, nlohmann::json launchOptions,
                               bool needShowARInnerLog) {
  level_ = level;
  // A null sender leaves the one already set in place.
  if (sender) {
    employSender_ = std::move(sender);
  } else {
    innerLog(__func__, __LINE__,
             "You must poit your employ sender,if you don't do it, you are wrong and the apprecorder does't work!");
  }
  launchOptions_ = std::move(launchOptions);
  showARInnerLog_ = needShowARInnerLog;
  appRecorderVersion_ = "1.0.0";
}

void AppRecorder::record(const std::string& eventId, const std::string& data, std::int64_t level,
                         std::int64_t strategy) {
  // The level itself passes: with a recorder level of 2, a record of level 1 is dropped and one of
  // level 2 goes on.
  if (level < level_) {
    innerLog(__func__, __LINE__,
             "current log level is " + std::to_string(level) + ", lower than app recorder global level: " +
                 std::to_string(level_));
    return;
  }
  ARInfo info(eventId, data, level);
  const std::string line = info.description();
  innerLog(__func__, __LINE__, "start log msg: " + line);
  const std::string text = appString() + "-" + line;

  bool sendNow = false;
  switch (strategy) {
    case 0: sendNow = true; break;
    case 1:
    case 3: break;
    // A sender that gives no answer about Wi-Fi counts as not connected, so the record is written.
    case 2: sendNow = employSender_ && employSender_->didConnectedWiFi().value_or(false); break;
    default: return;
  }
  if (!employSender_) {
    innerLog(__func__, __LINE__,
             std::string("your employed sender need to fire, it's does't implements the sender protocol function : ") +
                 (sendNow ? "sendData:" : "writeData:"));
    return;
  }
  if (sendNow) {
    employSender_->sendLog(text);
  } else {
    employSender_->writeLog(text);
  }
}

void AppRecorder::appDidStart(const velk::Notification&) {
  if (!employSender_) {
    innerLog(__func__, __LINE__,
             "your employed sender need to fire, it's does't implements the sender protocol function : sendCacheLog");
    return;
  }
  employSender_->sendCacheLog();
}

std::string AppRecorder::appString() const {
  return velk::concat("[", velk::logrec::randomUuid(), "]-[", VELKAppInfoUtility::currentBundleName(), "]-[",
                      VELKAppInfoUtility::currentBundleVersionString(), "]");
}

// ---- sender -------------------------------------------------------------------------

std::filesystem::path VELKLogSender::getLogPath() { return velk::paths::caches() / "data.log"; }

void VELKLogSender::sendLog(const std::string&) {}

// Puts the new record in front by rewriting the whole file; a file that cannot be read counts as
// empty. removeUploaded depends on this order, since it looks for the uploaded text at the end.
void VELKLogSender::writeLog(const std::string& text) {
  const auto path = getLogPath();
  std::string content = text;
  if (auto previous = velk::paths::readFile(path)) content += *previous;
  velk::paths::writeFileAtomically(path, content, 0600);
}

void VELKLogSender::clearLog() {
  std::error_code ec;
  // The error_code overload reports failure without throwing.
  std::filesystem::remove(getLogPath(), ec);
}

std::optional<std::string> VELKLogSender::readLog() { return velk::paths::readFile(getLogPath()); }

void VELKLogSender::sendCacheLog() {
  const auto path = getLogPath();
  auto content = velk::paths::readFile(path);
  if (!content) return;

  velk::net::HttpRequest request;
  request.url = velk::logrec::logServiceAddress() + "?src=router_ios&key=" + velk::logrec::uploadKey();
  request.method = velk::net::HttpMethod::Post;
  request.form = nlohmann::json::object();
  velk::net::MultipartFile part;
  part.fieldName = "iOS_" + velk::logrec::localTime(false) + ".log";
  part.fileName = path.filename().string();
  part.mimeType = "text/plain";
  // Copied rather than moved, because the completion callback needs the same text to find what was
  // uploaded.
  part.data = *content;
  request.files.push_back(std::move(part));
  request.acceptableContentTypes = {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};
  request.decodeJson = true;
  // The callback owns the path and the uploaded text and does not capture the sender, so it does
  // not depend on the sender's lifetime.
  velk::net::HttpClient().send(
      std::move(request), [path, uploaded = std::move(*content)](const velk::net::HttpResponse& response,
                                                                 const std::optional<velk::net::HttpError>& error) {
        if (error) return;  // a failed upload keeps the file; nothing is reported
        const nlohmann::json& code = velk::jsonv::member(response.json, "errcode");
        // The type is checked first because integer() also gives 0 for null and for text without a
        // number, and cuts 0.5 down to 0. So 0, 0.0 and "0" remove the uploaded text, while a
        // missing code, 0.5, true or "" keeps the file for a later attempt.
        const bool zero = (code.is_number() && velk::jsonv::integer(code) == 0 &&
                           (!code.is_number_float() || code.get<double>() == 0)) ||
                          (code.is_string() && code.get<std::string>() == "0");
        if (zero) velk::logrec::removeUploaded(path, uploaded);
      });
}
