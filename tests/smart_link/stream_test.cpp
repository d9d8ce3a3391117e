// The provisioning stream's bytes and datagrams, checked against a worked
// example, and read back by the simulated device's decoder.
#include <gtest/gtest.h>

#include "session/smart_link_hooks.h"
#include "sim/smart_device.h"
#include "smart_link/bn_global_addtions.h"
#include "smart_link/bn_udp_manager.h"

namespace {

// The loop variable is unsigned so that bytes from 0x80 up do not give a negative index into the
// digits. Byte 0xF1 becomes "F1", with a space between bytes.
std::string hex(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

const BNTeaKey kKey = *BNGlobalAddtions::teaKeyWithHex("5b1e9c47a02d6f83c4e7190b2a6d8f35");

TEST(GustbindStream, TheWorkedExampleGivesItsBytesGroupsAndLengths) {
  // SSID "abc", password "12345678", no extra data.
  EXPECT_EQ(BNGustbind::plainBlock(0, "abc").size(), 6u);
  // A block is three head bytes and then the text: 3 + 3 = 6 for the SSID, 3 + 8 = 11 for the
  // password. A missing text still gives the bare head, whose second byte here is the complement
  // of the first (02, FD).
  EXPECT_EQ(BNGustbind::plainBlock(1, "12345678").size(), 11u);
  EXPECT_EQ(hex(BNGustbind::plainBlock(2, std::nullopt)), "02 FD 00");
  const std::string header = BNGustbind::headerBytes(12, 15, 12);
  EXPECT_EQ(hex(header), "12 30 78 06");
  EXPECT_EQ(hex(BNGlobalAddtions::int32ToBytes(BNGlobalAddtions::CRC32WithData(header))), "F1 BA F3 53");

  auto stream = BNGustbind::createStream("abc", "12345678", std::nullopt, kKey);
  ASSERT_TRUE(stream);
  // The CRC of the header takes 4 bytes, the header 4, and the three sealed blocks 12 + 15 + 12 =
  // 39, which makes 47.
  ASSERT_EQ(stream->size(), 47u);
  EXPECT_EQ(hex(stream->substr(0, 8)), "F1 BA F3 53 12 30 78 06");
  // The last octet is the stream byte and the third its index; the second is the low seven bits of
  // the two combined by exclusive or. For index 1 and byte 186: 1 xor 186 = 187, and 187 - 128 =
  // 59.
  const char* groups[] = {"224.113.0.241", "224.59.1.186", "224.113.2.243", "224.80.3.83",
                          "224.22.4.18",   "224.53.5.48",  "224.126.6.120", "224.1.7.6"};
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(BNGustbind::multicastGroup(224, i, static_cast<std::uint8_t>((*stream)[i])), groups[i]);
  // Each byte becomes two lengths, and a padding triple follows every six of them, that is every
  // three bytes. Entries 0 to 5 carry bytes 0 to 2, entries 6 to 8 are padding, and byte 4 starts
  // at 2 * 4 + 3 = 11.
  const auto lengths = BNGustbind::broadcastLengths(*stream, 6);
  EXPECT_EQ(lengths[0], 51u);
  EXPECT_EQ(lengths[1], 1014u);
  // Byte 4 (18) is the fifth pair, after one padding triple.
  EXPECT_EQ(lengths[6], 50u);
  EXPECT_EQ(lengths[7], 73u);
  EXPECT_EQ(lengths[8], 124u);
  EXPECT_EQ(lengths[11], 69u);
  EXPECT_EQ(lengths[12], 123u);
  // The division is meant to round down: 94 / 6 gives 15 triples, and the last four lengths have
  // none after them. The total is 94 + 45 = 139.
  EXPECT_EQ(lengths.size(), 2 * 47 + 3 * (2 * 47 / 6));
  // A padding interval of 0 is taken as 1: a triple after every length.
  EXPECT_EQ(BNGustbind::broadcastLengths(*stream, 0).size(), 4 * 2 * 47u);

  auto decoded = velk::sim::SmartDevice::decodeStream(*stream, "5b1e9c47a02d6f83c4e7190b2a6d8f35");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->ssid, "abc");
  EXPECT_EQ(decoded->password, "12345678");
  // The extra data was absent when encoding and comes back as an empty text; the decoder does not
  // tell the two apart.
  EXPECT_EQ(decoded->extra, "");
  EXPECT_FALSE(velk::sim::SmartDevice::decodeStream(*stream, "00000000000000000000000000000000"))
      << "another key does not read it";
}

TEST(GustbindStream, BlocksKeepTheirLengthAndTextsCountUtf16Units) {
  const std::string eight = "ABCDEFGH", nine = "ABCDEFGHI";
  EXPECT_EQ(BNGlobalAddtions::gustbindTEAEncryptData(eight, kKey), BNGlobalAddtions::teaEncryptData(eight, kKey));
  // Nine bytes do not fill two cipher blocks. The first eight are encrypted, then the last eight
  // of the result, overlapping by seven, so nothing is padded. Decryption must therefore undo the
  // last window first.
  const std::string sealed = BNGlobalAddtions::gustbindTEAEncryptData(nine, kKey);
  ASSERT_EQ(sealed.size(), 9u);
  const std::string first = BNGlobalAddtions::teaEncryptData(eight, kKey);
  EXPECT_EQ(sealed[0], first[0]);
  EXPECT_EQ(sealed.substr(1), BNGlobalAddtions::teaEncryptData(first.substr(1) + "I", kKey));
  EXPECT_EQ(BNGlobalAddtions::teaDecryptData(BNGlobalAddtions::teaEncryptData(eight, kKey), kKey), eight);

  const std::string block = BNGustbind::plainBlock(0, "家里");  // two characters, six bytes
  // The third byte counts UTF-16 units, not bytes, so it cannot be used as the size of the UTF-8
  // text that follows.
  EXPECT_EQ(static_cast<unsigned char>(block[2]), 2);
  EXPECT_EQ(block.size(), 3u + 6u);

  // Custom key texts: 15 characters select the default key, 20 use their first 16.
  EXPECT_FALSE(BNGlobalAddtions::teaKeyWithText("123456789012345"));
  EXPECT_EQ(BNGlobalAddtions::teaKeyWithText("1234567890abcdefXYZW"), BNGlobalAddtions::teaKeyWithText("1234567890abcdef"));
  auto manager = BNUDPManager::makeForTesting();
  const BNTeaKey defaultKey = manager->currentKey();
  manager->configGustbindWithFrameSendInterval(2750, 6, "123456789012345", 1, 0);
  EXPECT_EQ(manager->currentKey(), defaultKey);
  manager->configGustbindWithFrameSendInterval(2750, 6, "1234567890abcdefXYZW", 1, 0);
  EXPECT_EQ(manager->currentKey(), *BNGlobalAddtions::teaKeyWithText("1234567890abcdef"));
}

// Texts that would overflow a header field or the group address are refused
// before anything is encoded; the longest real ones fit.
TEST(GustbindStream, OversizedTextsAreRefused) {
  const std::string ssid32(32, 's'), key63(63, 'k');
  // The sealed sizes are 39, 70 and 12; with the 8 leading bytes the stream is 129 long.
  EXPECT_TRUE(BNGustbind::createStream(ssid32, key63, std::nullopt, kKey));
  struct Case {
    std::optional<std::string> ssid, password, extra;
    // The texts here each go just past one limit. A block adds 3 head bytes and sealing 4 more, so
    // 57 characters give 64, too much for six bits, and 121 give 128, too much for seven. In the
    // last case each text fits alone, but 63 + 127 + 63 + 8 = 261 bytes outrun an index held in
    // one octet.
    const char* why;
  } cases[] = {
      {std::string(57, 's'), "12345678", std::nullopt, "SSID"},
      {"abc", std::string(121, 'p'), std::nullopt, "password"},
      {"abc", "12345678", std::string(57, 'x'), "extra"},
      {std::string(56, 's'), std::string(120, 'p'), std::string(56, 'x'), "longer than 256"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(BNGustbind::createStream(c.ssid, c.password, c.extra, kKey, &why)) << c.why;
    // The reason is checked too, so a text refused for some other limit does not pass.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(ExtenderModel, BothPrefixesMatchWhateverTheCase) {
  for (const char* yes : {"T4", "t4x", "OrbT4", "ORBT4Q", "orbt4"}) EXPECT_TRUE(isAcceptedExtenderModel(yes)) << yes;
  // "AT4" and "XT4" contain the short prefix but do not start with it, while "T" and "Orb" stop
  // before a prefix is complete.
  for (const char* no : {"AT4", "", "Orb", "XT4", "T"}) EXPECT_FALSE(isAcceptedExtenderModel(no)) << no;
}

}  // namespace
