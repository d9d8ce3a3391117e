// The field cipher shared with the router: AES-CBC with PKCS#7 padding under a
// hexadecimal key (the router's device id, or a random key the router issues),
// with an initialisation vector built at run time from a configured seed.
// Ciphertext travels as lower-case hexadecimal. The same run-time builder,
// getVELKValue, makes the DES keys of the secure store.
//
// The operations belong with the application's common utilities; they live in
// a class of their own so that the cipher and its key handling stay together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VELKFieldCipher {
 public:
  // Characters of the key index that the router puts in front of a random key,
  // and that the random-key adapter puts in front of every value it encrypts.
  static constexpr std::size_t kKeyIndexLength = 32;

  // --- hexadecimal helpers ---
  // Lower-case hexadecimal, two digits per byte; "" for no bytes.
  static std::string hexadecimalString(std::string_view data);
  // The bytes of a hexadecimal text: digits of either case pair up in order
  // (the first is the high half), other characters are skipped and a last
  // digit without a partner is dropped. "0a:FF" gives 0x0A 0xFF, "abc" 0xAB.
  static std::string dataFromHexString(std::string_view hex);
  // The decoded bytes read as UTF-8 text; nothing when they are not UTF-8.
  static std::optional<std::string> getStrringFromHexStr(std::string_view hex);

  // --- the cipher ---
  // The text's ciphertext as lower-case hexadecimal. Fails (nothing) when the
  // key gives no usable key: empty, no hexadecimal digit, or only zero bytes.
  // A router cannot read a value encrypted under an all-zero key, and anyone
  // else can, so such a value is never produced.
  static std::optional<std::string> encryptString(std::string_view text, std::string_view hexKey);
  // The plain text. The empty text when either argument is empty (the cipher
  // is not touched); nothing when the key is unusable, the ciphertext is not
  // whole 16-byte blocks (at least 32 hexadecimal digits), it does not decrypt
  // or the plain text is not UTF-8.
  static std::optional<std::string> decryptString(std::string_view hexCipher, std::string_view hexKey);

  // The run-time key and vector builder: every byte b of the seed's UTF-8
  // becomes ((b + add1) ^ mix) + add2, modulo 256; the result has the seed's
  // length. Without steps it uses the configured ones (configuredSteps).
  struct BuilderSteps {
    std::uint8_t add1, mix, add2;
  };
  static std::string getVELKValue(std::string_view seed);
  static std::string getVELKValue(std::string_view seed, BuilderSteps steps);
  // The steps of the configuration ("field_cipher_add1", "field_cipher_mix",
  // "field_cipher_add2"), which the router's vector must share. A value that
  // is not a byte (decimal or 0x hexadecimal) keeps the program's step.
  static BuilderSteps configuredSteps();

  // The AES key of a hexadecimal key text: its bytes made 16 long when there
  // are at most 16, 24 when 17 to 24, else 32 (zero bytes appended or the
  // excess cut). Nothing for an unusable key (see encryptString).
  static std::optional<std::string> cipherKey(std::string_view hexKey);
  // The 16-byte initialisation vector built from the configured seed.
  static std::string initialisationVector();

  // --- values carrying a key index ---
  struct IndexedText {
    std::string keyIndex;  // the first 32 characters
    std::string rest;      // everything after them
  };
  // A random key as the router issues it: the 32-character index followed by
  // the hexadecimal key. Nothing when the reply is shorter than that or its
  // key part gives no usable key.
  static std::optional<IndexedText> splitRandKey(std::string_view randKey);
  // A value encrypted by the random-key adapter: index followed by the
  // ciphertext. Nothing when it is shorter than the index.
  static std::optional<IndexedText> splitIndexedValue(std::string_view value);

  // --- secure store keys ---
  // The 8-byte DES key built from the 8-character seed held under the given
  // configuration key (the account, router-record or password-list seed), with
  // the program's own builder steps (not the configured vector steps).
  // Nothing when the configured seed is not 8 bytes long.
  static std::optional<std::string> secureStoreKey(std::string_view seedConfigKey);
};
