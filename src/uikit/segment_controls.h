// Segment controls of the tabbed screens: a row of text segments with a
// selection view that slides under the chosen one, its extended form with
// separators, an underline and a special look for the current-setting item,
// and a fixed two-button switch with a sliding white highlight.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/view/controls.h"
#include "platform/view/widgets.h"

struct SegmentItem {
  std::shared_ptr<velk::ui::ImageView> bgView;
  std::shared_ptr<velk::ui::Button> button;
  std::optional<velk::ui::Font> currentSetItemFont;
  std::optional<velk::ui::Color> currentSetItemColor;
};

class SVSegmentControl : public velk::ui::Control {
 public:
  explicit SVSegmentControl(const velk::ui::Rect& frame = {});
  // One segment per entry that is a string; other entries are skipped. The
  // caller sets the frame afterwards.
  static std::shared_ptr<SVSegmentControl> initWithTitleArray(const nlohmann::json& titles);
  std::string className() const override { return "SVSegmentControl"; }

  long selectedIndex() const { return selectedIndex_; }
  long numberOfItems() const { return static_cast<long>(contolView_.size()); }
  // Animated, then value-changed is sent (also for an index out of range,
  // which changes nothing).
  void setSelectedIndex(long index);
  void setSelectedIndexAnimation(unsigned long index, bool animation);

  velk::ui::Color normalColor = velk::ui::Color::rgb(150, 150, 150);
  velk::ui::Color hightlightColor = velk::ui::Color::rgb(30, 30, 30);
  velk::ui::Font normalFont;
  velk::ui::Font hightlightFont;
  int segSpace = 0;

  const std::vector<std::shared_ptr<SegmentItem>>& items() const { return contolView_; }
  const std::vector<std::shared_ptr<velk::ui::View>>& seperatorViews() const { return seperatorViews_; }
  const std::shared_ptr<velk::ui::ImageView>& selectedIndexView() const { return selectedIndexView_; }
  const std::shared_ptr<velk::ui::ImageView>& selectedIndexLineView() const { return selectedIndexLineView_; }

  void updateSelectedItem();
  void updateUnSelectedItem();
  void layoutSubviews() override;
  virtual void layoutCustomViews();

 protected:
  void build(const nlohmann::json& titles);
  void segmentControlValueChanged(velk::ui::Button& button);
  void indexChangedAnimation(long oldIndex, bool animation);
  static void styleItem(SegmentItem& item, const velk::ui::Font& font, const velk::ui::Color& color);

  long selectedIndex_ = 0;
  std::vector<std::shared_ptr<SegmentItem>> contolView_;
  std::vector<std::shared_ptr<velk::ui::View>> seperatorViews_;
  std::shared_ptr<velk::ui::ImageView> selectedIndexView_;
  std::shared_ptr<velk::ui::ImageView> selectedIndexLineView_;
};

class SVExtendSegControl : public SVSegmentControl {
 public:
  explicit SVExtendSegControl(const velk::ui::Rect& frame = {}) : SVSegmentControl(frame) {}
  static std::shared_ptr<SVExtendSegControl> initWithTitleArray(const nlohmann::json& titles);
  std::string className() const override { return "SVExtendSegControl"; }

  void setSelectedImage(const velk::ui::Image& image);
  void setNormalImage(const velk::ui::Image& image);
  std::optional<velk::ui::Font> currentSetItemFont;
  std::optional<velk::ui::Color> currentSetItemColor;
  int currentSetItemIndex() const { return currentSetItemIndex_; }
  // An index outside the segments changes nothing.
  void setCurrentSetItemIndex(int index);
  void setSelectedIndexViewBgColor(const velk::ui::Color& c);
  // The first setting makes the 3-point underline of the selection view.
  void setSelectedIndexLineViewBgColor(const velk::ui::Color& c);
  std::optional<velk::ui::Color> seperatorColor;

  void layoutCustomViews() override;

 private:
  int currentSetItemIndex_ = 0;
  std::optional<velk::ui::Color> lineColor_;
};

// The two-button switch. Its buttons' selected state is the choice.
class VELKSegmentControll : public velk::ui::View {
 public:
  VELKSegmentControll();
  // The frame argument is not applied; callers set the frame afterwards.
  static std::shared_ptr<VELKSegmentControll> initWithFrame(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKSegmentControll"; }

  const std::shared_ptr<velk::ui::Button>& firstBtn() const { return firstBtn_; }
  const std::shared_ptr<velk::ui::Button>& secondBtn() const { return secondBtn_; }
  const std::shared_ptr<velk::ui::ImageView>& whiteImageView() const { return whiteImageView_; }
  std::function<void()> firstTapBlock, secondTapBlock;

  void onFirstBtnClick();
  void onSecondBtnClick();
  void setBtnEnable(bool enable);
  void layoutSubviews() override;

 private:
  void choose(bool first);
  std::shared_ptr<velk::ui::Button> firstBtn_, secondBtn_;
  std::shared_ptr<velk::ui::View> trackView_;
  std::shared_ptr<velk::ui::ImageView> whiteImageView_;
};
