#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/notification_center.h"
#include "support/loop_fixture.h"

namespace velk {
namespace {

using nlohmann::json;

class NotificationCenterTest : public test::RealClockTest {
 protected:
  void TearDown() override {
    for (auto& t : tokens_) center().removeObserver(t);
    test::RealClockTest::TearDown();
  }
  NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
  ObserverToken observe(const std::string& name, std::shared_ptr<const void> object, OperationQueue queue,
                        NotificationBlock block) {
    auto t = center().addObserver(name, std::move(object), std::move(queue), std::move(block));
    tokens_.push_back(t);
    return t;
  }
  std::vector<ObserverToken> tokens_;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSender) {
  auto routerA = std::make_shared<std::string>("A");
  auto routerB = std::make_shared<std::string>("B");
  std::vector<std::string> seen;
  observe("changed", nullptr, nullptr, [&](const Notification& n) {
    auto who = std::static_pointer_cast<const std::string>(n.object);
    seen.push_back("any:" + (who ? *who : "-") + ":" + n.userInfo.value("k", ""));
  });
  observe("changed", routerA, nullptr, [&](const Notification&) { seen.push_back("onlyA"); });
  observe("", nullptr, nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });

  center().post("changed", routerA, {{"k", "v"}});
  center().post("changed", routerB);
  center().post("changed");
  center().post("other", routerA);
  EXPECT_EQ(seen, (std::vector<std::string>{"any:A:v", "onlyA", "all:changed", "any:B:", "all:changed", "any:-:",
                                            "all:changed", "all:other"}));
  EXPECT_FALSE(center().addObserver("x", nullptr, nullptr, nullptr)) << "no callback, no observation";
}

TEST_F(NotificationCenterTest, ASenderThatIsGoneNeverMatchesANewObjectAtItsAddress) {
  static int slot = 0;  // both senders live at this one address
  auto noDelete = [](int*) {};
  auto first = std::shared_ptr<int>(&slot, noDelete);
  int calls = 0;
  observe("n", first, nullptr, [&](const Notification&) { ++calls; });
  center().post("n", first);
  EXPECT_EQ(calls, 1);
  first.reset();
  auto second = std::shared_ptr<int>(&slot, noDelete);
  center().post("n", second);
  EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, ObserversMayChangeTheCentreFromInsideCallbacks) {
  std::vector<std::string> seen;
  ObserverToken self, later, added;
  self = observe("n", nullptr, nullptr, [&](const Notification&) {
    seen.push_back("self");
    center().removeObserver(self);   // removing itself while it runs
    center().removeObserver(later);  // and one not yet called in this post
    added = observe("n", nullptr, nullptr, [&](const Notification&) { seen.push_back("added"); });
  });
  later = observe("n", nullptr, nullptr, [&](const Notification&) { seen.push_back("later"); });
  std::size_t before = center().observerCount();

  center().post("n");
  EXPECT_EQ(seen, (std::vector<std::string>{"self"})) << "removed observers are skipped, new ones wait for the next post";
  center().post("n");
  EXPECT_EQ(seen, (std::vector<std::string>{"self", "added"}));
  EXPECT_EQ(center().observerCount(), before - 1);
  center().removeObserver(self);  // twice: harmless
  center().removeObserver(nullptr);
}

TEST_F(NotificationCenterTest, QueuedCallbacksRunOnTheirQueue) {
  auto worker = DispatchQueue::serial("notification-test");
  std::thread::id workerThread;
  worker->async([&] { workerThread = std::this_thread::get_id(); });
  worker->waitIdle();

  std::atomic<int> onMain{0}, onWorker{0}, wrongThread{0};
  observe("n", nullptr, OperationQueue::mainQueue(), [&](const Notification&) {
    RunLoop::main().isMainThread() ? ++onMain : ++wrongThread;
  });
  observe("n", nullptr, OperationQueue::on(worker), [&](const Notification&) {
    std::this_thread::get_id() == workerThread ? ++onWorker : ++wrongThread;
  });

  center().post("n");  // from the main thread: the main queue's callback runs at once
  EXPECT_EQ(onMain, 1);
  std::thread poster([&] { center().post("n"); });
  poster.join();
  EXPECT_EQ(onMain, 1) << "a post from another thread reaches the main queue through the run loop";
  EXPECT_TRUE(waitFor([&] { return onMain == 2; }));
  worker->waitIdle();
  EXPECT_EQ(onWorker, 2);
  EXPECT_EQ(wrongThread, 0);
}

TEST_F(NotificationCenterTest, ARemovedObserverSkipsCallbacksStillQueued) {
  int calls = 0;
  auto token = observe("n", nullptr, OperationQueue::mainQueue(), [&](const Notification&) { ++calls; });
  std::thread poster([&] { center().post("n"); });
  poster.join();
  center().removeObserver(token);
  loop().drain();
  EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, PostingFromManyThreadsWhileObserversComeAndGo) {
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i)
    posters.emplace_back([&] {
      // Bounded: posts once the main-queue observer exists queue work for the
      // main loop, and an unbounded flood would outgrow a loaded machine.
      while (!stop && posted++ < 300000) center().post("busy", nullptr, {{"i", 1}});
    });
  for (int i = 0; i < 300; ++i) {
    auto t = center().addObserver("busy", nullptr, nullptr, [&](const Notification& n) { calls += n.userInfo.value("i", 0); });
    center().removeObserver(t);
  }
  // Delivered through the main queue, so that the waiting loop wakes for it.
  observe("busy", nullptr, OperationQueue::mainQueue(), [&](const Notification&) { ++calls; });
  EXPECT_TRUE(waitFor([&] { return calls > 0; }));
  stop = true;
  for (auto& t : posters) t.join();
}

}  // namespace
}  // namespace velk
