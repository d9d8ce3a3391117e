#include <atomic>
#include <thread>

#include "platform/runloop.h"
#include "support/loop_fixture.h"

namespace velk {
namespace {

using VirtualLoop = test::VirtualClockTest;
using RealLoop = test::RealClockTest;

TEST_F(VirtualLoop, TimersFireInOrderAsTheClockAdvances) {
  std::vector<std::string> seen;
  loop().postAfter(2.0, [&] { seen.push_back("b@" + std::to_string(int(loop().now()))); });
  loop().postAfter(1.0, [&] { seen.push_back("a@" + std::to_string(int(loop().now()))); });
  auto rep = loop().scheduleTimer(1.5, true, [&](Timer&) { seen.push_back("r"); });
  loop().advance(0.5);
  EXPECT_TRUE(seen.empty());
  loop().advance(2.6);  // t = 3.1: a@1, r@1.5, b@2, r@3
  EXPECT_EQ(seen, (std::vector<std::string>{"a@1", "r", "b@2", "r"}));
  rep->invalidate();
  loop().advance(10);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(rep->isValid());
}

TEST_F(VirtualLoop, RunUntilJumpsToTheNextTimerWithinTheBound) {
  bool fired = false;
  loop().postAfter(30, [&] { fired = true; });
  EXPECT_FALSE(loop().runUntil([&] { return fired; }, 10));
  EXPECT_DOUBLE_EQ(loop().now(), 10);
  EXPECT_TRUE(loop().runUntil([&] { return fired; }, 100));
  EXPECT_DOUBLE_EQ(loop().now(), 30);
}

TEST_F(VirtualLoop, ExternalWorkHoldsTheVirtualClock) {
  auto work = std::make_shared<RunLoop::ExternalWork>(loop());
  bool timerFired = false, answered = false;
  loop().postAfter(5, [&] { timerFired = true; });
  std::thread worker([&loop = loop(), w = std::move(work), &answered]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loop.post([&answered] { answered = true; });
    w.reset();
  });
  EXPECT_TRUE(loop().runUntil([&] { return answered; }, 60));
  EXPECT_FALSE(timerFired) << "the clock jumped while a worker was still busy";
  worker.join();
}

TEST_F(VirtualLoop, TimerCanInvalidateItselfFromItsCallback) {
  int n = 0;
  loop().scheduleTimer(1, true, [&](Timer& t) {
    if (++n == 3) t.invalidate();
  });
  loop().advance(10);
  EXPECT_EQ(n, 3);
}

TEST_F(RealLoop, PostsFromWorkerThreadsRunOnTheMainThread) {
  std::atomic<int> onMain{0};
  int done = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      loop().post([&] {
        if (loop().isMainThread()) ++onMain;
        ++done;
      });
    });
  EXPECT_TRUE(waitFor([&] { return done == 4; }));
  EXPECT_EQ(onMain.load(), 4);
  for (auto& t : ts) t.join();
}

TEST_F(RealLoop, SerialQueueKeepsOrderAndHandsBackToMain) {
  auto q = DispatchQueue::serial("test.serial");
  std::vector<int> order;
  std::mutex m;
  for (int i = 0; i < 20; ++i)
    q->async([&, i] {
      std::lock_guard<std::mutex> l(m);
      order.push_back(i);
    });
  q->waitIdle();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);

  bool mainSeen = false;
  int got = 0;
  DispatchQueue::global().asyncThenMain<int>([] { return 42; }, [&](int v) {
    got = v;
    mainSeen = loop().isMainThread();
  });
  EXPECT_TRUE(waitFor([&] { return got == 42; }));
  EXPECT_TRUE(mainSeen);
}

}  // namespace
}  // namespace velk
