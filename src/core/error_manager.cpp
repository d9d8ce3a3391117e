/*
 * Translates transport failures and router or cloud replies into the application's error objects,
 * and offers those objects to registered handlers. A transfer method or lookUp picks the code and
 * text, makeError builds the object with the source error attached, and handleError walks the
 * handlers until one returns 0. The JSON API manager translates through a table in the code, while
 * lookUp takes a map of the kind VELKErrorMapperLoader reads from plist resources and caches. The
 * managers and the loader are shared instances, so registered handlers and loaded maps outlive a
 * single request.
 */
#include "core/error_manager.h"

#include <algorithm>

#include "core/command.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "platform/net/http_client.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/strings.h"
#include "core/road_session.h"

using velk::localizedString;

// ---- handler chain ----------------------------------------------------------

void VELKErrorSystemManager::registeHandler(VELKErrorHandlerRef handler) { registeHandler(std::move(handler), 1); }

// Inserts at the front, so within one priority the handler registered last runs first. Null is
// ignored, while a handler registered twice is stored twice.
void VELKErrorSystemManager::registeHandler(VELKErrorHandlerRef handler, int priority) {
  if (!handler) return;
  auto& list = handlers_[priority];
  list.insert(list.begin(), std::move(handler));
}

// Going in one by one at the front reverses the order: {a, b} runs b before a.
void VELKErrorSystemManager::registeHandlers(const std::vector<VELKErrorHandlerRef>& handlers) {
  for (const auto& h : handlers) registeHandler(h);
}

// Removes all occurrences of the handler under all priorities.
void VELKErrorSystemManager::unRegisteHandler(const VELKErrorHandlerRef& handler) {
  for (auto& [priority, list] : handlers_) {
    list.erase(std::remove(list.begin(), list.end(), handler), list.end());
  }
}

void VELKErrorSystemManager::removeAllHandlers() { handlers_.clear(); }

// The pointer leads into handlers_ and must not be kept across a removal; null means nothing was
// ever registered at that priority.
const std::vector<VELKErrorHandlerRef>* VELKErrorSystemManager::getHandlersByPriority(int priority) const {
  auto it = handlers_.find(priority);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<VELKErrorHandlerRef> VELKErrorSystemManager::sortedHandlers() const {
  std::vector<VELKErrorHandlerRef> out;
  // 0 runs first. Handlers stored under a priority other than these three are not collected.
  for (int priority : {0, 1, 2}) {
    if (const auto* list = getHandlersByPriority(priority)) out.insert(out.end(), list->begin(), list->end());
  }
  return out;
}

bool VELKErrorSystemManager::handleError(const VELKErrorRef& error) {
  // False means that no handler consumed the error, which is also the answer for null and while
  // the ignore flag is set.
  if (!error || shouldIgnorePreErrorHandler) return false;
  // A copy: a handler may register or remove handlers while it runs.
  for (const auto& handler : sortedHandlers()) {
    // Handlers read the error from this field, as run takes no argument. It is cleared afterwards
    // so that a long-lived handler does not keep the error alive.
    handler->error = error;
    int go = handler->run();
    handler->error.reset();
    if (go == 0) return true;
  }
  return false;
}

bool VELKErrorSystemManager::handleError(const VELKErrorRef& error, const VELKBaseHttpCommand& command) {
  auto router = VELKRoadSession::installed()->currentRouter();
  // Errors of a command sent to another router are not offered to handlers, so a late reply cannot
  // raise an alert after the user has switched routers.
  if (!router || !VELKCommonUtility::compareMac(router->bssid, command.router_mac)) return false;
  return handleError(error);
}

VELKErrorRef VELKErrorSystemManager::getErrorOfType(std::int32_t type, std::int64_t code, std::string msg) const {
  return makeError(type, code, std::move(msg), nullptr);
}

// This class has no router codes of its own; handleError accepts the null result and returns
// false.
VELKErrorRef VELKErrorSystemManager::transferRouterError(const velk::SourceErrorRef&) { return nullptr; }

VELKErrorRef VELKErrorSystemManager::transferRouterError(const velk::SourceErrorRef&, int) { return nullptr; }

VELKErrorRef VELKErrorSystemManager::transferSystemError(const velk::SourceErrorRef& source) {
  std::int64_t platformCode = source ? source->code : 0;
  // Stays in force for platform codes not told apart below. Replies over the limits keep it as
  // well and change only the text.
  std::int64_t code = 200000;
  const char* key = "network exception";
  if (platformCode == velk::kURLErrorNotConnectedToInternet) {
    code = 200001;
  } else if (platformCode == velk::kURLErrorCannotConnectToHost) {
    code = 200002;
  } else if (platformCode == velk::kURLErrorTimedOut) {
    code = 200004;
    key = "network request timeout";
  } else if (platformCode == velk::net::HttpErrorCode::ResponseTooLarge ||
             platformCode == velk::net::HttpErrorCode::JsonOverLimit) {
    // A reply beyond the road's limits arrived but cannot be read.
    key = "reply over limits";
  }
  return makeError(VELKError::kTypeSystem, code, localizedString(key), source);
}

// Wraps the reason in a source error, so a malformed reply takes the same route as a transport
// failure and the reason remains readable in sourceError->description.
VELKErrorRef VELKErrorSystemManager::malformedReplyError(std::string why) {
  return transferSystemError(velk::makeSourceError(velk::net::kJsonDomain, velk::net::HttpErrorCode::JsonInvalid,
                                                   nullptr, std::move(why)));
}

VELKErrorRef VELKErrorSystemManager::makeError(std::int32_t type, std::int64_t code, std::string msg,
                                               velk::SourceErrorRef source) const {
  return VELKError::errWithType(type, code, std::move(msg), std::move(source));
}

// ---- family managers ------------------------------------------------------

template <typename ErrorT>
VELKErrorRef VELKFamilyErrorManager<ErrorT>::lookUp(const std::optional<VELKErrorMap>& map,
                                                    const velk::SourceErrorRef& source, std::int64_t fallbackCode,
                                                    const char* fallbackKey) const {
  // The first matching entry wins and its text is used as it stands in the map, without
  // localisation. A missing map and a code without an entry both lead to the fallback, whose key
  // is localised.
  std::int64_t code = source ? source->code : 0;
  if (map) {
    for (const auto& entry : *map) {
      if (entry.source_error_code == code) {
        return makeError(VELKError::kTypeRouter, entry.error_code, entry.error_desc, source);
      }
    }
  }
  return makeError(VELKError::kTypeRouter, fallbackCode, localizedString(fallbackKey), source);
}

// The template's body is in this source file, so other files can link lookUp only for the types
// instantiated here; a further family needs its own line.
template class VELKFamilyErrorManager<VELKCGIHttpError>;
template class VELKFamilyErrorManager<VELKWebOrbHttpError>;

VELKCGIHttpSystemErrorManager& VELKCGIHttpSystemErrorManager::sharedManager() {
  static VELKCGIHttpSystemErrorManager instance;
  return instance;
}

VELKWebOrbHttpSystemErrorManager& VELKWebOrbHttpSystemErrorManager::sharedManager() {
  static VELKWebOrbHttpSystemErrorManager instance;
  return instance;
}

// ---- JSON API manager -----------------------------------------------------

namespace {

struct CloudCodeRow {
  std::int64_t cloudCode;
  std::int64_t errorCode;
  const char* key;
};

// Several cloud codes may share one application code. -1009 and -1004 are cloud codes here,
// unrelated to the transport constants with the same numbers that transferSystemError tests.
// 130001 and 160001 fall in the ranges that VELKHttpError reads as the local and remote account.
constexpr CloudCodeRow kCloudCodes[] = {
    {-1100, 100001, "router is not exist"},
    {-1101, 100002, "router is not online"},
    {-1102, 100003, "router is not binded"},
    {-1002, 100004, "router lost connect"},
    {-1009, 100005, "router don't support the feature"},
    {-1004, 100005, "router don't support the feature"},
    {-516, 100005, "router don't support the feature"},
    {-502, 100005, "router don't support the feature"},
    {-3001, 100006, "router lost connect"},
    {-1018, 100008, "account is locked"},
    {11008, 100010, "device not support or not exist"},
    {-1021, 130001, "local account error"},
    {-1007, 160001, "remote account error"},
};

constexpr std::int64_t kWrongPasswordCode = -1010;

using velk::jsonv::integer;

// Fills the placeholder as plain text, so a translation is never used as a printf format; text
// without the placeholder comes back unchanged.
std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
  auto pos = text.find(what);
  if (pos != std::string::npos) text.replace(pos, what.size(), with);
  return text;
}

}  // namespace

VELKHttpErrorSystemManager& VELKHttpErrorSystemManager::sharedManager() {
  static VELKHttpErrorSystemManager instance;
  return instance;
}

VELKErrorRef VELKHttpErrorSystemManager::transferRouterError(const velk::SourceErrorRef& source) {
  std::int64_t code = source ? source->code : 0;
  // Handled apart from the table because its text depends on the reply's attempt count.
  if (code == kWrongPasswordCode) {
    std::int64_t count = 0;
    if (source && source->userInfo.is_object()) {
      auto attach = source->userInfo.find("attachInfo");
      // The object is const, and operator[] on a const JSON object requires the key to exist,
      // hence the contains test first.
      if (attach != source->userInfo.end() && attach->is_object() && attach->contains("count")) {
        count = integer((*attach)["count"]);
      }
    }
    // A count of 2 gives "3"; when the reply carries no count, the text says 5.
    std::string remaining = replaceFirst(localizedString("still have %d time to try"), "%d", std::to_string(5 - count));
    return makeError(VELKError::kTypeRouter, 100009, localizedString("psw is wrong") + ", " + remaining, source);
  }
  for (const auto& row : kCloudCodes) {
    if (row.cloudCode == code) return makeError(VELKError::kTypeRouter, row.errorCode, localizedString(row.key), source);
  }
  // Codes missing from the table end here, as does a null source, which counts as code 0.
  return makeError(VELKError::kTypeRouter, 110000, localizedString("local router is exception"), source);
}

VELKErrorRef VELKHttpErrorSystemManager::makeError(std::int32_t type, std::int64_t code, std::string msg,
                                                   velk::SourceErrorRef source) const {
  return VELKHttpError::errorWithType(type, code, std::move(msg), std::move(source));
}

// ---- map loader ----------------------------------------------------------------

VELKErrorMapperLoader& VELKErrorMapperLoader::shareInstance() {
  static VELKErrorMapperLoader instance;
  return instance;
}

// An unreadable resource or a root that is not an array gives no map at all, while an array
// without usable entries gives an empty map.
std::optional<VELKErrorMap> VELKErrorMapperLoader::loadMap(const std::string& resourceName) {
  auto path = velk::paths::resource(resourceName, "plist");
  if (!path) return std::nullopt;
  auto root = velk::plist::readFile(*path);
  if (!root || !root->is_array()) return std::nullopt;
  VELKErrorMap map;
  for (const auto& item : *root) {
    if (!item.is_object()) continue;
    auto src = item.find("source_error_code");
    auto dst = item.find("error_code");
    // Both codes are required and an entry lacking one is skipped; the description is optional and
    // stays empty when absent or not a string.
    if (src == item.end() || dst == item.end()) continue;
    VELKErrorMapEntry entry;
    entry.source_error_code = integer(*src);
    entry.error_code = integer(*dst);
    auto desc = item.find("error_desc");
    if (desc != item.end() && desc->is_string()) entry.error_desc = desc->get<std::string>();
    map.push_back(std::move(entry));
  }
  return map;
}

const std::optional<VELKErrorMap>& VELKErrorMapperLoader::getCGIErrors() {
  // A loaded map is kept for later calls, even an empty one. A failed load leaves the optional
  // empty, so the next call tries again.
  if (!cgiErrors_) cgiErrors_ = loadMap("cgi_error_mapper");
  return cgiErrors_;
}

const std::optional<VELKErrorMap>& VELKErrorMapperLoader::getRemoteErrors() {
  if (!remoteErrors_) remoteErrors_ = loadMap("remote_error_mapper");
  return remoteErrors_;
}
