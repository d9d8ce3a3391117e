// The smart-device link kit against the simulated router and smart device on
// loopback: scan, phone-side and router-side provisioning, ping and bind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "app/embedded_sim.h"
#include "core/app_config.h"
#include "sim/simulator.h"
#include "smart_link/bn_errors.h"
#include "smart_link/bn_http_manager.h"
#include "smart_link/bn_sdk_manager.h"
#include "support/forged_udp.h"
#include "support/loop_fixture.h"

namespace {

using nlohmann::json;
namespace config = velk::config;

// Every event of the facade, counted; the found-devices event comes from a background queue.
struct Recorder : BNSDKManagerDelegate {
  // Guards found alone; mutable so that the const readers can lock it. The other lists have no
  // lock, so their events must arrive on the thread that reads them.
  mutable std::mutex mu;
  std::vector<BNSmartDeviceTable> found;
  std::atomic<int> scanStarts{0}, scanStops{0}, gustbindStarts{0}, gustbindStops{0}, connects{0};
  std::vector<json> pings, bound, notBound;
  std::vector<VELKErrorRef> disconnects;
  void sdkManagerDidStartScanUnbindSmartDevices() override { ++scanStarts; }
  void sdkManagerDidStopsScanUnbindSmartDevices() override { ++scanStops; }
  void sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) override {
    std::lock_guard lock(mu);
    // Each report brings the whole table, so the last element is the newest view and the size is
    // the number of reports.
    found.push_back(devices);
  }
  void sdkManagerDidStartPhoneGustbind() override { ++gustbindStarts; }
  void sdkManagerDidStopPhoneGustbind() override { ++gustbindStops; }
  void sdkManagerDidConnectedDeviceWithDeviceIP(const std::string&) override { ++connects; }
  void sdkManagerDidDisconnectedDeviceWithError(const VELKErrorRef& e, const std::string&) override {
    disconnects.push_back(e);
  }
  void sdkManagerDidPingToDeviceSuccess(const json& reply, const std::string&) override { pings.push_back(reply); }
  void sdkManagerDidBindDeviceSuccess(const json& data, const std::string&) override { bound.push_back(data); }
  void sdkManagerDidBindDeviceFailed(const json& data, const std::string&) override { notBound.push_back(data); }
  std::size_t foundCount() const {
    std::lock_guard lock(mu);
    return found.size();
  }
  BNSmartDeviceTable lastFound() const {
    std::lock_guard lock(mu);
    // Before the first report this gives an empty table, so a test can wait on its contents from
    // the beginning.
    return found.empty() ? BNSmartDeviceTable{} : found.back();
  }
};

// Has no SetUp: each test calls start first, with the device either on the WiFi already or still
// to be provisioned. The kit is then wired to managers of its own and to the recorder, and the
// tests compare what the recorder heard with what the simulated device saw.
class KitTest : public velk::test::RealClockTest {
 protected:
  void start(bool joined) {
    velk::sim::SimConfig c;
    // A joined device answers scans at once; one not joined waits for the router's name and
    // password.
    c.smartDevice.joined = joined;
    sim = std::make_unique<velk::sim::Simulator>(c);
    std::string why;
    ASSERT_TRUE(sim->start(&why)) << why;
    velk::app::useSimulator(*sim);
    device = sim->smartDevice();
    ASSERT_NE(device, nullptr);
    // New managers for each test, so addresses already seen, open sockets and found devices do not
    // carry over.
    udp = BNUDPManager::makeForTesting();
    tcp = BNTCPManager::makeForTesting();
    kit = std::make_shared<BNSDKManager>();
    kit->setManagersForTesting(udp, tcp);
    kit->setDelegate(recorder);
  }
  void TearDown() override {
    // Null when start failed before the managers were made; TearDown runs in that case too.
    if (udp) {
      udp->stopScanLoop();
      udp->stopGustbind();
    }
    kit.reset();
    udp.reset();
    tcp.reset();
    // The simulator stops after the kit and its managers are let go, so they do not lose their
    // peer while still at work.
    if (sim) sim->stop();
    // Overrides live outside the fixture and would otherwise send the next test's traffic to this
    // test's ports.
    config::clearOverrides();
    RealClockTest::TearDown();
  }
  bool hostListed(const std::string& mac) {
    const json state = sim->routerState().groups;
    // The check must come first: operator[] on a const json may not be used with an absent key.
    if (!state.contains("devices")) return false;
    for (const auto& h : state["devices"]["hosts"])
      if (h.value("mac", "") == mac) return true;
    return false;
  }

  std::unique_ptr<velk::sim::Simulator> sim;
  // Owned by sim, so it is valid only as long as the simulator lives.
  velk::sim::SmartDevice* device = nullptr;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<BNUDPManager> udp;
  std::shared_ptr<BNTCPManager> tcp;
  std::shared_ptr<BNSDKManager> kit;
};

TEST_F(KitTest, AScanReachesTheDeviceAndItsReplyBuildsTheTable) {
  start(true);
  kit->startScanUnbindSmartDevicesWithTimIntelval(5);
  // The start event comes before the call returns, so it is checked without waiting.
  EXPECT_EQ(recorder->scanStarts, 1);
  ASSERT_TRUE(waitFor([&] { return recorder->foundCount() >= 1; }));
  const auto requests = device->state().scans;
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], json({{"cmd", "scan"}, {"id", 0}, {"timeout", 10}})) << "the first request leaves at once";
  const auto table = recorder->lastFound();
  ASSERT_EQ(table.size(), 1u);
  const BNSmartDeviceInfo& info = table.begin()->second;
  // The table's key is the "mac" of the reply. Fields with no member of their own, such as "ssid",
  // land in customInfo, and "mac" is not repeated there.
  EXPECT_EQ(table.begin()->first, device->config().mac);
  EXPECT_EQ(info.model, "OrbT4");
  EXPECT_EQ(info.ip, device->config().address);
  EXPECT_EQ(info.customInfo.value("ssid", ""), device->config().ssid);
  EXPECT_FALSE(info.customInfo.contains("mac"));
  kit->stopScanUnbindSmartDevices();
  EXPECT_EQ(recorder->scanStops, 1);
  // Stopping also gives up the scan socket, so late replies have nowhere to arrive.
  EXPECT_FALSE(udp->isScanSocketReady());
}

// The receive filter and the parser, fed directly: one parse per address and
// socket, the first record per "mac" kept, hostile datagrams dropped.
TEST_F(KitTest, RepliesAreFilteredByAddressAndKeptByMac) {
  start(true);
  // The datagrams are fed in without a scan, so the kit is attached by hand to hear of the parsed
  // replies.
  udp->setDelegate(std::static_pointer_cast<BNUDPManagerDelegate>(kit));
  auto reply = [](const char* mac, const char* model) { return json({{"mac", mac}, {"model", model}}).dump(); };
  // Of these five, three are parsed and reported: those from .5 (the first), .6 and .7. The one
  // from .6 repeats a mac, so it counts as a report but does not replace the record. That leaves
  // three reports and two table entries.
  udp->receiveScanDatagram(reply("C8:EE:A6:00:00:01", "first"), "127.0.0.5");
  udp->receiveScanDatagram(reply("C8:EE:A6:00:00:02", "again"), "127.0.0.5");  // address seen
  udp->receiveScanDatagram(reply("C8:EE:A6:00:00:01", "second"), "127.0.0.6");  // same mac
  udp->receiveScanDatagram(reply("c8-ee-a6-00-00-01", "case"), "127.0.0.7");    // another key
  udp->receiveScanDatagram(reply("C8:EE:A6:00:00:09", "nowhere"), "0.0.0.0");
  // The two longest texts exceed what one IPv4 UDP datagram can carry (65507 bytes); fed directly,
  // they still reach the code that must drop them.
  const std::string hostile[] = {"", "not json", "[1,2]", "{\"model\":\"no mac\"}", std::string(100000, '['),
                                 "{\"mac\":null}", std::string(70000, ' ')};
  int n = 20;
  for (const auto& h : hostile) udp->receiveScanDatagram(h, "127.0.1." + std::to_string(n++));
  velk::DispatchQueue::global().waitIdle();
  ASSERT_TRUE(waitFor([&] { return recorder->foundCount() == 3; }));
  // Waits once more after the third report, so that a fourth one still in the background queue
  // would be counted below.
  velk::DispatchQueue::global().waitIdle();
  EXPECT_EQ(recorder->foundCount(), 3u) << "one report per reply with a mac";
  const auto& table = udp->scanedDevice();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("C8:EE:A6:00:00:01").model, "first");
  EXPECT_EQ(table.at("c8-ee-a6-00-00-01").model, "case");
}

TEST_F(KitTest, PhoneProvisioningJoinsTheDeviceToTheRoutersWiFi) {
  start(false);
  const auto router = sim->routerState();
  // The scan runs from the start with an interval of 1, so a later round can find the device after
  // it has joined.
  kit->startScanUnbindSmartDevicesWithTimIntelval(1);
  kit->startPhoneGustbindWithSSID(router.ssid, router.wpaKey, std::nullopt, 40);
  EXPECT_EQ(recorder->gustbindStarts, 1);
  ASSERT_TRUE(waitFor([&] { return device->state().joined; }));
  // One entry shows that the repeated stream was taken as a single provisioning.
  const auto provisioned = device->state().provisioned;
  ASSERT_EQ(provisioned.size(), 1u);
  EXPECT_EQ(provisioned[0]["ssid"], router.ssid);
  EXPECT_EQ(provisioned[0]["password"], router.wpaKey);
  EXPECT_TRUE(hostListed(device->config().mac)) << "the joined device is on the router's host list";
  // Joined, it answers the scan.
  ASSERT_TRUE(waitFor([&] { return recorder->lastFound().count(device->config().mac) == 1; }));
  kit->stopPhoneGustbind();
  EXPECT_EQ(recorder->gustbindStops, 1);
  EXPECT_FALSE(udp->gustbindWorking());
}

TEST_F(KitTest, AWrongPasswordDoesNotJoinAndOversizedTextsSendNothing) {
  start(false);
  kit->startPhoneGustbindWithSSID(sim->routerState().ssid, "wrong-key", std::nullopt, 40);
  // Waits for the attempt and not for joined, which stays false with a wrong password.
  ASSERT_TRUE(waitFor([&] { return !device->state().provisioned.empty(); }));
  EXPECT_EQ(device->state().provisioned[0]["joined"], false);
  EXPECT_FALSE(device->state().joined);
  kit->stopPhoneGustbind();

  // Read after the first stop has been counted, so the one extra stop below can come only from the
  // refused start.
  const int stops = recorder->gustbindStops;
  // The name is too long for a stream: start returns false and leaves the sender idle.
  EXPECT_FALSE(udp->startGustbindWithSSID(std::string(60, 's'), "12345678", std::nullopt, 40));
  EXPECT_EQ(recorder->gustbindStops, stops + 1) << "a refused start reports the stop";
  EXPECT_FALSE(udp->gustbindWorking());
}

// A test receiver in the device's place sees the datagrams as sent: each
// multicast datagram's group carries one stream byte, each broadcast one a length.
TEST_F(KitTest, TheSenderEmitsTheGroupsAndLengthsOfTheStream) {
  start(false);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  // Port 0 takes a free port, read back below. The override then points the sender at this socket
  // instead of the simulated device.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  config::setOverride(config::kSmartLinkGustbindPort, std::to_string(ntohs(a.sin_port)));
  // Receives n datagrams: (destination, length).
  auto receive = [&](std::size_t n) {
    std::vector<std::pair<std::string, std::size_t>> got;
    char buf[2048], control[256];
    while (got.size() < n) {
      pollfd p{fd, POLLIN, 0};
      // Five silent seconds end the wait, so a sender that stops early fails the size check
      // instead of hanging the test.
      if (::poll(&p, 1, 5000) <= 0) break;
      iovec iov{buf, sizeof buf};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      // The return value is the datagram's length, cut to the buffer's size. The buffer must
      // therefore be larger than any length the stream can ask for.
      const ssize_t r = ::recvmsg(fd, &msg, 0);
      if (r < 0) break;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        // Copied out because the control data need not be aligned for the structure.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        got.emplace_back(text, static_cast<std::size_t>(r));
      }
    }
    return got;
  };
  // Built with the manager's current key, so it must equal, byte for byte, what the manager sends
  // next.
  const auto stream = *BNGustbind::createStream("abc", "12345678", std::nullopt, udp->currentKey());
  ASSERT_TRUE(udp->startGustbindWithSSID("abc", "12345678", std::nullopt, 40));
  // One datagram carries one byte, so as many datagrams as the stream has bytes make one full
  // round.
  const auto groups = receive(stream.size());
  udp->stopGustbind();
  ASSERT_EQ(groups.size(), stream.size());
  // In these eight the third octet is the position and the fourth the stream byte. The second is
  // the two combined by exclusive or, without the top bit: at position 1 with byte 186, 1 xor 186
  // is 187, and less 128 that is 59.
  const char* first[] = {"127.113.0.241", "127.59.1.186", "127.113.2.243", "127.80.3.83",
                         "127.22.4.18",   "127.53.5.48",  "127.126.6.120", "127.1.7.6"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(groups[i].first, first[i]);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    EXPECT_EQ(groups[i].first, BNGustbind::multicastGroup(127, i, static_cast<std::uint8_t>(stream[i])));
    EXPECT_EQ(groups[i].second, 1u);
  }

  // Broadcast rounds only: the lengths list, padding triples included.
  ::close(fd);
  // A new socket on the same port, so datagrams of the first run still queued on the old one are
  // not counted. The port override stays valid.
  const int again = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(again, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::setsockopt(again, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  // receive holds fd by reference and reads from the new socket from here on.
  fd = again;
  // The 6 must be the same as the one given to broadcastLengths below, or the two lists would
  // differ.
  udp->configGustbindWithFrameSendInterval(500, 6, std::nullopt, 0, 1);
  const auto expected = BNGustbind::broadcastLengths(stream, 6);
  ASSERT_TRUE(udp->startGustbindWithSSID("abc", "12345678", std::nullopt, 40));
  const auto lengths = receive(expected.size());
  udp->stopGustbind();
  ASSERT_EQ(lengths.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lengths[i].first, "127.255.255.255");
    // Here the length is the message and the content is not looked at: one datagram lost or out of
    // order shifts the comparison.
    EXPECT_EQ(lengths[i].second, expected[i]) << i;
  }
  ::close(again);
}

// Forged replies from ever new addresses over real UDP: one scan socket
// parses at most kMaxScanSources of them (one report each) and keeps the
// first kMaxScanDevices devices.
TEST_F(KitTest, AFloodOfForgedRepliesKeepsTheScanBounded) {
  start(true);
  config::setOverride(config::kSmartLinkDeviceScanPort, "9");  // the requests reach no device
  kit->startScanUnbindSmartDevicesWithTimIntelval(5);
  // Replies go to the port the scan socket was bound to, so the scan must be running before the
  // forged ones are sent.
  const std::uint16_t port = udp->scanLocalPort();
  ASSERT_NE(port, 0);
  // Writes the low 16 bits of the index as the last two bytes: 300 is 0x012c and gives
  // 02:00:00:00:01:2c. The addresses are distinct up to 65535.
  auto macOf = [](std::size_t i) {
    static const char* const kHex = "0123456789abcdef";
    return std::string("02:00:00:00:") + kHex[(i >> 12) & 15] + kHex[(i >> 8) & 15] + ":" + kHex[(i >> 4) & 15] +
           kHex[i & 15];
  };
  // Must stay above both limits, or neither of them would be reached.
  constexpr std::size_t kSources = 1000;
  for (std::size_t i = 0; i < kSources; ++i) {
    ASSERT_TRUE(velk::test::sendUdpFrom(velk::test::loopbackSourceAddress(i), port,
                                        json({{"mac", macOf(i)}, {"model", "Lamp"}}).dump()));
    // In steps the socket's buffer holds, read by the loop as they come.
    if (i % 50 == 49) {
      // After datagram 49 this waits for 50 addresses, after 99 for 100, and so on. The min is
      // needed because the list stops growing at kMaxScanSources.
      ASSERT_TRUE(waitFor([&] { return udp->addressArray().size() >= std::min(i + 1, BNUDPManager::kMaxScanSources); }));
      loop().drain();
    }
  }
  velk::DispatchQueue::global().waitIdle();
  ASSERT_TRUE(waitFor([&] { return recorder->foundCount() >= BNUDPManager::kMaxScanSources; }, 30));
  velk::DispatchQueue::global().waitIdle();
  EXPECT_EQ(udp->addressArray().size(), BNUDPManager::kMaxScanSources);
  EXPECT_EQ(recorder->foundCount(), BNUDPManager::kMaxScanSources) << "one report per parsed reply";
  // The two limits are separate: a reply past the device limit is still parsed and reported, but
  // adds no entry to the table.
  EXPECT_EQ(udp->scanedDevice().size(), BNUDPManager::kMaxScanDevices);
  EXPECT_EQ(recorder->lastFound().size(), BNUDPManager::kMaxScanDevices);
  EXPECT_TRUE(udp->scanedDevice().count(macOf(0))) << "the first devices found stay";
  // Indexes count from 0, so this is the first device past the limit.
  EXPECT_FALSE(udp->scanedDevice().count(macOf(BNUDPManager::kMaxScanDevices)));
}

TEST_F(KitTest, PingAndBindOverTcpCarryTheSequenceAndAckBeforeTheResult) {
  start(true);
  const std::string ip = device->config().address;
  kit->pingToSmartDevicesWithIP(ip);
  // The ping's reply is awaited before the bind, so that the bind finds a connection already open.
  ASSERT_TRUE(waitFor([&] { return recorder->pings.size() == 1; }));
  EXPECT_EQ(recorder->pings[0]["type"], "ping_reply");
  kit->bindSmartDevicesWithIP(ip, std::string("simq;simt"));
  ASSERT_TRUE(waitFor([&] { return recorder->bound.size() == 1; }));
  EXPECT_EQ(recorder->bound[0], json({{"status", 0}}));
  EXPECT_EQ(recorder->connects, 1) << "the bind reuses the ping's connection";
  // The bind result can reach the recorder before the device has read the "ack", so the third
  // message needs a wait of its own.
  ASSERT_TRUE(waitFor([&] { return device->state().tcpMessages.size() == 3; }));
  const auto messages = device->state().tcpMessages;
  const char* types[] = {"ping", "qt", "ack"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i]["type"], types[i]);
    // The numbers run on across ping, bind and ack: 0, 1, 2.
    EXPECT_EQ(messages[i]["sequence"], i);
  }
  EXPECT_EQ(messages[1]["data"]["qt"], "simq;simt");
  EXPECT_EQ(device->state().boundTicket, "simq;simt");

  // A device that refuses: "ack" still goes first, then the failure with the
  // data. (A fresh connection: after an "ack" the phone's read waits for the
  // device until its time-out.)
  device->update([](velk::sim::SmartDeviceState& s) { s.bindStatus = 3; });
  kit->setManagersForTesting(udp, BNTCPManager::makeForTesting());
  kit->bindSmartDevicesWithIP(ip, std::nullopt);
  ASSERT_TRUE(waitFor([&] { return recorder->notBound.size() == 1; }));
  EXPECT_EQ(recorder->notBound[0], json({{"status", 3}}));
  // The device's list keeps growing across connections: three messages from before and two new
  // ones make five, so the new request is at index 3 and its "ack" at 4.
  ASSERT_TRUE(waitFor([&] { return device->state().tcpMessages.size() == 5; }));
  EXPECT_EQ(device->state().tcpMessages[3]["data"]["qt"], "") << "an absent ticket is sent empty";
  EXPECT_EQ(device->state().tcpMessages[4]["type"], "ack");
}

// A hostile device on a loop listener: frames it sends are dropped, or end
// the connection with an error, and nothing else happens.
TEST_F(KitTest, HostileFramesAreDroppedOrDisconnect) {
  start(true);
  struct Case {
    const char* name;
    std::string reply;
    bool disconnects;
  };
  // Puts the body's length in front as four bytes, highest first: "[1]" gets 00 00 00 03.
  auto frame = [](const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           body;
  };
  // The first two cases fail on the head alone, by claiming a body that is too large. The others
  // have a correct head and a body of no use, which is dropped while the connection stays.
  const Case cases[] = {
      {"4 GiB head", std::string("\xff\xff\xff\xff", 4) + "{}", true},
      {"head above the cap", frame(std::string(BNFrame::kMaxBody + 1, ' ')), true},
      {"not JSON", frame("not json"), false},
      {"an array", frame("[1]"), false},
      {"deep nesting", frame(std::string(5000, '[')), false},
      {"wrong reply type", frame(R"({"type":"qt_reply","data":{"status":0}})"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<velk::net::TcpSocket> peer;
    auto listener = velk::net::TcpListener::make([&](std::shared_ptr<velk::net::TcpSocket> s) {
      peer = s;
      velk::net::TcpSocket::Events e;
      // Answers once the first four bytes of the ping, its head, have come. The handler reaches
      // the socket through the outer peer and not through a copy of s, which would make the socket
      // keep itself alive.
      e.read = [&, reply = c.reply](std::string, long) { peer->writeData(reply, 5, 0); };
      peer->setEvents(e);
      peer->readDataToLength(4, 5, 0);
    });
    // listen gives back an error, so an empty result means it worked. Port 0 takes a free one,
    // which the override then passes to the kit.
    ASSERT_FALSE(listener->listen(0, "127.0.0.1"));
    config::setOverride(config::kSmartLinkBindPort, std::to_string(listener->localPort()));
    auto fresh = BNTCPManager::makeForTesting();
    // With a new manager the kit connects to this case's listener instead of using the previous
    // case's connection.
    kit->setManagersForTesting(udp, fresh);
    recorder->disconnects.clear();
    recorder->pings.clear();
    kit->pingToSmartDevicesWithIP("127.0.0.1");
    if (c.disconnects) {
      ASSERT_TRUE(waitFor([&] { return recorder->disconnects.size() == 1; }));
      ASSERT_TRUE(recorder->disconnects[0]);
      EXPECT_EQ(recorder->disconnects[0]->errorCode, kBNErrorFrameTooLarge);
    } else {
      ASSERT_TRUE(waitFor([&] { return peer != nullptr; }));
      // A dropped frame gives no event to wait for, so the loop runs for 0.3 seconds to give a
      // wrong one time to appear.
      loop().runUntil([] { return false; }, 0.3);
      EXPECT_TRUE(recorder->pings.empty());
      EXPECT_TRUE(recorder->disconnects.empty());
    }
    if (peer) peer->disconnect();
    listener->close();
  }
}

// The device's bind status reads as the router's error numbers do: only a
// whole number 0 means bound.
TEST_F(KitTest, OnlyAWholeZeroStatusIsBound) {
  start(true);
  // Zero is accepted as a number, as text and as 0.0. The large values lie outside 64-bit integers
  // and must not turn into 0 when converted; false and null are not zero either. A null pointer
  // stands for a reply with no status.
  const std::pair<const char*, bool> rows[] = {
      {"0", true},       {"\"0\"", true},     {"0.0", true},    {"3", false},     {"\"3\"", false},
      {"0.5", false},    {"\"abc\"", false},  {"1e308", false}, {"-1e308", false}, {"18446744073709551616", false},
      {"false", false},  {"null", false},     {"[0]", false},   {nullptr, false},
  };
  for (const auto& [status, bound] : rows) {
    SCOPED_TRACE(status ? status : "(absent)");
    // Put together as text so that each value reaches the parser exactly as written: 3 gives
    // {"type":"qt_reply","data":{"status":3}}.
    const std::string body = std::string(R"({"type":"qt_reply","data":{)") +
                             (status ? std::string(R"("status":)") + status : std::string()) + "}}";
    const auto n = static_cast<std::uint32_t>(body.size());
    const std::string reply = std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                          static_cast<char>(n >> 8), static_cast<char>(n)} + body;
    std::shared_ptr<velk::net::TcpSocket> peer;
    auto listener = velk::net::TcpListener::make([&](std::shared_ptr<velk::net::TcpSocket> s) {
      peer = s;
      velk::net::TcpSocket::Events e;
      e.read = [&](std::string, long) { peer->writeData(reply, 5, 0); };
      peer->setEvents(e);
      peer->readDataToLength(4, 5, 0);
    });
    ASSERT_FALSE(listener->listen(0, "127.0.0.1"));
    config::setOverride(config::kSmartLinkBindPort, std::to_string(listener->localPort()));
    kit->setManagersForTesting(udp, BNTCPManager::makeForTesting());
    recorder->bound.clear();
    recorder->notBound.clear();
    kit->bindSmartDevicesWithIP("127.0.0.1", std::string("q;t"));
    // Exactly one of the two outcomes must come, so checking the bound count below settles the
    // other as well.
    ASSERT_TRUE(waitFor([&] { return recorder->bound.size() + recorder->notBound.size() == 1; }));
    EXPECT_EQ(recorder->bound.size(), bound ? 1u : 0u);
    // Closed before the round ends, because the read handler refers to this round's reply and
    // peer.
    if (peer) peer->disconnect();
    listener->close();
  }
}

TEST_F(KitTest, TheFacadeAsksTheRoutersProvisioningPlugIn) {
  start(false);
  // Empty until the callback runs, which tells "no answer yet" from the answer false.
  std::optional<bool> ready;
  kit->checkIfRouterReadyForGustbind([&](bool r) { ready = r; }, [](const VELKErrorRef&) {});
  ASSERT_TRUE(waitFor([&] { return ready.has_value(); }));
  EXPECT_FALSE(*ready) << "the default router has no gustbind_app";

  sim->updateRouter([](velk::sim::RouterState& r) {
    r.plugins.push_back({{"name", "gustbind_app"}, {"ver", "1.0"}, {"status", 1}, {"feature", "app_support beacon"}});
  });
  // Emptied again, or the wait below would pass at once on the earlier answer.
  ready.reset();
  kit->checkIfRouterReadyForGustbind([&](bool r) { ready = r; }, [](const VELKErrorRef&) {});
  ASSERT_TRUE(waitFor([&] { return ready.has_value(); }));
  EXPECT_TRUE(*ready);

  std::optional<json> unconnected;
  // The device has not joined yet, so the router lists it here as unconnected.
  kit->scanUnConnectedSmartDevicesWithBeaconSupport(true, [&](const json& d) { unconnected = d; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return unconnected.has_value(); }));
  EXPECT_EQ(*unconnected, json::array({{{"mac", device->config().mac}, {"model", "OrbT4"}}}));

  VELKErrorRef refused;
  kit->scanUnConnectedSmartDevicesWithBeaconSupport(false, nullptr, [&](const VELKErrorRef& e) { refused = e; });
  // Checked without a wait: the failure callback runs inside the call.
  ASSERT_TRUE(refused) << "refused at once, without a request";
  EXPECT_EQ(refused->errorCode, kBNErrorGustbindNotSupported);

  // A second request cancels the one in flight.
  VELKErrorRef cancelled;
  kit->checkIfRouterReadyForGustbind([](bool) {}, [&](const VELKErrorRef& e) { cancelled = e; });
  bool started = false;
  kit->startRouterGustbindWithTimeout(0, std::nullopt, std::nullopt, [&] { started = true; }, nullptr);
  // The cancelled request and the new one finish in their own callbacks, in no order the test
  // relies on, so both are awaited.
  ASSERT_TRUE(waitFor([&] { return started && cancelled; }));
  EXPECT_EQ(cancelled->errorCode, velk::net::HttpErrorCode::Cancelled);
  const json g = sim->routerState().groups["smart_link"];
  EXPECT_EQ(g["timeout"], "60") << "timeout 0 is sent as 60";
  // The absent key and user are sent as empty text.
  EXPECT_EQ(g["key"], "");
  EXPECT_EQ(g["user"], "");
  EXPECT_TRUE(device->state().joined) << "the router provisioned the device";
  EXPECT_TRUE(hostListed(device->config().mac));

  bool stopped = false;
  kit->stopRouterGustbind([&] { stopped = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return stopped; }));
  // The router's own state is read as well, since the success callback alone would not show that
  // provisioning ended.
  EXPECT_EQ(sim->routerState().groups["smart_link"]["provisioning"], false);

  // The router's error reaches the failure callback.
  sim->updateRouter([](velk::sim::RouterState& r) { r.plugins = json::array(); });
  VELKErrorRef routerError;
  // A null success callback is allowed, as a null failure callback was in the calls above.
  kit->stopRouterGustbind(nullptr, [&](const VELKErrorRef& e) { routerError = e; });
  ASSERT_TRUE(waitFor([&] { return routerError != nullptr; }));
  // Without the plug-in the router answers with its own error number, which comes through as
  // errorCode unchanged.
  EXPECT_EQ(routerError->errorCode, sim->config().routerCodes.notSupported);
}

// The plug-in must bear the right name and have "beacon" in its feature text; "app beacon v2"
// counts. A feature that is not text, a "plugins" that is not a list and a reply that is not an
// object all read as no support, without an exception.
TEST(FunctionList, BeaconNeedsTheGustbindPlugInWithThatFeature) {
  const struct {
    json reply;
    bool ready;
  } cases[] = {
      {{{"plugins", {{{"name", "gustbind_app"}, {"feature", "app beacon v2"}}}}}, true},
      {{{"plugins", {{{"name", "gustbind_app"}, {"feature", "app_support"}}}}}, false},
      {{{"plugins", {{{"name", "other"}, {"feature", "beacon"}}}}}, false},
      {{{"plugins", {{{"name", "gustbind_app"}, {"feature", 7}}}}}, false},
      {{{"plugins", "none"}}, false},
      {json::object(), false},
      {json::array(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(BNHTTPManager::functionListSupportsBeacon(c.reply), c.ready) << c.reply;
}

}  // namespace
