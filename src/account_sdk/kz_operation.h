// A connection operation: the request is built on a background thread, sent
// from the thread that started the operation (the main run loop's), watched
// for inactivity, its reply parsed on a background thread into a response
// object, and the operation reported to its target back on the starting
// thread. An operation is used once; a cancelled one reports nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_sdk/dru_error.h"
#include "platform/net/http_client.h"
#include "platform/runloop.h"

class KZOperation;
using KZCompleteSelector = std::function<void(const std::shared_ptr<KZOperation>& operation)>;

// Receives byte counts of a transfer: this chunk, and all so far.
class KZProgressDelegate {
 public:
  virtual ~KZProgressDelegate() = default;
  virtual void didDataReceived(std::int64_t bytes, std::int64_t totalReceivedBytes) = 0;
  virtual void didDataSended(std::int64_t bytes, std::int64_t totalSendedBytes) = 0;
};

class KZOperation : public std::enable_shared_from_this<KZOperation> {
 public:
  virtual ~KZOperation() = default;

  virtual void start() {}
  virtual void cancel() {}
  bool isCanceled() const { return canceled_.load(); }

  // The target (not retained) and its completion operation. Without a target
  // the completion is called as long as the operation is not cancelled.
  void setTarget(const std::shared_ptr<void>& target, KZCompleteSelector completeSelector);
  void setCompleteSelector(KZCompleteSelector completeSelector) { completeSelector_ = std::move(completeSelector); }

  const std::optional<DRUError>& error() const { return error_; }
  void setError(DRUError e) { error_ = std::move(e); }

  // Records the calling thread as the one to report on, then runs the work on
  // a background thread.
  virtual void performSelectorInBackground(std::function<void()> work);
  // Reports now when called on the reporting thread, else posts the report there.
  void completeOperation();

 protected:
  virtual void doCompleteOperation();

  std::atomic<bool> canceled_{false};
  std::optional<DRUError> error_;

 private:
  std::weak_ptr<void> target_;
  bool hasTarget_ = false;
  KZCompleteSelector completeSelector_;
};

class KZResponse {
 public:
  virtual ~KZResponse() = default;
  // Every header field of the reply.
  virtual void parseHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {}
  // False when the body cannot be read (the operation then fails with the
  // parser error -1024).
  virtual bool parseBody(const std::string& body) { return true; }

  std::optional<DRUError> error;
};

class KZRequest {
 public:
  virtual ~KZRequest() = default;

  // URL "<getHttpURL>?<generateParamsString>", the method, the header fields,
  // the body and the request's own time-out of 10 seconds.
  virtual velk::net::HttpRequest generateURLRequest();
  virtual std::string getHttpURL() { return {}; }
  virtual std::string getHttpMethod() { return "POST"; }
  virtual std::string generateParamsString() { return {}; }
  virtual std::map<std::string, std::string> generateParams() { return {}; }
  virtual std::vector<std::pair<std::string, std::string>> generateHeaders() { return {}; }
  // "name=value; " per cookie of generateCookie(), values URL-encoded.
  std::string generateCookieString();
  virtual std::map<std::string, std::string> generateCookie() { return {}; }
  virtual std::optional<std::string> generateBody() { return std::nullopt; }
  virtual std::shared_ptr<KZResponse> createResponse() { return nullptr; }

  static constexpr double kRequestTimeoutSeconds = 10;
};

// Errors of the connection operation and of the account service's replies.
inline constexpr const char* kDRUDomainNetwork = "DRU domain network";
inline constexpr const char* kDRUDomainParser = "DRU domain parser";
inline constexpr const char* kDRUDomainUserCenter = "DRU domain user center";

class KZHttpOperation : public KZOperation {
 public:
  std::shared_ptr<KZRequest> request;
  // Seconds without any byte moving after which the operation fails with -1001.
  double timeout = 30;
  std::weak_ptr<KZProgressDelegate> progressDelegate;

  const std::shared_ptr<KZResponse>& response() const { return response_; }
  const std::optional<velk::net::HttpResponse>& httpResponse() const { return httpResponse_; }

  void start() override;
  void cancel() override;

  // Empty hooks around the connection.
  virtual void fireNetworkStarted() {}
  virtual void fireNetworkStopped() {}

 private:
  std::shared_ptr<KZHttpOperation> self() { return std::static_pointer_cast<KZHttpOperation>(shared_from_this()); }
  void doGenerateRequest();
  void sendRequest(velk::net::HttpRequest request);
  void onTimeout();
  void dataReceived(std::int64_t total);
  void dataSent(std::int64_t total);
  void finished(const velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error);
  void doParseResponse();
  void dropConnection();
  std::int64_t nowSeconds() const;

  std::shared_ptr<KZResponse> response_;
  std::optional<velk::net::HttpResponse> httpResponse_;
  velk::net::HttpTask connection_;
  bool connected_ = false;
  std::uint64_t connectionSeq_ = 0;
  velk::TimerRef watchdog_;
  std::int64_t lastActiveTime_ = 0;
  std::int64_t received_ = 0;
  std::int64_t sent_ = 0;
};
