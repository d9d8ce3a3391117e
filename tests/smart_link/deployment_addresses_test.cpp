// The kit on the addresses of a real network (255.255.255.255 and the 224
// groups), run only inside a network namespace of the test's own whose one
// interface is loopback: nothing leaves this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/embedded_sim.h"
#include "core/app_config.h"
#include "sim/simulator.h"
#include "smart_link/bn_sdk_manager.h"
#include "support/loop_fixture.h"

namespace {

namespace config = velk::config;

// Runs the same test binary twice. The outer run finds no VELK_IN_NETNS, starts itself again
// inside a new network namespace and passes on the inner run's exit status. The inner run starts a
// simulator, points the kit at the real broadcast and multicast addresses, scans for the device,
// and then receives the provisioning datagrams as a member of their groups. The address overrides
// must be set before the kit sends, since they decide where it sends to.
class DeploymentAddressesTest : public velk::test::RealClockTest {};

TEST_F(DeploymentAddressesTest, ScanAndGroupsReachLoopbackInsideANamespace) {
  // The variable marks the inner run; without it the inner run would start yet another one.
  if (!std::getenv("VELK_IN_NETNS")) {
    // A trial with a command that does nothing tells a machine that forbids namespaces, which
    // skips the test, from a failure of the test itself.
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "this machine does not allow a network namespace of our own (unshare -rn): "
                      "the real broadcast and multicast addresses are not tried";
    }
    // Read here and not in the command, where /proc/self would be the process that reads it there.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A data folder of the inner run's own (it removes it when it ends).
    const char* outer = std::getenv("VELK_HOME");
    const std::string home = std::string(outer ? outer : "/tmp") + "/velk-test-netns";
    std::filesystem::create_directories(home);
    // A new namespace has its loopback down and no routes, so sends to these addresses would fail
    // without the two routes. exec replaces the shell, so the status that comes back is the test's
    // own.
    const std::string command =
        "unshare -rn sh -c 'ip link set lo up && ip link set lo multicast on && "
        "ip route add 224.0.0.0/4 dev lo src 127.0.0.1 && ip route add 255.255.255.255 dev lo src 127.0.0.1 && "
        "VELK_IN_NETNS=1 VELK_HOME=\"" + home + "\" exec \"" + self + "\" --gtest_filter=DeploymentAddressesTest.*'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the run inside the namespace failed (its output is above)";
    return;
  }

  velk::sim::SimConfig c;
  // A joined device answers the scan. Its group octet of 224 must agree with the multicast
  // override set below.
  c.smartDevice.joined = true;
  c.smartDevice.groupFirstOctet = 224;
  velk::sim::Simulator sim(c);
  std::string why;
  ASSERT_TRUE(sim.start(&why)) << why;
  velk::app::useSimulator(sim);
  config::setOverride(config::kSmartLinkBroadcastHost, "255.255.255.255");
  config::setOverride(config::kSmartLinkMulticastNetwork, "224");

  // The scan on the real broadcast address finds the device.
  struct Found : BNSDKManagerDelegate {
    // Atomic because the report comes from a background queue while the test thread reads it.
    std::atomic<int> reports{0};
    void sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>&) override { ++reports; }
  };
  auto found = std::make_shared<Found>();
  auto udp = BNUDPManager::makeForTesting();
  auto kit = std::make_shared<BNSDKManager>();
  kit->setManagersForTesting(udp, BNTCPManager::makeForTesting());
  kit->setDelegate(found);
  kit->startScanUnbindSmartDevicesWithTimIntelval(5);
  EXPECT_TRUE(waitFor([&] { return found->reports > 0; }));
  kit->stopScanUnbindSmartDevices();

  // The first eight groups of the worked example arrive at a member of them.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  // Port 0 lets the system choose a free port; getsockname then reads it back for the override.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const char* groups[] = {"224.113.0.241", "224.59.1.186", "224.113.2.243", "224.80.3.83",
                          "224.22.4.18",   "224.53.5.48",  "224.126.6.120", "224.1.7.6"};
  for (const char* g : groups) {
    ip_mreq m{};
    ::inet_pton(AF_INET, g, &m.imr_multiaddr);
    ::inet_pton(AF_INET, "127.0.0.1", &m.imr_interface);
    // Without membership on the loopback interface the kernel would not deliver these groups to
    // the socket.
    ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0) << g;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  config::setOverride(config::kSmartLinkGustbindPort, std::to_string(ntohs(a.sin_port)));
  ASSERT_TRUE(udp->startGustbindWithSSID("abc", "12345678", std::nullopt, 40));
  std::set<std::string> seen;
  char buf[64], control[256];
  // The sender may repeat a group, so distinct addresses are counted. Five seconds of silence end
  // the loop, and the comparison then shows which groups are missing.
  while (seen.size() < 8) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, 0) < 0) break;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
      // The packet information holds the destination address, the one thing that tells the groups
      // apart on a single socket.
      if (cm->cmsg_level != IPPROTO_IP || cm->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(cm), sizeof info);
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
      seen.insert(text);
    }
  }
  udp->stopGustbind();
  ::close(fd);
  EXPECT_EQ(seen, std::set<std::string>(std::begin(groups), std::end(groups)));
  config::clearOverrides();
}

}  // namespace
