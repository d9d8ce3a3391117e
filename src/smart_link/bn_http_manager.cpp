/*
 * Sends GET requests to the router's host and turns each JSON reply into a success or failure
 * callback. The four public requests differ in path, query and reply check, and all go through
 * get(), which holds the transport settings and tracks the newest request by serial number. Start
 * and stop succeed once parseLocalResponse reports no router error, while the two list requests
 * also check the shape of the reply. Success and failure are called without an empty test, so
 * callers must pass callable ones.
 */
#include "smart_link/bn_http_manager.h"

#include "core/app_config.h"
#include "core/json_value.h"
#include "smart_link/bn_errors.h"
#include "smart_link/bn_kit_config.h"

namespace {

constexpr double kHttpTimeoutSeconds = 30;
// Router replies are small; anything longer is not one.
constexpr std::size_t kHttpMaxReplyBytes = 1u << 20;

}  // namespace

// Built on the first call and kept until the program exits, which is why the completion handler in
// get() can capture a plain `this`.
BNHTTPManager& BNHTTPManager::sharedManager() {
  static BNHTTPManager shared;
  return shared;
}

// Only the task is cancelled: isOperating_ and serial_ stay as they are, and the flag is lowered
// nowhere but in the completion handler of get().
void BNHTTPManager::cancelCurrentTask() { currentTask_.cancel(); }

void BNHTTPManager::get(const std::string& path, nlohmann::json query,
                        std::function<void(const nlohmann::json& reply, const VELKErrorRef& error)> done) {
  velk::net::HttpRequest request;
  request.url = "http://" + velk::config::routerHost() + "/" + path;
  request.method = velk::net::HttpMethod::Get;
  request.form = std::move(query);
  request.headers = {{"Content-Type", "text/html"}, {"Accept", "application/json"}};
  request.timeoutSeconds = kHttpTimeoutSeconds;
  request.decodeJson = true;
  request.direct = true;
  request.maxResponseBytes = kHttpMaxReplyBytes;
  request.acceptableContentTypes = {"application/json", "text/json", "text/javascript", "text/plain", "text/html"};
  isOperating_ = true;
  // Each request remembers its own number so that a late completion cannot mark a newer request as
  // finished. If request 1 is replaced by request 2, serial_ is 2; the completion of 1 then leaves
  // isOperating_ true, and the completion of 2 clears it.
  const unsigned long serial = ++serial_;
  currentTask_ = velk::net::HttpClient().send(
      std::move(request), [this, serial, done = std::move(done)](velk::net::HttpResponse& response,
                                                                 const std::optional<velk::net::HttpError>& error) {
        // Cleared before done runs, so a callback that starts the next request finds the manager
        // idle and has nothing to cancel.
        if (serial == serial_) isOperating_ = false;
        // On a transport error the reply argument is null JSON, so receivers must test the error
        // before they look at the reply.
        if (error) return done(nullptr, BNErrorWithHttpError(*error));
        done(response.json, nullptr);
      });
}

// Malformed entries are skipped rather than failing the whole list. The name must match exactly
// but the feature is a substring test: "gustbind_app" with feature "scan,beacon" gives true, and a
// reply without a "plugins" array gives false.
bool BNHTTPManager::functionListSupportsBeacon(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  auto plugins = reply.find("plugins");
  if (plugins == reply.end() || !plugins->is_array()) return false;
  for (const auto& p : *plugins) {
    if (!p.is_object()) continue;
    auto name = p.find("name");
    auto feature = p.find("feature");
    if (name == p.end() || feature == p.end() || !name->is_string() || !feature->is_string()) continue;
    if (name->get<std::string>() == "gustbind_app" && feature->get<std::string>().find("beacon") != std::string::npos)
      return true;
  }
  return false;
}

void BNHTTPManager::checkIsOrbRouterWithSuccess(std::function<void(bool ready)> success, Failure failure) {
  get(kFunctionListPath, nlohmann::json::object(), [success, failure](const nlohmann::json& reply, const VELKErrorRef& error) {
    if (error) return failure(error);
    BNLog("routerFunctionList:" + reply.dump());
    // Null is tested apart from other non-objects only to give a clearer message. A well-formed
    // object that lacks the plug-in is no failure: it reaches success with false.
    if (reply.is_null()) return failure(BNErrorWithCode(kBNErrorMalformedReply, "empty function list"));
    if (!reply.is_object()) return failure(BNErrorWithCode(kBNErrorMalformedReply, "function list is not an object"));
    success(functionListSupportsBeacon(reply));
  });
}

void BNHTTPManager::scanUnConnectedSmartDevicesWithSuccess(std::function<void(const nlohmann::json& devices)> success,
                                                           Failure failure) {
  get(kScanPath, nlohmann::json::object(), [success, failure](const nlohmann::json& reply, const VELKErrorRef& error) {
    if (error) return failure(error);
    // The wanted reply is an array, so an object is examined for a router error first. One with a
    // non-zero "err_no" fails with the router's own error; one without falls through to the array
    // check and fails as malformed.
    if (reply.is_object()) {
      VELKErrorRef routerError;
      parseLocalResponse(reply, &routerError);
      if (routerError) return failure(routerError);
    }
    if (!reply.is_array()) return failure(BNErrorWithCode(kBNErrorMalformedReply, "device list is not an array"));
    success(reply);
  });
}

// Returns nothing on failure, but a null JSON value when the reply is good and has no "data", so
// the two stay distinguishable. `error` may be null and is written only on failure, so callers
// must start with an empty reference. For example {"err_no":0,"data":[1]} gives [1], and
// {"err_no":5} gives nothing with error code 5.
std::optional<nlohmann::json> BNHTTPManager::parseLocalResponse(const nlohmann::json& reply, VELKErrorRef* error) {
  if (!reply.is_object()) {
    if (error) *error = BNErrorWithCode(kBNErrorMalformedReply, "reply is not an object");
    return std::nullopt;
  }
  // A reply without "err_no" counts as success.
  std::int64_t code = 0;
  if (auto it = reply.find("err_no"); it != reply.end()) code = velk::jsonv::integer(*it);
  if (code != 0) {
    // Stands in as both domain and message when the router sends no textual "err_des".
    std::string domain = "parseLocalResponse- error";
    if (auto it = reply.find("err_des"); it != reply.end() && it->is_string()) domain = it->get<std::string>();
    BNLog("error_no : " + std::to_string(code) + " ,  err_msg : " + domain);
    if (error) {
      *error = VELKError::errWithType(VELKError::kTypeRouter, code, domain,
                                      velk::makeSourceError(domain, code, nullptr, domain));
    }
    return std::nullopt;
  }
  auto data = reply.find("data");
  return data == reply.end() ? nlohmann::json() : *data;
}

void BNHTTPManager::startRouterSmartLinkWithUserdata(const std::optional<std::string>& userdata,
                                                     const std::optional<std::string>& key, long timeout,
                                                     std::function<void()> success, Failure failure) {
  // Absent texts are sent as empty ones, and the timeout travels as text: 90 becomes "90", while 0
  // or a negative value becomes "60".
  nlohmann::json query = {{"user", userdata.value_or("")},
                          {"key", key.value_or("")},
                          {"timeout", std::to_string(timeout <= 0 ? 60 : timeout)}};
  get(kStartPath, std::move(query), [success, failure](const nlohmann::json& reply, const VELKErrorRef& error) {
    if (error) return failure(error);
    VELKErrorRef routerError;
    parseLocalResponse(reply, &routerError);
    if (routerError) return failure(routerError);
    success();
  });
}

void BNHTTPManager::stopRouterSmarkLinkWithSuccess(std::function<void()> success, Failure failure) {
  get(kStopPath, nlohmann::json::object(), [success, failure](const nlohmann::json& reply, const VELKErrorRef& error) {
    if (error) return failure(error);
    VELKErrorRef routerError;
    parseLocalResponse(reply, &routerError);
    if (routerError) return failure(routerError);
    success();
  });
}
