// The push records read from payloads (values of every kind, hostile shapes)
// and the queue's offering rules, without screens.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/bounded_json.h"
#include "platform/notification_center.h"
#include "platform/net/push_service_link.h"
#include "platform/remote_notifications.h"
#include "push/records/push_info.h"
#include "push/records/push_queue.h"
#include "support/child_process.h"
#include "support/loop_fixture.h"

namespace velk::push_test {
namespace {

using nlohmann::json;

// Builds the dictionary the factory reads. The router fields sit at the outer level and the
// record's own fields under "data". Both levels can hold "mac" and "ssid" with different values,
// so a test can tell which level a field was read from.
json zavo(json type, json data = nullptr) {
  json z = {{"type", std::move(type)}, {"rid", "r1"}, {"mac", "C8:EE:A6:10:20:30"}, {"ssid", "Home"}};
  // With no data the key is left out altogether, so the type table below also checks that a record
  // is built without it.
  if (!data.is_null()) z["data"] = std::move(data);
  return z;
}

TEST(PushRecords, TheFactoryPicksTheClassByTypeCode) {
  struct Row {
    json type;
    const char* cls;  // "" for no record
    int stored;
  };
  // A code is read as a whole number first: "+16" gives 16 and 17.9 is cut to 17. Text that does
  // not start with a number, truth values, arrays and null give no record. Codes 5 and 6 share one
  // class, and both are stored as 5.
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
    // Fatal, unlike the checks after it, because the next lines dereference the record.
    ASSERT_NE(record, nullptr) << row.type;
    EXPECT_EQ(record->className(), row.cls);
    EXPECT_EQ(record->type, row.stored);
    EXPECT_EQ(record->pushState, VELKPushInfo::kPushStateNew);
  }
  EXPECT_EQ(VELKPushInfoFactory::createPushInfoByType(json::array({zavo(1)})), nullptr) << "a zavo that is no dictionary";
  EXPECT_EQ(VELKPushInfoFactory::createPushInfoByType("17"), nullptr);
}

TEST(PushRecords, FieldsComeFromDataAndOtherKindsAreConvertedOrDropped) {
  // The cast gives null both when the factory builds nothing and when it builds another class, so
  // the one assertion after it covers both.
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
  // Only "endmac" was sent, and this record does not fall back to it.
  EXPECT_EQ(noMac->end_mac, "");

  auto family = std::dynamic_pointer_cast<VELKFamilyWatchInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(15, {{"action_type", "1x"}, {"alias", "Tom"}, {"name", nullptr}})));
  // Leading digits are enough: "1x" reads as 1.
  EXPECT_EQ(family->action_type, 1);
  EXPECT_EQ(family->alias, "Tom");
  EXPECT_EQ(family->name, "");

  auto child = std::dynamic_pointer_cast<VELKChildProtectionInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(16, {{"url_type", 1e300}, {"access_time", true}})));
  // Converting a double this large to an integer type is undefined in C++, so the range has to be
  // checked before the conversion.
  EXPECT_EQ(child->url_type, 0) << "a number out of range reads 0";
  EXPECT_EQ(child->access_time, "") << "a truth value is no text";

  auto guest = std::dynamic_pointer_cast<VELKTeskRequestInfo>(VELKPushInfoFactory::createPushInfoByType(
      zavo(4, {{"touch_time", "1700000000"}, {"left_time", json::array()}, {"endmac", "5C:11"}})));
  EXPECT_EQ(guest->touch_time, "1700000000") << "kept as it came";
  // The two time fields hold a JSON value, not a string, so a dropped one is null rather than
  // empty text.
  EXPECT_TRUE(guest->left_time.is_null()) << "an array is dropped";

  auto bare = std::dynamic_pointer_cast<VELKNewDevicePushInfo>(
      VELKPushInfoFactory::createPushInfoByType(zavo(1, "not a dictionary")));
  // A "data" that is plain text still yields a record, with its own fields left empty.
  EXPECT_EQ(bare->end_mac, "");
  EXPECT_EQ(bare->device_name, "");

  auto update = VELKPushInfoFactory::createPushInfoByType(zavo(101, {{"version_code", "205"}}));
  EXPECT_EQ(std::dynamic_pointer_cast<VELKRouterPushInfo>(update), nullptr) << "no router fields";
  // The static cast relies on code 101 always building this class, which the type table above
  // checks.
  EXPECT_EQ(std::static_pointer_cast<VELKAppUpdatePushInfo>(update)->versionCode, 205);
}

TEST(PushRecords, HostilePayloadsAreRefusedBeforeTheyAreRead) {
  // Forty objects nested in one another around the number 1. The text is well-formed JSON, so only
  // its depth can make the parser discard it.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "{\"zavo\":";
  deep += "1";
  for (int i = 0; i < 40; ++i) deep += "}";
  EXPECT_TRUE(parseJsonBounded(deep, push::kMaxPayloadDepth).is_discarded());
  // Four bytes of length, then the two bytes of "{}".
  EXPECT_EQ(push::pushFrame("{}").size(), 6u);
  // The length is big-endian. The expected string is given its size because a literal starting
  // with a zero byte would otherwise be read as empty.
  EXPECT_EQ(push::pushFrame("{}").substr(0, 4), std::string("\0\0\0\x02", 4));
}

// A stand-in handler: takes type 3 records (which no handler of the application takes).
class QueueTest : public test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    // The holder is one shared instance for the whole process, so records left by an earlier test
    // would otherwise show up here.
    VELKPushInfoHolder::shareInstance().resetForTesting();
    push::resetForTesting();
    // The callback captures the fixture, so TearDown has to remove the observer before the fixture
    // is destroyed.
    token = NotificationCenter::defaultCenter().addObserver(kNotificationPushOffer, nullptr, nullptr,
                                                            [this](const Notification&) {
                                                              ++offers;
                                                              auto head = holder().firstPushInfo();
                                                              // A record is claimed by changing its state during
                                                              // the offer. One still unclaimed when the offer ends
                                                              // is dropped from the queue.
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
  // Starting from 0 forces both writes. The final value alone would not show that the badge had
  // been raised in between.
  push::setApplicationIconBadgeNumber(0);
  const int before = push::badgeWrites();
  VELKPushDispatcher::dispatcher().dispatchPush(payload(3));
  EXPECT_EQ(push::badgeWrites(), before + 2) << "a badge at 0 is raised to 1, then cleared";
  EXPECT_TRUE(holder().queue().empty()) << "queued on the main queue";
  VELKPushDispatcher::dispatcher().dispatchPush(payload(3));
  loop().drain();
  ASSERT_EQ(holder().queue().size(), 2u);
  EXPECT_EQ(offers, 1) << "the second waits while the head is taken";
  // Kept so that the same record can be dismissed a second time after it has left the queue.
  auto first = holder().firstPushInfo();

  // A payload that builds nothing, the router-list re-offer: the taken head is not offered again.
  VELKPushDispatcher::dispatcher().dispatchPush({{"aps", {}}});
  VELKPushDispatcher::dispatcher().dispatchPush(payload(9));
  loop().drain();
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(holder().queue().size(), 2u);

  holder().finishPushInfo(first);
  EXPECT_EQ(holder().queue().size(), 1u);
  // The clock stops at 0.9 s, just short of the delay, then moves to 1.1 s, just past it.
  loop().advance(0.9);
  EXPECT_EQ(offers, 1);
  loop().advance(0.2);
  EXPECT_EQ(offers, 2) << "the next record 1 s after the removal";

  // A stale dismissal (of a record already gone) removes nothing.
  holder().finishPushInfo(first);
  // The head is now the second record. A dismissal that simply removed the front would lose it.
  EXPECT_EQ(holder().queue().size(), 1u);
}

TEST_F(QueueTest, ARecordNobodyTakesIsRemovedAtItsOffer) {
  take = false;
  VELKPushDispatcher::dispatcher().dispatchPush(payload(2));
  VELKPushDispatcher::dispatcher().dispatchPush(payload(101));
  loop().drain();
  // Both offers come out of the one drain: a record removed because nobody took it does not make
  // the next one wait a second.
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
  // One place belongs to the card shown, so the limit less one is left for the flood, whose
  // numbers run from 0 to 999. With a limit of 50, say, the oldest kept would be 1000 - 50 + 1 =
  // 951, at index 1, and 999 would be at index 49.
  const int oldestKept = kFlood - static_cast<int>(VELKPushInfoHolder::kMaxQueuedRecords) + 1;
  for (std::size_t i = 1; i < queue.size(); ++i) {
    auto record = std::dynamic_pointer_cast<VELKRouterPushInfo>(queue[i]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->router_id, std::to_string(oldestKept + static_cast<int>(i) - 1));
  }
}

// A hostile push service on loopback: once the phone has registered it
// hands over a token and then `count` pushes of type 3, "rid" their number,
// as fast as the phone's socket takes them.
class FloodingPushService {
 public:
  explicit FloodingPushService(int count) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname then reports. If
    // any step fails, port_ stays 0 and no thread is started.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, count] { serve(count); });
  }
  ~FloodingPushService() {
    // The order matters: the flag is set first, the shutdowns then wake a thread blocked in a
    // socket call, and the descriptors are closed only after the join, so that their numbers
    // cannot be reused while the thread still holds them.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (int fd = connection_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
  }
  FloodingPushService(const FloodingPushService&) = delete;
  FloodingPushService& operator=(const FloodingPushService&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void serve(int count) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Published for the destructor, which runs on another thread and shuts this connection down to
    // end a blocked send or receive.
    connection_ = fd;
    char hello[256];
    if (::recv(fd, hello, sizeof hello, 0) <= 0) return;  // the registration
    // The token opens the same buffer as the first pushes, so it reaches the phone ahead of them.
    std::string out = push::pushFrame(R"({"token":"0a1b2c3d"})");
    for (int i = 0; i < count && !stopping_; ++i) {
      // For i = 7 the frame holds {"payload":{"zavo":{"type":3,"rid":"7"}}}.
      out += push::pushFrame(R"({"payload":{"zavo":{"type":3,"rid":")" + std::to_string(i) + "\"}}}");
      // Frames are gathered into batches of at least 64 KB to keep the number of sends low. The
      // last push skips the continue, so a shorter final batch still goes out.
      if (out.size() < 64 * 1024 && i + 1 < count) continue;
      // The socket is blocking, so a full buffer on the phone's side holds the flood here.
      // MSG_NOSIGNAL turns a closed connection into an error return instead of a signal that would
      // end the test process.
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
      out.clear();
    }
    // Connected until the test ends.
    while (!stopping_) {
      // The 100 ms timeout lets the loop notice stopping_ even when the phone sends nothing.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && ::recv(fd, hello, sizeof hello, 0) <= 0) return;
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connection_{-1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The address checker of a sanitizer build holds freed memory back for a
// while: its resident memory tells nothing of what is still in use.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryHeldBack = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in an #if of its own because a compiler without __has_feature could not parse the call,
// even behind a defined() in the same condition.
constexpr bool kFreedMemoryHeldBack = true;
#else
constexpr bool kFreedMemoryHeldBack = false;
#endif
#else
constexpr bool kFreedMemoryHeldBack = false;
#endif

// A push service that sends faster than the application takes the pushes
// waits in its socket: a frame is read only once the one before has reached
// the queue, which keeps its newest records. Memory stays flat however long
// the flood.
TEST_F(QueueTest, AFloodFromThePushServiceWaitsInItsSocketAndTheNewestAreKept) {
  constexpr int kFlood = 100000;
  FloodingPushService service(kFlood);
  ASSERT_NE(service.port(), 0);
  // Declared after the service and so destroyed before it: the link is dropped while the service
  // still exists, also when a failed assertion leaves the test early.
  struct Unlink {
    ~Unlink() { push::usePushService("", 0, ""); }
  } unlink;
  // Payloads handed over and not yet queued: posted on the main queue, held in memory.
  long received = 0, queued = 0, heldAtOnce = 0;
  push::setCallbacks({{}, {}, [&](const json& p) {
                        ++received;
                        VELKPushDispatcher::dispatcher().dispatchPush(p);
                        loop().post([&] { ++queued; });  // runs right after the dispatcher's task
                        // The first payload gives 1 - 0 = 1. If its tasks run before the second
                        // arrives, that one gives 2 - 1 = 1 as well. A frame read too early would
                        // show as 2.
                        heldAtOnce = std::max(heldAtOnce, received - queued);
                      }});
  // The peak from here on (where the system lets it be reset), else the rise of the process's peak.
  const bool peakReset = velk::test::resetPeakResident();
  // Without a reset the old peak is the baseline, so only growth beyond it can be seen. Both
  // readings are in KB and are turned into bytes for the comparison below.
  const long start = (peakReset ? velk::test::residentKb() : velk::test::peakResidentKb()) * 1024;
  push::usePushService("127.0.0.1", service.port(), "velk-test");
  VELKPushDispatcher::dispatcher().regAPNS();
  {
    RunLoop::ExternalWork flooding(loop());
    ASSERT_TRUE(loop().runUntil([&] { return received == kFlood; }, kHangSeconds, kHangSeconds))
        << received << " of " << kFlood;
  }
  // A payload is counted as received before its task has run, so the last record may still be on
  // its way to the queue when the wait ends.
  loop().drain();
  EXPECT_LE(heldAtOnce, 1) << "a frame is read once the one before has been queued";
  if (!kFreedMemoryHeldBack) {
    EXPECT_LT(velk::test::peakResidentKb() * 1024 - start, 20L << 20) << "peak resident memory rose beyond 20 MB";
  }

  // The card shown at the head, then the newest records.
  const auto& queue = holder().queue();
  ASSERT_EQ(queue.size(), VELKPushInfoHolder::kMaxQueuedRecords);
  auto router = [&](std::size_t i) { return std::dynamic_pointer_cast<VELKRouterPushInfo>(queue[i])->router_id; };
  // Push 0 was taken at its offer and never finished, so it keeps the head through the whole
  // flood.
  EXPECT_EQ(router(0), "0");
  EXPECT_EQ(queue.front()->pushState, VELKPushInfo::kPushStateTaken);
  // The last index always holds push 99999. With 50 records, say, index 1 would hold 100000 - 49 =
  // 99951.
  for (std::size_t i = 1; i < queue.size(); ++i)
    EXPECT_EQ(router(i), std::to_string(kFlood - static_cast<int>(queue.size() - i))) << i;
}

}  // namespace
}  // namespace velk::push_test
