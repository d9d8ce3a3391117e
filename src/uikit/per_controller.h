// State that the UI kit keeps beside any screen controller (the toast of a
// screen, its pop-up): a side table keyed by the controller, whose entries go
// with the controller. Screens of other classes than the kit's bases get the
// same behaviour this way.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/view/controller.h"

namespace velk::uikit {

template <typename T>
class PerController {
 public:
  // The state of the controller, made on first use. The controller must be
  // held by a std::shared_ptr (every screen is).
  T& of(const ui::ViewController& vc) {
    purge();
    auto it = slots_.find(&vc);
    if (it != slots_.end() && sameOwner(it->second, vc)) return it->second.value;
    if (it != slots_.end()) {
      // A controller at a recycled address: the old state goes first.
      Slot old = std::move(it->second);
      slots_.erase(it);
    }
    auto& slot = slots_[&vc];
    slot.owner = vc.weak_from_this();
    return slot.value;
  }

  // The controller (still alive) whose state satisfies the test, else null.
  template <typename Test>
  std::shared_ptr<const ui::ViewController> findOwner(Test test) const {
    for (const auto& [key, slot] : slots_)
      if (auto owner = slot.owner.lock(); owner && test(slot.value)) return owner;
    return nullptr;
  }

  // The state when the controller has any, else null.
  T* find(const ui::ViewController& vc) {
    auto it = slots_.find(&vc);
    if (it == slots_.end() || !sameOwner(it->second, vc)) return nullptr;
    return &it->second.value;
  }

 private:
  struct Slot {
    std::weak_ptr<const ui::ViewController> owner;
    T value{};
  };
  static bool sameOwner(const Slot& s, const ui::ViewController& vc) {
    auto o = s.owner.lock();
    return o.get() == &vc;
  }
  // Drops the state of controllers that are gone. The states are destroyed
  // after they left the table, as their destruction may reach the table again.
  void purge() {
    std::vector<Slot> dead;
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (it->second.owner.expired()) {
        dead.push_back(std::move(it->second));
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::map<const ui::ViewController*, Slot> slots_;
};

}  // namespace velk::uikit
