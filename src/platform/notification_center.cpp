/*
 * Hands posted notifications to registered observers, each on the queue it chose. post picks the
 * matching observers under the lock, releases it, and then gives them all one shared notification,
 * so a callback may call back into the centre without deadlock. The removed_ flag carries a
 * removal to tasks that are already queued.
 */
#include "platform/notification_center.h"

#include <algorithm>

namespace velk {

OperationQueue OperationQueue::mainQueue() {
  OperationQueue q;
  q.kind_ = Kind::Main;
  return q;
}

OperationQueue OperationQueue::on(std::shared_ptr<DispatchQueue> queue) {
  OperationQueue q;
  // A null queue leaves the kind at None, so its tasks run on the calling thread.
  if (queue) {
    q.kind_ = Kind::Dispatch;
    q.dispatch_ = std::move(queue);
  }
  return q;
}

OperationQueue OperationQueue::global() {
  // The global queue lives as long as the process; the pointer owns nothing.
  return on(std::shared_ptr<DispatchQueue>(std::shared_ptr<DispatchQueue>(), &DispatchQueue::global()));
}

void OperationQueue::run(Task task) const {
  switch (kind_) {
    case Kind::None:
      task();
      break;
    case Kind::Main:
      if (RunLoop::main().isMainThread())
        task();
      else
        RunLoop::main().post(std::move(task));
      break;
    case Kind::Dispatch:
      dispatch_->async(std::move(task));
      break;
  }
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();  // never destroyed: observers may outlive statics
  return *center;
}

bool NotificationCenter::matches(const NotificationObserver& o, const std::string& name,
                                 const std::shared_ptr<const void>& object) const {
  if (!o.name_.empty() && o.name_ != name) return false;
  if (!o.filtersSender_) return true;
  if (!object || object.get() != o.senderAddress_) return false;
  // Same address is not enough: the sender must be the very object observed,
  // still alive (its control block, not just its address, must match).
  auto sender = o.sender_.lock();
  // owner_before orders by control block: when neither pointer comes before the other, they share
  // one.
  return sender && !sender.owner_before(object) && !object.owner_before(sender);
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<const void> object, nlohmann::json userInfo) {
  // Holding tokens, not references, keeps an observer alive when a callback removes it from the
  // list.
  std::vector<ObserverToken> targets;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& o : observers_)
      if (matches(*o, name, object)) targets.push_back(o);
  }
  if (targets.empty()) return;
  auto note = std::make_shared<const Notification>(Notification{name, std::move(object), std::move(userInfo)});
  for (const auto& o : targets) {
    if (o->isRemoved()) continue;
    // Removal is tested again inside the task, since it may come between queuing and running. The
    // task holds its own references, as it can run after post has returned.
    o->queue_.run([o, note] {
      if (!o->isRemoved()) o->block_(*note);
    });
  }
}

ObserverToken NotificationCenter::addObserver(const std::string& name, std::shared_ptr<const void> object,
                                              OperationQueue queue, NotificationBlock block) {
  if (!block) return nullptr;
  auto o = std::make_shared<NotificationObserver>();
  o->name_ = name;
  // Remembered separately because the weak pointer does not keep the sender alive: once it is
  // gone, the observer must still filter and not start to match every post.
  o->filtersSender_ = object != nullptr;
  o->sender_ = object;
  o->senderAddress_ = object.get();
  o->queue_ = std::move(queue);
  o->block_ = std::move(block);
  std::lock_guard<std::mutex> l(mu_);
  observers_.push_back(o);
  return o;
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
  if (!token) return;
  // Set before the lock is taken, so queued tasks see it even while another thread holds mu_. A
  // callback already running is not waited for.
  token->removed_ = true;
  std::lock_guard<std::mutex> l(mu_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), token), observers_.end());
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return observers_.size();
}

}  // namespace velk
