/*
 * Checks the shared timer loop, the delayed calls and the background task manager. The timer loop
 * tests run on a virtual clock: a Poller registers through a holder, the fixture advances the
 * clock second by second, and each call leaves its method name and tick number in a shared log
 * that the test compares. The delayed calls use the same kind of clock with counters kept outside
 * the target object. The background task tests use the real clock, since their work runs on
 * another thread and reports back through the main loop.
 */
#include "core/timer_loop.h"

#include <string>
#include <thread>
#include <vector>

#include "support/loop_fixture.h"

namespace {

// A requester that records which of its methods ran, and on which tick.
struct Poller {
  // Both pointers lead into the fixture, so a Poller sees the current tick at the moment it is
  // called and its entries outlive it.
  std::vector<std::string>* log;
  int* tick;
  void poll() { log->push_back("poll@" + std::to_string(*tick)); }
  void other() { log->push_back("other@" + std::to_string(*tick)); }
};

// Has a method with the same name as one of Poller's but is no relation of it, which gives a
// selector that a Poller can't answer.
struct Unrelated {
  void poll() {}
};

class TimerLoopTest : public velk::test::VirtualClockTest {
 protected:
  // The loop is one instance for the whole program. Resetting it on both sides of a test keeps
  // holders and counts from leaking into the next one, and the second reset comes before the base
  // fixture is torn down.
  void SetUp() override {
    VirtualClockTest::SetUp();
    tl().resetForTesting();
  }
  void TearDown() override {
    tl().resetForTesting();
    VirtualClockTest::TearDown();
  }
  static VELKTimerLoop& tl() { return VELKTimerLoop::shareInstance(); }
  std::shared_ptr<Poller> poller() { return std::make_shared<Poller>(Poller{&log, &tick}); }
  // Advances the clock by whole ticks of the loop.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      // Raised before the clock moves, so a call made during this advance is logged under the new
      // number: the third tick logs "poll@3".
      ++tick;
      loop().advance(1.0);
    }
  }
  std::vector<std::string> log;
  int tick = 0;
};

TEST_F(TimerLoopTest, FiresEveryIntervalTicksAfterTheCallbackRunsOutsideTheTick) {
  auto p = poller();
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, 3));
  EXPECT_TRUE(tl().isTicking());
  ticks(2);
  EXPECT_TRUE(log.empty());
  ticks(1);
  EXPECT_EQ(log, (std::vector<std::string>{"poll@3"}));
  ticks(3);
  EXPECT_EQ(log, (std::vector<std::string>{"poll@3", "poll@6"}));

  // The call is queued, not made inside the tick.
  log.clear();
  auto q = poller();
  tl().addObserver(TimerLoopItemHolder::make(q, &Poller::other, 1));
  // Advances the counts without moving the clock, so the entry still carries tick 6. The first
  // poller is at count 1 of 3 and stays silent.
  tl().execNow();
  EXPECT_TRUE(log.empty());
  loop().drain();
  EXPECT_EQ(log, (std::vector<std::string>{"other@6"}));
}

TEST_F(TimerLoopTest, ReleasedRequesterIsDroppedWithoutACallAndTheTickStops) {
  auto p = poller();
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, 1));
  ticks(1);
  EXPECT_EQ(log.size(), 1u);
  // Taken while the loop still ticks, so that the stopped timer can be examined after the loop has
  // let go of it.
  auto timer = tl().timer();
  // Drops the last strong reference. The registration must not keep a requester alive, or this
  // poller would go on being called.
  p.reset();
  ticks(1);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(tl().observerCount(), 0u);
  EXPECT_FALSE(tl().isTicking());
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerLoopTest, LastRemovalStopsTheTickAndALaterRegistrationStartsANewOne) {
  auto a = poller(), b = poller();
  tl().addObserver(TimerLoopItemHolder::make(a, &Poller::poll, 2));
  tl().addObserver(TimerLoopItemHolder::make(b, &Poller::other, 2));
  auto first = tl().timer();
  tl().removeObserver(a);
  EXPECT_TRUE(first->isValid());
  tl().removeObserver(b.get());  // by plain address, as from a destructor
  EXPECT_FALSE(first->isValid());
  EXPECT_FALSE(tl().isTicking());
  ticks(4);
  EXPECT_TRUE(log.empty());

  // Four idle ticks have passed, so an interval of 2 counted from here falls on tick 6. A count
  // left over from the first registration would bring the call earlier.
  tl().addObserver(TimerLoopItemHolder::make(a, &Poller::poll, 2));
  ASSERT_TRUE(tl().isTicking());
  EXPECT_NE(tl().timer(), first);
  ticks(2);
  EXPECT_EQ(log, (std::vector<std::string>{"poll@6"}));
}

TEST_F(TimerLoopTest, ReRegistrationKeepsTheCountAndTakesTheNewIntervalAndSelector) {
  auto p = poller();
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, 5));
  ticks(2);  // count 2
  // Registering the same requester again replaces its entry instead of adding one. With the count
  // kept at 2, the new interval of 4 is reached on tick 4; starting again from zero would give
  // tick 6.
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::other, 4));
  EXPECT_EQ(tl().observerCount(), 1u);
  ticks(1);
  EXPECT_TRUE(log.empty());
  ticks(1);  // count reaches 4
  EXPECT_EQ(log, (std::vector<std::string>{"other@4"}));
}

TEST_F(TimerLoopTest, ReRegistrationBelowTheKeptCountFiresAtTheNextTick) {
  auto p = poller();
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, 5));
  ticks(3);  // count 3
  // The kept count of 3 is already past the new interval, so a test for equality would miss it.
  // After firing, the count starts again from zero and the next call comes at tick 6.
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, 2));
  ticks(1);  // count 4 >= 2: due, not lost for ever
  EXPECT_EQ(log, (std::vector<std::string>{"poll@4"}));
  ticks(2);
  EXPECT_EQ(log, (std::vector<std::string>{"poll@4", "poll@6"}));
}

TEST_F(TimerLoopTest, IntervalBelowOneIsRefused) {
  auto p = poller();
  for (int interval : {0, -3}) {
    tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, interval));
    EXPECT_EQ(tl().observerCount(), 0u) << interval;
    EXPECT_FALSE(tl().isTicking()) << interval;
  }
  // Nor may a re-registration set it on a registered holder.
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::poll, 2));
  // The refusal covers the whole registration: the selector stays poll as well as the interval
  // staying 2, which is why the log shows "poll@2" and no call of other.
  tl().addObserver(TimerLoopItemHolder::make(p, &Poller::other, 0));
  ticks(2);
  EXPECT_EQ(log, (std::vector<std::string>{"poll@2"}));
}

TEST_F(TimerLoopTest, MissingOrDeadHolderStartsTheTickWhichStopsAtTheNextTick) {
  // The temporary poller dies at the end of this statement, since the holder doesn't own it.
  auto dead = TimerLoopItemHolder::make(poller(), &Poller::poll, 1);  // requester already gone
  for (const auto& h : {std::shared_ptr<TimerLoopItemHolder>(), dead}) {
    tl().addObserver(h);
    EXPECT_EQ(tl().observerCount(), 0u);
    EXPECT_TRUE(tl().isTicking());
    ticks(1);
    EXPECT_FALSE(tl().isTicking());
  }
}

TEST_F(TimerLoopTest, RequesterThatDoesNotRespondIsDroppedAtItsFirstDueTick) {
  auto p = poller();
  // Built property by property: a selector of another class, and an empty one.
  auto wrongClass = std::make_shared<TimerLoopItemHolder>();
  wrongClass->setRequester(p);
  wrongClass->setCallbackSEL(TimerLoopSelector::of<Unrelated>(&Unrelated::poll));
  wrongClass->setInterval(2);
  auto q = poller();
  auto noSelector = std::make_shared<TimerLoopItemHolder>();
  noSelector->setRequester(q);
  noSelector->setInterval(3);
  // Neither holder is refused on registration. Whether the requester can answer is found out when
  // a call falls due, so the count of observers drops at tick 2 for the first and at tick 3 for
  // the second.
  tl().addObserver(wrongClass);
  tl().addObserver(noSelector);
  ticks(1);
  EXPECT_EQ(tl().observerCount(), 2u);
  ticks(1);
  EXPECT_EQ(tl().observerCount(), 1u);
  ticks(1);
  EXPECT_EQ(tl().observerCount(), 0u);
  EXPECT_FALSE(tl().isTicking());
  EXPECT_TRUE(log.empty());
}

TEST_F(TimerLoopTest, ExecNowAdvancesEveryHolderByOneTick) {
  auto a = poller(), b = poller();
  auto ha = TimerLoopItemHolder::make(a, &Poller::poll, 1);
  auto hb = TimerLoopItemHolder::make(b, &Poller::other, 3);
  tl().addObserver(ha);
  tl().addObserver(hb);
  tl().execNow();  // interval 1 right after registration: the first call follows at once
  loop().drain();
  EXPECT_EQ(log, (std::vector<std::string>{"poll@0"}));
  // The extra step counts towards the interval of 3, so this holder needs two more clock ticks,
  // not three.
  EXPECT_EQ(hb->countInterval(), 1);
  ticks(2);  // b's count reaches 3 on the second rhythmic tick (newest holder first)
  EXPECT_EQ(log, (std::vector<std::string>{"poll@0", "poll@1", "other@2", "poll@2"}));
}

// ---- delayed calls ----

struct Target {
  // The counters live in the test and not in the object, because they are read after the object
  // has been destroyed.
  int* calls;
  std::string* got;
  void ping() { ++*calls; }
  void take(const std::string& s) {
    ++*calls;
    *got = s;
  }
};

using DelaySelectorTest = velk::test::VirtualClockTest;

TEST_F(DelaySelectorTest, CallsOnceAfterTheDelayAndKeepsTheObjectAlive) {
  int calls = 0;
  std::string got;
  auto t = std::make_shared<Target>(Target{&calls, &got});
  std::weak_ptr<Target> watch = t;
  delaySelector::scheduleTimerWithSelector(t, &Target::ping, 2.0);
  // Moves the test's own reference away, so from here on the pending timers alone keep the object
  // alive. The first timer is due at 2.0 and this one at 3.0; the advances below stop at 1.9, 2.1
  // and 3.1.
  delaySelector::scheduleTimerWithSelector(std::move(t), &Target::take, std::string("arg"), 3.0);
  EXPECT_FALSE(watch.expired()) << "the pending timers keep the object";
  loop().advance(1.9);
  EXPECT_EQ(calls, 0);
  loop().advance(0.2);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(watch.expired());
  loop().advance(1.0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got, "arg");
  EXPECT_TRUE(watch.expired()) << "released once the last timer has fired";
  // Shows that neither timer repeats.
  loop().advance(10);
  EXPECT_EQ(calls, 2);
}

// ---- background task manager ----

class BackgroundTaskTest : public velk::test::RealClockTest {
 protected:
  // The task ends on a worker thread without a word to the main loop; a short
  // repeating timer keeps the loop checking while it waits.
  bool waitForTaskEnd() {
    auto& mgr = VELKBackgroundTaskMgr::sharedInstance();
    auto poke = loop().scheduleTimer(0.01, true, [](velk::Timer&) {});
    bool ended = waitFor([&] { return mgr.backgroundTask() == velk::BackgroundTime::kInvalid; });
    poke->invalidate();
    return ended;
  }
};

TEST_F(BackgroundTaskTest, RunsOperationsOnItsQueueAndEndsTheTaskWhenDrained) {
  auto& mgr = VELKBackgroundTaskMgr::sharedInstance();
  mgr.setSettleDelay(0);
  // Lets a task left from earlier work end first, so that the count taken next is a steady base
  // for the comparisons below.
  ASSERT_TRUE(waitForTaskEnd());
  const int openBefore = velk::BackgroundTime::openCount();

  std::vector<int> order;
  bool offMain = true;
  for (int i = 0; i < 3; ++i) {
    // The index is copied because the loop has moved on by the time the operation runs. The other
    // variables are taken by reference and stay valid while the test waits.
    mgr.addOperation([&, i] {
      // The thread has to be asked here, on the queue; inside the posted block the answer would be
      // the main thread. Since order and offMain are changed in that block alone, they need no
      // lock.
      bool main = velk::RunLoop::main().isMainThread();
      velk::RunLoop::main().post([&, i, main] {
        order.push_back(i);
        offMain = offMain && !main;
      });
    });
  }
  ASSERT_TRUE(mgr.operationQueue());
  EXPECT_EQ(mgr.operationQueue()->label(), "600s-backgroundTask");
  ASSERT_TRUE(waitFor([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(offMain);
  ASSERT_TRUE(waitForTaskEnd());
  EXPECT_EQ(velk::BackgroundTime::openCount(), openBefore);

  // A later operation begins a new task on the same queue.
  auto queue = mgr.operationQueue();
  bool ran = false;
  mgr.addOperation([&] { velk::RunLoop::main().post([&] { ran = true; }); });
  EXPECT_EQ(mgr.operationQueue(), queue);
  ASSERT_TRUE(waitFor([&] { return ran; }));
  ASSERT_TRUE(waitForTaskEnd());
  EXPECT_EQ(velk::BackgroundTime::openCount(), openBefore);
  // The manager is shared by the whole program, so the zero delay set above must not stay behind
  // for later users.
  mgr.setSettleDelay(1.0);
}

}  // namespace
