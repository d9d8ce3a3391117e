/*
 * Exercises the run loop's timers, posted tasks and descriptor sources, together with the dispatch
 * queues that hand results back to it. On the virtual clock, time moves when a test advances it or
 * when runUntil jumps to the next timer, so a wait of 30 seconds costs almost none. Held external
 * work stops such jumps while something outside the loop is still busy. The real-clock tests cover
 * threads and sockets, and wait with a predicate instead of assuming how long something takes.
 * Callbacks capture the tests' local variables by reference, so threads are joined before those
 * variables go away.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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
  // Repeats are due at 1.5, 3.0 and 4.5; the time is left out of the entry because "r" marks only
  // the position among the others.
  auto rep = loop().scheduleTimer(1.5, true, [&](Timer&) { seen.push_back("r"); });
  loop().advance(0.5);
  EXPECT_TRUE(seen.empty());
  loop().advance(2.6);  // t = 3.1: a@1, r@1.5, b@2, r@3
  EXPECT_EQ(seen, (std::vector<std::string>{"a@1", "r", "b@2", "r"}));
  // Cancelled at t = 3.1, before the repeat due at 4.5, so ten more seconds add nothing to the
  // four entries.
  rep->invalidate();
  loop().advance(10);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FALSE(rep->isValid());
}

TEST_F(VirtualLoop, RunUntilJumpsToTheNextTimerWithinTheBound) {
  bool fired = false;
  loop().postAfter(30, [&] { fired = true; });
  // The timer at 30 lies beyond the bound of 10, so the wait fails and leaves the clock at 10. The
  // next wait may run to 110 but stops at 30, as soon as the condition holds.
  EXPECT_FALSE(loop().runUntil([&] { return fired; }, 10));
  EXPECT_DOUBLE_EQ(loop().now(), 10);
  EXPECT_TRUE(loop().runUntil([&] { return fired; }, 100));
  EXPECT_DOUBLE_EQ(loop().now(), 30);
}

TEST_F(VirtualLoop, ExternalWorkHoldsTheVirtualClock) {
  auto work = std::make_shared<RunLoop::ExternalWork>(loop());
  bool timerFired = false, answered = false;
  loop().postAfter(5, [&] { timerFired = true; });
  // The hold is moved into the worker, so the test keeps no reference that would block the clock
  // after the worker lets go. The lambda is mutable because it resets its own copy.
  std::thread worker([&loop = loop(), w = std::move(work), &answered]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Post first, release second. In the other order the loop could find neither a task nor a hold
    // and jump to the timer at 5.
    loop.post([&answered] { answered = true; });
    w.reset();
  });
  EXPECT_TRUE(loop().runUntil([&] { return answered; }, 60));
  EXPECT_FALSE(timerFired) << "the clock jumped while a worker was still busy";
  worker.join();
}

TEST_F(VirtualLoop, TimerCanInvalidateItselfFromItsCallback) {
  int n = 0;
  // The returned handle is dropped, yet the timer keeps firing. It runs at 1, 2 and 3, and
  // cancelling itself in the third call leaves the remaining seven seconds empty.
  loop().scheduleTimer(1, true, [&](Timer& t) {
    if (++n == 3) t.invalidate();
  });
  loop().advance(10);
  EXPECT_EQ(n, 3);
}

TEST_F(RealLoop, PostsFromWorkerThreadsRunOnTheMainThread) {
  std::atomic<int> onMain{0};
  // A plain int is enough here, since the posted tasks that change it and the predicate that reads
  // it both run on the main thread.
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
  // The index is captured by value because the loop variable moves on before the task runs.
  for (int i = 0; i < 20; ++i)
    q->async([&, i] {
      std::lock_guard<std::mutex> l(m);
      order.push_back(i);
    });
  // Once the queue is idle no task touches the vector, so it is read below without the lock.
  q->waitIdle();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);

  bool mainSeen = false;
  int got = 0;
  // The first function produces the value on the queue, and the second receives it on the main
  // thread.
  DispatchQueue::global().asyncThenMain<int>([] { return 42; }, [&](int v) {
    got = v;
    mainSeen = loop().isMainThread();
  });
  EXPECT_TRUE(waitFor([&] { return got == 42; }));
  EXPECT_TRUE(mainSeen);
}

// Both ends of a local stream connection, closed at the end.
struct SocketPair {
  // -1 marks an end that is not open. A test that closes an end itself must store -1 here, or the
  // destructor would close that number again, perhaps after it was reused.
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void send(const char* text) const { EXPECT_GT(::write(fd[1], text, std::strlen(text)), 0); }
  // The descriptors are non-blocking, so this returns at once. An empty string can mean no data
  // yet, a closed peer or an error.
  std::string take() const {
    char buf[256];
    ssize_t n = ::read(fd[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(RealLoop, SourceIsCalledOnTheMainThreadWhenItsDescriptorIsReady) {
  SocketPair pair;
  std::vector<std::string> got;
  // Starts true and is combined with each call, so a single call off the main thread is
  // remembered.
  bool onMain = true;
  auto source = loop().addSource(pair.fd[0], SourceEvent::Readable, [&](unsigned ready) {
    EXPECT_EQ(ready, SourceEvent::Readable);
    onMain = onMain && loop().isMainThread();
    got.push_back(pair.take());
  });
  // Written from another thread while the loop sleeps in its wait.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pair.send("one");
  });
  EXPECT_TRUE(waitFor([&] { return got.size() == 1; }));
  writer.join();
  EXPECT_EQ(got, std::vector<std::string>{"one"});
  EXPECT_TRUE(onMain);

  // Nothing while a source asks for nothing; writable once it asks.
  unsigned seen = 0;
  // A fresh stream socket is writable straight away, so only the empty event mask keeps this
  // callback silent.
  auto writable = loop().addSource(pair.fd[1], 0, [&](unsigned ready) { seen |= ready; });
  // The condition is never true, so the loop runs for the full time and a wrong call has its
  // chance to show.
  loop().runUntil([] { return false; }, 0.02);
  EXPECT_EQ(seen, 0u);
  writable->setEvents(SourceEvent::Writable);
  EXPECT_TRUE(waitFor([&] { return seen == SourceEvent::Writable; }));
  writable->remove();

  // A hang-up comes as an error, and as readable so that a read sees the end.
  unsigned ended = 0;
  source->remove();
  source = loop().addSource(pair.fd[0], SourceEvent::Readable, [&](unsigned ready) { ended = ready; });
  ::close(pair.fd[1]);
  pair.fd[1] = -1;
  EXPECT_TRUE(waitFor([&] { return ended != 0; }));
  EXPECT_EQ(ended, SourceEvent::Readable | SourceEvent::Error);
  source->remove();
}

TEST_F(RealLoop, SourceRemovedWhileReadyIsNeverCalledAgain) {
  SocketPair a, b;
  a.send("a");
  b.send("b");
  // Both are ready in the same turn: whichever runs first removes the other.
  SourceRef first, second;
  int calls = 0;
  first = loop().addSource(a.fd[0], SourceEvent::Readable, [&](unsigned) {
    ++calls;
    second->remove();
    first->remove();
  });
  second = loop().addSource(b.fd[0], SourceEvent::Readable, [&](unsigned) {
    ++calls;
    first->remove();
    second->remove();
  });
  // Ready, then removed before the loop looked: never called.
  SocketPair c;
  c.send("c");
  bool late = false;
  auto removed = loop().addSource(c.fd[0], SourceEvent::Readable, [&](unsigned) { late = true; });
  removed->remove();
  EXPECT_TRUE(waitFor([&] { return calls > 0; }));
  // Keeps the loop running after the first call, so that a second call from the removed source
  // would be counted.
  loop().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(late);
  EXPECT_FALSE(first->isValid());
  EXPECT_FALSE(second->isValid());
}

TEST_F(VirtualLoop, ReadySourcesAreServedBeforeTheClockMoves) {
  SocketPair pair;
  bool timerFired = false;
  std::string got;
  // Serves as a tripwire: the waits below allow 60 seconds, so a clock that jumped would reach
  // this timer at 5.
  loop().postAfter(5, [&] { timerFired = true; });
  auto source = loop().addSource(pair.fd[0], SourceEvent::Readable, [&](unsigned) { got = pair.take(); });
  pair.send("ready");
  EXPECT_TRUE(loop().runUntil([&] { return !got.empty(); }, 60));
  EXPECT_EQ(got, "ready");
  EXPECT_EQ(loop().now(), 0);
  EXPECT_FALSE(timerFired);

  // A peer outside the loop: held external work makes the loop wait for the
  // source in real time, while the clock stays where it is.
  got.clear();
  auto work = std::make_shared<RunLoop::ExternalWork>(loop());
  std::thread peer([&pair] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.send("later");
  });
  EXPECT_TRUE(loop().runUntil([&] { return !got.empty(); }, 60));
  peer.join();
  work.reset();
  EXPECT_EQ(got, "later");
  EXPECT_EQ(loop().now(), 0);
  EXPECT_FALSE(timerFired);
  source->remove();

  // Real-clock timers keep real time on the virtual clock.
  bool realFired = false;
  // Held again so that the clock cannot jump to the timer at 5 during the real 0.05 seconds. The
  // callback releases it, and the last wait is then free to move from 0 to 5.
  work = std::make_shared<RunLoop::ExternalWork>(loop());
  auto real = loop().scheduleRealTimer(0.05, false, [&](Timer&) {
    realFired = true;
    work.reset();
  });
  EXPECT_TRUE(loop().runUntil([&] { return realFired; }, 60));
  EXPECT_EQ(loop().now(), 0);
  EXPECT_TRUE(loop().runUntil([&] { return timerFired; }, 60));
  EXPECT_EQ(loop().now(), 5);
}

}  // namespace
}  // namespace velk
