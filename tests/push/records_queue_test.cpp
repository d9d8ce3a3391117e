// The push records read from payloads (values of every kind, hostile shapes)
// and the queue's offering rules, without screens.
#include <gtest/gtest.h>

#include "platform/bounded_json.h"
#include "platform/notification_center.h"
#include "platform/net/push_service_link.h"
#include "platform/remote_notifications.h"
#include "push/records/push_info.h"
#include "push/records/push_queue.h"
#include "support/loop_fixture.h"

namespace velk::push_test {
namespace {

using nlohmann::json;

json zavo(json type, json data = nullptr) {
  json z = {{"type", std::move(type)}, {"rid", "r1"}, {"mac", "C8:EE:A6:10:20:30"}, {"ssid", "Home"}};
  if (!data.is_null()) z["data"] = std::move(data);
  return z;
}

TEST(PushRecords, TheFactoryPicksTheClassByTypeCode) {
  struct Row {
    json type;
    const char* cls;  // "" for no record
    int stored;
  };
  const Row rows[] = {
      {1, "VELKNewDevicePushInfo", 1},         {2, "VELKDeviceOffPushInfo", 2},
      {3, "VELKSSIDChangePushInfo", 3},        {4, "VELKTeskRequestInfo", 4},
      {5, "VELKAttackBlockInfo", 5},           {6, "VELKAttackBlockInfo", 5},
      {15, "VELKFamilyWatchInfo", 15},         {16, "VELKChildProtectionInfo", 16},
      {"17", "VELKUSBWarningInfo", 17},        {"+16", "VELKChildProtectionInfo", 16},
      {101, "VELKAppUpdatePushInfo", 101},     {17.9, "VELKUSBWarningInfo", 17},
      {0, "", 0},    {7, "", 0},    {14, "", 0},   {100, "", 0}, {102, "", 0}, {-1, "", 0},
      {"x17", "", 0}, {true, "", 0}, {json::array({17}), "", 0}, {nullptr, "", 0},
  };
  for (const auto& row : rows) {
    auto record = VELKPushInfoFactory::createPushInfoByType(zavo(row.type));
    if (std::string(row.cls).empty()) {
      EXPECT_EQ(record, nullptr) << row.type;
      continue;
    }
    ASSERT_NE(record, nullptr) << row.type;
    EXPECT_EQ(record->className(), row.cls);
    EXPECT_EQ(record->type, row.stored);
    EXPECT_EQ(record->pushState, VELKPushInfo::kPushStateNew);
  }
  EXPECT_EQ(VELKPushInfoFactory::createPushInfoByType(json::array({zavo(1)})), nullptr) << "a zavo that is no dictionary";
  EXPECT_EQ(VELKPushInfoFactory::createPushInfoByType("17"), nullptr);
}

TEST(PushRecords, FieldsComeFromDataAndOtherKindsAreConvertedOrDropped) {
  auto attack = std::dynamic_pointer_cast<VELKAttackBlockInfo>(VELKPushInfoFactory::createPushInfoByType(
      zavo(6, {{"total", "12"}, {"mac", "AA:BB"}, {"endmac", "ignored"}, {"name", 42}, {"time", 1700000000},
               {"ssid", json::object()}})));
  ASSERT_TRUE(attack);
  EXPECT_EQ(attack->attackBlockCount, 12);
  EXPECT_EQ(attack->end_mac, "AA:BB") << "the attack record reads \"mac\"";
  EXPECT_EQ(attack->end_name, "42") << "a number becomes its decimal text";
  EXPECT_EQ(attack->end_time, "1700000000");
  EXPECT_EQ(attack->end_ssid, "") << "an object is no text";
  EXPECT_EQ(attack->router_id, "r1");
  EXPECT_EQ(attack->ssid, "Home");

  auto noMac = std::dynamic_pointer_cast<VELKAttackBlockInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(5, {{"endmac", "AA"}})));
  EXPECT_EQ(noMac->end_mac, "");

  auto family = std::dynamic_pointer_cast<VELKFamilyWatchInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(15, {{"action_type", "1x"}, {"alias", "Tom"}, {"name", nullptr}})));
  EXPECT_EQ(family->action_type, 1);
  EXPECT_EQ(family->alias, "Tom");
  EXPECT_EQ(family->name, "");

  auto child = std::dynamic_pointer_cast<VELKChildProtectionInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(16, {{"url_type", 1e300}, {"access_time", true}})));
  EXPECT_EQ(child->url_type, 0) << "a number out of range reads 0";
  EXPECT_EQ(child->access_time, "") << "a truth value is no text";

  auto guest = std::dynamic_pointer_cast<VELKTeskRequestInfo>(VELKPushInfoFactory::createPushInfoByType(
      zavo(4, {{"touch_time", "1700000000"}, {"left_time", json::array()}, {"endmac", "5C:11"}})));
  EXPECT_EQ(guest->touch_time, "1700000000") << "kept as it came";
  EXPECT_TRUE(guest->left_time.is_null()) << "an array is dropped";

  auto bare = std::dynamic_pointer_cast<VELKNewDevicePushInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(1, "not a dictionary")));
  EXPECT_EQ(bare->end_mac, "");
  EXPECT_EQ(bare->device_name, "");

  auto update = VELKPushInfoFactory::createPushInfoByType(zavo(101, {{"version_code", "205"}}));
  EXPECT_EQ(std::dynamic_pointer_cast<VELKRouterPushInfo>(update), nullptr) << "no router fields";
  EXPECT_EQ(std::static_pointer_cast<VELKAppUpdatePushInfo>(update)->versionCode, 205);
}

TEST(PushRecords, HostilePayloadsAreRefusedBeforeTheyAreRead) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "{\"zavo\":";
  deep += "1";
  for (int i = 0; i < 40; ++i) deep += "}";
  EXPECT_TRUE(parseJsonBounded(deep, push::kMaxPayloadDepth).is_discarded());
  EXPECT_EQ(push::pushFrame("{}").size(), 6u);
  EXPECT_EQ(push::pushFrame("{}").substr(0, 4), std::string("\0\0\0\x02", 4));
}

// A stand-in handler: takes type 3 records (which no handler of the application takes).
class QueueTest : public test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    VELKPushInfoHolder::shareInstance().resetForTesting();
    push::resetForTesting();
    token = NotificationCenter::defaultCenter().addObserver(kNotificationPushOffer, nullptr, nullptr,
                                                            [this](const Notification&) {
                                                              ++offers;
                                                              auto head = holder().firstPushInfo();
                                                              if (head && head->type == 3 && take)
                                                                head->pushState = VELKPushInfo::kPushStateTaken;
                                                            });
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(token);
    VELKPushInfoHolder::shareInstance().resetForTesting();
    VirtualClockTest::TearDown();
  }
  static VELKPushInfoHolder& holder() { return VELKPushInfoHolder::shareInstance(); }
  static json payload(int type) { return {{"zavo", {{"type", type}, {"rid", "r1"}}}}; }

  ObserverToken token;
  int offers = 0;
  bool take = true;
};

TEST_F(QueueTest, OneRecordAtATimeAndTheNextOneSecondAfterARemoval) {
  push::setApplicationIconBadgeNumber(0);
  const int before = push::badgeWrites();
  VELKPushDispatcher::dispatcher().dispatchPush(payload(3));
  EXPECT_EQ(push::badgeWrites(), before + 2) << "a badge at 0 is raised to 1, then cleared";
  EXPECT_TRUE(holder().queue().empty()) << "queued on the main queue";
  VELKPushDispatcher::dispatcher().dispatchPush(payload(3));
  loop().drain();
  ASSERT_EQ(holder().queue().size(), 2u);
  EXPECT_EQ(offers, 1) << "the second waits while the head is taken";
  auto first = holder().firstPushInfo();

  // A payload that builds nothing, the router-list re-offer: the taken head is not offered again.
  VELKPushDispatcher::dispatcher().dispatchPush({{"aps", {}}});
  VELKPushDispatcher::dispatcher().dispatchPush(payload(9));
  loop().drain();
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(holder().queue().size(), 2u);

  holder().finishPushInfo(first);
  EXPECT_EQ(holder().queue().size(), 1u);
  loop().advance(0.9);
  EXPECT_EQ(offers, 1);
  loop().advance(0.2);
  EXPECT_EQ(offers, 2) << "the next record 1 s after the removal";

  // A stale dismissal (of a record already gone) removes nothing.
  holder().finishPushInfo(first);
  EXPECT_EQ(holder().queue().size(), 1u);
}

TEST_F(QueueTest, ARecordNobodyTakesIsRemovedAtItsOffer) {
  take = false;
  VELKPushDispatcher::dispatcher().dispatchPush(payload(2));
  VELKPushDispatcher::dispatcher().dispatchPush(payload(101));
  loop().drain();
  EXPECT_EQ(offers, 2) << "both offered: nothing is taken, so nothing is busy";
  EXPECT_TRUE(holder().queue().empty());
  holder().removeFirstPushInfo();  // on an empty queue: nothing, and the later step does nothing either
  loop().advance(1.5);
  EXPECT_EQ(offers, 2);
}

// A flood of pushes: the queue keeps the newest records, and the card on
// screen stays at the head.
TEST_F(QueueTest, AFloodKeepsTheNewestAndTheCardShown) {
  VELKPushDispatcher::dispatcher().dispatchPush(payload(3));
  loop().drain();
  auto shown = holder().firstPushInfo();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->pushState, VELKPushInfo::kPushStateTaken);
  constexpr int kFlood = 1000;
  for (int i = 0; i < kFlood; ++i)
    VELKPushDispatcher::dispatcher().dispatchPush({{"zavo", {{"type", 3}, {"rid", std::to_string(i)}}}});
  loop().drain();
  const auto& queue = holder().queue();
  ASSERT_EQ(queue.size(), VELKPushInfoHolder::kMaxQueuedRecords);
  EXPECT_EQ(queue.front(), shown);
  const int oldestKept = kFlood - static_cast<int>(VELKPushInfoHolder::kMaxQueuedRecords) + 1;
  for (std::size_t i = 1; i < queue.size(); ++i) {
    auto record = std::dynamic_pointer_cast<VELKRouterPushInfo>(queue[i]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->router_id, std::to_string(oldestKept + static_cast<int>(i) - 1));
  }
}

}  // namespace
}  // namespace velk::push_test
