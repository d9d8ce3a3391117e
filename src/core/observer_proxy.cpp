/*
 * Ties each notification observation to a holder object whose destructor ends it. Adding checks
 * for a duplicate, registers with the centre, then stores a holder for the returned token;
 * removing finds the holder and drops it from the list. The list is changed without a lock, so
 * calls on one owner must not overlap across threads.
 */
#include "core/observer_proxy.h"

#include <algorithm>
#include <iostream>

using velk::NotificationCenter;

std::shared_ptr<VELKObserverHolder> VELKObserverHolder::observerHolderForNotification(
    const std::string& name, std::shared_ptr<const void> object, const velk::ObserverToken& observer) {
  if (name.empty() || !observer) return nullptr;
  std::shared_ptr<VELKObserverHolder> holder(new VELKObserverHolder());
  holder->notification = name;
  // The address is taken before the move on the next line, which leaves the parameter null.
  holder->unsafe_object = object.get();
  holder->object = std::move(object);
  holder->observer = observer;
  return holder;
}

VELKObserverHolder::~VELKObserverHolder() {
  // The token is held weakly, so one that has already gone needs no removal.
  if (auto token = observer.lock()) NotificationCenter::defaultCenter().removeObserver(token);
}

void VELKObserverProxy::addObserverForName(const std::string& name, std::shared_ptr<const void> object,
                                           velk::OperationQueue queue, velk::NotificationBlock usingBlock) {
  if (name.empty() || !usingBlock) return;
  if (observerHolderForName(name, object)) {
    std::cerr << "warning! >>>>> duplication notification observation" << std::endl;
    return;
  }
  auto& center = NotificationCenter::defaultCenter();
  auto token = center.addObserver(name, object, std::move(queue), std::move(usingBlock));
  auto holder = VELKObserverHolder::observerHolderForNotification(name, std::move(object), token);
  if (!holder) {
    center.removeObserver(token);
    return;
  }
  addObserverHoldersObject(std::move(holder));
}

void VELKObserverProxy::removeObserverForName(const std::string& name, const std::shared_ptr<const void>& object) {
  if (auto holder = observerHolderForName(name, object)) removeObserverHoldersObject(holder);
}

VELKObserverHolderRef VELKObserverProxy::observerHolderForName(const std::string& name,
                                                               const std::shared_ptr<const void>& object) const {
  for (const auto& h : velkObserverHolders_) {
    if (h->notification != name) continue;
    // An expired sender locks to null, which equals no given object, and its kept address is not
    // null, so such a holder matches neither kind of lookup.
    if (object ? h->object.lock() == object : h->unsafe_object == nullptr) return h;
  }
  return nullptr;
}

void VELKObserverProxy::addObserverHoldersObject(VELKObserverHolderRef holder) {
  if (holder) velkObserverHolders_.push_back(std::move(holder));
}

// The observation ends when the last reference to the holder goes, so a caller that still keeps
// one prolongs it. The argument may be the list's own element, which the move empties, so it isn't
// read after that.
void VELKObserverProxy::removeObserverHoldersObject(const VELKObserverHolderRef& holder) {
  if (!holder) return;
  auto it = std::find(velkObserverHolders_.begin(), velkObserverHolders_.end(), holder);
  if (it == velkObserverHolders_.end()) return;
  // Out of the list first: the holder's destruction removes the token, and
  // nothing may see a half-removed list meanwhile.
  VELKObserverHolderRef keep = std::move(*it);
  velkObserverHolders_.erase(it);
}
