// Encrypts and decrypts the passwords and keys that feature code exchanges
// with the router, under a random key the router issues for each call. An
// encrypted value is the 32-character key index followed by the lower-case
// hexadecimal ciphertext.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/service.h"

class VELKSBEncryptAdapter {
 public:
  // Receives the outputs in input order.
  using VELKStringsBlock = std::function<void(const std::vector<std::string>&)>;

  // Fetches a new random key in the router's current mode and encrypts each text.
  static void getEncryptData(std::vector<std::string> texts, VELKStringsBlock ByKeySuccess, VELKFailureBlock failure);
  // The same with the random key always fetched from the router on the home network.
  static void getForceLocalEncryptData(std::vector<std::string> texts, VELKStringsBlock ByKeySuccess,
                                       VELKFailureBlock failure);
  // Asks the router for the key of the values' index and decrypts each value.
  // All values must carry the same key index.
  static void getDecryptData(std::vector<std::string> values, VELKStringsBlock ByKeySuccess,
                             VELKFailureBlock failure);

  // The failure of a random key that cannot be used (empty, too short, no key
  // bytes), of a value that does not carry a key index, and of a value that
  // does not decrypt: type 1, 110000, "local router is exception".
  static VELKErrorRef routerExceptionError();
};
