#include "core/timer_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

// ---- VELKTimerLoop ----

VELKTimerLoop::VELKTimerLoop() { itemArray_.reserve(2); }

VELKTimerLoop& VELKTimerLoop::shareInstance() {
  static VELKTimerLoop instance;
  return instance;
}

void VELKTimerLoop::addObserver(const std::shared_ptr<TimerLoopItemHolder>& holder) {
  if (holder && !holder->requester_.expired()) {
    if (holder->interval() < 1) {
      // Such a registration would never become due; refuse it rather than keep a
      // tick running for nothing.
      std::fprintf(stderr, "VELKTimerLoop: registration with interval %d ignored (must be at least 1)\n",
                   static_cast<int>(holder->interval()));
      return;
    }
    auto same = std::find_if(itemArray_.begin(), itemArray_.end(),
                             [&](const auto& h) { return h->isRequester(holder->address_); });
    if (same != itemArray_.end()) {
      // The registered holder keeps its count and takes the new interval and selector.
      (*same)->setInterval(holder->interval());
      (*same)->setCallbackSEL(holder->callbackSEL());
    } else {
      itemArray_.insert(itemArray_.begin(), holder);
    }
  }
  // A missing or dead holder still starts the tick; the next tick then stops it.
  if (!isTicking()) {
    timer_ = velk::RunLoop::main().scheduleTimer(1.0, true, [this](velk::Timer&) { timeOut(); });
  }
}

void VELKTimerLoop::removeObserver(const void* requester) {
  auto it = std::find_if(itemArray_.begin(), itemArray_.end(),
                         [&](const auto& h) { return h->isRequester(requester); });
  if (it != itemArray_.end()) itemArray_.erase(it);
  stopIfIdle();
}

void VELKTimerLoop::execNow() { timeOut(); }

void VELKTimerLoop::timeOut() {
  std::set<TimerLoopItemHolder*> drop;
  for (const auto& holder : itemArray_) {
    if (holder->requester_.expired() || !checkItem(holder)) drop.insert(holder.get());
  }
  std::erase_if(itemArray_, [&](const auto& h) { return drop.count(h.get()) > 0; });
  stopIfIdle();
}

bool VELKTimerLoop::checkItem(const std::shared_ptr<TimerLoopItemHolder>& holder) {
  holder->countInterval_ += 1;
  // Due when the count has reached the interval. ">=" rather than "==": a
  // re-registration may shorten the interval below a count already kept, and
  // such a holder must still fire on this tick instead of never again.
  if (holder->countInterval_ < holder->interval_) return true;
  holder->countInterval_ = 0;
  if (!holder->requesterRespondsToSelector()) return false;
  // The call runs after the tick; requester and selector are read again then.
  velk::RunLoop::main().post([holder] {
    auto requester = holder->requester();
    if (requester && holder->requesterRespondsToSelector()) holder->callbackSEL()(requester.get());
  });
  return true;
}

void VELKTimerLoop::stopIfIdle() {
  if (!itemArray_.empty()) return;
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void VELKTimerLoop::resetForTesting() {
  itemArray_.clear();
  if (timer_) timer_->invalidate();
  timer_.reset();
}

// ---- BackgroundTime ----

namespace velk {

namespace {
std::mutex bgMu;
BackgroundTime::Identifier bgNext = 0;
std::set<BackgroundTime::Identifier> bgOpen;
}  // namespace

BackgroundTime::Identifier BackgroundTime::begin(std::function<void()>) {
  std::lock_guard<std::mutex> lock(bgMu);
  Identifier id = ++bgNext;
  bgOpen.insert(id);
  return id;
}

void BackgroundTime::end(Identifier task) {
  std::lock_guard<std::mutex> lock(bgMu);
  bgOpen.erase(task);
}

int BackgroundTime::openCount() {
  std::lock_guard<std::mutex> lock(bgMu);
  return static_cast<int>(bgOpen.size());
}

}  // namespace velk

// ---- VELKBackgroundTaskMgr ----

VELKBackgroundTaskMgr& VELKBackgroundTaskMgr::sharedInstance() {
  static VELKBackgroundTaskMgr instance;
  return instance;
}

void VELKBackgroundTaskMgr::addOperation(velk::Task operation) {
  prepareBackgroundTask();
  if (auto queue = operationQueue()) queue->async(std::move(operation));
}

void VELKBackgroundTaskMgr::prepareBackgroundTask() {
  std::lock_guard<std::mutex> lock(mu_);
  if (backgroundTask_ == velk::BackgroundTime::kInvalid) {
    backgroundTask_ = velk::BackgroundTime::begin([this] { endBackgroundTask(); });
    if (backgroundTask_ == velk::BackgroundTime::kInvalid) return;  // refused: no queue either
    // Made before the waiting step starts, so that it always finds the queue.
    if (!operationQueue_) operationQueue_ = std::make_shared<velk::DispatchQueue>("600s-backgroundTask", 1);
    velk::DispatchQueue::global().async([this] {
      std::this_thread::sleep_for(std::chrono::duration<double>(settleDelay_.load()));
      if (auto queue = operationQueue()) queue->waitIdle();
      endBackgroundTask();
    });
  }
}

void VELKBackgroundTaskMgr::endBackgroundTask() {
  std::lock_guard<std::mutex> lock(mu_);
  velk::BackgroundTime::end(backgroundTask_);
  backgroundTask_ = velk::BackgroundTime::kInvalid;
}

velk::BackgroundTime::Identifier VELKBackgroundTaskMgr::backgroundTask() const {
  std::lock_guard<std::mutex> lock(mu_);
  return backgroundTask_;
}

std::shared_ptr<velk::DispatchQueue> VELKBackgroundTaskMgr::operationQueue() const {
  std::lock_guard<std::mutex> lock(mu_);
  return operationQueue_;
}
