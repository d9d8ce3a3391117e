/*
 * Carries one HTTP exchange from start() to a single report to the completion selector.
 * doGenerateRequest() builds on the global queue, sendRequest() and the connection bookkeeping run
 * on the main loop, and doParseResponse() goes to the global queue and posts its result back. The
 * connection fields have no lock, so code that changes them belongs on the main loop. Failures
 * store an error first and then call completeOperation(), because the selector reads the outcome
 * from the operation itself.
 */
#include "account_sdk/kz_operation.h"

#include <cmath>

#include "account_sdk/dru_http.h"
#include "platform/net/url_encoding.h"

namespace net = velk::net;

// ---- KZOperation ----------------------------------------------------------------

void KZOperation::setTarget(const std::shared_ptr<void>& target, KZCompleteSelector completeSelector) {
  target_ = target;
  // Tells "no target was given" from "the target has since been destroyed"; the weak pointer alone
  // is empty in both cases.
  hasTarget_ = target != nullptr;
  completeSelector_ = std::move(completeSelector);
}

void KZOperation::performSelectorInBackground(std::function<void()> work) {
  velk::DispatchQueue::global().async(std::move(work));
}

void KZOperation::completeOperation() {
  if (velk::RunLoop::main().isMainThread()) {
    doCompleteOperation();
    return;
  }
  // The posted closure owns the operation, so it lives until the report has run even if its
  // creator has let go of it.
  velk::RunLoop::main().post([self = shared_from_this()] { self->doCompleteOperation(); });
}

void KZOperation::doCompleteOperation() {
  // Checked when the report runs, not when it is posted, so a cancel() in between still silences
  // it.
  if (isCanceled() || !completeSelector_) return;
  std::shared_ptr<void> target = target_.lock();
  if (hasTarget_ && !target) return;
  // Reported once: the selector is dropped with the report.
  KZCompleteSelector selector = std::move(completeSelector_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly; the test
  // above relies on that.
  completeSelector_ = nullptr;
  selector(shared_from_this());
}

// ---- KZRequest ------------------------------------------------------------------------

net::HttpRequest KZRequest::generateURLRequest() {
  net::HttpRequest r;
  r.url = getHttpURL();
  std::string query = generateParamsString();
  if (!query.empty()) r.url += "?" + query;
  // Only the exact text "GET" selects Get; any other method name is sent as Post.
  r.method = getHttpMethod() == "GET" ? net::HttpMethod::Get : net::HttpMethod::Post;
  for (auto& [k, v] : generateHeaders()) r.setHeader(k, v);
  if (auto body = generateBody()) r.rawBody = std::move(*body);
  r.timeoutSeconds = kRequestTimeoutSeconds;
  r.validateStatus = false;
  r.maxResponseBytes = DRUHttpClient::kMaxReplyBytes;
  return r;
}

std::string KZRequest::generateCookieString() {
  std::string out;
  // Cookies come out in name order and the last one keeps its separator: Q=1 and T=2 give "Q=1;
  // T=2; ".
  for (const auto& [k, v] : generateCookie()) out += k + "=" + net::percentEncode(v) + "; ";
  return out;
}

// ---- KZHttpOperation -----------------------------------------------------------------

std::int64_t KZHttpOperation::nowSeconds() const {
  // Whole seconds, so measured idle time can be off by almost one: activity at 10.9 is stored as
  // 10, and at 40.0 it counts as 30 seconds old.
  return static_cast<std::int64_t>(std::floor(velk::RunLoop::main().now()));
}

void KZHttpOperation::start() {
  auto me = self();
  performSelectorInBackground([me] { me->doGenerateRequest(); });
}

void KZHttpOperation::doGenerateRequest() {
  std::optional<net::HttpRequest> built;
  if (request) built = request->generateURLRequest();
  velk::RunLoop::main().post([me = self(), built = std::move(built)]() mutable {
    if (!built) {
      me->setError(DRUError{kDRUDomainNetwork, net::HttpErrorCode::BadUrl, "no request", {}});
      me->completeOperation();
      return;
    }
    me->sendRequest(std::move(*built));
  });
}

void KZHttpOperation::sendRequest(net::HttpRequest req) {
  // A cancel() during the build had no connection to drop, so it takes effect here, before
  // anything is sent.
  if (isCanceled()) {
    completeOperation();
    return;
  }
  if (!DRUHttpClient::applyAnchor(req)) {
    setError(DRUError{kDRUDomainNetwork, net::HttpErrorCode::ServerCertificateUntrusted,
                      "The certificate for this server is invalid.", {}});
    completeOperation();
    return;
  }
  // Progress callbacks and the watchdog hold the operation weakly; only the completion handler
  // below keeps it alive while the transfer runs.
  std::weak_ptr<KZHttpOperation> weak = self();
  req.downloadProgress = [weak](std::int64_t done, std::int64_t) {
    if (auto me = weak.lock()) me->dataReceived(done);
  };
  req.uploadProgress = [weak](std::int64_t done, std::int64_t) {
    if (auto me = weak.lock()) me->dataSent(done);
  };
  const std::uint64_t seq = ++connectionSeq_;
  connected_ = true;
  received_ = sent_ = 0;
  connection_ = net::HttpClient().send(std::move(req), [me = self(), seq](const net::HttpResponse& response,
                                                                          const std::optional<net::HttpError>& error) {
    if (!me->connected_ || seq != me->connectionSeq_) return;  // cancelled or timed out meanwhile
    me->finished(response, error);
  });
  // Idle time is checked three times per timeout, so expiry is noticed late: with 30 the checks
  // come every 10 seconds, and a last byte at second 1 fails at second 40, since only 29 have
  // passed at 30.
  const double interval = timeout < 3 ? timeout : timeout / 3;
  watchdog_ = velk::RunLoop::main().scheduleTimer(interval, true, [weak](velk::Timer& t) {
    if (auto me = weak.lock()) {
      me->onTimeout();
    } else {
      t.invalidate();
    }
  });
  lastActiveTime_ = nowSeconds();
  fireNetworkStarted();
}

void KZHttpOperation::dataReceived(std::int64_t total) {
  if (!connected_) return;
  lastActiveTime_ = nowSeconds();
  // The transport reports running totals; the delegate also gets the difference. Totals of 100 and
  // then 250 give chunks of 100 and 150.
  const std::int64_t chunk = total - received_;
  received_ = total;
  if (auto d = progressDelegate.lock(); d && chunk > 0) d->didDataReceived(chunk, total);
}

void KZHttpOperation::dataSent(std::int64_t total) {
  if (!connected_) return;
  lastActiveTime_ = nowSeconds();
  const std::int64_t chunk = total - sent_;
  sent_ = total;
  if (auto d = progressDelegate.lock(); d && chunk > 0) d->didDataSended(chunk, total);
}

void KZHttpOperation::dropConnection() {
  if (connected_) {
    // Cleared before cancel(), so a completion arising from the cancellation is ignored. Repeated
    // calls do nothing more.
    connected_ = false;
    connection_.cancel();
  }
  if (watchdog_) {
    watchdog_->invalidate();
    watchdog_.reset();
  }
}

void KZHttpOperation::onTimeout() {
  if (!connected_) return;
  if (nowSeconds() - lastActiveTime_ < timeout) return;
  setError(DRUError{kDRUDomainNetwork, net::HttpErrorCode::TimedOut, "The operation timed out.", {}});
  dropConnection();
  fireNetworkStopped();
  completeOperation();
}

void KZHttpOperation::finished(const net::HttpResponse& response, const std::optional<net::HttpError>& err) {
  // Cleared first so that dropConnection() only stops the watchdog and does not cancel a transfer
  // that has already ended.
  connected_ = false;
  dropConnection();
  fireNetworkStopped();
  if (err) {
    setError(DRUError{kDRUDomainNetwork, err->code, err->message, {}});
    completeOperation();
    return;
  }
  // Stored before the status check, so the reply can still be read through httpResponse() when the
  // status is not 200.
  httpResponse_ = response;
  if (response.statusCode != 200) {
    setError(DRUError{kDRUDomainNetwork, response.statusCode, "HTTP status " + std::to_string(response.statusCode), {}});
    completeOperation();
    return;
  }
  auto me = self();
  velk::DispatchQueue::global().async([me] { me->doParseResponse(); });
}

void KZHttpOperation::doParseResponse() {
  std::shared_ptr<KZResponse> parsed = request ? request->createResponse() : nullptr;
  bool ok = parsed != nullptr;
  if (parsed) {
    parsed->parseHeaders(httpResponse_->headers);
    ok = parsed->parseBody(httpResponse_->body);
  }
  velk::RunLoop::main().post([me = self(), parsed, ok] {
    // The response object is kept even when its body could not be read; callers must look at
    // error() before using it.
    me->response_ = parsed;
    if (!ok) me->setError(DRUError{kDRUDomainParser, -1024, "Invalid JSON string in Response", {}});
    me->completeOperation();
  });
}

void KZHttpOperation::cancel() {
  // Set before completeOperation(), which then reports nothing. A build or parse still running
  // finishes and finds the flag at its next step on the main loop.
  canceled_ = true;
  if (connected_ || watchdog_) {
    dropConnection();
    fireNetworkStopped();
  }
  completeOperation();
}
