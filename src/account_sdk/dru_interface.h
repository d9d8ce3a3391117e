// The client of the account service's request endpoint "/request.php".
//
// Every account operation is one call that names the service operation in
// the parameter "method". The interface adds "from", "mid" and "v", signs the
// set with an MD5 signature, DES-encrypts the signed text into "parad" with a
// key taken from a random string made once per process, wraps that random
// string with the service's RSA public key ("key"), posts the four-field form,
// reads the reply envelope, follows the service's public-key upgrade (errno
// 1021001) with one resend, and hands the caller the still-encrypted result,
// which the caller opens with getJsonDict().
//
// Scheme: every request starts over https. When the configuration switch
// "onlyUseHttps" is off, a request whose https attempt fails in transport is
// sent once more over the plain-http twin, with the same parad and key; the
// scheme belongs to that request alone, so requests sent meanwhile still start
// over https. The shipped configuration has the switch on.
//
// Everything runs on the main thread; completions arrive there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account_sdk/dru_http.h"

// (result bytes or nothing, HTTP response, reply cookies {"Cookie": "..."}, transport error or nothing)
using DRUCompleteBlock =
    std::function<void(const std::optional<std::string>& data, const velk::net::HttpResponse& response,
                       const nlohmann::json& responseCookie, const std::optional<velk::net::HttpError>& error)>;

// One send, and the resends it may take (after a transport failure over
// https, or after a key upgrade).
struct DRURequestRecord {
  DRUParams parameters;
  std::optional<std::string> cookie;
  DRUProgressBlock progress;
  DRUCompleteBlock complete;
  bool repeatFlag = true;   // NO on the resend after a key upgrade
  bool bytesFlag = false;   // the reply may be raw bytes (a captcha picture)
  int protocol = 0;         // this request's scheme: 0 https, 1 http
};

// The fields actually sent.
using DRUOuterForm = DRUParams;

class DRUInterface : public std::enable_shared_from_this<DRUInterface> {
 public:
  static constexpr long kErrnoKeyUpgrade = 1021001;
  static constexpr std::size_t kRandomStrLength = 117;

  // The singleton, made by the first call from that call's source id, machine
  // id and signing key; later calls return it and ignore their arguments. The
  // DES key argument is not used: the DES key comes from the random string.
  static DRUInterface* sharedDRUInterfaceWithSrc(const std::string& src, const std::string& mid,
                                                 const std::string& signKey, const std::string& desKey);
  // The singleton, or nothing before the first set-up call.
  static DRUInterface* sharedDRUInterface();
  // Forgets the singleton (requests in flight still complete). For tests.
  static void resetSharedInterface();

  // {"Q": q, "T": t} from a reply-cookie map; a cookie's value is everything
  // after its first "=". Empty without "Q"; "Q" alone without "T".
  static nlohmann::json getQTDict(const nlohmann::json& responseCookie);
  // "Q=<q>; T=<t>", or nothing unless both are present.
  static std::optional<std::string> getQTStr(const nlohmann::json& responseCookie);
  // The application's short version, sent as "v".
  static std::string getVersion();
  // The local time as "YYYYMMddHHmmss", where YYYY is the week-numbering year
  // (weeks from Sunday; the week holding 1 January is the new year's first).
  static std::string getDefVtGuid();
  // The same for a given moment (seconds since the epoch), for tests.
  static std::string vtGuidForTime(std::int64_t epochSeconds);

  // method 0 sends GET, anything else POST.
  void sendRequestWIthMethod(int method, DRUParams parameters, std::optional<std::string> cookie,
                             DRUProgressBlock progress, DRUCompleteBlock complete);
  // The same for a reply that may be raw bytes (the captcha picture).
  void sendBytesRequestWIthMethod(int method, DRUParams parameters, std::optional<std::string> cookie,
                                  DRUProgressBlock progress, DRUCompleteBlock complete);

  // Base64 text -> DES-CBC under the DES key -> JSON (fragments allowed);
  // nothing when a step fails. The flag is not read: replies are always opened.
  std::optional<nlohmann::json> getJsonDict(const std::optional<std::string>& data, bool needDes);

  // The outer form of a parameter map: "from", "method", "parad", "key" and
  // the byte-valued parameters.
  DRUOuterForm formatIntfParams(const DRUParams& parameters);
  // The signature of a map (after "from", "mid" and "v" are set).
  std::string signUrlParameter(const DRUParams& parameters);
  // The plain text without "&sig=".
  std::string sortUrlParameter(const DRUParams& parameters);
  // Signing text without the signing key (encoding NO) or the plain text's pairs (YES).
  std::string joinUrlParameter(const DRUParams& parameters, bool encoding);

  // The endpoint of a scheme.
  static std::string requestUrl(int protocol);

  const std::string& from() const { return from_; }
  const std::string& mid() const { return mid_; }
  // The scheme a new request starts with: always https.
  int protocol() const { return 0; }
  const std::string& randomStr() const { return randomStr_; }
  const std::string& desKey() const { return desKey_; }
  const std::optional<std::string>& encryptKey() const { return encryptKey_; }

  // Made through std::make_shared (the sends hold the interface until they complete).
  DRUInterface(std::string src, std::string mid, std::string signKey);

 private:
  DRUParams signedSet(const DRUParams& parameters) const;
  void ensureKeys();
  void sendRequestWithMethod(int method, std::shared_ptr<const DRURequestRecord> record);
  void completed(int method, const std::shared_ptr<const DRURequestRecord>& record, DRUHttpReply reply);
  void normalRequestCallback(int method, const std::shared_ptr<const DRURequestRecord>& record,
                             const DRUHttpReply& reply);
  void bytesRequestCallback(int method, const std::shared_ptr<const DRURequestRecord>& record,
                            const DRUHttpReply& reply);
  void updateRsaKeyCallback(int method, const std::shared_ptr<const DRURequestRecord>& record,
                            const std::string& rsaPubKey, const DRUHttpReply& reply);

  std::string from_;
  std::string mid_;
  std::string signKey_;
  std::string randomStr_;
  std::string desKey_;
  std::optional<std::string> encryptKey_;
};
