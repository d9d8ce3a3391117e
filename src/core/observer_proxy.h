// Notification observations tied to the lifetime of their owner.
//
// An owner (a screen, a view, any object) derives from VELKObserverProxy and
// observes with addObserverForName(). Each observation is kept by a
// VELKObserverHolder in the owner's list; when the owner is destroyed the list
// goes with it and every holder removes its observation from the centre, so no
// callback can reach a dead owner. A second observation of the same name and
// sender by the same owner is refused with a console warning.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/notification_center.h"

class VELKObserverHolder {
 public:
  // A holder, or nothing when the name is empty or there is no token.
  static std::shared_ptr<VELKObserverHolder> observerHolderForNotification(const std::string& name,
                                                                           std::shared_ptr<const void> object,
                                                                           const velk::ObserverToken& observer);
  // Removes the observation from the default centre if it is still there.
  ~VELKObserverHolder();
  VELKObserverHolder(const VELKObserverHolder&) = delete;
  VELKObserverHolder& operator=(const VELKObserverHolder&) = delete;

  std::string notification;
  // The sender the observation is limited to; empty for any sender.
  std::weak_ptr<const void> object;
  // The sender's address, never dereferenced: it tells an observation of any
  // sender (null) from one whose sender has since gone.
  const void* unsafe_object = nullptr;
  // The centre keeps the token alive until it is removed.
  std::weak_ptr<velk::NotificationObserver> observer;

 private:
  VELKObserverHolder() = default;
};

using VELKObserverHolderRef = std::shared_ptr<VELKObserverHolder>;

// The mixin: derive from it to observe with observations bound to your lifetime.
// Callbacks may capture `this`: once the owner is gone nothing calls them.
class VELKObserverProxy {
 public:
  VELKObserverProxy() = default;
  virtual ~VELKObserverProxy() = default;
  // A copy observes nothing of the original's.
  VELKObserverProxy(const VELKObserverProxy&) {}
  VELKObserverProxy& operator=(const VELKObserverProxy&) { return *this; }

  // Observes `name` (from `object` only, or from any sender when null) on
  // `queue` (the posting thread when none). Without a name or callback nothing
  // happens; a duplicate of an existing observation is refused with a warning.
  void addObserverForName(const std::string& name, std::shared_ptr<const void> object, velk::OperationQueue queue,
                          velk::NotificationBlock usingBlock);
  // Ends the matching observation, if there is one.
  void removeObserverForName(const std::string& name, const std::shared_ptr<const void>& object);
  // The first holder of this name whose sender is `object` (or, with none
  // given, that was made for any sender).
  VELKObserverHolderRef observerHolderForName(const std::string& name, const std::shared_ptr<const void>& object) const;

  std::vector<VELKObserverHolderRef>& observerHolders() { return velkObserverHolders_; }
  const std::vector<VELKObserverHolderRef>& observerHolders() const { return velkObserverHolders_; }
  void addObserverHoldersObject(VELKObserverHolderRef holder);
  void removeObserverHoldersObject(const VELKObserverHolderRef& holder);

 private:
  std::vector<VELKObserverHolderRef> velkObserverHolders_;
};
