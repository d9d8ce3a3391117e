// Guests shown as bubbles: the bubble of one guest device (an icon, its name
// and an optional "connected" tag), the paged view that lays a guest list out
// four bubbles to a page, and the view that scatters up to four bubbles over
// its quarters.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/guest_network.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"

class VELKVisitorIndicator : public velk::ui::Control {
 public:
  static constexpr double kIconSize = 54;
  static constexpr double kTagWidth = 50;
  static constexpr double kTagHeight = 18;

  explicit VELKVisitorIndicator(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKVisitorIndicator"; }

  const std::shared_ptr<velk::ui::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<velk::ui::Label>& vistorNameLabel() const { return vistorNameLabel_; }
  const std::shared_ptr<velk::ui::Label>& hasConnectedLabel() const { return hasConnectedLabel_; }
  std::string visitorMac;
  int posIndex = -1;  // the net view's quarter; -1 for none
  std::shared_ptr<VELKCGIVisitorDevice> device;

  void layoutSubviews() override;

 private:
  std::shared_ptr<velk::ui::ImageView> iconView_;
  std::shared_ptr<velk::ui::Label> vistorNameLabel_, hasConnectedLabel_;
};

// The paged guest view: one bubble per MAC, four to a page, a page control below.
class VELKDeviceLayoutView : public velk::ui::View, public velk::ui::ScrollViewDelegate {
 public:
  static constexpr double kBubbleSize = 90;
  static constexpr double kGap = 70;
  static constexpr int kMaxFullPages = 15;

  explicit VELKDeviceLayoutView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKDeviceLayoutView"; }

  const std::vector<std::shared_ptr<VELKVisitorIndicator>>& indicators() const { return indicators_; }
  int allPageCount() const { return allPageCount_; }
  const std::shared_ptr<velk::ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<velk::ui::PageControl>& pageControl() const { return pageControl_; }
  int currentIndexPage = 0;

  void setDeviceList(const std::vector<std::shared_ptr<VELKCGIVisitorDevice>>& list);
  // The bubble of exactly that MAC text, or null.
  std::shared_ptr<VELKVisitorIndicator> hasExist(const VELKCGIVisitorDevice& device) const;
  void updateView();
  void pageChanged();
  void scrollViewDidEndDecelerating(velk::ui::ScrollView& sv) override;
  void scrollViewDidEndScrollingAnimation(velk::ui::ScrollView& sv) override;
  void dismiss();

 private:
  void pageFromScroll();
  std::vector<std::shared_ptr<VELKVisitorIndicator>> indicators_;
  int allPageCount_ = 0;
  std::shared_ptr<velk::ui::ScrollView> scrollView_;
  std::shared_ptr<velk::ui::PageControl> pageControl_;
};

class VELKVisitorNetView;

class VELKVisitorNetViewDelegate {
 public:
  virtual ~VELKVisitorNetViewDelegate() = default;
  virtual void visitorNetView(VELKVisitorNetView& netView, velk::ui::Control& showOperationWithControl) = 0;
};

// Scatters up to four bubbles over its quarters (0 top left, 1 top right, 2
// bottom left, 3 bottom right) at random offsets.
class VELKVisitorNetView : public velk::ui::View {
 public:
  static constexpr double kUnplaced = -1000;

  explicit VELKVisitorNetView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKVisitorNetView"; }

  // The random numbers the placing draws (a 32-bit number each); replaceable for tests.
  std::function<std::uint32_t()> random;
  std::weak_ptr<VELKVisitorNetViewDelegate> delegate;
  const std::array<int, 4>& postion() const { return postion_; }
  const std::vector<std::shared_ptr<VELKVisitorIndicator>>& indicators() const { return indicators_; }

  void setGuesterList(const std::vector<std::shared_ptr<VELKCGIVisitorDevice>>& list);
  std::shared_ptr<VELKVisitorIndicator> hasExist(const VELKCGIVisitorDevice& device) const;
  void layoutSubviews() override;
  std::vector<int> unusedPostion() const;
  void dismiss(bool animated);
  void dismissIndicator();
  void showOperation(velk::ui::Control& control);

 private:
  std::array<int, 4> postion_{0, 0, 0, 0};
  std::vector<std::shared_ptr<VELKVisitorIndicator>> indicators_;
};
