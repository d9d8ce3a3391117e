#include "platform/runloop.h"

#include <algorithm>
#include <limits>

namespace velk {

namespace {
constexpr double kForever = std::numeric_limits<double>::infinity();
}

// ---- Timer ----

void Timer::invalidate() {
  if (!valid_.exchange(false)) return;
  std::lock_guard<std::mutex> lock(loop_->mu_);
  auto& ts = loop_->timers_;
  ts.erase(std::remove_if(ts.begin(), ts.end(), [this](const TimerRef& t) { return t.get() == this; }), ts.end());
}

void Timer::fire() {
  if (!isValid()) return;
  auto keep = shared_from_this();
  if (!repeats_) valid_ = false;
  fn_(*this);
  if (!repeats_) invalidate();
}

// ---- RunLoop ----

RunLoop::RunLoop() : owner_(std::this_thread::get_id()), realStart_(std::chrono::steady_clock::now()) {}
RunLoop::~RunLoop() = default;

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

double RunLoop::now() const {
  if (mode_ == ClockMode::Virtual) {
    std::lock_guard<std::mutex> lock(mu_);
    return virtualNow_;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count();
}

void RunLoop::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

TimerRef RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fn) {
  if (interval < 0) interval = 0;
  // A repeating timer of 0 s would spin; the platform clamps it the same way.
  if (repeats && interval < 0.0001) interval = 0.0001;
  TimerRef t(new Timer(this, interval, repeats, std::move(fn)));
  double at = now() + interval;
  {
    std::lock_guard<std::mutex> lock(mu_);
    t->fireTime_ = at;
    t->seq_ = ++timerSeq_;
    timers_.push_back(t);
  }
  cv_.notify_all();
  return t;
}

TimerRef RunLoop::postAfter(double delay, Task task) {
  return scheduleTimer(delay, false, [task = std::move(task)](Timer&) { task(); });
}

bool RunLoop::runReadyTasks() {
  std::deque<Task> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    batch.swap(tasks_);
  }
  for (auto& t : batch) t();
  return !batch.empty();
}

double RunLoop::nextTimerTime() {
  std::lock_guard<std::mutex> lock(mu_);
  double best = kForever;
  for (auto& t : timers_) best = std::min(best, t->fireTime_);
  return best;
}

// Fires, one at a time in due order, every timer due at or before `upTo`.
bool RunLoop::fireDueTimers(double upTo) {
  bool any = false;
  for (;;) {
    TimerRef due;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& t : timers_) {
        if (t->fireTime_ <= upTo && (!due || t->fireTime_ < due->fireTime_ ||
                                     (t->fireTime_ == due->fireTime_ && t->seq_ < due->seq_)))
          due = t;
      }
      if (!due) break;
      if (due->repeats_) {
        // Missed beats are not made up: the next beat is one interval after this one,
        // or after now when the loop fell behind.
        double next = due->fireTime_ + due->interval_;
        double cur = mode_ == ClockMode::Virtual ? virtualNow_ : upTo;
        if (next <= cur) next = cur + due->interval_;
        due->fireTime_ = next;
        due->seq_ = ++timerSeq_;
      } else {
        timers_.erase(std::remove(timers_.begin(), timers_.end(), due), timers_.end());
      }
    }
    any = true;
    if (due->isValid()) {
      if (!due->repeats_) due->valid_ = false;
      due->fn_(*due);
    }
    runReadyTasks();
  }
  return any;
}

void RunLoop::waitForWork(double realSeconds) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!tasks_.empty() || stopped_) return;
  if (realSeconds <= 0) return;
  if (realSeconds > 3600) realSeconds = 3600;
  cv_.wait_for(lock, std::chrono::duration<double>(realSeconds));
}

void RunLoop::drain() {
  for (int guard = 0; guard < 100000; ++guard) {
    bool did = runReadyTasks();
    did = fireDueTimers(now()) || did;
    if (!did) return;
  }
}

void RunLoop::run() {
  stopped_ = false;
  while (!stopped_) {
    drain();
    if (stopped_) break;
    if (mode_ == ClockMode::Virtual) {
      double next = nextTimerTime();
      if (next != kForever && external_ == 0) {
        std::lock_guard<std::mutex> lock(mu_);
        virtualNow_ = std::max(virtualNow_, next);
        continue;
      }
      waitForWork(0.05);
    } else {
      double next = nextTimerTime();
      waitForWork(next == kForever ? 0.5 : next - now());
    }
  }
}

void RunLoop::stop() {
  stopped_ = true;
  cv_.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& cond, double boundSeconds, double realGuardSeconds) {
  stopped_ = false;
  const double deadline = now() + boundSeconds;
  const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realGuardSeconds);
  for (;;) {
    drain();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= realDeadline) return false;
    if (mode_ == ClockMode::Virtual) {
      if (external_ > 0) {
        waitForWork(0.02);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!tasks_.empty()) continue;
      }
      double next = nextTimerTime();
      if (next > deadline) {
        std::lock_guard<std::mutex> lock(mu_);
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
      double next = nextTimerTime();
      // Wake at least every 10 ms: a condition may change on another thread
      // without anything being posted to this loop.
      waitForWork(std::min({left, std::max(0.0, next - now()), 0.01}));
    }
  }
}

void RunLoop::advance(double seconds) {
  if (mode_ != ClockMode::Virtual) return;
  double target;
  {
    std::lock_guard<std::mutex> lock(mu_);
    target = virtualNow_ + seconds;
  }
  runReadyTasks();
  for (;;) {
    double next = nextTimerTime();
    if (next > target) break;
    {
      std::lock_guard<std::mutex> lock(mu_);
      virtualNow_ = std::max(virtualNow_, next);
    }
    fireDueTimers(next);
    runReadyTasks();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    virtualNow_ = target;
  }
  runReadyTasks();
}

void RunLoop::reset(ClockMode mode) {
  std::vector<TimerRef> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.clear();
    old.swap(timers_);
    mode_ = mode;
    virtualNow_ = 0;
    owner_ = std::this_thread::get_id();
  }
  for (auto& t : old) t->valid_ = false;
  stopped_ = false;
}

RunLoop::ExternalWork::ExternalWork(RunLoop& loop) : loop_(loop) { ++loop_.external_; }
RunLoop::ExternalWork::~ExternalWork() {
  --loop_.external_;
  loop_.cv_.notify_all();
}

// ---- DispatchQueue ----

DispatchQueue::DispatchQueue(std::string label, int threads) : label_(std::move(label)) {
  if (threads < 1) threads = 1;
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
  return std::make_shared<DispatchQueue>(std::move(label), 1);
}

DispatchQueue& DispatchQueue::global() {
  static DispatchQueue q("global", 4);
  return q;
}

void DispatchQueue::async(Task task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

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
      if (tasks_.empty()) return;
      t = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
    }
    t();
    {
      std::lock_guard<std::mutex> lock(mu_);
      --busy_;
      if (tasks_.empty() && busy_ == 0) idleCv_.notify_all();
    }
  }
}

}  // namespace velk
