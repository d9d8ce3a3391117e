// The router's side of the field cipher: AES-CBC with PKCS#7 padding under a
// hexadecimal key, with the initialisation vector built at run time from the
// configured seed; ciphertext travels as lower-case hexadecimal. Values that
// the random-key adapter encrypts carry the 32-character key index in front.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/config.h"

namespace velk::sim {

class FieldCipher {
 public:
  explicit FieldCipher(FieldCipherConfig config = {});

  // Bytes of a hexadecimal text: digits of either case pair up in order, other
  // characters are skipped and a last unpaired digit is dropped.
  static std::string bytesFromHex(std::string_view hex);
  // The run-time builder: each seed byte through ((b + add1) ^ mix) + add2.
  std::string buildValue(std::string_view seed) const;

  // Lower-case hexadecimal ciphertext of the text under the hexadecimal key.
  std::string encrypt(std::string_view text, std::string_view hexKey) const;
  // The plain text; "" when either argument is empty; nullopt when it does not decrypt.
  std::optional<std::string> decrypt(std::string_view hexCipher, std::string_view hexKey) const;

  const FieldCipherConfig& config() const { return config_; }

 private:
  static std::string sizedKey(std::string_view hexKey);
  std::string iv() const;
  FieldCipherConfig config_;
};

}  // namespace velk::sim
