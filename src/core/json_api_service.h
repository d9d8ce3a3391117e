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
#include <string_view>
#include <vector>

#include "core/http_service.h"
#include "core/json_api_family.h"
#include "platform/bounded_json.h"
#include "platform/crypto.h"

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

  // What a PEM text given to keyFromPem holds.
  enum KeyKind : int {
    kPrivateKey = 0,            // an RSA private key
    kPublicKey = 1,             // an RSA public key (the one the JSON API uses)
    kCertificatePublicKey = 2,  // the RSA public key of an X.509 certificate
  };
  // The RSA key of a PEM text in memory, read as `kind` says. On failure it
  // writes "Error reading the <kind> key " (or, for a certificate that does
  // not read, "Error reading x509 bio") to the console and gives no key.
  static std::optional<velk::crypto::RsaKey> keyFromPem(std::string_view pem, int kind);
};

// Decodes a local reply: Base64 text -> AES-CBC (zero vector, PKCS#7) -> JSON.
class VELKJSONResponseSerializer {
 public:
  explicit VELKJSONResponseSerializer(std::string key) : aes128KeyData(std::move(key)) {}
  static std::shared_ptr<VELKJSONResponseSerializer> serializer(std::string key) {
    return std::make_shared<VELKJSONResponseSerializer>(std::move(key));
  }
  // The decoded reply; nothing when the body is not Base64, does not decrypt or is not JSON,
  // or when the JSON goes past `bounds` (`exceeded` then tells which bound, when given).
  // Each step frees its input once the next holds the reply (pass the body by move).
  std::optional<nlohmann::json> responseObjectForResponse(std::string body,
                                                          const velk::JsonBounds& bounds = velk::JsonBounds(),
                                                          velk::JsonBound* exceeded = nullptr) const;

  std::string aes128KeyData;
  std::uint32_t readingOptions = 0;
};

// Transfer progress: bytes moved since the last report, bytes moved so far,
// bytes expected in all.
using VELKProgressBlock =
    std::function<void(std::int64_t bytes, std::int64_t totalBytes, std::int64_t totalBytesExpected)>;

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
  // With file parts the request is a multipart POST.
  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKBaseHttpCommand> command,
                                    std::vector<velk::net::MultipartFile> constuctUploadStreamBody, std::int32_t inMode,
                                    std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                    VELKFailureBlock failure);

  // File transfers. Progress reaches `notifyProgress` on the main queue, only
  // once the expected total is known (at least 1 byte).
  VELKServiceHandlerRef downloadFileCommand(std::shared_ptr<VELKBaseHttpCommand> command, std::int32_t inMode,
                                            std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                            VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure,
                                            VELKProgressBlock notifyProgress);
  // A download that continues a partial file (the command's "Range" says from where).
  VELKServiceHandlerRef resumeDownloadFile(std::shared_ptr<VELKBaseHttpCommand> command, std::int32_t inMode,
                                           std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                           VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure,
                                           VELKProgressBlock notifyProgress);
  // `fileData` as the multipart part "file" (no file name of its own).
  VELKServiceHandlerRef uploadFile(std::string fileData, std::shared_ptr<VELKBaseHttpCommand> withCommand,
                                   std::int32_t inMode, std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                   VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure,
                                   VELKProgressBlock notifyProgress);
  // `fileData` as the part "file" named after the command's file name (its
  // body's "filename"), typed "application/octet-stream"; no part without a name.
  VELKServiceHandlerRef resumeUploadFile(std::string fileData, std::shared_ptr<VELKBaseHttpCommand> withCommand,
                                         std::int32_t inMode, std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                         VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure);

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

  // Replaces the AES key with `length` random bytes, each from 65 to 124
  // ("A" to "|"), every one of the 60 equally likely (drawn from the
  // system's cryptographic generator, rejecting draws that would favour some).
  void generateRandomKeyData(std::size_t length);
  // The AES key of local requests: 16 such bytes, drawn on first use (a
  // launch that never speaks to the router locally draws none).
  const std::string& aes128KeyData() const;

  std::int32_t type = 0;  // 1 local, 0 cloud: the mode of the request being built

 private:
  mutable std::string aes128KeyData_;
  struct Exchange;
  // What a request carries beside its form: file parts and progress reporters.
  struct Transfer {
    std::vector<velk::net::MultipartFile> parts;
    velk::net::ProgressCallback uploadProgress;
    velk::net::ProgressCallback downloadProgress;
  };
  // The one send path every operation above goes through.
  VELKServiceHandlerRef send(std::shared_ptr<VELKBaseHttpCommand> command, std::int32_t inMode,
                             std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                             VELKFailureBlock failure, Transfer transfer);
  void completeJson(const std::shared_ptr<Exchange>& ex, velk::net::HttpResponse& response,
                    const std::optional<velk::net::HttpError>& error);
};
