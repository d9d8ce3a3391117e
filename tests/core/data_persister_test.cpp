#include "core/data_persister.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/settings.h"

namespace {

TEST(DataPersister, RouterTokenLivesInTheSettingsStore) {
  auto& persister = VELKDataPersister::sharedInstance();
  auto& store = velk::SettingsStore::standard();
  EXPECT_EQ(persister.getTokenId(), "");  // before any local login

  persister.saveTokenId("tok-123");
  store.reload();  // as a new process would read it
  EXPECT_EQ(persister.getTokenId(), "tok-123");
  EXPECT_EQ(store.stringForKey("token_id"), "tok-123");

  persister.saveTokenId("");
  store.reload();
  EXPECT_EQ(persister.getTokenId(), "");
}

TEST(DataPersister, DeviceIdsByBssidInMemoryOnly) {
  auto& persister = VELKDataPersister::sharedInstance();
  EXPECT_EQ(persister.getDevIdByBSSID("10:20:30:40:50:60"), "");

  persister.addDevIDDic({{"bssid for dev id", "10:20:30:40:50:60"}, {"dev_id for dev id", "first"}});
  persister.addDevIDDic({{"bssid for dev id", "10:20:30:40:50:61"}, {"dev_id for dev id", "other"}});
  EXPECT_EQ(persister.getDevIdByBSSID("10-20-30-40-50-60"), "first");

  // The same router written differently replaces its entry.
  persister.addDevIDDic({{"bssid for dev id", "10-20-30-40-50-60"}, {"dev_id for dev id", "second"}});
  EXPECT_EQ(persister.getDevIdByBSSID("10:20:30:40:50:60"), "second");
  EXPECT_EQ(persister.getDevIdByBSSID("10:20:30:40:50:61"), "other");
  EXPECT_EQ(persister.getDevIdByBSSID(""), "");

  // Entries that are not dictionaries, or lack fields, do no harm.
  persister.addDevIDDic(nlohmann::json::array({1, 2}));
  persister.addDevIDDic({{"dev_id for dev id", 5}});
  EXPECT_EQ(persister.getDevIdByBSSID("10:20:30:40:50:60"), "second");

  // Nothing of the list reaches the store's file.
  velk::SettingsStore::standard().synchronize();
  std::ifstream in(velk::SettingsStore::standard().file());
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str().find("dev id"), std::string::npos);
}

}  // namespace
