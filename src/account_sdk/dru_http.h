// The HTTP client of the account request protocol, over the platform client.
//
// One call sends GET (the outer form as the query) or POST (the form as an
// "application/x-www-form-urlencoded" body, or "multipart/form-data" with the
// boundary "DRUHTTPRequestBoundary" when a field holds bytes), with an
// optional "Cookie" header field sent unchanged. A request that has not ended
// 20 seconds after it started fails with -1001 ("The operation timed out.");
// a reply with status 500 comes with -1011 ("Bad Server Response.") and its
// body; every other status is a reply. The completion runs once, on the main
// thread, with the body, the response, the reply's cookies as
// {"Cookie": "n1=v1; n2=v2"} and the error.
//
// TLS: the configured account certificate (a DER file) is then the only
// anchor; without one the system's anchors are trusted. Host names are always
// checked.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/net/http_client.h"

// A parameter value: text, or bytes that travel as a file part of a multipart body.
struct DRUParam {
  std::string value;
  bool isBytes = false;

  DRUParam() = default;
  DRUParam(std::string v) : value(std::move(v)) {}  // NOLINT: text values read naturally at call sites
  DRUParam(const char* v) : value(v) {}             // NOLINT
  static DRUParam bytes(std::string data) {
    DRUParam p(std::move(data));
    p.isBytes = true;
    return p;
  }
  bool operator==(const DRUParam&) const = default;
};

// Keys in ascending byte order, which is the protocol's key order.
using DRUParams = std::map<std::string, DRUParam>;

using DRUProgressBlock = std::function<void(double fraction)>;

struct DRUHttpReply {
  std::optional<std::string> data;  // the body; nothing when it is empty
  velk::net::HttpResponse response;
  nlohmann::json cookies = nlohmann::json::object();
  std::optional<velk::net::HttpError> error;
};

class DRUHttpClient {
 public:
  static constexpr double kTimeoutSeconds = 20;
  static constexpr const char* kBoundary = "DRUHTTPRequestBoundary";
  // Longest reply body taken (an image or an envelope).
  static constexpr std::size_t kMaxReplyBytes = 4u << 20;

  // method 0: GET; anything else: POST.
  static void send(int method, const std::string& url, const DRUParams& form, const std::optional<std::string>& cookie,
                   DRUProgressBlock progress, std::function<void(DRUHttpReply)> completion);

  // {"Cookie": name=value pairs of the Set-Cookie fields joined with "; "}.
  static nlohmann::json cookiesOf(const velk::net::HttpResponse& response);
  // Sets the configured account certificate as the request's only anchor.
  // False when one is configured but cannot be read (the request must not go).
  static bool applyAnchor(velk::net::HttpRequest& request);
  // The form as percent-encoded pairs joined with "&" (only letters, digits,
  // "-", "." and "_" unescaped).
  static std::string formText(const DRUParams& form);
};

// JSON from a peer, fragments allowed: nothing for text that is not JSON,
// longer than 1 MiB or nested deeper than 64 levels.
std::optional<nlohmann::json> druParseJson(std::string_view text);
