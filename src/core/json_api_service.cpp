#include "core/json_api_service.h"

#include <iostream>

#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/json_value.h"
#include "core/reply_limits.h"
#include "core/security_police.h"
#include "platform/bounded_json.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/strings.h"

namespace {

const std::string kZeroIv(16, '\0');

std::optional<velk::crypto::RsaKey> publicKey() {
  std::string pem = VELKEncryptUtility::publicKeyPem();
  if (pem.empty()) return std::nullopt;
  // Read afresh on every call: the key is a deployment value that may change.
  return VELKEncryptUtility::keyFromPem(pem, VELKEncryptUtility::kPublicKey);
}

// The 60 characters an AES key byte is drawn from: "A" (65) to "|" (124).
constexpr unsigned kKeyAlphabetFirst = 65;
constexpr unsigned kKeyAlphabetSize = 60;
// The largest multiple of the alphabet's size that a byte can hold: a byte at
// or above it is drawn again, so that each character is equally likely.
constexpr unsigned kKeyDrawLimit = 256 - 256 % kKeyAlphabetSize;

velk::SourceErrorRef undecodableReply(const std::string& why) {
  return velk::makeSourceError(velk::net::kJsonDomain, velk::net::HttpErrorCode::JsonInvalid, nullptr, why);
}

// The caller's (bytes this time, total so far, total expected) from the
// client's running totals; nothing is reported before the total is known.
velk::net::ProgressCallback progressReporter(VELKProgressBlock notify) {
  if (!notify) return {};
  auto reported = std::make_shared<std::int64_t>(0);
  return [notify = std::move(notify), reported](std::int64_t done, std::int64_t total) {
    std::int64_t step = done >= *reported ? done - *reported : done;
    *reported = done;
    if (total >= 1) notify(step, done, total);
  };
}

// The multipart part "file"; an empty name leaves it a plain form part.
velk::net::MultipartFile filePart(std::string data, std::string fileName) {
  velk::net::MultipartFile part;
  part.fieldName = "file";
  part.fileName = std::move(fileName);
  part.data = std::move(data);
  return part;
}

}  // namespace

// ---- RSA -------------------------------------------------------------------

std::string VELKEncryptUtility::publicKeyPem() {
  std::string pem = velk::config::value(velk::config::kJsonApiPublicKeyPem);
  if (!pem.empty()) return pem;
  std::string path = velk::config::value(velk::config::kJsonApiPublicKeyFile);
  if (path.empty()) return {};
  return velk::paths::readFile(path).value_or(std::string());
}

std::optional<velk::crypto::RsaKey> VELKEncryptUtility::keyFromPem(std::string_view pem, int kind) {
  std::optional<velk::crypto::RsaKey> key;
  switch (kind) {
    case kPrivateKey:
      key = velk::crypto::RsaKey::fromPem(pem);
      if (key && !key->isPrivate()) key.reset();
      break;
    case kPublicKey:
      key = velk::crypto::RsaKey::fromPem(pem);
      // A private key's text is not a public key's, though it holds one.
      if (key && key->isPrivate()) key.reset();
      break;
    case kCertificatePublicKey: {
      bool certificateRead = false;
      key = velk::crypto::RsaKey::fromCertificatePem(pem, &certificateRead);
      if (!certificateRead) {
        std::cerr << "Error reading x509 bio" << std::endl;
        return std::nullopt;
      }
      break;
    }
    default:
      break;
  }
  if (!key) std::cerr << "Error reading the " << kind << " key \n" << std::flush;
  return key;
}

std::optional<std::string> VELKEncryptUtility::VELKEncode(const std::string& data) {
  if (data.empty()) return std::nullopt;
  auto key = publicKey();
  if (!key) return std::nullopt;
  return velk::crypto::rsaPublicEncrypt(*key, data);
}

std::optional<std::string> VELKEncryptUtility::VELKRSADecode(const std::string& data) {
  if (data.empty()) return std::nullopt;
  auto key = publicKey();
  if (!key) return std::nullopt;
  return velk::crypto::rsaPublicDecrypt(*key, data);
}

// ---- reply decoding -------------------------------------------------------------

std::optional<nlohmann::json> VELKJSONResponseSerializer::responseObjectForResponse(std::string body,
                                                                                    const velk::JsonBounds& bounds,
                                                                                    velk::JsonBound* exceeded) const {
  if (exceeded) *exceeded = velk::JsonBound::None;
  auto cipher = velk::crypto::base64Decode(body);
  std::string().swap(body);
  if (!cipher || cipher->empty()) return std::nullopt;
  auto plain = velk::crypto::aesDecrypt(aes128KeyData, *cipher, velk::crypto::CipherMode::CBC, kZeroIv);
  cipher.reset();
  if (!plain) return std::nullopt;
  auto doc = velk::parseJsonBounded(*plain, bounds, exceeded);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

// ---- service -------------------------------------------------------------------

struct VELKHttpService::Exchange {
  std::shared_ptr<VELKBaseHttpCommand> command;
  std::shared_ptr<VELKBaseHttpParser> parser;
  VELKSuccessBlock success;
  VELKFailureBlock failure;
  std::shared_ptr<VELKJSONResponseSerializer> decoder;  // local mode only
  bool fileTransfer = false;                            // the reply carries a file: not bounded as others
};

VELKHttpService::VELKHttpService() { serviceId = kVELKJSONApiServiceId; }

namespace {
// `length` key bytes from 65 to 124, every one of the 60 equally likely.
std::string drawKey(std::size_t length) {
  std::string key;
  key.reserve(length);
  while (key.size() < length) {
    // A quarter more than needed covers the 1 in 16 draws that are rejected.
    std::string draws = velk::crypto::randomBytes(length - key.size() + (length - key.size()) / 4 + 4);
    if (draws.empty()) return {};  // the generator failed: no key at all rather than a guessable one
    for (unsigned char b : draws) {
      if (b >= kKeyDrawLimit) continue;
      key.push_back(static_cast<char>(kKeyAlphabetFirst + b % kKeyAlphabetSize));
      if (key.size() == length) break;
    }
  }
  return key;
}
}  // namespace

const std::string& VELKHttpService::aes128KeyData() const {
  if (aes128KeyData_.empty()) aes128KeyData_ = drawKey(16);
  return aes128KeyData_;
}

void VELKHttpService::generateRandomKeyData(std::size_t length) { aes128KeyData_ = drawKey(length); }

nlohmann::json VELKHttpService::commonBodys() const {
  nlohmann::json body = nlohmann::json::object();
  body["plat"] = "iphone";
  body["versioncode"] = VELKAppInfoUtility::currentVersionCode();
  std::string phone = VELKAppInfoUtility::uniqueueIdentifier();
  if (!phone.empty()) body["user_mac"] = phone;
  return body;
}

std::string VELKHttpService::getReqUrl(VELKBaseHttpCommand& command) const {
  if (command.isLocalManageRouter()) return velk::config::jsonApiLocalUrl();
  std::string base = velk::config::value(velk::config::kJsonApiCloudBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + command.url();
}

nlohmann::json VELKHttpService::getReqHeader(VELKBaseHttpCommand& command) const {
  nlohmann::json h = commonHeaders();
  nlohmann::json own = command.headers();
  if (own.is_object()) {
    for (auto it = own.begin(); it != own.end(); ++it) h[it.key()] = it.value();
  }
  return h;
}

nlohmann::json VELKHttpService::getLocalRequestObject(VELKBaseHttpCommand& command) const {
  nlohmann::json body = nlohmann::json::object();
  if (!command.routerId.empty()) body["router_id"] = command.routerId;
  nlohmann::json common = commonBodys();
  for (auto it = common.begin(); it != common.end(); ++it) body[it.key()] = it.value();
  // commandBodys() is where a command refuses a body it cannot build. Through
  // the cloud it also adds the other families' "rid" and "qt" (this API sends
  // "router_id" and "qt" itself), so only the command's own pairs are kept then.
  nlohmann::json own = command.commandBodys();
  if (!command.isLocalManageRouter()) own = command.bodys();
  if (own.is_object()) {
    for (auto it = own.begin(); it != own.end(); ++it) body[it.key()] = it.value();
  }
  if (command.isLocalManageRouter()) {
    if (!command.ticket.empty()) body["ticket"] = command.ticket;
    body["cmd"] = command.cmd;
  } else if (!command.qt.empty()) {
    // Sent as it is: the HTTP client's form encoding escapes every value.
    body["qt"] = command.qt;
  }
  return body;
}

nlohmann::json VELKHttpService::getReqBody(VELKBaseHttpCommand& command) const {
  nlohmann::json body = getLocalRequestObject(command);
  if (!command.isLocalManageRouter()) return body;
  return nlohmann::json{{"data", getDataValue(body)}, {"key", getKeyValue()}};
}

std::string VELKHttpService::getKeyValue() const {
  auto wrapped = VELKEncryptUtility::VELKEncode(aes128KeyData());
  return wrapped ? velk::crypto::base64Encode(*wrapped) : std::string();
}

std::string VELKHttpService::getDataValue(const nlohmann::json& body) const {
  // The plain request holds tickets and passwords: it is never logged.
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto cipher = velk::crypto::aesEncrypt(aes128KeyData(), text, velk::crypto::CipherMode::CBC, kZeroIv);
  return cipher ? velk::crypto::base64Encode(*cipher) : std::string();
}

VELKServiceHandlerRef VELKHttpService::sendCommand(std::shared_ptr<VELKCommand> command,
                                                   std::shared_ptr<VELKBaseHttpParser> parser,
                                                   VELKSuccessBlock success, VELKFailureBlock failure) {
  auto httpCommand = std::dynamic_pointer_cast<VELKBaseHttpCommand>(command);
  if (!httpCommand) return nullptr;
  std::int32_t mode = httpCommand->requestMode;
  return sendCommand(std::move(httpCommand), mode, std::move(parser), std::move(success), std::move(failure));
}

VELKServiceHandlerRef VELKHttpService::sendCommand(std::shared_ptr<VELKBaseHttpCommand> command, std::int32_t inMode,
                                                   std::shared_ptr<VELKBaseHttpParser> parser,
                                                   VELKSuccessBlock success, VELKFailureBlock failure) {
  return send(std::move(command), inMode, std::move(parser), std::move(success), std::move(failure), {});
}

VELKServiceHandlerRef VELKHttpService::sendCommand(std::shared_ptr<VELKBaseHttpCommand> command,
                                                   std::vector<velk::net::MultipartFile> constuctUploadStreamBody,
                                                   std::int32_t inMode, std::shared_ptr<VELKBaseHttpParser> parser,
                                                   VELKSuccessBlock success, VELKFailureBlock failure) {
  Transfer transfer;
  transfer.parts = std::move(constuctUploadStreamBody);
  return send(std::move(command), inMode, std::move(parser), std::move(success), std::move(failure),
              std::move(transfer));
}

VELKServiceHandlerRef VELKHttpService::downloadFileCommand(std::shared_ptr<VELKBaseHttpCommand> command,
                                                           std::int32_t inMode,
                                                           std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                                           VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure,
                                                           VELKProgressBlock notifyProgress) {
  Transfer transfer;
  transfer.downloadProgress = progressReporter(std::move(notifyProgress));
  return send(std::move(command), inMode, std::move(afterParseJson), std::move(reqSuccess), std::move(reqFailure),
              std::move(transfer));
}

VELKServiceHandlerRef VELKHttpService::resumeDownloadFile(std::shared_ptr<VELKBaseHttpCommand> command,
                                                          std::int32_t inMode,
                                                          std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                                          VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure,
                                                          VELKProgressBlock notifyProgress) {
  // The client has no separate resume progress: the bytes of this exchange are it.
  return downloadFileCommand(std::move(command), inMode, std::move(afterParseJson), std::move(reqSuccess),
                             std::move(reqFailure), std::move(notifyProgress));
}

VELKServiceHandlerRef VELKHttpService::uploadFile(std::string fileData,
                                                  std::shared_ptr<VELKBaseHttpCommand> withCommand,
                                                  std::int32_t inMode,
                                                  std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                                  VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure,
                                                  VELKProgressBlock notifyProgress) {
  Transfer transfer;
  transfer.parts.push_back(filePart(std::move(fileData), ""));
  transfer.uploadProgress = progressReporter(std::move(notifyProgress));
  return send(std::move(withCommand), inMode, std::move(afterParseJson), std::move(reqSuccess),
              std::move(reqFailure), std::move(transfer));
}

VELKServiceHandlerRef VELKHttpService::resumeUploadFile(std::string fileData,
                                                        std::shared_ptr<VELKBaseHttpCommand> withCommand,
                                                        std::int32_t inMode,
                                                        std::shared_ptr<VELKBaseHttpParser> afterParseJson,
                                                        VELKSuccessBlock reqSuccess, VELKFailureBlock reqFailure) {
  Transfer transfer;
  if (withCommand) {
    // The upload command's file name travels in its body as "filename".
    std::string fileName = velk::jsonv::text(velk::jsonv::member(withCommand->bodys(), "filename"));
    if (!fileName.empty()) transfer.parts.push_back(filePart(std::move(fileData), fileName));
  }
  return send(std::move(withCommand), inMode, std::move(afterParseJson), std::move(reqSuccess),
              std::move(reqFailure), std::move(transfer));
}

VELKServiceHandlerRef VELKHttpService::send(std::shared_ptr<VELKBaseHttpCommand> command, std::int32_t inMode,
                                            std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                            VELKFailureBlock failure, Transfer transfer) {
  if (!command) return nullptr;
  bool local = command->isLocalManageRouter();
  type = local ? 1 : 0;
  if (parser) parser->isLocalRouterRequest = local;

  auto ex = std::make_shared<Exchange>();
  ex->command = command;
  ex->parser = std::move(parser);
  ex->success = std::move(success);
  ex->failure = std::move(failure);
  ex->fileTransfer = !transfer.parts.empty() || transfer.uploadProgress || transfer.downloadProgress;
  auto self = std::static_pointer_cast<VELKHttpService>(shared_from_this());

  velk::net::HttpRequest request;
  request.url = getReqUrl(*command);
  request.form = getReqBody(*command);
  if (command->bodyRefused()) {
    // A command that cannot build its body (an input is missing) is not sent.
    VELKErrorRef refusal = command->refusalReason();
    if (!refusal) {
      refusal = VELKHttpErrorSystemManager::sharedManager().getErrorOfType(
          VELKError::kTypeRouter, 110000, velk::localizedString("local router is exception"));
    }
    if (ex->failure) velk::RunLoop::main().post([ex, refusal] { ex->failure(refusal); });
    return nullptr;
  }
  request.timeoutSeconds = http_timeout;
  // A file transfer may take long, as long as its bytes keep moving above the
  // client's floor; an upload's reply, once the file is out, is bound as a command's.
  request.longTransfer = ex->fileTransfer;
  // A file transfer carries the file in its reply: its size is the file's.
  // Every other reply is bounded by the road's limits.
  if (!ex->fileTransfer) velk::road::limitReply(request);
  // The router on the home network is never reached through a proxy.
  request.direct = local;
  velk::addHeaderFields(request, getReqHeader(*command));

  if (local) {
    ex->decoder = VELKJSONResponseSerializer::serializer(aes128KeyData());
    request.validateStatus = true;  // a refusal page is no reply
    request.decodeJson = false;
  } else {
    request.acceptableContentTypes = {"application/json", "text/json", "text/javascript", "text/plain"};
    request.decodeJson = true;
    request.validateStatus = true;
    if (!VELKSecurityPolice::defaultSecurityPolice()->applyTo(request)) {
      velk::net::HttpError err{velk::net::HttpErrorCode::ServerCertificateUntrusted, velk::net::kUrlDomain,
                               "no trusted certificate"};
      velk::RunLoop::main().post([self, ex, err] {
        velk::net::HttpResponse none;
        self->completeJson(ex, none, err);
      });
      return nullptr;
    }
  }

  if (!transfer.parts.empty()) {
    request.method = velk::net::HttpMethod::Post;
    request.files = std::move(transfer.parts);
  } else {
    request.method = inMode == 1 ? velk::net::HttpMethod::Get : velk::net::HttpMethod::Post;
  }
  request.uploadProgress = std::move(transfer.uploadProgress);
  request.downloadProgress = std::move(transfer.downloadProgress);

  velk::net::HttpClient client;
  auto task = client.send(std::move(request), [self, ex](velk::net::HttpResponse& response,
                                                         const std::optional<velk::net::HttpError>& error) {
    self->completeJson(ex, response, error);
  });
  return std::make_shared<VELKHttpServiceHandler>(std::make_shared<velk::net::HttpTask>(std::move(task)));
}

void VELKHttpService::completeJson(const std::shared_ptr<Exchange>& ex, velk::net::HttpResponse& response,
                                   const std::optional<velk::net::HttpError>& error) {
  auto& manager = VELKHttpErrorSystemManager::sharedManager();
  auto fail = [&](const VELKErrorRef& e) {
    if (ex->failure) ex->failure(e);
  };
  if (error) {
    fail(manager.transferSystemError(sourceOf(*error)));
    return;
  }

  // The reply is held once on its way: its text is freed as soon as it is
  // decoded, and the decoded reply is handed on, never copied.
  nlohmann::json reply;
  if (ex->decoder) {
    velk::JsonBound passed = velk::JsonBound::None;
    auto decoded = ex->decoder->responseObjectForResponse(
        std::move(response.body), ex->fileTransfer ? velk::JsonBounds() : velk::road::replyJsonBounds(), &passed);
    if (!decoded && (passed == velk::JsonBound::Items || passed == velk::JsonBound::StringBytes)) {
      fail(manager.transferSystemError(velk::makeSourceError(
          velk::net::kJsonDomain, velk::net::HttpErrorCode::JsonOverLimit, nullptr, "local reply over the limits")));
      return;
    }
    if (!decoded) {
      // A reply that cannot be read is a failed exchange, never an empty success.
      fail(manager.transferSystemError(undecodableReply("local reply does not decode")));
      return;
    }
    reply = std::move(*decoded);
  } else {
    std::string().swap(response.body);
    reply = std::move(response.json);
  }
  if (!reply.is_object()) {
    fail(manager.transferSystemError(undecodableReply("reply is not an envelope")));
    return;
  }

  if (!ex->parser) {
    if (ex->success) ex->success(VELKResult(std::move(reply)));
    return;
  }
  if (ex->parser->parseOwnedResponse(std::move(reply))) {
    if (ex->success) ex->success(ex->parser->result);
    return;
  }
  VELKErrorRef e = ex->parser->error;
  if (!e) e = manager.getErrorOfType(VELKError::kTypeRouter, 110000, "");
  manager.handleError(e);
  fail(e);
}
