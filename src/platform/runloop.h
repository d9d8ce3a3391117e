// The main run loop, its timers and clocks, and the background queues.
//
// Everything the application does happens on one main thread: completions of
// network requests, parsers, error handlers, timers, notifications and screen
// events. Worker threads hand their results back with RunLoop::main().post().
//
// Two clocks drive the loop: the real monotonic clock for the running
// application, and a virtual clock for tests, which only moves when a test
// advances it (or when runUntil() jumps it to the next due timer).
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
  double fireTime() const { return fireTime_; }
  // Fires the timer now, outside its rhythm (a repeating timer keeps its schedule).
  void fire();

 private:
  friend class RunLoop;
  Timer(RunLoop* loop, double interval, bool repeats, std::function<void(Timer&)> fn)
      : loop_(loop), interval_(interval), repeats_(repeats), fn_(std::move(fn)) {}
  RunLoop* loop_;
  double interval_;
  bool repeats_;
  double fireTime_ = 0;
  std::uint64_t seq_ = 0;
  std::atomic<bool> valid_{true};
  std::function<void(Timer&)> fn_;
};

using TimerRef = std::shared_ptr<Timer>;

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

  bool isMainThread() const;
  void bindToCurrentThread();

  // Seconds on the loop's clock (monotonic; virtual time in virtual mode).
  double now() const;
  ClockMode clockMode() const { return mode_; }

  // Runs until stop() is called.
  void run();
  void stop();

  // Runs until cond() holds or `boundSeconds` of the loop's clock have passed.
  // In virtual mode the clock jumps to the next due timer when nothing else is
  // ready, but never while external work (a request on a worker thread) is in
  // flight; then the loop waits for that work in real time, at most
  // `realGuardSeconds`. Returns whether cond() held.
  bool runUntil(const std::function<bool()>& cond, double boundSeconds, double realGuardSeconds = 60.0);
  // Runs every task and timer that is due now, without waiting.
  void drain();

  // Virtual mode only: moves the clock forward by `seconds`, firing every timer
  // that becomes due in order, with posted tasks run in between.
  void advance(double seconds);

  // For tests: forgets all tasks and timers and chooses the clock.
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
  bool runReadyTasks();
  bool fireDueTimers(double upTo);
  double nextTimerTime();
  void waitForWork(double realSeconds);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::vector<TimerRef> timers_;
  std::uint64_t timerSeq_ = 0;
  std::thread::id owner_;
  ClockMode mode_ = ClockMode::Real;
  double virtualNow_ = 0;
  std::chrono::steady_clock::time_point realStart_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> external_{0};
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
