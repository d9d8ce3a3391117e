/*
 * Turns a method, a URL and a map of parameters into one request on the platform client and brings
 * the outcome back as a DRUHttpReply. send() encodes the form, applies the configured certificate
 * and starts the request. Its completion and a run loop timer then share one Flight, which is how
 * an expiry is told from other failures. druParseJson() stands apart from that path and checks the
 * size of a text before parsing it.
 */
#include "account_sdk/dru_http.h"

#include <memory>

#include "core/app_config.h"
#include "platform/bounded_json.h"
#include "platform/net/url_encoding.h"
#include "platform/paths.h"
#include "platform/runloop.h"

namespace net = velk::net;

namespace {

constexpr std::size_t kMaxJsonBytes = 1u << 20;

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string multipartBody(const DRUParams& form) {
  std::string body;
  const std::string dash = std::string("--") + DRUHttpClient::kBoundary;
  for (const auto& [name, p] : form) {
    body += dash + "\r\n";
    if (p.isBytes) {
      body += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name + "\"\r\n";
      body += "Content-Type: application/octet-stream\r\n\r\n";
    } else {
      body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    }
    body += p.value + "\r\n";
  }
  body += dash + "--\r\n";
  return body;
}

// What one send shares between its completion and its 20-second timer.
struct Flight {
  net::HttpTask task;
  velk::TimerRef timer;
  // Set by the timer before it cancels the task, so that the completion reports a time-out and not
  // whatever error the cancellation brings.
  bool timedOut = false;
};

}  // namespace

std::optional<nlohmann::json> druParseJson(std::string_view text) {
  // The limit is inclusive: 1,048,576 bytes are still parsed, one more is refused before the
  // parser sees the text.
  if (text.size() > kMaxJsonBytes) return std::nullopt;
  auto doc = velk::parseJsonBounded(text);  // 64 levels at most
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

std::string DRUHttpClient::formText(const DRUParams& form) {
  std::string out;
  for (const auto& [name, p] : form) {
    if (!out.empty()) out.push_back('&');
    out += net::percentEncode(name) + "=" + net::percentEncode(p.value);
  }
  return out;
}

bool DRUHttpClient::applyAnchor(net::HttpRequest& request) {
  std::string anchor = velk::config::value(velk::config::kAccountCaCertificatePath);
  if (anchor.empty()) return true;
  auto der = velk::paths::readFile(anchor);
  // An empty file counts as unreadable. Returning true here would let the request go out without
  // the anchor the configuration asks for.
  if (!der || der->empty()) return false;
  request.pinnedAnchorDer = std::move(*der);
  return true;
}

nlohmann::json DRUHttpClient::cookiesOf(const net::HttpResponse& response) {
  std::string joined;
  for (const auto& field : response.headerValues("Set-Cookie")) {
    // Attributes after the first ";" are dropped: "Q=a; path=/" leaves "Q=a". A field without ";"
    // is taken whole, because find() then returns npos and substr() runs to the end.
    std::string pair = trim(std::string_view(field).substr(0, field.find(';')));
    if (pair.empty() || pair.find('=') == std::string::npos) continue;
    if (!joined.empty()) joined += "; ";
    joined += pair;
  }
  nlohmann::json out = nlohmann::json::object();
  if (!joined.empty()) out["Cookie"] = joined;
  return out;
}

void DRUHttpClient::send(int method, const std::string& url, const DRUParams& form,
                         const std::optional<std::string>& cookie, DRUProgressBlock progress,
                         std::function<void(DRUHttpReply)> completion) {
  net::HttpRequest req;
  bool hasBytes = false;
  for (const auto& [name, p] : form) hasBytes = hasBytes || p.isBytes;
  if (method == 0) {
    req.method = net::HttpMethod::Get;
    // A GET has no body, so byte values also travel here as percent-encoded text; isBytes matters
    // for POST alone.
    req.url = net::appendQuery(url, formText(form));
  } else {
    req.method = net::HttpMethod::Post;
    req.url = url;
    if (hasBytes) {
      req.rawBody = multipartBody(form);
      req.setHeader("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    } else {
      req.rawBody = formText(form);
      req.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    }
  }
  if (cookie) req.setHeader("Cookie", *cookie);
  req.timeoutSeconds = kTimeoutSeconds;
  // Status codes are judged in the completion below, where 500 alone becomes an error and still
  // keeps its body.
  req.validateStatus = false;
  req.maxResponseBytes = kMaxReplyBytes;

  if (!applyAnchor(req)) {
    // A configured anchor that cannot be read trusts nothing.
    velk::RunLoop::main().post([completion, url] {
      DRUHttpReply reply;
      reply.response.url = url;
      reply.error = net::HttpError{net::HttpErrorCode::ServerCertificateUntrusted, net::kUrlDomain,
                                   "The certificate for this server is invalid."};
      completion(std::move(reply));
    });
    return;
  }

  if (progress) {
    auto report = [progress](std::int64_t done, std::int64_t total) {
      // A negative fraction tells the caller that the total size is not known; it also avoids a
      // division by zero.
      progress(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : -1.0);
    };
    if (req.method == net::HttpMethod::Post) {
      req.uploadProgress = report;
    } else {
      req.downloadProgress = report;
    }
  }

  auto flight = std::make_shared<Flight>();
  flight->task = net::HttpClient().send(std::move(req), [flight, completion](const net::HttpResponse& response,
                                                                             const std::optional<net::HttpError>& err) {
    // The timer is assigned after the task has started, so it may still be unset when this runs.
    if (flight->timer) flight->timer->invalidate();
    DRUHttpReply reply;
    reply.response = response;
    reply.cookies = cookiesOf(response);
    if (!response.body.empty()) reply.data = response.body;
    // The time-out is tested first because a cancelled task may also carry an error of its own,
    // which would otherwise hide the reason.
    if (flight->timedOut || (err && err->code == net::HttpErrorCode::TimedOut)) {
      reply.error = net::HttpError{net::HttpErrorCode::TimedOut, net::kUrlDomain, "The operation timed out."};
    } else if (err) {
      reply.error = err;
    } else if (response.statusCode == 500) {
      reply.error = net::HttpError{net::HttpErrorCode::BadServerResponse, net::kUrlDomain, "Bad Server Response."};
    }
    completion(std::move(reply));
  });
  std::weak_ptr<Flight> weak = flight;
  // The timer holds the Flight weakly: once the request has ended and released it, a late timer
  // finds nothing and does nothing.
  flight->timer = velk::RunLoop::main().postAfter(kTimeoutSeconds, [weak] {
    if (auto f = weak.lock()) {
      f->timedOut = true;
      f->task.cancel();
    }
  });
}
