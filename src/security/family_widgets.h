// Controls of the children-protection and family-watch screens: a paged flow
// of pictures (the centred page full, its neighbours faded and smaller; a
// swipe or a tap on a side page brings that page to the centre), a time-span
// picker with five wheels (start hour and minute, a gap, end hour and minute;
// each wheel steps by a tap above or below its value or by a drag, and wraps
// around), a dimming overlay, and the tip view that stands in for a list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "uikit/effects.h"

class VELKPageFlowView : public velk::ui::ScrollView, public velk::ui::ScrollViewDelegate {
 public:
  VELKPageFlowView(const velk::ui::Rect& frame, std::vector<std::string> images, double pageWidth);
  std::string className() const override { return "VELKPageFlowView"; }

  // Wires the view as its own scroll delegate (once it is held by a shared_ptr).
  void setUp();
  int currentPage() const { return page_; }
  // Brings the page to the centre and reports it.
  void scrollToPage(int page, bool animated);
  // Told the page the flow came to rest on, and a tapped page.
  std::function<void(int)> didScrollToPage;
  std::function<void(int)> didTapPage;
  const std::vector<std::shared_ptr<velk::ui::Button>>& pages() const { return pages_; }

  double minimumPageAlpha = 0.5, minimumPageScale = 0.69;

  void layoutSubviews() override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  void scrollViewDidEndDecelerating(velk::ui::ScrollView& sv) override;
  void scrollViewDidEndScrollingAnimation(velk::ui::ScrollView& sv) override;

 private:
  void placePages();
  void settle();
  std::vector<std::shared_ptr<velk::ui::Button>> pages_;
  double pageWidth_;
  int page_ = 0;
};

// One wheel of the picker: values 0 … count-1 shown with two digits.
class VELKTimeWheel : public velk::ui::ScrollView, public velk::ui::ScrollViewDelegate {
 public:
  VELKTimeWheel(const velk::ui::Rect& frame, int count);
  std::string className() const override { return "VELKTimeWheel"; }
  void setUp();
  int value() const { return value_; }
  void setValue(int v);
  // Moves by a number of rows, wrapping around.
  void step(int rows);
  std::function<void()> changed;

  void layoutSubviews() override;
  void scrollViewDidEndDragging(velk::ui::ScrollView& sv, bool decelerate) override;

 private:
  void show();
  int count_;
  int value_ = 0;
  std::shared_ptr<velk::ui::Button> above_, below_;
  std::shared_ptr<velk::ui::Label> current_;
};

class VELKTimeSpanPicker : public velk::ui::View {
 public:
  explicit VELKTimeSpanPicker(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKTimeSpanPicker"; }
  void setUp();
  // Minutes after midnight.
  int from() const;
  int to() const;
  void setFrom(int minutes);
  void setTo(int minutes);

  std::shared_ptr<VELKTimeWheel> startHour, startMinute, endHour, endMinute;
  void layoutSubviews() override;
};

// A full-screen dark overlay that takes every tap not meant for its content.
class VELKDimmingOverlay : public velk::ui::Control {
 public:
  explicit VELKDimmingOverlay(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKDimmingOverlay"; }
};

namespace velk::family_widgets {

// The tip view that replaces a list: the picture "devicelist_yichangbg", the
// icon "yichang_ic01_tan" 40 points above the middle and the tip label under
// it (returned through `label`).
std::shared_ptr<velk::ui::ImageView> makeTipView(const velk::ui::Rect& frame,
                                                 std::shared_ptr<velk::ui::Label>* label);
// Puts a text into a tip label: centred, 8 points between lines.
void showTip(velk::ui::Label& label, const std::string& text);

// The face of a children or family card, added to its container: the
// top-to-bottom gradient, the round head with its white ring, the name
// (16 points), the time badge "time_bg" with two 13-point lines, and the arrow.
// Frames are the caller's.
struct CardFace {
  std::shared_ptr<VELKGradientView> gradient;
  std::shared_ptr<velk::ui::ImageView> head, badge, arrow;
  std::shared_ptr<velk::ui::Label> name, firstLine, secondLine;
};
CardFace addCardFace(velk::ui::View& container, const std::string& headImage, const std::string& arrowImage);

}  // namespace velk::family_widgets
