// The log recorder: records of failed requests, filtered by level and handed
// by a strategy to a pluggable sender that sends them at once or collects them
// in a log file; when the application becomes active the sender uploads the
// collected file to the log service. Nothing starts the recorder, so every
// record is accepted and dropped until someone calls startAtLevel.
//
// Tickets, passwords, cookies and keys never reach a record: their values are
// masked as "***" before a line is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/notification_center.h"

namespace velk::logrec {

// Configuration keys of the log service: its upload address (the endpoint
// that ends in "/upload") and the upload key.
inline constexpr const char* kLogServiceAddressKey = "log_service_address";
inline constexpr const char* kLogUploadKey = "log_upload_key";
// Registers both keys with their defaults (once; later calls do nothing).
void registerConfigKeys();
std::string logServiceAddress();
std::string uploadKey();

// The text with the values of secret keys replaced by "***": JSON members
// ("pass": "x"), form and query pairs (qt=x&...), header lines (Cookie: x).
// Secret keys: qt, q, t, q_data, t_data and any name containing pass, psw,
// pwd, key, ticket, token, cookie, secret or sid (letter case ignored).
std::string maskSecrets(std::string_view text);

// The application's did-become-active notification.
inline constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";

}  // namespace velk::logrec

// One record.
class ARInfo {
 public:
  ARInfo(std::string eventId, std::string dataStr, std::int64_t logLevel);
  std::string eventId;
  std::string dataStr;
  std::int64_t logLevel = 0;
  // "[<now>]-[<event id>]-[<text>]-[<level>]\n", the time as
  // "yyyy-MM-dd a HH:mm:ss EEEE" in Chinese ("2024-01-05 下午 14:03:07 星期五").
  std::string description() const;
};

// What a sender answers. The last two operations are optional: the default
// answers nothing, which the recorder reads as "does not answer".
class ISender {
 public:
  virtual ~ISender() = default;
  virtual void sendLog(const std::string& text) = 0;
  virtual void sendCacheLog() = 0;
  virtual void writeLog(const std::string& text) = 0;
  virtual void clearLog() = 0;
  virtual std::optional<std::string> readLog() { return std::nullopt; }
  virtual std::optional<bool> didConnectedWiFi() { return std::nullopt; }
};

class AppRecorder {
 public:
  // The one recorder; made on first use, when it starts observing the
  // application becoming active.
  static AppRecorder& sharedRecorder();

  // Sets level, sender, launch options and the console flag, and the version.
  void startAtLevel(std::int64_t level, std::shared_ptr<ISender> sender, nlohmann::json launchOptions,
                    bool needShowARInnerLog);
  // Strategy 0 sends now, 1 and 3 write, 2 sends when the sender is on Wi-Fi
  // and writes otherwise; any other strategy does nothing. Levels below the
  // recorder's level are dropped.
  void record(const std::string& eventId, const std::string& data, std::int64_t level, std::int64_t strategy);
  // The application became active: the sender uploads what it collected.
  void appDidStart(const velk::Notification& notification);

  // "[<phone id>]-[<bundle id>]-[<short version>]"; the phone id is a new
  // random UUID text on every call (the platform has no vendor identifier).
  std::string appString() const;
  std::string getARVersion() const { return appRecorderVersion_; }

  std::int64_t level() const { return level_; }
  std::shared_ptr<ISender> employSender() const { return employSender_; }
  const nlohmann::json& launchOptions() const { return launchOptions_; }
  bool showARInnerLog() const { return showARInnerLog_; }

  // For tests: back to the unstarted state.
  void reset();

  AppRecorder(const AppRecorder&) = delete;
  AppRecorder& operator=(const AppRecorder&) = delete;

 private:
  AppRecorder();
  void innerLog(const char* function, int line, const std::string& message) const;

  std::int64_t level_ = 0;
  std::shared_ptr<ISender> employSender_;
  nlohmann::json launchOptions_;
  bool showARInnerLog_ = false;
  std::string appRecorderVersion_;
  velk::ObserverToken activeObserver_;
};

// The sender that collects records in "data.log" of the caches folder, the
// newest record first, and uploads that file to the log service.
class VELKLogSender : public ISender {
 public:
  void sendLog(const std::string& text) override;
  // POSTs the file as one multipart part to "<address>?src=router_ios&key=<key>";
  // a reply whose "errcode" is 0 removes what was uploaded. Records written
  // while the upload runs stay in the file.
  void sendCacheLog() override;
  void writeLog(const std::string& text) override;
  void clearLog() override;
  std::optional<std::string> readLog() override;
  static std::filesystem::path getLogPath();
};
