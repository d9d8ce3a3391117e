// The account SDK's pieces that need no peer: text helpers, configuration,
// the RSA key holder, saved account names, cookies, request signing and the
// input checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "account_fixture.h"
#include "account_sdk/dru_models.h"
#include "account_sdk/dru_string_additions.h"
#include "account_sdk/dru_validator.h"
#include "account_sdk/drue_requests.h"
#include "platform/crypto.h"

namespace velk::test {
namespace {

using nlohmann::json;

// Checks the SDK's helpers by calling them directly and comparing with fixed answers; the
// simulator is not started. Several tests share process-wide state: the DRUConfig singleton, the
// configuration overrides, the "DruManager" folder and the TZ variable. Tests that change the
// overrides or TZ put them back, and those that store keys or names remove the folder, because
// later tests run in the same process. The RSA tests go through a fixture that holds both halves
// of its keys, so it can open what the client sealed and seal what the client must open.
TEST(DRUStrings, DigestsEscapesAndCiphers) {
  EXPECT_EQ(DRUUtility::md5String("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(NSString_URL::urlEncoded("a b&c~"), "a%20b%26c~");
  // Empty input gives no value rather than an empty string, so callers have to supply their own
  // "", as the signing test does with value_or.
  EXPECT_FALSE(NSString_URL::urlEncoded(""));
  EXPECT_EQ(DRUUtility::URLEncode("a~b"), "a%7Eb");  // the second request form escapes "~"
  // The keys have 8, 5 and 15 characters, so both a short and a long key must be fitted to the
  // cipher's 8 bytes. A round trip only proves that both directions fit the key alike; the fixed
  // hex below pins the cipher itself.
  for (std::string key : {"12345678", "short", "much-longer-key"}) {
    auto sealed = NSString_URL::ucdesFormat("服务 text", key);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(NSString_URL::undesFormat(*sealed, key), "服务 text");
  }
  // Key and vector are the key's 8 bytes: "hello" under "12345678".
  EXPECT_EQ(crypto::toHex(*crypto::base64Decode(*NSString_URL::ucdesFormat("hello", "12345678"))),
            "b31a98651ab0abe4");
  EXPECT_FALSE(NSString_URL::undesFormat("not base64!", "12345678"));
}

TEST(DRUStrings, RandomStringsStayInTheirAlphabet) {
  // 117 characters is the most that one block of a 1024-bit key takes with PKCS#1 v1.5 padding:
  // 128 - 11.
  std::string s = NSString_random::generateFromAscii(117);
  ASSERT_EQ(s.size(), 117u);
  for (char c : s) EXPECT_TRUE(c >= '!' && c <= '\\') << c;
  std::string simple = NSString_random::generateSimple(200);
  ASSERT_EQ(simple.size(), 200u);
  // isalnum is undefined for negative values, and a plain char above 127 may be negative, hence
  // the cast.
  for (char c : simple) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  EXPECT_NE(NSString_random::generateFromAscii(117), s);
}

TEST(DRUStrings, ColoursFromHexText) {
  // Two hex digits a channel: FF is 255, 80 is 128 and 00 is 0. The "0x" prefix is accepted as
  // well as "#", and text that is no colour gives black with the alpha asked for.
  EXPECT_EQ(UIColor_DRU::colorWithHexString("#FF8000", 1), ui::Color::rgb(255, 128, 0, 1));
  EXPECT_EQ(UIColor_DRU::colorWithHexString("0x428BEF", 0.5), ui::Color::rgb(66, 139, 239, 0.5));
  EXPECT_EQ(UIColor_DRU::colorWithHexString("none", 1), ui::Color::rgb(0, 0, 0, 1));
}

TEST(DRUConfigTest, SwitchesComeFromTheShippedFileWithDefaultsForTheRest) {
  DRUConfig& c = DRUConfig::getInstance();
  // Loading a missing file has to leave the configuration empty: a number reads as 0 and a text as
  // the caller's fallback. initConf below then brings the shipped values back.
  c.initConfFromFile(paths::dataRoot() / "no-such-config.plist");
  EXPECT_FALSE(c.getIntfBool(kDRUOnlyUseHttps, false));
  EXPECT_EQ(c.getLayout("druBigHeight"), 0);
  EXPECT_EQ(c.getIntfStr(kDRUFindpwdWap, "fallback"), "fallback");

  c.initConf();
  // The fallback passed is false, so true can only have come from the file.
  EXPECT_TRUE(c.getIntfBool(kDRUOnlyUseHttps, false));
  EXPECT_TRUE(c.getIntfBool(kDRUOnlyResModeDes, false));
  EXPECT_EQ(c.getIntfStr(kDRUSecTypeDefault, ""), "bool");
  EXPECT_EQ(c.getLayout("druBigHeight"), 44);
  EXPECT_EQ(c.getColor("druDefaultColor"), ui::Color::rgb(37, 103, 204, 1));
  EXPECT_EQ(c.getFont("druTextFieldFont"), ui::Font::boldSystem(15));
  // The web pages are left to the https defaults.
  EXPECT_EQ(c.getIntfStr(kDRUFindpwdWap, druDefaultFindpwdWap()).rfind("https://", 0), 0u);
  EXPECT_EQ(druAgreementUrl().rfind("https://", 0), 0u);
  EXPECT_EQ(druFindPwdSiteUrl().substr(druFindPwdSiteUrl().size() - 9), "/findpwd/");
}

// Gives each test two fresh 1024-bit key pairs, one as the built-in key and one as the key that
// vouches for replacements. The client is configured with the public halves only; the private
// halves stay here.
class DRURsaTest : public ::testing::Test {
 protected:
  // The overrides go in before the reset, which drops the shared key holder and the stored key
  // file, so nothing read under earlier settings is used after the switch.
  void SetUp() override {
    defaultKey = crypto::RsaKey::generate(1024);
    upgradeKey = crypto::RsaKey::generate(1024);
    ASSERT_TRUE(defaultKey && upgradeKey);
    config::setOverride(config::kAccountPublicKeyPem, defaultKey->publicPem());
    config::setOverride(config::kAccountUpgradeKeyPem, upgradeKey->publicPem());
    resetAccountSdk();
  }
  // The reset also deletes a key that a test installed; otherwise the next holder made in this
  // process would read it.
  void TearDown() override {
    resetAccountSdk();
    config::clearOverrides();
  }

  // A replacement key as the service sends it: block-wise under a private key.
  static std::string replacement(const crypto::RsaKey& signer, const std::string& pem) {
    // The PEM is longer than one 128-byte block can hold, so it takes several. Anyone with the
    // public half can open the result, but only the owner of the private half can make it, which
    // is what lets it serve as a signature.
    return crypto::base64Encode(*crypto::rsaPrivateEncrypt(signer, pem));
  }

  std::optional<crypto::RsaKey> defaultKey, upgradeKey;
};

TEST_F(DRURsaTest, BlocksOfTheDefaultKey) {
  DRURsaProxy proxy;
  EXPECT_EQ(proxy.publicKey(), defaultKey->publicPem());
  EXPECT_EQ(proxy.publicKey().size(), 272u);
  // 117 bytes fill one block: 128 bytes sealed, 172 in base64. One byte more needs a second block:
  // 256 bytes sealed, 344 in base64. Decrypting must join the two pieces again.
  auto one = proxy.encryptByRsaPublicKey(std::string(117, 'a'));
  auto two = proxy.encryptByRsaPublicKey(std::string(118, 'a'));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->size(), 172u);
  EXPECT_EQ(two->size(), 344u);
  EXPECT_EQ(DRURsa::shareInstance().decryptByRsaWithPrivateKey(*two, defaultKey->privatePem()), std::string(118, 'a'));
  // Kinds must match: a private PEM is no public key.
  EXPECT_FALSE(DRURsa::shareInstance().encryptByRsaWithPublicKey("x", defaultKey->privatePem()));
  EXPECT_FALSE(DRURsa::shareInstance().encryptByRsaWithPublicPemPath("x", "/no/such/file.pem"));

  // Padding takes 11 bytes of each block: 128 - 11 = 117 and 256 - 11 = 245.
  EXPECT_EQ(DRURsa::getBlockSizeFromRsaSize(128), 117);
  EXPECT_EQ(DRURsa::getBlockSizeFromRsaSize(256), 245);
  // 300 bytes split into 128 + 128 + 44. An exact multiple leaves no empty piece at the end, yet
  // empty text still yields one empty piece rather than none.
  auto pieces = DRURsa::explodeNsdataToArr(std::string(300, 'x'), 128);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[2].size(), 44u);
  EXPECT_EQ(DRURsa::explodeNsdataToArr(std::string(128, 'x'), 128).size(), 1u);
  EXPECT_EQ(DRURsa::explodeNstringToArr("", 117), std::vector<std::string>{""});
}

TEST_F(DRURsaTest, BuiltInKeysMayComeFromFiles) {
  auto file = paths::dataRoot() / "account_public.pem";
  ASSERT_TRUE(paths::writeFileAtomically(file, defaultKey->publicPem()));
  // With the inline text emptied, the default key has to come from the file. The upgrade key keeps
  // its inline text, which shows that the source is chosen for each key separately.
  config::setOverride(config::kAccountPublicKeyPem, "");
  config::setOverride(config::kAccountPublicKeyFile, file.string());
  EXPECT_EQ(DRURsaProxy().defaultPublicKey(), defaultKey->publicPem());
  EXPECT_EQ(DRURsaProxy().upgradePublicKey(), upgradeKey->publicPem());
}

TEST_F(DRURsaTest, AnUnusableInstalledKeyGivesWayToTheDefault) {
  // The bad text is stored before the holder is made, as if an earlier run had left it behind.
  DRUPlistWrapper::saveDataToDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist,
                                                 json{{"rsaPubKey", "not a key"}});
  DRURsaProxy proxy;
  // The stored text is taken as it stands; that it is unusable comes out only when something is
  // encrypted with it.
  EXPECT_EQ(proxy.publicKey(), "not a key");
  // One call covers the failure, the switch to the default key and the second try, so the caller
  // just gets a sealed text that the default private key opens.
  auto sealed = proxy.encryptByRsaPublicKey("random key text");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(DRURsa::shareInstance().decryptByRsaWithPrivateKey(*sealed, defaultKey->privatePem()), "random key text");
  // The switch lasts: the holder now reports the default key and the stored one no longer loads,
  // so a later start does not meet it again.
  EXPECT_EQ(proxy.publicKey(), defaultKey->publicPem());
  EXPECT_FALSE(DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist, false));
}

TEST_F(DRURsaTest, OnlyAKeySignedWithTheUpgradeKeyIsInstalled) {
  auto next = crypto::RsaKey::generate(1024);
  DRURsaProxy proxy;
  DRUError error;
  // The replacement is well formed but sealed with the default key's private half, so the upgrade
  // key cannot open it and the call reports -1001.
  EXPECT_FALSE(proxy.upgradeRsaPublicKey(replacement(*defaultKey, next->publicPem()), &error));
  EXPECT_EQ(error.code, -1001);
  EXPECT_EQ(error.domain, "DruRsaErrorDomain");
  EXPECT_EQ(error.localizedDescription, "Decrypt Error");
  // Text that opens but is no key changes nothing either.
  EXPECT_FALSE(proxy.upgradeRsaPublicKey(replacement(*upgradeKey, "just text")));
  // After both refusals the key in use is still the one the holder started with.
  EXPECT_EQ(proxy.publicKey(), defaultKey->publicPem());

  ASSERT_TRUE(proxy.upgradeRsaPublicKey(replacement(*upgradeKey, next->publicPem())));
  EXPECT_EQ(proxy.publicKey(), next->publicPem());
  auto file = DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist, false);
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["rsaPubKey"], next->publicPem());
  // A second holder reads the new key from the file, so the replacement outlasts the object that
  // installed it.
  EXPECT_EQ(DRURsaProxy().publicKey(), next->publicPem());
  EXPECT_EQ(NSError_DruRsaProxy::descriptionKeyForStatus(5), "Unknown Error");
}

TEST(DRUPlistWrapperTest, NamesNeverLeaveTheFolder) {
  // The folder name ".." is refused even though the last argument asks for a missing file to be
  // made.
  EXPECT_FALSE(DRUPlistWrapper::loadDataFromDocumentInDirectory("..", "x.plist", true));
  EXPECT_TRUE(DRUPlistWrapper::getPlistPathInDirectory("DruManager", "../escape.plist").empty());
  DRUPlistWrapper::saveDataToDocumentInDirectory("DruManager", "../escape.plist", json{{"a", "1"}});
  // "DruManager/../escape.plist" would land here in the documents folder. Saving under a refused
  // name writes nothing and raises no error.
  EXPECT_FALSE(std::filesystem::exists(paths::documents() / "escape.plist"));
  // A missing file is made empty when asked, and reads as nothing.
  DRUPlistWrapper::removeInDirectory(kDRUManagerDirectory);
  EXPECT_FALSE(DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, "new.plist", true));
  EXPECT_TRUE(std::filesystem::exists(DRUPlistWrapper::getPlistPathInDirectory(kDRUManagerDirectory, "new.plist")));
}

TEST(DRUUserModelTest, AtMostTenNamesAreSaved) {
  DRUPlistWrapper::removeInDirectory(kDRUManagerDirectory);
  // With nothing saved there is no value at all, not an empty dictionary.
  EXPECT_FALSE(DRUUserModel::getInputAccounts());
  // user0 to user9 fill the ten places; user10 pushes one out and takes its place, so ten remain.
  for (int i = 0; i < 11; ++i) DRUUserModel::initWithInputAccount("user" + std::to_string(i), json::object(), {});
  auto names = DRUUserModel::getInputAccounts();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 10u);
  EXPECT_TRUE(names->contains("user10"));
  // Saving a name already stored with ten present still evicts one (another one here).
  DRUUserModel::initWithInputAccount("user10", json::object(), {});
  // One of the ten is evicted first, then user10 is written over itself: 10 - 1 + 0 = 9.
  EXPECT_EQ(DRUUserModel::getInputAccounts()->size(), 9u);
  EXPECT_TRUE(DRUUserModel::getInputAccounts()->contains("user10"));
  DRUPlistWrapper::removeInDirectory(kDRUManagerDirectory);
}

TEST(DRUUserModelTest, FieldsOfTheUserDictionary) {
  // The number 42 must become the text "42" and the status 1 must become true. "secmobile" is a
  // plain text where a dictionary is expected.
  json info = {{"qid", 42},      {"username", "u"},        {"nickname", "n"},          {"loginemail", "u@x.com"},
               {"head_pic", "p"}, {"loginemail_status", 1}, {"secmobile", "13800000001"}};
  DRUUserModel m = DRUUserModel::initWithInputAccount(std::nullopt, info, {{"Q", "a=b"}});
  EXPECT_EQ(m.qid, "42");
  EXPECT_EQ(m.Q, "a=b");
  EXPECT_EQ(m.T, "");
  EXPECT_FALSE(m.headFlag);
  EXPECT_TRUE(m.loginEmailStatus);
  EXPECT_EQ(m.secMobileNumber, "");  // not a dictionary
  EXPECT_EQ(m.orgInfo, info);
  // Both sides are compared as JSON, so a field that toJson leaves out would not be noticed here.
  EXPECT_EQ(DRUUserModel::fromJson(m.toJson()).toJson(), m.toJson());
  EXPECT_EQ(DRUUserModel::getMailHostUrl("me@qq.com"), "http://mail.qq.com");
  // Nothing after the "@" gives no address, while text without any "@" is taken whole as the host.
  EXPECT_EQ(DRUUserModel::getMailHostUrl("me@"), "");
  EXPECT_EQ(DRUUserModel::getMailHostUrl("plain"), "http://mail.plain");
}

TEST(DRUCookies, ValuesAreEverythingAfterTheFirstEquals) {
  EXPECT_EQ(DRUInterface::getQTDict({{"Cookie", "T=b; Q=a"}}), (json{{"Q", "a"}, {"T", "b"}}));
  // T without Q gives nothing, but Q without T is kept. getQTStr is stricter and needs both.
  EXPECT_EQ(DRUInterface::getQTDict({{"Cookie", "T=b"}}), json::object());
  EXPECT_EQ(DRUInterface::getQTDict({{"Cookie", "Q=a"}}), (json{{"Q", "a"}}));
  // Only the first "=" splits name from value, so "T=x=" gives "x=". Of two Q cookies the later
  // one wins.
  EXPECT_EQ(DRUInterface::getQTDict({{"Cookie", "Q=u=1==; T=x=; Q=later"}}), (json{{"Q", "later"}, {"T", "x="}}));
  EXPECT_EQ(DRUInterface::getQTStr({{"Cookie", "T=b; Q=a"}}), "Q=a; T=b");
  EXPECT_FALSE(DRUInterface::getQTStr({{"Cookie", "Q=a"}}));
  EXPECT_EQ(DRUInterface::getQTDict(json::object()), json::object());

  // Two cookies are joined by a comma in one header value, so T has to be found after the comma
  // and its value must end at the semicolon.
  std::vector<std::pair<std::string, std::string>> h = {{"Set-Cookie", "Q=a; path=/, T=b=; path=/"}};
  EXPECT_EQ(DRUUtility::getCookieValueByName("T", &h), "b=");
  EXPECT_FALSE(DRUUtility::getCookieValueByName("X", &h));
  EXPECT_FALSE(DRUUtility::getCookieValueByName("T", nullptr));
}

TEST(DRUSigning, KeysInOrderRawValuesSignedAndEscapedValuesSent) {
  auto intf = std::make_shared<DRUInterface>("src", "machine", "signkey9");
  DRUParams p = {{"a", "x y"}, {"b", ""}, {"method", "M"}, {"pic", DRUParam::bytes("\x89PNG")}};
  const std::string v = DRUInterface::getVersion();
  const std::string s = intf->joinUrlParameter(p, false);
  // Keys are sorted and joined without a separator: a, b, from, method, mid, v. The empty "b"
  // still counts, the interface adds its own "from", "mid" and "v", and the byte field "pic" stays
  // out of the signed text.
  EXPECT_EQ(s, "a=x yb=from=srcmethod=Mmid=machinev=" + v);
  EXPECT_EQ(intf->signUrlParameter(p), crypto::toHex(crypto::md5(s + "signkey9")));
  const std::string t = intf->sortUrlParameter(p);
  // The same keys in the same order, now escaped and joined by "&". As the signature covers the
  // raw values, a receiver must unescape before it checks.
  EXPECT_EQ(t, "a=x%20y&b=&from=src&method=M&mid=machine&v=" + NSString_URL::urlEncoded(v).value_or(""));

  // The outer form: "from", "method", the byte field, "parad" that opens to T + "&sig=".
  DRUOuterForm outer = intf->formatIntfParams(p);
  EXPECT_EQ(outer["from"].value, "src");
  EXPECT_EQ(outer["method"].value, "M");
  EXPECT_TRUE(outer["pic"].isBytes);
  auto plain = NSString_URL::undesFormat(outer["parad"].value, intf->desKey());
  EXPECT_EQ(plain, t + "&sig=" + intf->signUrlParameter(p));
}

TEST(DRUSigning, RequestIdsUseTheWeekYear) {
  const char* saved = std::getenv("TZ");
  // The text is copied because the setenv call below may invalidate the pointer from getenv.
  std::string old = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Builds 10:00 UTC on a given day; tm counts years from 1900 and months from 0.
  auto at = [](int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 10;
    return static_cast<std::int64_t>(timegm(&t));
  };
  EXPECT_EQ(DRUInterface::vtGuidForTime(at(2024, 12, 28)), "20241228100000");  // Saturday
  // This Sunday starts the week that runs into 2025, so the year moves on while month and day stay
  // 1229.
  EXPECT_EQ(DRUInterface::vtGuidForTime(at(2024, 12, 29)), "20251229100000");  // the week holding 1 January
  // Under ISO weeks this Saturday would belong to 2020; here the week that holds 1 January counts
  // for the new year.
  EXPECT_EQ(DRUInterface::vtGuidForTime(at(2021, 1, 2)), "20210102100000");
  // An unset TZ means the system's zone and an empty one means UTC, so the two cases are restored
  // differently.
  if (saved) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(DRUValidatorTest, PasswordStrength) {
  // Code 1 is length: 5 and 21 characters fail, 6 and 20 pass. Code 2 is one repeated character,
  // code 3 neighbours exactly one apart in either direction ("121212", but not "acegik"), and code
  // 4 the list of weak passwords. Length is tested first, since the ordered 21-letter text gives
  // 1. "Password" is caught but "PASSWORD" is not.
  struct Case {
    const char* password;
    int code;
  } cases[] = {{"abcde", 1},  {"abcdefghijklmnopqrstu", 1}, {"aaaaaa", 2},   {"abcdef", 3},   {"654321", 3},
               {"121212", 3}, {"acegik", 0},                {"password", 4}, {"Password", 4}, {"PASSWORD", 0},
               {"qwerty", 4}, {"a1b2c3d4e5f6g7h8i9j0", 0}};
  for (const auto& c : cases) EXPECT_EQ(DRUValidator::checkPwdextraForReg(c.password), c.code) << c.password;
  EXPECT_EQ(DRUValidator::getWeakPasswords().size(), 82u);
  EXPECT_EQ(DRUValidator::validPassword("abc中def", false), "密码不能包含中文");
  EXPECT_EQ(DRUValidator::validPassword("中", true), "密码不能包含中文");
  // The flag decides whether the strength rules apply; the checks for empty and Chinese text run
  // either way.
  EXPECT_FALSE(DRUValidator::validPassword("aaaaaa", false));
  EXPECT_EQ(DRUValidator::validPassword("aaaaaa", true), "密码不能全为相同字符");
  EXPECT_EQ(DRUValidator::validPassword("", false), "请输入密码");
  EXPECT_FALSE(DRUValidator::isAllRepeatPassword(""));
  // Each "é" takes two different bytes in UTF-8, so the comparison has to go by character.
  EXPECT_TRUE(DRUValidator::isAllRepeatPassword("ééé"));
  // A single character has no neighbour to break the order.
  EXPECT_TRUE(DRUValidator::isPasswordOrdered("a"));
}

TEST(DRUValidatorTest, AccountsNumbersAddressesAndCaptchas) {
  // These checks return a message for bad input and nothing for good input, so EXPECT_FALSE means
  // accepted. Blanks and tabs around the number are ignored.
  EXPECT_FALSE(DRUValidator::validPhoneNum(" 13800000001\t"));
  EXPECT_EQ(DRUValidator::validPhoneNum("23800000001"), "手机号格式有误");
  EXPECT_EQ(DRUValidator::validPhoneNum("1380000000"), "手机号格式有误");
  EXPECT_EQ(DRUValidator::validPhoneNum("  "), "请输入您的手机号");
  // A last part of one or five letters is refused; "info" with four passes.
  EXPECT_EQ(DRUValidator::validEmail("a@b.c"), "邮箱格式有误");
  EXPECT_EQ(DRUValidator::validEmail("a@b.abcde"), "邮箱格式有误");
  EXPECT_FALSE(DRUValidator::validEmail("first.last+x@mail.example.info"));
  EXPECT_EQ(DRUValidator::validEmail(""), "请输入邮箱");
  EXPECT_EQ(DRUValidator::validCaptcha("abcdefgh"), "验证码输入有误");
  EXPECT_FALSE(DRUValidator::validCaptcha("验证码"));
  EXPECT_FALSE(DRUValidator::validCaptcha("Ab3d"));
  EXPECT_EQ(DRUValidator::validCaptcha(""), "请输入验证码");
  EXPECT_EQ(DRUValidator::validLoginAccount(" \t"), "请输入帐号信息");
  EXPECT_EQ(DRUValidator::validSmsCode(""), "请输入校验码");
  EXPECT_FALSE(DRUValidator::isAsciiString("café"));
  // The length is given explicitly, since otherwise the text would end at the zero byte. A zero
  // byte does not count as ASCII here.
  EXPECT_FALSE(DRUValidator::isAsciiString(std::string("a\0b", 3)));
  EXPECT_TRUE(DRUValidator::isAsciiString("plain"));
}

}  // namespace
}  // namespace velk::test
