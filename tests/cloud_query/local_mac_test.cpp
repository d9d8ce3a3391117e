// The local MAC table on a copy of the shipped Security.db.
#include "cloud_query/local_mac_operation.h"
#include "core/string_additions.h"
#include "identification_fixture.h"

namespace velk::test {
namespace {

class LocalMacTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    resetIdentificationLibrary();
    std::error_code ec;
    std::filesystem::remove(paths::caches() / "Security.db", ec);
    cloud_query::setUpAtLaunch();  // copies the shipped file
    op.setDbName(MacCacheMananger::manager().currentDBPath());
  }
  void TearDown() override { resetIdentificationLibrary(); }
  static CloudDeviceInfoRef record(const std::string& mac, const std::string& brand) {
    auto r = std::make_shared<CloudDeviceInfo>();
    r->mac = mac;
    r->brand = brand;
    return r;
  }
  VELKLocalMacOperation op;
};

TEST_F(LocalMacTest, StoredRowsAreFoundWhateverTheSeparatorsAndCase) {
  op.saveMacFromCloud({record("AA:BB:CC:DD:EE:01", "Colons"), record("aa-bb-cc-dd-ee-02", "Hyphens"),
                       std::make_shared<CloudDeviceInfo>()});
  auto r = op.findLocalCachaMac({"aa-bb-cc-dd-ee-01", "AA:BB:CC:DD:EE:02", "aa:bb:cc:dd:ee:03"});
  ASSERT_TRUE(r);
  ASSERT_EQ(2u, r->found.size());
  EXPECT_EQ("Colons", r->found[0]->brand);
  EXPECT_EQ("aa-bb-cc-dd-ee-01", r->found[0]->mac);  // the asked text
  EXPECT_EQ("", r->found[0]->model);
  EXPECT_EQ("Hyphens", r->found[1]->brand);
  EXPECT_EQ((std::vector<std::string>{"aa:bb:cc:dd:ee:03"}), r->notFount);
  // The key keeps hyphens: it is not the MAC cache's key.
  EXPECT_EQ(NSString_MD5::md5String("aa-bb-cc-dd-ee-01"), VELKLocalMacOperation::deviceInfoKey("AA:BB:CC:DD:EE:01"));
  EXPECT_NE(MacCacheMananger::getMd5MacStr("aa:bb:cc:dd:ee:01"), VELKLocalMacOperation::deviceInfoKey("aa:bb:cc:dd:ee:01"));
}

TEST_F(LocalMacTest, MemoryListAnswersFirstAndKeepsItsCapacity) {
  auto memory = std::make_shared<VELKLocalMacOperation::MemoryList>();
  op.setCacheDataInMemory(memory);
  op.setMax_cache_count(2);
  op.saveMacFromCloud({record("11:22:33:44:55:01", "One"), record("11:22:33:44:55:02", "Two"),
                       record("11:22:33:44:55:03", "Three")});
  ASSERT_EQ(2u, memory->size());
  EXPECT_EQ("Two", (*memory)[0]->brand);  // the third pushed out the first
  // One-digit groups and case do not matter in memory; the first left memory
  // but is still in the table, and its lookup puts it back.
  auto r = op.findLocalCachaMac({"11:22:33:44:55:3", "11-22-33-44-55-01"});
  ASSERT_TRUE(r);
  ASSERT_EQ(2u, r->found.size());
  EXPECT_EQ("Three", r->found[0]->brand);
  EXPECT_EQ("One", r->found[1]->brand);
  EXPECT_TRUE(r->notFount.empty());
  EXPECT_EQ("One", memory->back()->brand);

  // The vendor table: brands by the first five hex digits; found ones join memory.
  auto v = op.findDefaultMacDBMac({"3c-22-fb-12-34-56", "3c:2", "02:00:00:00:00:00"});
  ASSERT_TRUE(v);
  ASSERT_EQ(1u, v->found.size());
  EXPECT_EQ("Apple, Inc.", v->found[0]->brand);
  EXPECT_EQ((std::vector<std::string>{"3c:2", "02:00:00:00:00:00"}), v->notFount);
  EXPECT_EQ("3c-22-fb-12-34-56", memory->back()->mac);
}

TEST_F(LocalMacTest, MemoryListGivesTheFirstRecordOfAnAddressToEveryAsker) {
  auto memory = std::make_shared<VELKLocalMacOperation::MemoryList>(VELKLocalMacOperation::MemoryList{
      record("", "NoAddress"), record("11:22:33:44:55:0A", "First"), record("11-22-33-44-55-0a", "Second")});
  op.setCacheDataInMemory(memory);
  op.setMax_cache_count(10);
  auto r = op.findLocalCachaMac({"11:22:33:44:55:a", "", "11-22-33-44-55-0A"});
  ASSERT_TRUE(r);
  ASSERT_EQ(2u, r->found.size());
  EXPECT_EQ("First", r->found[0]->brand);
  EXPECT_EQ("First", r->found[1]->brand);
  EXPECT_EQ((std::vector<std::string>{""}), r->notFount);  // an empty text names no address
}

TEST_F(LocalMacTest, WithoutADatabaseEveryOperationStopsWithALine) {
  ConsoleLines console;
  VELKLocalMacOperation none;
  EXPECT_FALSE(none.findLocalCachaMac({"aa:bb:cc:dd:ee:ff"}));
  ASSERT_FALSE(console.lines().empty());
  EXPECT_EQ(0u, console.lines()[0].find("\n[Corvane]--------- -[VELKLocalMacOperation findLocalCachaMac:][line "));
  EXPECT_NE(std::string::npos, console.lines()[0].find("] --------- This is an ERROR LOG!!"));

  none.setDbName((paths::caches() / "no-such.db").string());
  EXPECT_FALSE(none.findDefaultMacDBMac({"aa:bb:cc:dd:ee:ff"}));
  none.saveMacFromCloud({record("aa:bb:cc:dd:ee:ff", "X")});
  EXPECT_FALSE(std::filesystem::exists(paths::caches() / "no-such.db"));  // never made
  const auto lines = console.lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[2].find("-[VELKLocalMacOperation saveMacFromCloud:]"));
  EXPECT_NE(std::string::npos, lines[2].find("open db error"));
}

}  // namespace
}  // namespace velk::test
