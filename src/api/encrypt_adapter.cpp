#include "api/encrypt_adapter.h"

#include <iostream>
#include <memory>
#include <optional>

#include "api/router_identity.h"
#include "core/common_utility.h"
#include "core/field_cipher.h"
#include "platform/runloop.h"
#include "platform/strings.h"

namespace {

constexpr std::int64_t kRouterException = 110000;

// The usable random key of a reply: a 32-character index and a key with at
// least one non-zero byte. A shorter reply, or one whose key part gives no
// key, would make the cipher fall back on an all-zero key that anyone can read
// and the router cannot: it is refused.
std::optional<VELKFieldCipher::IndexedText> randomKeyOf(const VELKResult& result) {
  const std::string* reply = velkResultAs<std::string>(result);
  if (!reply) return std::nullopt;
  return VELKFieldCipher::splitRandKey(*reply);
}

void fail(const VELKFailureBlock& failure, VELKErrorRef error) {
  if (failure) failure(std::move(error));
}

void encrypt(bool forceLocal, std::vector<std::string> texts, VELKSBEncryptAdapter::VELKStringsBlock success,
             VELKFailureBlock failure) {
  auto command = std::make_shared<VELKCGIRandKeyCommand>();
  if (forceLocal) command->setIsLocalManageRouter(true);
  auto parser = std::make_shared<VELKCGIRandKeyParser>();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, parser,
      [texts = std::move(texts), success, failure](const VELKResult& result) {
        auto key = randomKeyOf(result);
        if (!key) return fail(failure, VELKSBEncryptAdapter::routerExceptionError());
        std::vector<std::string> outputs;
        outputs.reserve(texts.size());
        for (const auto& text : texts) {
          auto cipher = VELKCommonUtility::encryptString(text, key->rest);
          if (!cipher) return fail(failure, VELKSBEncryptAdapter::routerExceptionError());
          outputs.push_back(key->keyIndex + *cipher);
        }
        if (success) success(outputs);
      },
      failure);
}

}  // namespace

VELKErrorRef VELKSBEncryptAdapter::routerExceptionError() {
  return VELKError::errWithType(VELKError::kTypeRouter, kRouterException,
                                velk::localizedString("local router is exception"), nullptr);
}

void VELKSBEncryptAdapter::getEncryptData(std::vector<std::string> texts, VELKStringsBlock ByKeySuccess,
                                          VELKFailureBlock failure) {
  encrypt(false, std::move(texts), std::move(ByKeySuccess), std::move(failure));
}

void VELKSBEncryptAdapter::getForceLocalEncryptData(std::vector<std::string> texts, VELKStringsBlock ByKeySuccess,
                                                    VELKFailureBlock failure) {
  encrypt(true, std::move(texts), std::move(ByKeySuccess), std::move(failure));
}

void VELKSBEncryptAdapter::getDecryptData(std::vector<std::string> values, VELKStringsBlock ByKeySuccess,
                                          VELKFailureBlock failure) {
  // Every value must begin with a key index; without one there is nothing to ask for.
  std::vector<VELKFieldCipher::IndexedText> parts;
  parts.reserve(values.size());
  for (const auto& value : values) {
    auto split = VELKFieldCipher::splitIndexedValue(value);
    if (!split) break;
    parts.push_back(std::move(*split));
  }
  if (parts.empty() || parts.size() != values.size()) {
    velk::RunLoop::main().post([failure] { fail(failure, routerExceptionError()); });
    return;
  }

  auto command = std::make_shared<VELKCGIRandKeyCommand>();
  command->key_index = parts.front().keyIndex;
  auto parser = std::make_shared<VELKCGIRandKeyParser>();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, parser,
      [parts = std::move(parts), success = std::move(ByKeySuccess), failure](const VELKResult& result) {
        auto key = randomKeyOf(result);
        if (!key) return fail(failure, routerExceptionError());
        std::vector<std::string> outputs;
        outputs.reserve(parts.size());
        for (const auto& part : parts) {
          // A value made under another index does not decrypt with this key.
          auto plain = VELKCommonUtility::decryptString(part.rest, key->rest);
          if (!plain) return fail(failure, routerExceptionError());
          outputs.push_back(std::move(*plain));
        }
        if (success) success(outputs);
      },
      [failure](const VELKErrorRef& error) {
        if (error && error->sourceError) std::cerr << "err:" << error->sourceError->description << std::endl;
        fail(failure, error);
      });
}
