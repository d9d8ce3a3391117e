/*
 * Checks that what a session saves (account, router, password list, flags) comes back after a
 * restart, is unreadable on disk and disappears when it is removed. Values go through the
 * persister into a settings file and encrypted item files in a folder of the test's own. reopen()
 * then rebuilds the persister and both stores from those files, and the test reads the values back
 * through the persister or, independently, with the openssl command line. Each call of reopen()
 * ends the life of the persister returned before it, so references must be taken anew. The last
 * test stands apart and checks the folder paths of the file manager.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/field_cipher.h"
#include "core/file_manager.h"
#include "session/security_data_persister.h"
#include "core/settings_keys.h"
#include "platform/crypto.h"
#include "platform/paths.h"
#include "session/account.h"
#include "session/router_records.h"
#include "support/command_output.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
namespace items = velk::secure_items;
namespace keys = velk::settings_keys;

// The -K option of openssl takes the raw key as hex digits. The key is derived from the seed
// configured at the moment of the call, so the result follows any override that is in force.
std::string hexKey(const char* seedConfigKey) {
  return velk::crypto::toHex(VELKFieldCipher::secureStoreKey(seedConfigKey).value_or(""));
}

// The mode is "-d" to decrypt or "-e" to encrypt. OpenSSL 3 keeps single DES in its legacy
// provider, and once a provider is named the default one is no longer loaded by itself, so both
// are listed. ECB needs no IV, and -nosalt keeps a salt header out of the data.
std::string desOpenssl(const char* mode, const fs::path& in, const char* seedConfigKey, const fs::path& out) {
  return std::string("openssl enc ") + mode + " -des-ecb -provider legacy -provider default -K " +
         hexKey(seedConfigKey) + " -nosalt -in " + in.string() + " -out " + out.string();
}

// A data folder of its own for each test, with the settings file and the
// secure store in it; fresh() gives a persister as a new process would make it.
class PersisterTest : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests do not see each other's files. Anything left by
  // an aborted run is deleted before the stores open.
  void SetUp() override {
    dir_ = velk::paths::dataRoot() / ("persister-" + std::string(::testing::UnitTest::GetInstance()
                                                                      ->current_test_info()
                                                                      ->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    reopen();
  }
  void TearDown() override {
    // The persister was built on the two stores, so it goes before them; the folder is deleted
    // last.
    persister_.reset();
    settings_.reset();
    fs::remove_all(dir_);
  }

  // Drops the persister and the stores and reads everything again from the files.
  VELKSecurityDataPersister& reopen() {
    persister_.reset();
    // Pending settings are written out before the new store reads the file. A value seen after
    // reopen() therefore does not prove that the persister flushed it; the flags test uses a
    // second store for that. On the first call from SetUp there is no store yet.
    if (settings_) settings_->synchronize();
    settings_ = std::make_unique<velk::SettingsStore>(dir_ / "settings.json");
    secure_ = std::make_unique<velk::SecureItemStore>(dir_ / "keychain");
    persister_ = std::make_unique<VELKSecurityDataPersister>(*settings_, *secure_);
    return *persister_;
  }

  // Gives the current persister, so it stays usable after reopen() while older references do not.
  VELKSecurityDataPersister& p() { return *persister_; }
  fs::path itemFile(const char* id) const { return secure_->fileFor(id); }

  // The item decrypted by the openssl command line and read as JSON.
  nlohmann::json opensslJson(const char* id, const char* seedConfigKey) {
    // The decrypted text lands in the test's own folder, which everythingOnDisk() searches for
    // secrets. It has to be removed again right after reading, or that search would find it.
    const fs::path out = dir_ / "plain.json";
    EXPECT_TRUE(velk::test::commandOutput(desOpenssl("-d", itemFile(id), seedConfigKey, out))) << id;
    auto text = velk::paths::readFile(out);
    fs::remove(out);
    // With exceptions switched off, text that is not JSON gives a discarded value, which equals
    // none of the expected objects.
    return nlohmann::json::parse(text.value_or(""), nullptr, false);
  }

  // Joins the raw bytes of every regular file at any depth, so one search covers the settings file
  // and all items. A file that cannot be read adds nothing.
  std::string everythingOnDisk() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) all += velk::paths::readFile(e.path()).value_or("");
    return all;
  }

  // The sample has a qid on purpose: the saved record leaves it out, and the restart test checks
  // that it comes back empty.
  static std::shared_ptr<VELKAccount> account() {
    auto a = std::make_shared<VELKAccount>();
    a->qid = "100200";
    a->username = "zhang";
    a->nickname = "小张";
    a->loginemail = "z@example.com";
    a->q = "u=abc";
    a->t = "s=def";
    return a;
  }

  // Members are destroyed in reverse order, so the persister, declared last, goes before the
  // stores it uses.
  fs::path dir_;
  std::unique_ptr<velk::SettingsStore> settings_;
  std::unique_ptr<velk::SecureItemStore> secure_;
  std::unique_ptr<VELKSecurityDataPersister> persister_;
};

// Makes a distinct address for each index up to 65535 from its high and low byte: 50 gives 00:32
// at the end, 256 gives 01:00.
std::string bssidNo(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "C8:EE:A6:00:%02X:%02X", i / 256, i % 256);
  return buf;
}

TEST_F(PersisterTest, AccountRecordSurvivesARestartAndIsRemoved) {
  p().saveAccountInfo(account().get());
  EXPECT_EQ(p().getQ(), "u=abc");

  auto& again = reopen();
  auto record = again.getAccountInfo();
  ASSERT_TRUE(record);
  // The record has exactly these six fields. head_pic was not set on the account and is stored as
  // an empty string rather than left out.
  EXPECT_EQ(*record, (nlohmann::json{{"username", "zhang"}, {"nickname", "小张"}, {"head_pic", ""},
                                     {"loginemail", "z@example.com"}, {"q", "u=abc"}, {"t", "s=def"}}));
  EXPECT_EQ(again.getQ(), "u=abc");
  EXPECT_EQ(again.getT(), "s=def");
  // The start flow rebuilds the account from it: no qid, the ticket intact.
  EXPECT_EQ(VELKAccount(*record).qt(), "u=abc;s=def");
  EXPECT_EQ(VELKAccount(*record).qid, "");

  again.removeSavedAccoutInfo();
  // Removal takes effect at once in the running persister; the checks below confirm that the file
  // is gone and that a restart finds nothing.
  EXPECT_EQ(again.getAccountInfo(), std::nullopt);
  EXPECT_EQ(again.getQ(), "");
  EXPECT_FALSE(fs::exists(itemFile(items::kRouterAccountStorage)));
  EXPECT_EQ(reopen().getAccountInfo(), std::nullopt);

  // Saving no account clears as well.
  p().saveAccountInfo(account().get());
  p().saveAccountInfo(nullptr);
  EXPECT_EQ(reopen().getT(), "");
}

TEST_F(PersisterTest, AnAccountRecordTheDiskRefusesIsReportedAndTheOldOneStays) {
  ASSERT_TRUE(p().saveAccountInfo(account().get()));
  auto other = account();
  other->username = "li";
  other->q = "u=xyz";
  {
    // The sealed record is longer than 16 bytes, so the write cannot complete. The limit ends with
    // the block, and the later saves work again.
    velk::test::FileSizeLimit limit(16);
    EXPECT_FALSE(p().saveAccountInfo(other.get()));
  }
  // A failed save must leave the running persister on the old record too, or it would disagree
  // with the file until the next start.
  EXPECT_EQ(p().getQ(), "u=abc");
  auto record = reopen().getAccountInfo();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->value("username", ""), "zhang");
  // Once the disk takes it again, so does the record.
  EXPECT_TRUE(p().saveAccountInfo(other.get()));
  EXPECT_EQ(reopen().getQ(), "u=xyz");
  // Clearing reports success in the same way as saving does.
  EXPECT_TRUE(p().saveAccountInfo(nullptr));
}

TEST_F(PersisterTest, SecureItemsDecryptWithOpensslToTheirJson) {
  p().saveAccountInfo(account().get());
  p().saveRouterLoginPsw("admin-1", "C8:EE:A6:10:20:31");
  // An empty password for an address not yet in the list is stored as an entry, which is why two
  // entries are expected below.
  p().saveRouterLoginPsw("", "C8:EE:A6:10:20:32");
  VELKCorvane router;
  router.routerBindInfo->bssid = "C8:EE:A6:10:20:31";
  router.routerBindInfo->routerId = "71860001";
  router.routerBindInfo->ticket = "sid=abc";
  // Set so that the check of the saved router can show that the password is left out of it.
  router.routerBindInfo->psw = "admin-1";
  router.routerBindInfo->count = 2;
  p().saveRouter(&router);
  p().saveSelectRouterOfRouterList("u=abc;s=def", "C8:EE:A6:10:20:31");

  using namespace velk::config;
  EXPECT_EQ(opensslJson(items::kRouterAccountStorage, kAccountKeySeed),
            (nlohmann::json{{"username", "zhang"}, {"nickname", "小张"}, {"head_pic", ""},
                            {"loginemail", "z@example.com"}, {"q", "u=abc"}, {"t", "s=def"}}));
  EXPECT_EQ(opensslJson(items::kRouterPasswords, kPasswordListKeySeed),
            nlohmann::json::parse(R"([{"bssid": "C8:EE:A6:10:20:31", "psw": "admin-1"},
                                      {"bssid": "C8:EE:A6:10:20:32", "psw": ""}])"));
  // The saved router holds no administrator password.
  EXPECT_EQ(opensslJson(items::kRouter, kRouterKeySeed),
            nlohmann::json::parse(R"({"routerBindInfo": {"count": 2, "has_bind": false, "mac": "",
                "router_id": "71860001", "ssid": "", "bssid": "C8:EE:A6:10:20:31", "ticket": "sid=abc"}})"));
  // The account ticket of the last router is sealed like the account record.
  EXPECT_EQ(opensslJson(items::kRouterLast, kAccountKeySeed),
            (nlohmann::json{{"qt", "u=abc;s=def"}, {"mac", "C8:EE:A6:10:20:31"}}));

  // Nothing of the secrets is readable in any file, and no settings key holds the password.
  const std::string disk = everythingOnDisk();
  // These are the values saved above as password, account parts and router ticket. The plain files
  // made by opensslJson() are already deleted, so a hit could come only from the stores.
  for (const char* secret : {"admin-1", "u=abc", "s=def", "sid=abc"})
    EXPECT_EQ(disk.find(secret), std::string::npos) << secret;
  EXPECT_EQ(settings_->object(keys::kRouterAdminPsw), std::nullopt);

  // Items are owner-only files.
  const auto perms = fs::status(itemFile(items::kRouterPasswords)).permissions();
  // Masks out the owner's bits: no permission at all may remain for the group or for others.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// The three seeds of the configuration make the items' keys: items written
// under other seeds are read back only under the same seeds. The field
// cipher's configured steps do not touch them.
TEST_F(PersisterTest, ConfiguredSeedsKeyTheItems) {
  using namespace velk::config;
  const std::pair<const char*, const char*> seeds[] = {
      {kAccountKeySeed, "acct-0x9"}, {kRouterKeySeed, "rtr~seed"}, {kPasswordListKeySeed, "pwl:7777"}};
  // Switches all three seeds together, to the replacements or back to the defaults. Each switch is
  // followed by reopen(), so that nothing decrypted under the earlier keys is still held in
  // memory.
  auto useSeeds = [&](bool other) {
    for (const auto& [key, seed] : seeds) other ? setOverride(key, seed) : clearOverride(key);
  };
  VELKCorvane router;
  router.routerBindInfo->bssid = "C8:EE:A6:10:20:31";
  router.routerBindInfo->routerId = "71860001";
  useSeeds(true);
  auto& writer = reopen();
  writer.saveAccountInfo(account().get());
  writer.saveRouterLoginPsw("admin-1", "C8:EE:A6:10:20:31");
  writer.saveRouter(&router);
  EXPECT_EQ(opensslJson(items::kRouterPasswords, kPasswordListKeySeed).size(), 1u) << "sealed under the new key";

  useSeeds(false);
  auto& defaults = reopen();
  // Items sealed under another key read as absent: the caller gets nullopt or null, not an error
  // and not scrambled data.
  EXPECT_EQ(defaults.getAccountInfo(), std::nullopt);
  EXPECT_EQ(defaults.getRouterLoginPsw("C8:EE:A6:10:20:31"), std::nullopt);
  EXPECT_EQ(defaults.getRouter(), nullptr);

  useSeeds(true);
  // These steps are changed before the reader is made. If they had a part in the item keys, the
  // reads below would fail.
  setOverride(kFieldCipherAdd1, "1");
  setOverride(kFieldCipherMix, "2");
  setOverride(kFieldCipherAdd2, "3");
  auto& reader = reopen();
  EXPECT_EQ(reader.getQ(), "u=abc");
  EXPECT_EQ(reader.getRouterLoginPsw("C8:EE:A6:10:20:31"), "admin-1");
  ASSERT_NE(reader.getRouter(), nullptr);
  EXPECT_EQ(reader.getRouter()->routerBindInfo->routerId, "71860001");
  // Overrides belong to the configuration, not to the fixture, so they would carry over into later
  // tests.
  clearOverrides();
}

TEST_F(PersisterTest, PasswordListKeepsFiftyNewestAndSurvivesARestart) {
  // Fifty entries fill the list exactly, so nothing is evicted yet and entry 0 can still be read.
  for (int i = 0; i < 50; ++i) p().saveRouterLoginPsw("pw" + std::to_string(i), bssidNo(i));
  EXPECT_EQ(p().getRouterLoginPsw(bssidNo(0)), "pw0");

  // Saving again for a known BSSID moves it to the end: it is no longer the oldest.
  p().saveRouterLoginPsw("pw0-new", "c8-ee-a6-00-00-00");
  p().saveRouterLoginPsw("pw50", bssidNo(50));  // the 51st evicts the oldest, now entry 1
  EXPECT_EQ(p().getRouterLoginPsw(bssidNo(1)), std::nullopt);
  // The new password was saved with lower-case letters and dashes and is found under the colon
  // form, so both spellings lead to one entry instead of making a second.
  EXPECT_EQ(p().getRouterLoginPsw(bssidNo(0)), "pw0-new");

  // The order has to survive the restart as well. The list now runs 2 to 49, then 0, then 50, so
  // the next new address pushes out entry 2 and leaves entry 3.
  auto& again = reopen();
  EXPECT_EQ(again.getRouterLoginPsw(bssidNo(50)), "pw50");
  EXPECT_EQ(again.getRouterLoginPsw(bssidNo(1)), std::nullopt);
  again.saveRouterLoginPsw("pw51", bssidNo(51));  // evicts entry 2
  EXPECT_EQ(again.getRouterLoginPsw(bssidNo(2)), std::nullopt);
  EXPECT_EQ(again.getRouterLoginPsw(bssidNo(3)), "pw3");
  EXPECT_EQ(opensslJson(items::kRouterPasswords, velk::config::kPasswordListKeySeed).size(), 50u);

  again.saveRouterLoginPsw("x", "");  // no BSSID: nothing happens
  EXPECT_EQ(again.getRouterLoginPsw(""), std::nullopt);
}

TEST_F(PersisterTest, EmptyPasswordsRemoveOrStoreEmpty) {
  p().saveRouterLoginPsw("", "AA:BB:CC:DD:EE:01");  // unknown BSSID: stored with ""
  // The lookup ignores case and separator and accepts a last byte without its leading zero, so "1"
  // matches "01". The result is "", meaning a stored empty password, which differs from nullopt
  // for an unknown address.
  EXPECT_EQ(p().getRouterLoginPsw("aa-bb-cc-dd-ee-1"), "");
  p().saveRouterLoginPsw("keep", "AA:BB:CC:DD:EE:02");
  p().saveRouterLoginPsw("", "AA:BB:CC:DD:EE:02");  // known BSSID: removed
  // The same call that added an entry for the unknown address above removes the known one here.
  EXPECT_EQ(p().getRouterLoginPsw("AA:BB:CC:DD:EE:02"), std::nullopt);
  EXPECT_EQ(reopen().getRouterLoginPsw("AA:BB:CC:DD:EE:02"), std::nullopt);
}

TEST_F(PersisterTest, RemovingTheLastPasswordDoesNotComeBackAfterARestart) {
  p().saveRouterLoginPsw("only", "AA:BB:CC:DD:EE:01");
  ASSERT_TRUE(fs::exists(itemFile(items::kRouterPasswords)));
  p().saveRouterLoginPsw("", "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(p().getRouterLoginPsw("AA:BB:CC:DD:EE:01"), std::nullopt);
  // An emptied list deletes its file. If the old file stayed, the next start would read the
  // removed password back from it.
  EXPECT_FALSE(fs::exists(itemFile(items::kRouterPasswords)));
  EXPECT_EQ(reopen().getRouterLoginPsw("AA:BB:CC:DD:EE:01"), std::nullopt);

  p().saveRouterLoginPsw("again", "AA:BB:CC:DD:EE:01");
  // Clears the whole list without naming an address, both in memory and on disk.
  p().removeSavedPWDInfo();
  EXPECT_EQ(p().getRouterLoginPsw("AA:BB:CC:DD:EE:01"), std::nullopt);
  EXPECT_EQ(reopen().getRouterLoginPsw("AA:BB:CC:DD:EE:01"), std::nullopt);
}

TEST_F(PersisterTest, SavedRouterComesBackWithTheListsPassword) {
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->bssid = "C8:EE:A6:10:20:31";
  router->routerBindInfo->ticket = "sid=abc";
  // This password, local mode off and state 3 all differ from what is expected after the restart,
  // so each check below can tell a restored value from one that was not kept.
  router->routerBindInfo->psw = "stale";
  router->isLocalMode = false;
  router->onlineState = 3;
  p().saveRouter(router.get());

  // No password in the list: the stored form has none either.
  auto restored = reopen().getRouter();
  ASSERT_TRUE(restored);
  // The password is absent rather than empty, since the list has no entry for this address.
  EXPECT_EQ(restored->routerBindInfo->psw, std::nullopt);
  EXPECT_EQ(restored->routerBindInfo->ticket, "sid=abc");
  // Mode and online state are not carried over: a restored router starts in local mode with state
  // 1, whatever it had when it was saved.
  EXPECT_TRUE(restored->isLocalMode);
  EXPECT_EQ(restored->onlineState, 1);

  p().saveRouterLoginPsw("from-list", "c8-ee-a6-10-20-31");
  // The router and its password are joined by address when the router is read. The list entry was
  // saved in the dashed spelling and still matches, and with it the router counts as having a
  // local login.
  EXPECT_EQ(reopen().getRouter()->routerBindInfo->psw, "from-list");
  EXPECT_TRUE(reopen().getRouter()->hasLocalLogin());

  // A router without any stored form writes nothing; none clears the item.
  VELKRouter bare;
  p().saveRouter(&bare);
  // Saving the bare router left the earlier item in place; passing null is what removes it.
  EXPECT_TRUE(p().getRouter());
  p().saveRouter(nullptr);
  EXPECT_EQ(reopen().getRouter(), nullptr);

  // A damaged item gives nothing.
  ASSERT_TRUE(secure_->set(items::kRouter, "not DES at all"));
  // The text is 14 bytes long, not a multiple of the 8-byte DES block, so it cannot be a complete
  // ciphertext. It was put into the store directly, so the persister is reopened to make it read
  // the item.
  EXPECT_EQ(reopen().getRouter(), nullptr);
}

TEST_F(PersisterTest, LastRouterPerAccountTicket) {
  EXPECT_EQ(p().getSelectRouterOfRouterList("u=abc;s=def"), std::nullopt);
  p().saveSelectRouterOfRouterList("u=abc;s=def", "C8:EE:A6:10:20:31");
  EXPECT_EQ(reopen().getSelectRouterOfRouterList("u=abc;s=def"), "C8:EE:A6:10:20:31");
  // The item holds one record with its ticket, and the address is given out only when the ticket
  // asked for is equal to it. "s=other" differs in its second half, so nothing is returned.
  EXPECT_EQ(p().getSelectRouterOfRouterList("u=abc;s=other"), std::nullopt);
  // An empty ticket is compared like any other and does not match the saved one. Once it has
  // itself been saved, below, it matches and gives the empty address instead of nullopt.
  EXPECT_EQ(p().getSelectRouterOfRouterList(""), std::nullopt);
  p().saveSelectRouterOfRouterList("", "");
  EXPECT_EQ(p().getSelectRouterOfRouterList(""), "");
}

TEST_F(PersisterTest, QtStorageIsReadWithTheAccountKey) {
  EXPECT_EQ(p().getQT(), std::nullopt);
  // Written by someone else with the real DES tool, read back by the persister.
  const fs::path plain = dir_ / "qt.json";
  const fs::path sealed = dir_ / "qt.des";
  {
    // The stream is a temporary that closes at the end of the statement, so openssl finds the
    // complete file.
    std::ofstream(plain) << R"({"qt": "u=1;s=2"})";
  }
  ASSERT_TRUE(velk::test::commandOutput(desOpenssl("-e", plain, velk::config::kAccountKeySeed, sealed)));
  // This value lives in the settings file and not in the secure store, though it is sealed with
  // the account key. It is set behind the persister's back and found without reopen(), so getQT()
  // does not hold on to its earlier empty answer.
  settings_->setData(keys::kRouterQtStorage, velk::paths::readFile(sealed).value_or(""));
  EXPECT_EQ(p().getQT(), (nlohmann::json{{"qt", "u=1;s=2"}}));
  settings_->setData(keys::kRouterQtStorage, "garbage!");
  // "garbage!" is exactly one DES block of 8 bytes, so its length is acceptable, and it is what
  // decryption yields that must be turned down.
  EXPECT_EQ(p().getQT(), std::nullopt);
}

TEST_F(PersisterTest, FlagsAndValuesWithDefaultsAndFlushes) {
  // Defaults when nothing was stored.
  EXPECT_TRUE(p().getWiFiPswDetectionValue());
  EXPECT_TRUE(p().isFirstLoginRouter("any"));
  // -1 stands for a radio power that was not stored.
  EXPECT_EQ(p().getRadioPower(), -1);
  EXPECT_TRUE(p().isFirstUseChildrenMode());
  EXPECT_TRUE(p().isFirstUseTesk());
  EXPECT_EQ(p().getLastHonorImageURL(), "");
  EXPECT_EQ(p().quickLinkState("AA:BB:CC:DD:EE:01"), 0);

  p().setWiFiPswDetectionValue(false);
  p().setIfFirstLoginRouter("C8:EE:A6:10:20:31", false);
  p().saveRadioPower(2);
  p().setFirstUseChildrenMode(false);
  p().setFirstUseTesk(false);
  p().saveLastHonorImageURL("http://x/y.png");
  p().setQuickLinkState(4, "AA:BB:CC:DD:EE:01");

  // Each of these writes was flushed: a second store on the same file sees it.
  velk::SettingsStore other(dir_ / "settings.json");
  // Built on the second store without synchronizing the first. Going through reopen() would write
  // pending values out and hide a setter that does not flush.
  VELKSecurityDataPersister reader(other, *secure_);
  EXPECT_FALSE(reader.getWiFiPswDetectionValue());
  EXPECT_FALSE(reader.isFirstLoginRouter("a different router"));  // one flag for all routers
  EXPECT_EQ(reader.getRadioPower(), 2);
  EXPECT_FALSE(reader.isFirstUseChildrenMode());
  EXPECT_FALSE(reader.isFirstUseTesk());
  EXPECT_EQ(reader.getLastHonorImageURL(), "http://x/y.png");
  // The state is kept per router under a normalized address, so the dashed lower-case spelling
  // finds the 4 stored with colons.
  EXPECT_EQ(reader.quickLinkState("aa-bb-cc-dd-ee-01"), 4);
  EXPECT_EQ(reader.quickLinkState("AA:BB:CC:DD:EE:02"), 0);  // another router
  EXPECT_EQ(reader.quickLinkState(""), 0);
}

TEST_F(PersisterTest, NamesAndTokensStoredOnlyWhenNewAndNonEmpty) {
  p().saveLastOrbAccountName("zhang");
  p().saveLastOrbAccountName("");
  // Saving an empty name is ignored and does not clear the earlier one; the device token below
  // behaves the same way.
  EXPECT_EQ(p().lastOrbAccountName(), "zhang");
  p().saveDeviceToken("tok-1");
  p().saveDeviceToken("");
  EXPECT_EQ(p().deviceToken(), "tok-1");
  p().saveTokenId("router-token");
  EXPECT_EQ(reopen().getTokenId(), "router-token");
}

TEST(FileManager, PathsInTheApplicationsFolders) {
  const auto docs = VELKFileManager::documentPath();
  const auto caches = VELKFileManager::cachePath();
  // Both values are optional and are dereferenced in every check that follows.
  ASSERT_TRUE(docs && caches);
  EXPECT_EQ(fs::path(*docs), velk::paths::documents());
  EXPECT_EQ(fs::path(*caches), velk::paths::caches());
  auto& fm = VELKFileManager::shareInstance();
  EXPECT_EQ(fm.getFilePathInDocument("push_setting.plist"), (fs::path(*docs) / "push_setting.plist").string());
  // The leading slash has to be dropped before joining: std::filesystem treats a right-hand side
  // that starts with a slash as absolute, and it would replace the cache folder.
  EXPECT_EQ(fm.getFilePathInCache("/Security.db"), (fs::path(*caches) / "Security.db").string());
  EXPECT_EQ(fm.getFilePathInMainBundle("cgi_error_mapper.plist"),
            (velk::paths::resourceDir() / "cgi_error_mapper.plist").string());
  // Asking for a path builds the string alone and creates no file.
  EXPECT_FALSE(fs::exists(*fm.getFilePathInCache("never-made.txt")));
}

}  // namespace
