// The device-identification client end to end against the simulated service,
// and its MAC cache on a real "Security.db".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sqlite3.h>
#include <sys/stat.h>

#include "core/common_utility.h"
#include "core/file_manager.h"
#include "core/module_config.h"
#include "core/service.h"
#include "core/string_additions.h"
#include "identification_fixture.h"

namespace velk::test {
namespace {

// Runs a command and returns its standard output.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::string todayUtc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

const CloudDeviceInfo* find(const std::vector<CloudDeviceInfoRef>& records, const std::string& mac) {
  for (const auto& r : records) {
    if (r->mac == mac) return r.get();
  }
  return nullptr;
}

class ClientTest : public IdentificationSimTest {
 protected:
  void SetUp() override {
    IdentificationSimTest::SetUp();
    cloud_query::setUpAtLaunch();
  }
  std::string dbPath() const { return MacCacheMananger::manager().currentDBPath(); }
};

// Three MACs: a phone the service knows, a PC it does not (its maker is in the
// vendor table), and an address nobody knows.
const std::string kPhone = "3c:22:fb:00:00:00";
const std::string kPc = "3c:22:fb:00:00:03";
const std::string kUnknown = "02:00:00:00:00:01";

TEST_F(ClientTest, ServiceThenCacheInASecondProcessThenVendorTable) {
  ConsoleLines console;
  auto first = lookup({kPhone, kPc, kUnknown});
  ASSERT_EQ(1u, queries().size());
  EXPECT_EQ(3u, queries()[0].decrypted["request"]["macs"].size());
  const auto* phone = find(first, kPhone);
  ASSERT_TRUE(phone);
  EXPECT_EQ("Apple", phone->brand);
  EXPECT_EQ("iPhone 13", phone->product_name);
  EXPECT_EQ("iOS 16.1", phone->sytemVersion);
  EXPECT_EQ(0, phone->macId);
  const auto* pc = find(first, kPc);
  ASSERT_TRUE(pc);
  EXPECT_EQ("Apple, Inc.", pc->brand);  // the vendor table's name for 3C:22:FB
  EXPECT_FALSE(pc->model);
  EXPECT_FALSE(find(first, kUnknown));
  EXPECT_TRUE(console.contains("final not query mac str: " + kUnknown));

  // The answer is in the cache file, dated today in UTC, readable with sqlite3.
  const std::string rows = commandOutput("sqlite3 '" + dbPath() +
                                         "' \"select mac_md5, brand, model, product_name, create_date from deviceinfo\"");
  EXPECT_EQ(MacCacheMananger::getMd5MacStr(kPhone) + "|Apple|iPhone14,5|iPhone 13|" + todayUtc() + "\n", rows);

  // A second process answers the phone from the cache: no request reaches the service.
  const std::string env = "VELK_HOME='" + paths::dataRoot().string() + "' VELK_IDENTIFICATION_BASE='" +
                          sim.identificationBase() + "' ";
  const std::string second = commandOutput(env + VELK_CONSOLE_BINARY " identify " + kPhone + " 2>/dev/null");
  EXPECT_NE(std::string::npos, second.find("\"product_name\": \"iPhone 13\"")) << second;
  EXPECT_EQ(1u, queries().size());

  // The service stopped: the phone still comes from memory, the PC's maker
  // from the vendor table, and the rest is not found.
  sim::Fault down;
  down.server = "identification";
  down.kind = sim::FaultKind::Refuse;
  sim.addFault(down);
  auto offline = lookup({kPhone, "3C-22-FB-00-00-07", kUnknown});
  EXPECT_TRUE(console.contains("cloud query failed."));
  ASSERT_TRUE(find(offline, kPhone));
  ASSERT_TRUE(find(offline, "3C:22:FB:00:00:07"));
  EXPECT_EQ("Apple, Inc.", find(offline, "3C:22:FB:00:00:07")->brand);
  EXPECT_EQ(2u, offline.size());
  sim.clearFaults();
}

// A MAC the service looked up and did not know is not asked again in the run;
// a failed exchange or a refused request remembers nothing.
TEST_F(ClientTest, UnknownMacsAreAskedOncePerRun) {
  sim::Fault down;
  down.server = "identification";
  down.kind = sim::FaultKind::Refuse;  // the service closed until cleared
  sim.addFault(down);
  lookup({kPc});
  EXPECT_FALSE(KZCloudQuery::sharedInstance().isKnownUnknown(kPc)) << "nothing was looked up";
  sim.clearFaults();
  sim::Fault refused;
  refused.server = "identification";
  refused.kind = sim::FaultKind::ErrorCode;
  refused.code = 2;  // the request's data was wrong
  refused.times = 1;
  sim.addFault(refused);
  lookup({kPc});
  EXPECT_FALSE(KZCloudQuery::sharedInstance().isKnownUnknown(kPc));

  const std::size_t before = queries().size();
  auto first = lookup({kPc, kUnknown});
  EXPECT_EQ(before + 1, queries().size());
  EXPECT_TRUE(KZCloudQuery::sharedInstance().isKnownUnknown("3C-22-FB-00-00-03")) << "whatever its spelling";
  auto again = lookup({kUnknown, kPc, kPhone});
  ASSERT_EQ(before + 2, queries().size()) << "only the phone is asked";
  EXPECT_EQ(1u, queries().back().decrypted["request"]["macs"].size());
  ASSERT_TRUE(find(again, kPc));
  EXPECT_EQ("Apple, Inc.", find(again, kPc)->brand) << "the vendor table still names it";
  KZCloudQuery::sharedInstance().forgetUnknownMacs();
  lookup({kPc});
  EXPECT_EQ(before + 3, queries().size());
}

TEST_F(ClientTest, LookupsNormaliseQueueInOrderAndSkipTheServiceWhenCached) {
  // Nothing to ask: one callback with no records, no request.
  EXPECT_TRUE(lookup({}).empty());
  EXPECT_TRUE(lookup({"", ""}).empty());
  EXPECT_TRUE(queries().empty());

  // Upper case with hyphens is sent and compared in upper case with colons.
  std::vector<CloudDeviceInfoRef> a, b;
  int done = 0;
  auto& client = KZCloudQuery::sharedInstance();
  client.asyncQueueQueryDevicesByMacs({"3C-22-FB-00-00-01"}, [&](auto r) { a = std::move(r), ++done; });
  client.asyncQueueQueryDevicesByMacs({"3C:22:FB:00:00:01"}, [&](auto r) { b = std::move(r), ++done; });
  ASSERT_TRUE(waitFor([&] { return done == 2; }, 30));
  ASSERT_EQ(1u, queries().size());  // the second lookup saw what the first stored
  EXPECT_EQ("3C:22:FB:00:00:01", queries()[0].decrypted["request"]["macs"][0]["mac"]);
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ("MacBook Pro", a[0]->product_name);
  ASSERT_EQ(1u, b.size());
  EXPECT_EQ("MacBook Pro", b[0]->product_name);
  EXPECT_EQ("MacBookPro18,1", b[0]->model);
  EXPECT_EQ(0, b[0]->macId);
}

TEST_F(ClientTest, ServiceRecordsThatDifferOrLackFactsAreHandedOnButNotCached) {
  sim.identification().update([](sim::IdentificationState& s) {
    s.records["3C:22:FB:00:00:05"] = sim::json::object();  // known, but nothing to say
  });
  auto records = lookup({"3c:22:fb:00:00:05"});
  ASSERT_EQ(1u, records.size());  // taken off the pending list: no vendor record
  EXPECT_FALSE(records[0]->brand);
  EXPECT_EQ("", commandOutput("sqlite3 '" + dbPath() + "' 'select count(*) from deviceinfo' | tr -d 0\\\\n"));

  sim.identification().update([](sim::IdentificationState& s) { s.records.clear(); });
}

// The service writes a MAC back in its own spelling: a record whose text
// differs from the asked one does not settle the asked MAC, so the vendor
// table is asked too and both records are handed on; the record is still the
// asked device's, and the cache answers for it from then on.
TEST_F(ClientTest, AnswersSpeltOtherwiseLeaveTheMacToTheVendorTableTooAndAreCached) {
  struct Case {
    const char* spelling;
    const char* asked;
    const char* written;
  };
  const Case cases[] = {
      {"lower", "3c:22:fb:00:00:30", "3c:22:fb:00:00:30"},  // the asked text: settled
      {"upper", "3c:22:fb:00:00:31", "3C:22:FB:00:00:31"},
      {"hyphens", "3c:22:fb:00:00:32", "3C-22-FB-00-00-32"},
      {"bare", "3c:22:fb:00:00:34", "3C22FB000034"},
      {"asked", "3c:22:fb:00:00:35", "3c-22-fb-00-00-35"},  // the record's own "mac"
  };
  sim.identification().update([](sim::IdentificationState& s) {
    s.records["3C:22:FB:00:00:35"] = {{"mac", "3c-22-fb-00-00-35"}, {"brand", "Own"}};
  });
  for (const auto& c : cases) {
    const std::string setting = std::string(R"({"mac_spelling": ")") + c.spelling + "\"}";
    ASSERT_EQ(200, sim.identification().control("/settings", "POST", setting).first) << c.spelling;
    const std::size_t before = queries().size();
    auto records = lookup({c.asked});
    ASSERT_EQ(before + 1, queries().size()) << c.spelling;
    const bool settled = std::string(c.asked) == c.written;
    ASSERT_EQ(settled ? 1u : 2u, records.size()) << c.spelling;
    EXPECT_EQ(c.written, records[0]->mac) << c.spelling;
    EXPECT_TRUE(records[0]->brand) << c.spelling;
    if (!settled) {
      EXPECT_EQ(c.asked, records[1]->mac) << c.spelling;
      EXPECT_EQ("Apple, Inc.", records[1]->brand) << c.spelling;
    }
    // The answer was cached under the asked device's key.
    MacCacheMananger::manager().clearMemory();
    auto again = lookup({c.asked});
    EXPECT_EQ(before + 1, queries().size()) << c.spelling;
    ASSERT_EQ(1u, again.size()) << c.spelling;
    EXPECT_EQ(c.asked, again[0]->mac);
    EXPECT_EQ(records[0]->brand, again[0]->brand) << c.spelling;
  }
  EXPECT_EQ(400, sim.identification().control("/settings", "POST", R"({"mac_spelling": "mixed"})").first);
}

// A service that answers for MACs nobody asked about fills only the result:
// the cache keeps the asked MAC's answer, found through the key's index.
TEST_F(ClientTest, OnlyAnswersForAskedMacsAreCachedUnderAnIndexedKey) {
  ASSERT_EQ(200, sim.identification().control("/settings", "POST", R"({"unasked_records": 5000})").first);
  auto records = lookup({kPhone});
  ASSERT_EQ(5001u, records.size());  // handed on as the service sent them
  EXPECT_EQ(kPhone, records[0]->mac);
  EXPECT_EQ(5000, queries()[0].decrypted["unasked"]);
  EXPECT_EQ("1\n", commandOutput("sqlite3 '" + dbPath() + "' 'select count(*) from deviceinfo'"));
  const std::string plan = commandOutput("sqlite3 '" + dbPath() +
                                         "' \"explain query plan select * from deviceinfo where mac_md5 = 'k'\"");
  EXPECT_NE(std::string::npos, plan.find("USING INDEX deviceinfo_mac_md5")) << plan;
}

// ---- the cache on its own ------------------------------------------------------------

class MacCacheTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    resetIdentificationLibrary();
    std::error_code ec;
    std::filesystem::remove(paths::caches() / "Security.db", ec);
    cloud_query::setUpAtLaunch();
  }
  void TearDown() override { resetIdentificationLibrary(); }
  MacCacheMananger& cache() { return MacCacheMananger::manager(); }
  static CloudDeviceInfoRef record(const std::string& mac, const std::string& brand, const std::string& model = "",
                                   const std::string& product = "") {
    auto r = std::make_shared<CloudDeviceInfo>();
    r->mac = mac;
    r->brand = brand;
    r->model = model;
    r->product_name = product;
    return r;
  }
  void sql(const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(cache().currentDBPath().c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

TEST_F(MacCacheTest, KeysIgnoreSeparatorsAndCase) {
  const std::string md5 = MacCacheMananger::getMd5MacStr("00:1a:2b:3c:4d:5e");
  for (const char* mac : {"00-1A-2B-3C-4D-5E", "001a2b3c4d5e", "00:1A:2b:3C:4d:5E"}) {
    EXPECT_EQ(md5, MacCacheMananger::getMd5MacStr(mac)) << mac;
    EXPECT_EQ("001A2", MacCacheMananger::getShortMacStr(mac)) << mac;
  }
  EXPECT_EQ(NSString_MD5::md5String("001a2b3c4d5e"), md5);
  // Shorter than a vendor key: no key, so "not found".
  EXPECT_FALSE(MacCacheMananger::getShortMacStr("3c:2"));
  auto answer = cache().queryInnerDBMacDevices({"3c:2", "3c:22:fb:01:02:03", "F0-18-98-00-00-00"});
  EXPECT_EQ((std::vector<std::string>{"3c:2"}), answer.notQueryMacs);
  ASSERT_EQ(2u, answer.queryedDevices.size());
  EXPECT_EQ("3c:22:fb:01:02:03", answer.queryedDevices[0]->mac);
  EXPECT_EQ("Apple, Inc.", answer.queryedDevices[0]->brand);

  cache().saveMacDevices({record("00:1A:2B:3C:4D:5E", "Acme", "A1")});
  for (const char* mac : {"00-1a-2b-3c-4d-5e", "001A2B3C4D5E"}) {
    cache().clearMemory();
    auto found = cache().queryCacheMacDevices({mac});
    ASSERT_EQ(1u, found.queryedDevices.size()) << mac;
    EXPECT_EQ(mac, found.queryedDevices[0]->mac);  // the asked text
    EXPECT_EQ("A1", found.queryedDevices[0]->model);
    EXPECT_EQ("", found.queryedDevices[0]->product_name);  // the service gave none
  }
}

TEST_F(MacCacheTest, MemoryIsFirstInFirstOut) {
  cache().setMaxMemoryCacheCount(1000);
  std::vector<CloudDeviceInfoRef> records;
  std::vector<std::string> macs;
  for (int i = 0; i <= 1000; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "aa:bb:cc:dd:%02x:%02x", i >> 8, i & 0xFF);
    macs.push_back(mac);
    records.push_back(record(mac, std::string("B").append(std::to_string(i))));
  }
  cache().saveMacDevices(records);
  // The first 1000 fill memory; a hit keeps its place.
  cache().queryCacheMacDevices({macs.begin(), macs.begin() + 1000});
  cache().queryCacheMacDevices({macs[0]});
  ASSERT_EQ(1000u, cache().memoryList().size());
  EXPECT_EQ(macs[0], cache().memoryList().front()->mac);
  // The 1001st distinct record pushes out the first.
  cache().queryCacheMacDevices({macs[1000]});
  ASSERT_EQ(1000u, cache().memoryList().size());
  EXPECT_EQ(macs[1], cache().memoryList().front()->mac);
  EXPECT_EQ(macs[1000], cache().memoryList().back()->mac);

  // A capacity of 0 keeps nothing (and removes nothing).
  cache().clearMemory();
  cache().setMaxMemoryCacheCount(0);
  auto found = cache().queryCacheMacDevices({macs[5], macs[6]});
  EXPECT_EQ(2u, found.queryedDevices.size());
  EXPECT_TRUE(cache().memoryList().empty());
}

TEST_F(MacCacheTest, SavingReplacesRowsAndSkipsEmptyOnes) {
  sql("insert into deviceinfo (mac_md5, brand, model, product_name, create_date) values ('" +
      MacCacheMananger::getMd5MacStr("aa:aa:aa:aa:aa:aa") + "', 'Old', '', '', '2020-01-01')");
  auto empty = std::make_shared<CloudDeviceInfo>();
  empty->mac = "bb:bb:bb:bb:bb:bb";
  auto noMac = std::make_shared<CloudDeviceInfo>();
  noMac->brand = "Nameless";
  auto emptyCc = std::make_shared<CloudDeviceInfo>();
  emptyCc->mac = "CC:CC:CC:CC:CC:CC";
  // One key twice: the last record with something to say is the row.
  cache().saveMacDevices({record("AA-AA-AA-AA-AA-AA", "New"), record("cc:cc:cc:cc:cc:cc", "First"), empty, noMac,
                          nullptr, record("CC-CC-CC-CC-CC-CC", "Second"), emptyCc});
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(cache().currentDBPath().c_str(), &db));
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "select mac_md5, brand, create_date from deviceinfo", -1, &st, nullptr));
  std::vector<std::string> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) + "|" +
                   reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ((std::vector<std::string>{"New|" + todayUtc(), "Second|" + todayUtc()}), rows);
}

TEST_F(MacCacheTest, PurgeCountsAWeekBackFromTheNewestRow) {
  for (const char* date : {"2021-03-10", "2021-03-04", "2021-03-03"}) {
    sql(std::string("insert into deviceinfo (mac_md5, brand, create_date) values ('k', 'b', '") + date + "')");
  }
  cache().clearCacheBeforDays(7);
  EXPECT_EQ("2021-03-04\n2021-03-10\n", commandOutput("sqlite3 '" + cache().currentDBPath() +
                                                       "' 'select create_date from deviceinfo order by 1'"));
}

TEST_F(MacCacheTest, TheShippedFileIsCopiedOnlyWhenNoCopyIsThere) {
  const std::string path = cache().currentDBPath();
  EXPECT_EQ((paths::caches() / "Security.db").string(), path);
  EXPECT_EQ(1000, VELKCloudQueryConfig::shareInstance().max_count_cache());
  EXPECT_EQ(1000u, cache().maxMemoryCacheCount());
  sql("insert into deviceinfo (mac_md5, brand, create_date) values ('mine', 'kept', date('now'))");
  cloud_query::setUpAtLaunch();  // a later launch
  EXPECT_EQ("kept\n", commandOutput("sqlite3 '" + path + "' \"select brand from deviceinfo where mac_md5='mine'\""));
  // Without the file: a fresh copy with the vendor table and an empty cache.
  std::filesystem::remove(path);
  cloud_query::setUpAtLaunch();
  EXPECT_EQ("0\n", commandOutput("sqlite3 '" + path + "' 'select count(*) from deviceinfo'"));
  EXPECT_NE("0\n", commandOutput("sqlite3 '" + path + "' 'select count(*) from mac2brand'"));
}

// A copy in the Caches folder that SQLite finds damaged is set aside and made
// again from the shipped file; one that lost its vendor table gets it back
// and keeps its rows; a sound one made before the key's index gets the index.
TEST_F(MacCacheTest, ADamagedCopyIsMadeAgainFromTheShippedFile) {
  const std::string path = cache().currentDBPath();
  const auto shipped = VELKFileManager::shareInstance().getFilePathInMainBundle("Security.db");
  ASSERT_TRUE(shipped);
  std::string shippedBytes;
  {
    std::ifstream in(*shipped, std::ios::binary);
    shippedBytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(shippedBytes.size(), 64u * 1024);
  auto write = [&path](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const std::string mine = "insert into deviceinfo (mac_md5, brand, create_date) values ('mine', 'kept', date('now'))";
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool madeAgain;  // set aside and copied anew
    bool rowKept;
  };
  const Case cases[] = {
      {"not a database", [&] { write(std::string(8192, 'x')); }, true, false},
      {"cut short", [&] { write(shippedBytes.substr(0, shippedBytes.size() / 2)); }, true, false},
      {"a page overwritten",
       [&] {
         std::string bytes = shippedBytes;
         std::fill_n(bytes.begin() + 4096, 4096, '\x5a');
         write(bytes);
       },
       true, false},
      {"no vendor table", [&] { sql("drop table mac2brand"), sql(mine); }, false, true},
      {"made before the index", [&] { sql("drop index deviceinfo_mac_md5"), sql(mine); }, false, true},
      {"an empty file", [&] { write(""); }, false, false},
      // SQLite would wait on a pipe for ever.
      {"a pipe",
       [&] {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       true, false},
      {"a folder",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_directories(path + "/inside");
       },
       true, false},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(path + ".corrupt", ec);
    std::filesystem::copy_file(*shipped, path, std::filesystem::copy_options::overwrite_existing);
    c.damage();
    ConsoleLines console;
    cloud_query::setUpAtLaunch();
    EXPECT_EQ(c.madeAgain, std::filesystem::exists(path + ".corrupt")) << c.name;
    EXPECT_EQ(c.madeAgain, console.contains("Security.db was damaged: made again from the shipped copy")) << c.name;
    EXPECT_EQ(c.rowKept ? "kept\n" : "",
              commandOutput("sqlite3 '" + path + "' \"select brand from deviceinfo where mac_md5='mine'\" 2>&1"))
        << c.name;
    EXPECT_EQ("ok\n", commandOutput("sqlite3 '" + path + "' 'pragma quick_check' 2>&1")) << c.name;
    EXPECT_EQ("deviceinfo_mac_md5\n",
              commandOutput("sqlite3 '" + path + "' \"select name from sqlite_master where type = 'index' and "
                                                  "tbl_name = 'deviceinfo'\" 2>&1"))
        << c.name;
    auto vendor = cache().queryInnerDBMacDevices({"3c:22:fb:01:02:03"});
    ASSERT_EQ(1u, vendor.queryedDevices.size()) << c.name;
    EXPECT_EQ("Apple, Inc.", vendor.queryedDevices[0]->brand) << c.name;
  }
}

// A copy found sound whose content had settled is not checked again at the
// next launch while it stays as it was; any change to it, even one that puts
// back its time, has it checked (and made again when damaged).
TEST_F(MacCacheTest, ASettledSoundCopyIsCheckedAgainOnlyOnceItChanged) {
  const std::string path = cache().currentDBPath();
  const std::string stamp = path + ".sound";
  std::error_code ec;
  std::filesystem::remove(stamp, ec);
  cloud_query::setUpAtLaunch();
  EXPECT_FALSE(std::filesystem::exists(stamp)) << "a copy just made is not settled";
  const auto old = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old);
  cloud_query::setUpAtLaunch();
  ASSERT_TRUE(std::filesystem::exists(stamp));

  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    f << std::string(4096, '\x5a');
  }
  std::filesystem::last_write_time(path, old);
  std::filesystem::remove(path + ".corrupt", ec);
  ConsoleLines console;
  cloud_query::setUpAtLaunch();
  EXPECT_TRUE(console.contains("Security.db was damaged: made again from the shipped copy"));
  EXPECT_EQ("ok\n", commandOutput("sqlite3 '" + path + "' 'pragma quick_check' 2>&1"));
}

TEST_F(MacCacheTest, TheStartUpConfigurationRunsTheCacheSetUp) {
  resetIdentificationLibrary();
  ASSERT_EQ(100u, cache().maxMemoryCacheCount());
  VELKModueConfig::shareInstance().setCloudQuerySetUp(cloud_query::setUpAtLaunch);
  VELKModueConfig::shareInstance().doConfig();
  VELKModueConfig::shareInstance().setCloudQuerySetUp(nullptr);
  VELKServiceDispacher::shareInstance().removeAllServices();
  EXPECT_EQ(1000u, cache().maxMemoryCacheCount());
  EXPECT_EQ((paths::caches() / "Security.db").string(), cache().currentDBPath());
}

// The cache keeps its connection between lookups, yet reads whatever file
// the path names at the time: one renamed over it, or a fresh one after the
// old was removed; and its writes are there for any other reader at once.
TEST_F(MacCacheTest, LookupsReadTheFileThePathNamesNow) {
  const std::string path = cache().currentDBPath();
  const std::string mac = "3c:22:fb:01:02:03";
  auto brandOf = [&] {
    auto answer = cache().queryInnerDBMacDevices({mac});
    return answer.queryedDevices.empty() ? std::string("-") : answer.queryedDevices[0]->brand.value_or("");
  };
  ASSERT_EQ("Apple, Inc.", brandOf());
  auto makeVendorFile = [](const std::string& file, const std::string& brand) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      ("create table mac2brand (shortMac text primary key, brand text);"
                                       "insert into mac2brand values ('3C22F', '" + brand + "')")
                                          .c_str(),
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
  };
  std::error_code ec;
  std::filesystem::remove(path + ".new", ec);
  makeVendorFile(path + ".new", "Renamed over");
  std::filesystem::rename(path + ".new", path);
  EXPECT_EQ("Renamed over", brandOf());

  // Removed, then made again by someone else between two lookups.
  std::filesystem::remove(path);
  makeVendorFile(path, "Made again");
  EXPECT_EQ("Made again", brandOf());
  // Removed: the lookup makes an empty file, as a first lookup would, and finds nothing.
  std::filesystem::remove(path);
  EXPECT_EQ("-", brandOf());
  EXPECT_TRUE(std::filesystem::exists(path));

  // Written through the kept connection, read by another at once.
  cache().createTables();
  cache().saveMacDevices({record("aa:bb:cc:00:11:22", "Kept")});
  EXPECT_EQ("Kept\n", commandOutput("sqlite3 '" + path + "' 'select brand from deviceinfo'"));
  // A row another connection adds is found (the memory list has none).
  sql("insert into deviceinfo (mac_md5, brand, create_date) values ('" +
      MacCacheMananger::getMd5MacStr("aa:bb:cc:00:11:33") + "', 'Theirs', date('now'))");
  auto found = cache().queryCacheMacDevices({"aa:bb:cc:00:11:33"});
  ASSERT_EQ(1u, found.queryedDevices.size());
  EXPECT_EQ("Theirs", found.queryedDevices[0]->brand);
  // The table made again by another with its columns in another order: the
  // kept statement reads each column by its name, wherever it now lies.
  cache().clearMemory();
  sql("drop table deviceinfo; create table deviceinfo (product_name text, model text, create_date text, mac_md5 text, "
      "brand text); insert into deviceinfo values ('Product', 'Model', date('now'), '" +
      MacCacheMananger::getMd5MacStr("aa:bb:cc:00:11:33") + "', 'Moved')");
  found = cache().queryCacheMacDevices({"aa:bb:cc:00:11:33"});
  ASSERT_EQ(1u, found.queryedDevices.size());
  EXPECT_EQ("Moved", found.queryedDevices[0]->brand);
  EXPECT_EQ("Model", found.queryedDevices[0]->model);
  EXPECT_EQ("Product", found.queryedDevices[0]->product_name);
}

TEST_F(MacCacheTest, ADatabaseThatDoesNotOpenFindsNothing) {
  cache().setCurrentDBPath((paths::dataRoot() / "no-such-folder" / "x.db").string());
  auto cached = cache().queryCacheMacDevices({"aa:bb:cc:dd:ee:ff"});
  EXPECT_EQ((std::vector<std::string>{"aa:bb:cc:dd:ee:ff"}), cached.notQueryMacs);
  auto vendor = cache().queryInnerDBMacDevices({"aa:bb:cc:dd:ee:ff"});
  EXPECT_TRUE(vendor.queryedDevices.empty());
  EXPECT_TRUE(vendor.notQueryMacs.empty());
  cache().saveMacDevices({record("aa:bb:cc:dd:ee:ff", "X")});  // nothing to do, nothing breaks
}

}  // namespace
}  // namespace velk::test
