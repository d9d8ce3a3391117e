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
VELK_RECORD_FIELDS(VELKROMUpdateInfo, VELK_FIELD(step, "step"), VELK_FIELD(status, "status"),
                   VELK_FIELD(version_cur, "cur_version"), VELK_FIELD(version_new, "new_version"),
                   VELK_FIELD(statement, "statement"));
VELK_RECORD_PARTS(VELKROMUpdateInfo, rom_size);

// The router's update state while a download runs.
class VELKROMDownloadInfo : public VELKROMUpdateInfo {
 public:
  static std::shared_ptr<VELKROMDownloadInfo> initWithDictionary(const nlohmann::json& dict);

  std::string cur_size;  // bytes downloaded so far
  std::string total_size;
  std::int64_t now_speed = 0;
  std::int64_t remain_time = 0;
};
VELK_RECORD_BASE(VELKROMDownloadInfo, VELKROMUpdateInfo);
VELK_RECORD_FIELDS(VELKROMDownloadInfo, VELK_FIELD(cur_size, "cur_size"), VELK_FIELD(total_size, "total_size"),
                   VELK_FIELD(now_speed, "now_speed"), VELK_FIELD(remain_time, "remain_time"));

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
VELK_RECORD_FIELDS(VELKWebOrbRomUpdateInfo, VELK_FIELD(timeStr, "time"), VELK_FIELD(romSizeStr, "rom_size"),
                   VELK_FIELD(disturb_interval, "distrub"), VELK_FIELD(md5, "md5"),
                   VELK_FIELD(downloadkey, "downloadkey"), VELK_FIELD(notice, "notice"), VELK_FIELD(url, "uri"),
                   VELK_FIELD(is_update, "is_update"), VELK_FIELD(version, "version"), VELK_FIELD(iplist, "iplist"),
                   VELK_FIELD(recommendPercent, "recommend"));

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
VELK_RECORD_FIELDS(VELKRouterRomUpdataInfo, VELK_FIELD(update_type, "is_update"), VELK_FIELD(version, "version"),
                   VELK_FIELD(verUri, "uri"), VELK_FIELD(verNotice, "notice"), VELK_FIELD(verMd5, "md5"));
VELK_RECORD_PARTS(VELKRouterRomUpdataInfo, timeNum);

struct VELKRouterRomUpdateProgressInfo {
  static std::shared_ptr<VELKRouterRomUpdateProgressInfo> initWithDic(const nlohmann::json& dict);
  std::int32_t status = 0;
  std::int32_t progress = 0;
};
VELK_RECORD_FIELDS(VELKRouterRomUpdateProgressInfo, VELK_FIELD(status, "status"), VELK_FIELD(progress, "progress"));

// ---- commands ---------------------------------------------------------------------

// `op`: "check" starts a version check, "dump" reports the update state,
// "update" downloads and installs the offered version.
VELK_API_COMMAND(VELKCGIRomUpdateCheckNewCommand, VELKCGICommand, .local = "router/version_check.cgi", .relay = true,
                 .parser = "VELKCGIParser", .parserWhen = {{"op", "dump", "VELKROMUpdateInfoParser"}}) {
 public:
  std::string op;

 protected:
  void addBody(nlohmann::json& body) const override { body["op"] = op; }
};

VELK_API_COMMAND(VELKWebOrbCheckUpdateCommand, VELKWebOrbCommand, .local = "webOrb/checkupdate.cgi",
                 .parser = "VELKWebOrbRomUpdateCheckParser") {
 public:
  std::string rom_version;

 protected:
  void addBody(nlohmann::json& body) const override { body["rom_version"] = rom_version; }
};

// Without `uri` it sends no keys; with it, `iplist` and `md5` are needed and
// the command is refused without them.
VELK_API_COMMAND(VELKWebOrbRomDownloadCommand, VELKWebOrbCommand, .local = "webOrb/download.cgi",
                 .parser = "VELKWebOrbParser") {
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

VELK_API_COMMAND(VELKWebOrbRomDownloadQueryCommand, VELKWebOrbCommand, .local = "webOrb/download_percent.cgi",
                 .parser = "VELKWebOrbRomDownloadQueryParser"){};
VELK_API_COMMAND(VELKWebOrbUpdateRomCommand, VELKWebOrbCommand, .local = "webOrb/update.cgi",
                 .parser = "VELKWebOrbParser"){};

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
