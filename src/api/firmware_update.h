// Firmware updates: the router's own version check, download and install
// through "version_check.cgi" with an operation code, and the same ground
// through the cloud's firmware service.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/command_inputs.h"
#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// The router's update state ("dump" after a check).
class VELKROMUpdateInfo {
 public:
  VELKROMUpdateInfo() = default;
  virtual ~VELKROMUpdateInfo() = default;
  static std::shared_ptr<VELKROMUpdateInfo> initWithDictionary(const nlohmann::json& dict);

  std::int64_t step = 0;    // stage of the router's update procedure
  std::int64_t status = 0;  // result code of the version check
  std::string version_cur;  // "cur_version"
  std::string version_new;  // "new_version"
  std::string statement;    // release notes, lines separated by "\r\n"
  std::int64_t rom_size = 0;  // no reply key carries it: stays 0

 protected:
  void fillUpdateInfo(const nlohmann::json& dict);
};

// The router's update state while a download runs.
class VELKROMDownloadInfo : public VELKROMUpdateInfo {
 public:
  static std::shared_ptr<VELKROMDownloadInfo> initWithDictionary(const nlohmann::json& dict);

  std::string cur_size;  // bytes downloaded so far
  std::string total_size;
  std::int64_t now_speed = 0;
  std::int64_t remain_time = 0;
};

// The cloud's answer to a version check.
struct VELKWebOrbRomUpdateInfo {
  std::string timeStr;     // "time": milliseconds since 1970
  std::string romSizeStr;  // "rom_size"
  std::int32_t disturb_interval = 0;  // "distrub"
  std::string md5;
  std::string downloadkey;
  std::string notice;
  std::string url;  // "uri"
  bool is_update = false;
  std::string version;
  std::string iplist;
  std::int32_t recommendPercent = 0;  // "recommend"

  // The release day as "yyyy/MM/dd" in the phone's time zone ("" when the
  // time is no usable number).
  std::string getTime() const;
};

class VELKRouterRomUpdataInfo {
 public:
  static std::shared_ptr<VELKRouterRomUpdataInfo> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::int32_t update_type = 0;  // "is_update"
  std::string version;           // the texts are set only when non-empty
  std::string verUri;            // "uri"
  std::string verNotice;         // "notice"
  std::string verMd5;            // "md5"
  std::optional<double> timeNum;  // "time", whenever present
};

struct VELKRouterRomUpdateProgressInfo {
  static std::shared_ptr<VELKRouterRomUpdateProgressInfo> initWithDic(const nlohmann::json& dict);
  std::int32_t status = 0;
  std::int32_t progress = 0;
};

// ---- commands ---------------------------------------------------------------------

// `op`: "check" starts a version check, "dump" reports the update state,
// "update" downloads and installs the offered version.
VELK_API_COMMAND(VELKCGIRomUpdateCheckNewCommand, VELKCGICommand, .local = "router/version_check.cgi", .relay = true) {
 public:
  std::string op;

 protected:
  void addBody(nlohmann::json& body) const override { body["op"] = op; }
};

VELK_API_COMMAND(VELKWebOrbCheckUpdateCommand, VELKWebOrbCommand, .local = "webOrb/checkupdate.cgi") {
 public:
  std::string rom_version;

 protected:
  void addBody(nlohmann::json& body) const override { body["rom_version"] = rom_version; }
};

// Without `uri` it sends no keys; with it, `iplist` and `md5` are needed and
// the command is refused without them.
VELK_API_COMMAND(VELKWebOrbRomDownloadCommand, VELKWebOrbCommand, .local = "webOrb/download.cgi") {
 public:
  std::string uri;
  std::string iplist;
  std::string downloadkey;
  std::string md5;

  bool isComplete() const { return uri.empty() || (!iplist.empty() && !md5.empty()); }
  nlohmann::json commandBodys() override {
    return velk::api::bodyIfComplete<VELKWebOrbCommand>(*this, isComplete(), "the download's iplist and md5");
  }

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKWebOrbRomDownloadQueryCommand, VELKWebOrbCommand, .local = "webOrb/download_percent.cgi"){};
VELK_API_COMMAND(VELKWebOrbUpdateRomCommand, VELKWebOrbCommand, .local = "webOrb/update.cgi"){};

// ---- parsers ----------------------------------------------------------------------

// An object with at least one key gives the record; anything else nil.
VELK_API_PARSER(VELKROMUpdateInfoParser, VELKCGIParser,
                payload.is_object() && !payload.empty() ? VELKResult(VELKROMUpdateInfo::initWithDictionary(payload))
                                                        : VELKResult{});
VELK_API_PARSER(VELKROMDownloadInfoParser, VELKCGIParser,
                payload.is_object() && !payload.empty() ? VELKResult(VELKROMDownloadInfo::initWithDictionary(payload))
                                                        : VELKResult{});

// A list gives the record of its first element (an empty list the record
// with nothing filled); an object gives its record; anything else nil.
class VELKWebOrbRomUpdateCheckParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbRomUpdateCheckParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// The "percent" value of the list's first element as received; nil for an
// empty list or another shape.
class VELKWebOrbRomDownloadQueryParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbRomDownloadQueryParser)
  VELKResult parseResult(const nlohmann::json& payload) override {
    if (!payload.is_array() || payload.empty()) return {};
    return velk::api::valueOf(payload.front(), "percent");
  }
};
