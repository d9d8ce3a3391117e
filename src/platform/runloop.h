// The main run loop, its timers, clocks and file-descriptor sources, and the
// background queues.
//
// Everything the application does happens on one main thread: completions of
// network requests, parsers, error handlers, timers, notifications, socket
// events and screen events. Other threads hand their results back with
// RunLoop::main().post().
//
// Two clocks drive the loop: the real monotonic clock for the running
// application, and a virtual clock for tests, which only moves when a test
// advances it (or when runUntil() jumps it to the next due timer).
//
// Besides its timers the loop watches file descriptors (sources): a source's
// call-back runs on the loop's thread when its descriptor is readable,
// writable or in error, in both clock modes. Work that waits on the outside
// world (a request in flight, a connection being made) holds an ExternalWork
// token: while one is held, a virtual-clock loop does not jump its clock but
// waits, in real time, for its sources and for tasks posted from other
// threads. Without one, sources are still looked at (without waiting)
// whenever the loop turns, so a datagram already on its way over loopback is
// delivered before the clock moves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velk {

using Task = std::function<void()>;

class RunLoop;

// A one-shot or repeating timer on the main run loop. Invalidate it to stop it;
// an invalidated timer never fires again.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  void invalidate();
  bool isValid() const { return valid_.load(); }
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // On the timer's clock: the loop's, or the real one for a real-clock timer.
  double fireTime() const { return fireTime_; }
  // Fires the timer now, outside its rhythm (a repeating timer keeps its schedule).
  void fire();

 private:
  friend class RunLoop;
  Timer(RunLoop* loop, double interval, bool repeats, bool realClock, std::function<void(Timer&)> fn)
      : loop_(loop), interval_(interval), repeats_(repeats), realClock_(realClock), fn_(std::move(fn)) {}
  RunLoop* loop_;
  double interval_;
  bool repeats_;
  bool realClock_;
  double fireTime_ = 0;
  std::uint64_t seq_ = 0;
  std::atomic<bool> valid_{true};
  std::function<void(Timer&)> fn_;
};

using TimerRef = std::shared_ptr<Timer>;

// What a source waits for and what it found: a mask of these.
namespace SourceEvent {
inline constexpr unsigned Readable = 1;
inline constexpr unsigned Writable = 2;
// Error or hang-up on the descriptor: reported whatever was asked (a hang-up
// also as Readable when that was asked, so that a read sees the end).
inline constexpr unsigned Error = 4;
}  // namespace SourceEvent

// A file descriptor watched by a run loop. The loop does not own the
// descriptor: remove the source before closing it. A removed source is never
// called again, even when it was already found ready in the same turn.
class Source {
 public:
  using Callback = std::function<void(unsigned ready)>;
  int fd() const { return fd_; }
  unsigned events() const { return events_.load(); }
  bool isValid() const { return valid_.load(); }
  // Changes what is waited for (0: nothing for now, errors included; the
  // source stays).
  void setEvents(unsigned events);
  void remove();

 private:
  friend class RunLoop;
  Source(RunLoop* loop, int fd, unsigned events, Callback fn)
      : loop_(loop), fd_(fd), events_(events), fn_(std::move(fn)) {}
  RunLoop* loop_;
  int fd_;
  std::atomic<unsigned> events_;
  std::atomic<bool> valid_{true};
  Callback fn_;
};

using SourceRef = std::shared_ptr<Source>;

class RunLoop {
 public:
  enum class ClockMode { Real, Virtual };

  // The application's main loop. The first thread that calls main() (or the
  // thread that calls bindToCurrentThread()) is the main thread.
  static RunLoop& main();

  // Queues a task to run on the loop's thread. Safe from any thread.
  void post(Task task);
  // Runs the task after a delay in seconds of the loop's clock.
  TimerRef postAfter(double delaySeconds, Task task);
  // Schedules a timer; the callback gets the timer so that it can invalidate itself.
  TimerRef scheduleTimer(double intervalSeconds, bool repeats, std::function<void(Timer&)> fn);
  // A timer on the real clock in both modes, for time-outs of the outside
  // world (network exchanges). On the virtual clock it fires when the loop
  // turns after its time, and the loop waits for it only while ExternalWork
  // is held. reset() leaves it alone: it belongs to a live object.
  TimerRef scheduleRealTimer(double intervalSeconds, bool repeats, std::function<void(Timer&)> fn);

  // Watches a descriptor on the loop's thread (call from that thread).
  // `events` is a mask of SourceEvent; errors are reported in any case.
  SourceRef addSource(int fd, unsigned events, Source::Callback fn);

  bool isMainThread() const;
  void bindToCurrentThread();

  // Seconds on the loop's clock (monotonic; virtual time in virtual mode).
  double now() const;
  // Seconds on the real monotonic clock, in both modes.
  double realNow() const;
  ClockMode clockMode() const { return mode_; }

  // Runs until stop() is called. stop() may be called from any thread and
  // from a signal handler.
  void run();
  void stop();

  // Runs until cond() holds or `boundSeconds` of the loop's clock have passed.
  // In virtual mode the clock jumps to the next due timer when nothing else is
  // ready, but never while external work (a request in flight) is held; then
  // the loop waits for its sources and posted tasks in real time, at most
  // `realGuardSeconds`. Returns whether cond() held.
  bool runUntil(const std::function<bool()>& cond, double boundSeconds, double realGuardSeconds = 60.0);
  // Runs every task, timer and ready source that is due now, without waiting.
  void drain();

  // Moves the loop's clock forward by `seconds`, firing every timer that
  // becomes due in order, with posted tasks run in between. On the real clock
  // the loop's clock then runs ahead of the real one (real-clock timers stay
  // where they are), and before each jump the loop waits, in real time, for
  // the external work in flight (at most 30 s in all), so that a request sent
  // on the way is answered before the time moves on, as it would have been.
  // `follow`, when given, hears each jump (seconds) before the timers that
  // became due fire: other clocks (a simulated peer's) move along with it.
  void advance(double seconds, const std::function<void(double)>& follow = {});

  // The scripted runs' clock: like advance(), but the loop lets the
  // application settle before each jump (see waitUntilQuiet), on either
  // clock, and stops early once `until` holds (looked at when settled, before each
  // jump and at the end). `peersQuiet`, when given, tells whether the other
  // clocks' owners (the simulated peers) have nothing due either. Returns
  // whether `until` held (true when none is given).
  struct Settled {
    std::function<void(double)> follow;
    std::function<bool()> peersQuiet;
    std::function<bool()> until;
    // How long, in real time in all, the application may take to settle.
    double realBound = 120;
    // False: no waiting for the work in flight, only what is ready runs.
    bool waitForQuiet = true;
  };
  bool advanceSettled(double seconds, const Settled& how);
  // Lets `seconds` of real time pass while the loop runs; on the virtual
  // clock the loop's clock (and `follow`'s) moves along with the real one.
  void passRealTime(double seconds, const std::function<void(double)>& follow = {});
  // Waits, in real time (at most until `realUntil`), until the application is
  // quiet: no external work in flight, no background work queued or running
  // (DispatchQueue), no task posted, no timer of the loop's clock due, and
  // `peersQuiet` (when given) holds; everything ready is run meanwhile,
  // real-clock timers included. Returns whether it got quiet in time.
  bool waitUntilQuiet(std::chrono::steady_clock::time_point realUntil, const std::function<bool()>& peersQuiet = {});

  // For tests: forgets all tasks and loop-clock timers and chooses the clock.
  // Sources and real-clock timers belong to live objects and stay.
  void reset(ClockMode mode);

  // External work holds the loop in virtual mode from jumping its clock.
  class ExternalWork {
   public:
    explicit ExternalWork(RunLoop& loop);
    ~ExternalWork();
    ExternalWork(const ExternalWork&) = delete;
    ExternalWork& operator=(const ExternalWork&) = delete;

   private:
    RunLoop& loop_;
  };
  int externalWorkCount() const { return external_.load(); }

  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  friend class Timer;
  friend class Source;
  TimerRef addTimer(double interval, bool repeats, bool realClock, std::function<void(Timer&)> fn);
  bool runReadyTasks();
  // Fires, one at a time in due order, every timer of `list` due at or before `upTo`.
  bool fireDue(std::vector<TimerRef>& list, double upTo, bool realClock);
  double nextTime(const std::vector<TimerRef>& list);
  // Runs tasks, due timers and (when asked) ready sources until none is left.
  void settle(bool withSources);
  // Waits at most `realSeconds` for a source, a posted task or stop(), and
  // calls the sources found ready.
  void waitForWork(double realSeconds);
  // One poll of the sources (and of the wake-up descriptor when `sleeping`);
  // returns whether a source was called.
  bool pollOnce(int timeoutMs, bool sleeping);
  // Seconds until the first real-clock timer is due (infinity: none).
  double untilNextRealTimer();
  void wake();

  mutable std::mutex mu_;
  // Posted tasks, and the emptied storage of an earlier batch, which the
  // next one takes over: a turn of the loop allocates nothing for its tasks.
  std::vector<Task> tasks_;
  std::vector<Task> spareTasks_;
  std::vector<TimerRef> timers_;
  std::vector<TimerRef> realTimers_;
  std::uint64_t timerSeq_ = 0;
  std::thread::id owner_;
  ClockMode mode_ = ClockMode::Real;
  double virtualNow_ = 0;
  // How far advance() moved the loop's clock ahead of the real one (real mode).
  std::atomic<double> realSkew_{0};
  std::chrono::steady_clock::time_point realStart_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> external_{0};
  // Set while the loop waits in poll(): posts from elsewhere then wake it.
  std::atomic<bool> sleeping_{false};
  int wakeFd_ = -1;
  std::vector<SourceRef> sources_;
  std::atomic<std::size_t> sourceCount_{0};
  // The outermost poll's buffers, kept between turns (loop thread only).
  struct PollBuffers;
  std::unique_ptr<PollBuffers> pollBuffers_;
  int pollDepth_ = 0;
};

// A queue of background work. A serial queue runs one task at a time in order
// on its own thread; a global queue runs tasks on a small pool of threads.
class DispatchQueue {
 public:
  DispatchQueue(std::string label, int threads);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  static std::shared_ptr<DispatchQueue> serial(std::string label);
  // The process-wide concurrent queue.
  static DispatchQueue& global();
  // Tasks queued or running on every queue of the process.
  static int pendingEverywhere();

  void async(Task task);
  // Runs `work` here, then `done` on the main run loop.
  template <typename T>
  void asyncThenMain(std::function<T()> work, std::function<void(T)> done) {
    auto ext = std::make_shared<RunLoop::ExternalWork>(RunLoop::main());
    async([work = std::move(work), done = std::move(done), ext]() mutable {
      T value = work();
      RunLoop::main().post([done = std::move(done), value = std::move(value), ext]() mutable { done(std::move(value)); });
    });
  }
  const std::string& label() const { return label_; }
  // Blocks until every queued task has run.
  void waitIdle();

 private:
  void worker();
  std::string label_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idleCv_;
  std::deque<Task> tasks_;
  int busy_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velk
