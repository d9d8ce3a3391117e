/*
 * Runs posted tasks, timers and descriptor call-backs on the thread that turns the loop, on a real
 * or a virtual clock, and runs background tasks on worker threads. The turning methods share one
 * step, settle(), which runs what is ready at the present time; after it they either sleep in
 * waitForWork() or move the clock to the next timer. Other threads hand work over under mu_ and
 * then wake the loop through an eventfd if sleeping_ is set. Work counted in external_ holds the
 * virtual clock still in run() and runUntil(), so that its outcome arrives before later timers
 * fire.
 */
#include "platform/runloop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk {

namespace {
// What nextTime() gives for an empty list, so that it drops out of every std::min with a finite
// wait.
constexpr double kForever = std::numeric_limits<double>::infinity();
constexpr std::size_t kKeptTaskCapacity = 1024;

// Zero, negative and NaN waits give 0, and an infinite one is cut to an hour, which keeps the cast
// to int in range. For example 0.0102 s becomes 11 ms.
int toPollMs(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 3600) seconds = 3600;
  // Rounded up: waking a little early would only spin.
  return static_cast<int>(std::ceil(seconds * 1000));
}
}  // namespace

// ---- Timer ----

void Timer::invalidate() {
  // The exchange lets one caller through, so a second call, or one from inside a one-shot's own
  // call-back, returns without taking the lock.
  if (!valid_.exchange(false)) return;
  std::lock_guard<std::mutex> lock(loop_->mu_);
  auto& ts = realClock_ ? loop_->realTimers_ : loop_->timers_;
  ts.erase(std::remove_if(ts.begin(), ts.end(), [this](const TimerRef& t) { return t.get() == this; }), ts.end());
}

void Timer::fire() {
  if (!isValid()) return;
  // The call-back may invalidate this timer and so drop the loop's reference; this one keeps the
  // object and its function alive until the call returns.
  auto keep = shared_from_this();
  if (!repeats_) valid_ = false;
  fn_(*this);
  if (!repeats_) invalidate();
}

// ---- Source ----

void Source::setEvents(unsigned events) {
  // A poll already under way still waits for the old events, so a changed mask has to wake it; the
  // next poll is built with the new one.
  if (events_.exchange(events) != events && loop_->sleeping_.load()) loop_->wake();
}

void Source::remove() {
  if (!valid_.exchange(false)) return;
  std::lock_guard<std::mutex> lock(loop_->mu_);
  auto& ss = loop_->sources_;
  ss.erase(std::remove_if(ss.begin(), ss.end(), [this](const SourceRef& s) { return s.get() == this; }), ss.end());
  loop_->sourceCount_ = ss.size();
}

// ---- RunLoop ----

struct RunLoop::PollBuffers {
  // polled[i] belongs to fds[i]; the wake descriptor, when there is one, comes after them all in
  // fds alone.
  std::vector<SourceRef> polled;
  std::vector<pollfd> fds;
};

RunLoop::RunLoop()
    : owner_(std::this_thread::get_id()),
      realStart_(std::chrono::steady_clock::now()),
      pollBuffers_(std::make_unique<PollBuffers>()) {
  // Non-blocking, so that wake() cannot hang on a full counter and the loop that empties it in
  // pollOnce() ends.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RunLoop::~RunLoop() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

void RunLoop::bindToCurrentThread() {
  std::lock_guard<std::mutex> lock(mu_);
  owner_ = std::this_thread::get_id();
}

bool RunLoop::isMainThread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return owner_ == std::this_thread::get_id();
}

double RunLoop::realNow() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count();
}

// Takes mu_ on the virtual clock, so it must not be called with mu_ held; code that holds the lock
// reads virtualNow_ itself.
double RunLoop::now() const {
  if (mode_ == ClockMode::Virtual) {
    std::lock_guard<std::mutex> lock(mu_);
    return virtualNow_;
  }
  return realNow() + realSkew_.load();
}

// Async-signal-safe: stop() calls it from signal handlers.
void RunLoop::wake() {
  if (wakeFd_ < 0) return;
  std::uint64_t one = 1;
  ssize_t written = ::write(wakeFd_, &one, sizeof one);
  (void)written;  // a full counter already wakes the loop
}

void RunLoop::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  // Looked at after the push. waitForWork() does the reverse, setting sleeping_ and then looking
  // at tasks_, so one of the two sides sees the other and no task is slept over.
  if (sleeping_.load()) wake();
}

TimerRef RunLoop::addTimer(double interval, bool repeats, bool realClock, std::function<void(Timer&)> fn) {
  if (interval < 0) interval = 0;
  // A repeating timer of 0 s would spin; the platform clamps it the same way.
  if (repeats && interval < 0.0001) interval = 0.0001;
  TimerRef t(new Timer(this, interval, repeats, realClock, std::move(fn)));
  // Worked out before locking, because now() may take mu_ itself.
  double at = (realClock ? realNow() : now()) + interval;
  {
    std::lock_guard<std::mutex> lock(mu_);
    t->fireTime_ = at;
    // Timers due at the same time fire in the order of this number.
    t->seq_ = ++timerSeq_;
    (realClock ? realTimers_ : timers_).push_back(t);
  }
  if (sleeping_.load()) wake();
  return t;
}

TimerRef RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fn) {
  return addTimer(interval, repeats, false, std::move(fn));
}

TimerRef RunLoop::scheduleRealTimer(double interval, bool repeats, std::function<void(Timer&)> fn) {
  return addTimer(interval, repeats, true, std::move(fn));
}

TimerRef RunLoop::postAfter(double delay, Task task) {
  return scheduleTimer(delay, false, [task = std::move(task)](Timer&) { task(); });
}

SourceRef RunLoop::addSource(int fd, unsigned events, Source::Callback fn) {
  SourceRef s(new Source(this, fd, events, std::move(fn)));
  {
    std::lock_guard<std::mutex> lock(mu_);
    sources_.push_back(s);
    sourceCount_ = sources_.size();
  }
  if (sleeping_.load()) wake();
  return s;
}

// Takes the whole queue and runs it unlocked, so tasks can post. What they post lands in the
// emptied queue and waits for the next call. False means there was nothing to run.
bool RunLoop::runReadyTasks() {
  std::vector<Task> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tasks_.empty()) return false;
    batch.swap(tasks_);
    // The queue goes on with the spare vector's storage, so that steady posting need not allocate
    // for each batch.
    tasks_.swap(spareTasks_);
  }
  // A task may turn the loop again (a nested runUntil): each batch is its own.
  for (auto& t : batch) t();
  // What the tasks captured is destroyed here, before the lock is taken again, so a destructor may
  // post to the loop.
  batch.clear();
  // Kept for the next batch unless a burst made it large.
  if (batch.capacity() > kKeptTaskCapacity) return true;
  std::lock_guard<std::mutex> lock(mu_);
  if (batch.capacity() > spareTasks_.capacity()) spareTasks_.swap(batch);
  return true;
}

double RunLoop::nextTime(const std::vector<TimerRef>& list) {
  std::lock_guard<std::mutex> lock(mu_);
  double best = kForever;
  for (auto& t : list) best = std::min(best, t->fireTime_);
  return best;
}

// Infinite when there is no real timer, 0 when one is overdue.
double RunLoop::untilNextRealTimer() {
  double next = nextTime(realTimers_);
  return next == kForever ? kForever : std::max(0.0, next - realNow());
}

// Fires the timers due by upTo, earliest first. The list is searched afresh for each one, since a
// call-back may add, remove or move timers. True when at least one was taken from the list or
// rescheduled.
bool RunLoop::fireDue(std::vector<TimerRef>& list, double upTo, bool realClock) {
  bool any = false;
  for (;;) {
    TimerRef due;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& t : list) {
        if (t->fireTime_ <= upTo && (!due || t->fireTime_ < due->fireTime_ ||
                                     (t->fireTime_ == due->fireTime_ && t->seq_ < due->seq_)))
          due = t;
      }
      if (!due) break;
      if (due->repeats_) {
        // Missed beats are not made up: the next beat is one interval after this one,
        // or after now when the loop fell behind.
        double next = due->fireTime_ + due->interval_;
        // A nested runUntil() in an earlier call-back may have moved the virtual clock past upTo,
        // so the clock itself is read.
        double cur = (!realClock && mode_ == ClockMode::Virtual) ? virtualNow_ : upTo;
        // With an interval of 1 s, a beat due at 5 and handled at 8.3 would be next at 6, already
        // past, so it is set to 9.3.
        if (next <= cur) next = cur + due->interval_;
        due->fireTime_ = next;
        // A new number puts the repeating timer behind others already set for the same time.
        due->seq_ = ++timerSeq_;
      } else {
        list.erase(std::remove(list.begin(), list.end(), due), list.end());
      }
    }
    any = true;
    // The lock was let go after the choice, so another thread may have invalidated the timer
    // since.
    if (due->isValid()) {
      if (!due->repeats_) due->valid_ = false;
      due->fn_(*due);
    }
    // Tasks posted by this call-back run before the next timer, even one due at the same time.
    runReadyTasks();
  }
  return any;
}

// Polls the sources once and calls those that are ready; true when a call-back ran. With
// `sleeping` the wake descriptor is polled too, so that other threads can cut the wait short.
bool RunLoop::pollOnce(int timeoutMs, bool sleeping) {
  // A source's call-back may turn the loop again (a nested runUntil): only
  // the outermost poll uses the kept buffers.
  PollBuffers nested;
  PollBuffers& buffers = pollDepth_ == 0 ? *pollBuffers_ : nested;
  ++pollDepth_;
  struct Depth {
    int& depth;
    PollBuffers& buffers;
    ~Depth() {
      --depth;
      buffers.polled.clear();  // no source is kept alive by the buffers
    }
  } depth{pollDepth_, buffers};
  std::vector<SourceRef>& polled = buffers.polled;
  std::vector<pollfd>& fds = buffers.fds;
  polled.clear();
  fds.clear();
  {
    std::lock_guard<std::mutex> lock(mu_);
    polled.reserve(sources_.size());
    fds.reserve(sources_.size() + 1);
    for (const auto& s : sources_) {
      unsigned want = s->events_.load();
      // A source that asks for nothing is not polled at all, so it hears of no errors either.
      if (!want) continue;
      short ev = 0;
      if (want & SourceEvent::Readable) ev |= POLLIN;
      if (want & SourceEvent::Writable) ev |= POLLOUT;
      fds.push_back(pollfd{s->fd_, ev, 0});
      // The copied reference keeps the source alive through the unlocked poll and its call-back,
      // even if it is removed meanwhile.
      polled.push_back(s);
    }
  }
  if (sleeping) fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  if (fds.empty()) return false;
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (sleeping) {
    // Cleared before the call-backs run, so that what they post does not write to the eventfd for
    // nothing.
    sleeping_.store(false);
    if (n > 0 && fds.back().revents) {
      std::uint64_t count;
      // The first read resets the counter; the next finds it empty and fails, which ends the loop.
      while (::read(wakeFd_, &count, sizeof count) > 0) {
      }
    }
  }
  // Covers a timeout and also a failed poll, such as one interrupted by a signal; the callers look
  // at their state again and wait anew.
  if (n <= 0) return false;
  bool called = false;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    short got = fds[i].revents;
    if (!got) continue;
    Source& s = *polled[i];
    // Removed by an earlier call-back of this turn (or another thread): never called again.
    if (!s.valid_.load()) continue;
    // Read again because an earlier call-back of this turn may have changed the mask since the
    // poll.
    unsigned want = s.events_.load();
    unsigned ready = 0;
    if (got & (POLLIN | POLLPRI)) ready |= SourceEvent::Readable;
    if (got & POLLOUT) ready |= SourceEvent::Writable;
    if (got & (POLLERR | POLLHUP | POLLNVAL)) {
      ready |= SourceEvent::Error;
      // A reader is also told of a hang-up as readable, so that it reads on to the end of the
      // data.
      if ((got & POLLHUP) && (want & SourceEvent::Readable)) ready |= SourceEvent::Readable;
    }
    // Events no longer asked for are dropped, but an error is passed on whatever the mask.
    ready &= want | SourceEvent::Error;
    if (!ready) continue;
    called = true;
    s.fn_(ready);
    // A descriptor closed under its source would be reported on every turn.
    if ((got & POLLNVAL) && s.valid_.load()) s.remove();
  }
  return called;
}

void RunLoop::waitForWork(double realSeconds) {
  sleeping_.store(true);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!tasks_.empty() || stopped_) {
      sleeping_.store(false);
      return;
    }
  }
  pollOnce(toPollMs(realSeconds), true);
  sleeping_.store(false);
}

// Repeats until a round finds nothing to do. Sources are polled only when tasks and timers had
// nothing, and the bound on rounds stops work that keeps renewing itself from holding the caller
// for ever.
void RunLoop::settle(bool withSources) {
  for (int guard = 0; guard < 100000; ++guard) {
    bool did = runReadyTasks();
    double real = realNow();
    // The call stands left of `|| did`, otherwise the timers would be skipped whenever a task had
    // run.
    did = fireDue(timers_, now(), false) || did;
    did = fireDue(realTimers_, real, true) || did;
    if (!did && withSources && sourceCount_.load() > 0) did = pollOnce(0, false);
    if (!did) return;
  }
}

void RunLoop::drain() { settle(true); }

void RunLoop::run() {
  stopped_ = false;
  while (!stopped_) {
    // On the real clock waitForWork() below polls the sources, so settle() need not.
    settle(mode_ == ClockMode::Virtual);
    if (stopped_) break;
    if (mode_ == ClockMode::Virtual) {
      double next = nextTime(timers_);
      // Time jumps straight to the next timer only when no outside work is in flight; otherwise
      // the loop waits in real time for it.
      if (next != kForever && external_ == 0) {
        std::lock_guard<std::mutex> lock(mu_);
        virtualNow_ = std::max(virtualNow_, next);
        continue;
      }
      waitForWork(std::min(0.05, untilNextRealTimer()));
    } else {
      double next = nextTime(timers_);
      double wait = next == kForever ? 0.5 : next - now();
      waitForWork(std::min(wait, untilNextRealTimer()));
    }
  }
}

void RunLoop::stop() {
  stopped_ = true;
  wake();
}

// boundSeconds is counted on the loop's clock, realGuardSeconds on the steady clock, which also
// ends the wait when outside work holds the virtual clock still.
bool RunLoop::runUntil(const std::function<bool()>& cond, double boundSeconds, double realGuardSeconds) {
  stopped_ = false;
  const double deadline = now() + boundSeconds;
  const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realGuardSeconds);
  for (;;) {
    // On the real clock the wait below looks at the sources.
    settle(mode_ == ClockMode::Virtual);
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= realDeadline) return false;
    if (mode_ == ClockMode::Virtual) {
      if (external_ > 0) {
        waitForWork(std::min(0.02, untilNextRealTimer()));
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        // A task posted since settle() belongs to the present time, so it runs before the clock
        // moves.
        if (!tasks_.empty()) continue;
      }
      double next = nextTime(timers_);
      if (next > deadline) {
        std::lock_guard<std::mutex> lock(mu_);
        // With a deadline of 5 and the next timer at 7, the clock stops at 5 and the timer stays
        // unfired. No timers at all ends the same way.
        virtualNow_ = std::max(virtualNow_, deadline);
        return cond();
      }
      std::lock_guard<std::mutex> lock(mu_);
      virtualNow_ = std::max(virtualNow_, next);
    } else {
      double left = deadline - now();
      if (left <= 0) {
        drain();
        return cond();
      }
      double next = nextTime(timers_);
      // Wake at least every 10 ms: a condition may change on another thread
      // without anything being posted to this loop.
      waitForWork(std::min({left, std::max(0.0, next - now()), untilNextRealTimer(), 0.01}));
    }
  }
}

// Moves the clock from timer to timer instead of in one leap, so that call-backs see their own
// time. With timers 1 s and 3 s ahead, advancing 2 s makes two jumps of 1 s, and the second timer
// stays pending.
void RunLoop::advance(double seconds, const std::function<void(double)>& follow) {
  const bool virtualClock = mode_ == ClockMode::Virtual;
  const double target = now() + std::max(0.0, seconds);
  // One allowance for the whole call, not for each jump.
  const auto externalUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto jumpTo = [&](double to) {
    double step;
    {
      std::lock_guard<std::mutex> lock(mu_);
      double cur = virtualClock ? virtualNow_ : realNow() + realSkew_.load();
      step = to - cur;
      if (step <= 0) return;
      // The real clock cannot be set, so its skew grows instead: going from 10.2 to 15 adds 4.8.
      if (virtualClock) virtualNow_ = to;
      else realSkew_.store(realSkew_.load() + step);
    }
    // Called with the lock released, so `follow` may use the loop.
    if (follow) follow(step);
  };
  settle(true);
  for (;;) {
    // On the real clock, work in flight is answered before the clock jumps on.
    while (!virtualClock && external_ > 0 && std::chrono::steady_clock::now() < externalUntil) {
      waitForWork(std::min(0.02, untilNextRealTimer()));
      settle(true);
    }
    double next = nextTime(timers_);
    double cur = now();
    if (next <= cur) {
      settle(true);
      continue;
    }
    if (cur >= target) break;
    jumpTo(std::min(next, target));
    settle(true);
  }
}

// Quiet means no outside work, no dispatched task on any queue, quiet peers, an empty task queue
// and no timer due. False when realUntil passes while something is still busy.
bool RunLoop::waitUntilQuiet(std::chrono::steady_clock::time_point realUntil,
                             const std::function<bool()>& peersQuiet) {
  for (;;) {
    settle(true);
    // The counters before the queue: background work posts its outcome
    // before it counts itself done.
    bool busy = external_.load() > 0 || DispatchQueue::pendingEverywhere() > 0 || (peersQuiet && !peersQuiet());
    if (!busy) {
      bool posted;
      {
        std::lock_guard<std::mutex> lock(mu_);
        posted = !tasks_.empty();
      }
      if (!posted && nextTime(timers_) > now()) return true;
      continue;  // run what came meanwhile
    }
    if (std::chrono::steady_clock::now() >= realUntil) return false;
    // Work elsewhere wakes the loop when it posts or ends; peers do not.
    waitForWork(std::min(0.005, untilNextRealTimer()));
  }
}

// Like advance(), but it can wait for quiet before each jump and end early once `until` holds. The
// outcome of the wait is not looked at: after realBound the clock moves on even if work is still
// busy.
bool RunLoop::advanceSettled(double seconds, const Settled& how) {
  const bool virtualClock = mode_ == ClockMode::Virtual;
  const double target = now() + std::max(0.0, seconds);
  const auto realUntil =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(how.realBound));
  // A fast timer (an animation's) would have `until` looked at thousands of
  // times: it is looked at again only once the clock moved on a little.
  constexpr double kUntilEvery = 0.05;
  // Makes the first look at `until` happen at once, before the clock moves.
  double lookedAt = -kForever;
  for (;;) {
    if (!how.waitForQuiet) settle(true);
    else waitUntilQuiet(realUntil, how.peersQuiet);
    if (how.until && now() - lookedAt >= kUntilEvery) {
      lookedAt = now();
      if (how.until()) return true;
    }
    double next = nextTime(timers_);
    double cur = now();
    if (next <= cur) continue;
    if (cur >= target) break;
    double to = std::min(next, target);
    double step;
    {
      std::lock_guard<std::mutex> lock(mu_);
      double at = virtualClock ? virtualNow_ : realNow() + realSkew_.load();
      step = to - at;
      if (step > 0) {
        if (virtualClock) virtualNow_ = to;
        else realSkew_.store(realSkew_.load() + step);
      }
    }
    if (step > 0 && how.follow) how.follow(step);
  }
  // A last look at the target time, whatever the spacing above.
  return !how.until || how.until();
}

// Lets the virtual clock keep pace with real time: if 0.3 s have really gone by and 0.2 were
// passed on, it advances by 0.1.
void RunLoop::passRealTime(double seconds, const std::function<void(double)>& follow) {
  if (mode_ == ClockMode::Real) {
    // The condition never holds, so this simply turns the loop for the whole time.
    runUntil([] { return false; }, seconds);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  Settled how;
  how.follow = follow;
  // Waiting for quiet could hold the clock back behind real time.
  how.waitForQuiet = false;
  double passed = 0;
  for (;;) {
    double real = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (real > passed) {
      advanceSettled(real - passed, how);
      passed = real;
    }
    if (passed >= seconds) return;
    double toTimer = std::max(0.0, nextTime(timers_) - now());
    waitForWork(std::min({0.01, seconds - passed, toTimer, untilNextRealTimer()}));
  }
}

// Drops posted tasks and the timers of the loop's clock, and makes the calling thread the owner.
// Real-clock timers and sources stay.
void RunLoop::reset(ClockMode mode) {
  std::vector<TimerRef> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.clear();
    old.swap(timers_);
    mode_ = mode;
    virtualNow_ = 0;
    realSkew_ = 0;
    owner_ = std::this_thread::get_id();
  }
  // Holders of these timers see them as invalid, and a later invalidate() returns at once.
  for (auto& t : old) t->valid_ = false;
  stopped_ = false;
}

RunLoop::ExternalWork::ExternalWork(RunLoop& loop) : loop_(loop) { ++loop_.external_; }
RunLoop::ExternalWork::~ExternalWork() {
  // Counted down before the wake, so that the woken loop sees the lower count.
  --loop_.external_;
  if (loop_.sleeping_.load()) loop_.wake();
}

// ---- DispatchQueue ----

DispatchQueue::DispatchQueue(std::string label, int threads) : label_(std::move(label)) {
  if (threads < 1) threads = 1;
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

// Workers leave only once the queue is empty, so tasks already queued are still run before the
// joins return.
DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

// With a single worker, tasks run one after another in the order they were queued.
std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
  return std::make_shared<DispatchQueue>(std::move(label), 1);
}

namespace {
// Counts the tasks of all queues from async() until they have run and been destroyed;
// waitUntilQuiet() reads it.
std::atomic<int> gPendingDispatch{0};
}  // namespace

int DispatchQueue::pendingEverywhere() { return gPendingDispatch.load(); }

DispatchQueue& DispatchQueue::global() {
  static DispatchQueue q("global", 4);
  return q;
}

void DispatchQueue::async(Task task) {
  // Raised before the task can be taken, or a quick worker could count it done first.
  ++gPendingDispatch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

// Must not be called from a task of this same queue: that task counts in busy_, so the wait would
// never end.
void DispatchQueue::waitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  idleCv_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
}

void DispatchQueue::worker() {
  for (;;) {
    Task t;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      // An empty queue here means quit_ was set.
      if (tasks_.empty()) return;
      t = std::move(tasks_.front());
      tasks_.pop_front();
      // Raised under the same lock as the pop, so waitIdle() cannot take a task just lifted from
      // the queue for idleness.
      ++busy_;
    }
    t();
    t = nullptr;  // what it held goes before it counts as done
    --gPendingDispatch;
    {
      std::lock_guard<std::mutex> lock(mu_);
      --busy_;
      if (tasks_.empty() && busy_ == 0) idleCv_.notify_all();
    }
  }
}

}  // namespace velk
