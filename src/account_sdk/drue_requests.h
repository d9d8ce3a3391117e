// The account service's second request form, "/api.php": one request object
// per operation, sent by KZHttpOperation as a GET whose query is
// "parad=<encrypted signed parameters>&from=<client id>", signed and
// DES-encrypted with the fixed client keys of a client-information provider.
// Replies are plain JSON; the response objects read them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_sdk/kz_operation.h"

// What the second request form needs from its integrator.
class DRUClentInfoProvider {
 public:
  virtual ~DRUClentInfoProvider() = default;
  virtual std::string clientVersion() = 0;
  virtual std::string clientSigKey() = 0;
  virtual std::string clientDesKey() = 0;
  virtual std::string clientId() = 0;
};

class DRUUtility {
 public:
  // MD5 of the text's UTF-8 bytes (up to a NUL) as 32 upper-case hex digits.
  static std::string md5String(std::string_view text);
  // Percent-encoding (only ASCII letters, digits, "-", "." and "_" unescaped) and its inverse.
  static std::string URLEncode(std::string_view text);
  static std::string URLDecode(std::string_view text);
  // URLEncode of the Base64 text of DES-CBC (PKCS#7) under the key's bytes,
  // cut or zero-filled to 8, as key and initialisation vector.
  static std::string encryptString(std::string_view text, std::string_view key);
  // The value of a cookie in the "Set-Cookie" field (several cookies may be
  // joined with ", "): the rest of the first ";"-piece holding name + "="
  // with something after it, trimmed; nothing when absent or empty.
  static std::optional<std::string> getCookieValueByName(
      std::string_view name, const std::vector<std::pair<std::string, std::string>>* headers);
};

// A picture read from reply bytes: the bytes and the size a PNG gives.
struct DRUImage {
  std::string data;
  int width = 0;
  int height = 0;
  // Nothing when the bytes are no PNG picture.
  static std::optional<DRUImage> decode(const std::string& bytes);
};

class DRUEResponse : public KZResponse {};

class DRUEUserIntfLoginResp : public DRUEResponse {
 public:
  DRUEUserIntfLoginResp() = default;
  DRUEUserIntfLoginResp(std::string q, std::string t) : q(std::move(q)), t(std::move(t)) {}  // initWithQStr:t:
  void parseHeaders(const std::vector<std::pair<std::string, std::string>>& headers) override;
  bool parseBody(const std::string& body) override;

  std::optional<nlohmann::json> userDic;
  std::string q;
  std::string t;
};

class DRUEGetCaptchaResp : public DRUEResponse {
 public:
  void parseHeaders(const std::vector<std::pair<std::string, std::string>>& headers) override;
  bool parseBody(const std::string& body) override;

  std::string sc;
  std::optional<DRUImage> image;
};

class DRUECommonAccountSmsCodeResp : public DRUEResponse {
 public:
  bool parseBody(const std::string& body) override;
};

class DRUERequest : public KZRequest {
 public:
  std::weak_ptr<DRUClentInfoProvider> clientInfoProvider;

  // https on the configured account host, path "/api.php".
  std::string getHttpURL() override;
  std::string generateParamsString() override;
  std::map<std::string, std::string> generateParams() override;
  std::map<std::string, std::string> generateCommonParams(DRUClentInfoProvider& provider);
  virtual void generateSpecialParams(std::map<std::string, std::string>& params) {}
  virtual bool isNeedBoundary() { return false; }
};

class DRUEUserIntfLoginReq : public DRUERequest {
 public:
  std::string userName, password, uc, sc;
  std::string getHttpMethod() override { return "GET"; }
  void generateSpecialParams(std::map<std::string, std::string>& params) override;
  std::shared_ptr<KZResponse> createResponse() override { return std::make_shared<DRUEUserIntfLoginResp>(); }
};

class DRUEUserAutoLoginReq : public DRUERequest {
 public:
  DRUEUserAutoLoginReq(std::string q, std::string t) : q(std::move(q)), t(std::move(t)) {}  // initWithQ:TStr:
  std::string q, t;
  std::string getHttpMethod() override { return "GET"; }
  void generateSpecialParams(std::map<std::string, std::string>& params) override;
  std::vector<std::pair<std::string, std::string>> generateHeaders() override;
  std::map<std::string, std::string> generateCookie() override;
  std::shared_ptr<KZResponse> createResponse() override { return std::make_shared<DRUEUserIntfLoginResp>(q, t); }
};

class DRUECommonAccountRegReq : public DRUERequest {
 public:
  std::string regType, userName, psw, mid, smsCode, sc, uc;
  std::string getHttpMethod() override { return "GET"; }
  void generateSpecialParams(std::map<std::string, std::string>& params) override;
  std::shared_ptr<KZResponse> createResponse() override { return std::make_shared<DRUEUserIntfLoginResp>(); }
};

class DRUEGetCaptchaReq : public DRUERequest {
 public:
  double width = 0, height = 0;
  std::string getHttpMethod() override { return "GET"; }
  void generateSpecialParams(std::map<std::string, std::string>& params) override;
  std::shared_ptr<KZResponse> createResponse() override { return std::make_shared<DRUEGetCaptchaResp>(); }
};

class DRUECommonAccountSmsCodeRequest : public DRUERequest {
 public:
  std::string phoneNumber, mid;
  std::string getHttpMethod() override { return "GET"; }
  void generateSpecialParams(std::map<std::string, std::string>& params) override;
  std::shared_ptr<KZResponse> createResponse() override { return std::make_shared<DRUECommonAccountSmsCodeResp>(); }
};
