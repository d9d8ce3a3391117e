// The JSON API transport. Through the cloud: a form POST to the older cloud API
// with the router id, platform, version code, phone identifier and account
// ticket, over TLS pinned to the shipped certificate. On the home network: the
// whole request as one JSON object, AES-encrypted under a key of this process
// that travels RSA-wrapped beside it; the reply comes back Base64 of the
// AES ciphertext of its JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/http_service.h"
#include "core/json_api_family.h"

// RSA with the JSON API's built-in public key (PKCS#1 v1.5, public-key operation).
class VELKEncryptUtility {
 public:
  // Blocks of at most key size - 11 bytes, each giving one key-size block;
  // nothing for empty data or when the key cannot be read.
  static std::optional<std::string> VELKEncode(const std::string& data);
  // The inverse (public-key decryption in key-size blocks).
  static std::optional<std::string> VELKRSADecode(const std::string& data);
  // The configured public key's PEM text ("" when none is configured).
  static std::string publicKeyPem();
};

// Decodes a local reply: Base64 text -> AES-CBC (zero vector, PKCS#7) -> JSON.
class VELKJSONResponseSerializer {
 public:
  explicit VELKJSONResponseSerializer(std::string key) : aes128KeyData(std::move(key)) {}
  static std::shared_ptr<VELKJSONResponseSerializer> serializer(std::string key) {
    return std::make_shared<VELKJSONResponseSerializer>(std::move(key));
  }
  // The decoded reply; nothing when the body is not Base64, does not decrypt or is not JSON.
  std::optional<nlohmann::json> responseObjectForResponse(const std::string& body) const;

  std::string aes128KeyData;
  std::uint32_t readingOptions = 0;
};

class VELKHttpService : public VELKBaseHttpService {
 public:
  VELKHttpService();
  std::string className() const override { return "VELKHttpService"; }
  static std::shared_ptr<VELKHttpService> service() { return std::make_shared<VELKHttpService>(); }

  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                                    VELKSuccessBlock success, VELKFailureBlock failure) override;
  // mode 1: GET with the body as query; anything else: POST of the body as a form.
  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKBaseHttpCommand> command, std::int32_t inMode,
                                    std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                    VELKFailureBlock failure);
  // With file parts the request is a multipart POST. Progress (bytes done, bytes
  // expected) runs on the main queue, only while the expected total is known.
  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKBaseHttpCommand> command,
                                    std::vector<velk::net::MultipartFile> constuctUploadStreamBody, std::int32_t inMode,
                                    std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                    VELKFailureBlock failure, velk::net::ProgressCallback notifyProgress = {});

  std::string getReqUrl(VELKBaseHttpCommand& command) const;
  nlohmann::json getReqHeader(VELKBaseHttpCommand& command) const;
  // The form body: the plain fields through the cloud, {"key", "data"} locally.
  nlohmann::json getReqBody(VELKBaseHttpCommand& command) const;
  // The plain request object of a local request (before encryption).
  nlohmann::json getLocalRequestObject(VELKBaseHttpCommand& command) const;
  nlohmann::json commonHeaders() const { return nlohmann::json::object(); }
  nlohmann::json commonBodys() const;

  // Base64 of the RSA-wrapped AES key ("" when the public key cannot be read).
  std::string getKeyValue() const;
  // Base64 of the AES-CBC ciphertext of the compact JSON of the body.
  std::string getDataValue(const nlohmann::json& body) const;

  // Replaces the AES key with `length` random bytes, each from 65 to 124.
  void generateRandomKeyData(std::size_t length);

  std::int32_t type = 0;  // 1 local, 0 cloud: the mode of the request being built
  std::string aes128KeyData;

 private:
  struct Exchange;
  void completeJson(const std::shared_ptr<Exchange>& ex, const velk::net::HttpResponse& response,
                    const std::optional<velk::net::HttpError>& error);
};
