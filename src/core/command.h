// Roots of the request road: a command names the service that carries it and,
// for HTTP, where it goes and what it sends; a parser turns one decoded reply
// into a result or a VELKError; a JSON model is a record built from, and
// written back to, a JSON dictionary.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/net/http_client.h"

// Lets a class answer its own name; tables of the framework are keyed by it.
#define VELK_CLASS_NAME(Name) \
  std::string className() const override { return #Name; }

// What a parser hands to a success callback: a JSON value, a record behind a
// shared_ptr, a list of records ... ; an empty any stands for nil.
using VELKResult = std::any;

// The result as T, or null when it holds something else (or nothing).
template <typename T>
const T* velkResultAs(const VELKResult& r) {
  return std::any_cast<T>(&r);
}

namespace velk {

// The record a result holds behind a shared_ptr, or null when it holds
// something else (or nothing).
template <typename T>
std::shared_ptr<T> recordOf(const VELKResult& result) {
  const auto* r = velkResultAs<std::shared_ptr<T>>(result);
  return r ? *r : nullptr;
}

}  // namespace velk

class VELKCommand {
 public:
  virtual ~VELKCommand() = default;
  virtual std::string className() const { return "VELKCommand"; }

  // The identifier of the service that sends the command (compared ignoring case).
  std::string serviceTypeId;
};

class VELKBaseHttpCommand : public VELKCommand {
 public:
  // Captures the identity of the current router and the signed-in account.
  VELKBaseHttpCommand();
  VELK_CLASS_NAME(VELKBaseHttpCommand)

  std::string cmd;  // local address (CGI families) or module.method (JSON API)

  // The cloud address; empty: the command has no cloud form. Unless a feature
  // sets its own, it comes from the family's table on first read (a class
  // answers its name only once it is constructed).
  const std::string& url() const;
  void setUrl(std::string url);

  // The cloud path of the command's class in its family's table ("" when the
  // class has no row). Families answer it by className().
  virtual std::string findRemoteURLPath() const { return {}; }
  // The base the family puts in front of the cloud path ("" for none).
  virtual std::string cloudBaseURL() const { return {}; }

  // Extra header fields of the command. The base answers the stored ones.
  virtual nlohmann::json headers() const { return headers_; }
  void setHeaders(nlohmann::json h) { headers_ = std::move(h); }

  // The command's own parameters (an object). Feature commands override it.
  virtual nlohmann::json bodys() const { return nlohmann::json::object(); }

  // A request that the transport sends, and waits for the end of, before it
  // builds this command's body and sends it; its answer and any failure are
  // of no interest. None in the base (the logins fetch the login page first).
  virtual std::optional<velk::net::HttpRequest> requestBeforeBody() const { return std::nullopt; }

  // Local when there is no cloud address, whatever was set.
  bool isLocalManageRouter();
  void setIsLocalManageRouter(bool local) { isLocalManageRouter_ = local; }

  // "rid" and "qt" of a cloud request; empty for a local one.
  nlohmann::json commonBody();
  // commonBody overlaid by bodys(); the families add field encryption.
  virtual nlohmann::json commandBodys();

  // Set while building the body when a field could not be encrypted; such a
  // command is not sent.
  bool bodyRefused() const { return bodyRefused_; }
  // `reason` is what the failure callback receives; without one the request
  // fails as a router exception (110000).
  void setBodyRefused(bool refused, VELKErrorRef reason = nullptr) {
    bodyRefused_ = refused;
    refusalReason_ = refused ? std::move(reason) : nullptr;
  }
  const VELKErrorRef& refusalReason() const { return refusalReason_; }

  std::string routerId;
  std::string qt;
  std::string ticket;
  std::string router_mac;
  std::int32_t requestMode = 0;  // 0 POST, 1 GET

 private:
  nlohmann::json headers_;  // null unless set
  bool isLocalManageRouter_ = true;
  mutable std::string url_;
  mutable bool urlResolved_ = false;
  bool bodyRefused_ = false;
  VELKErrorRef refusalReason_;
};

class VELKBaseHttpParser {
 public:
  virtual ~VELKBaseHttpParser() = default;
  virtual std::string className() const { return "VELKBaseHttpParser"; }

  // Reads one decoded reply; true exactly when no error was set.
  virtual bool parseResponse(const nlohmann::json& response);
  // Builds the record of the payload; the base answers nil.
  virtual VELKResult parseResult(const nlohmann::json& payload);

  // parseResponse of a reply the caller gives up: a payload that becomes the
  // result as it is is moved there instead of copied (a reply can be tens of
  // megabytes). The transports read replies this way.
  bool parseOwnedResponse(nlohmann::json&& response);

  VELKResult result;
  VELKErrorRef error;
  bool isLocalRouterRequest = false;

 protected:
  // The result of a payload kept whole: moved out of the reply when the
  // parser owns it (parseOwnedResponse), else copied. The payload must be
  // the reply or a part of it, and is not read again afterwards.
  VELKResult wholePayload(const nlohmann::json& payload);

 private:
  nlohmann::json* ownedReply_ = nullptr;
};

class VELKJSONModel {
 public:
  VELKJSONModel() = default;
  explicit VELKJSONModel(const nlohmann::json&) {}
  virtual ~VELKJSONModel() = default;
  // The dictionary the record is stored as; the base answers an empty one.
  virtual nlohmann::json JSONDictionary() const { return nlohmann::json::object(); }
};
