// The home screen's small controls: the name of the device under management
// in the navigation bar (with an arrow when another device can be chosen; a
// new name slides in from below), a cell of the feature grid (picture, title,
// optional second line), and that cell with a small badge picture.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/view/controls.h"
#include "platform/view/widgets.h"
#include "uikit/page_box.h"

class VELKIndicatorButton : public velk::ui::Button {
 public:
  explicit VELKIndicatorButton(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKIndicatorButton"; }

  const std::shared_ptr<velk::ui::Label>& routerSSIDLabel() const { return routerSSIDLabel_; }
  const std::shared_ptr<velk::ui::ImageView>& indicatorView() const { return indicatorView_; }

  // Shows a new name; the same name only asks for a layout (and skips the completion).
  void updateRouterSSID(const std::string& ssid, bool withAnimation, std::function<void(bool)> completion);
  void layoutSubviews() override;

  // The widest name shown.
  static double maxLabelWidth();
  static velk::ui::Font labelFont();

 private:
  void construt();
  std::shared_ptr<velk::ui::Label> routerSSIDLabel_;
  std::shared_ptr<velk::ui::ImageView> indicatorView_;
};

class VELKHomeCell : public VELKBoxViewCell {
 public:
  explicit VELKHomeCell(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKHomeCell"; }

  void showLogo(const std::string& imageName);
  void showTopText(const std::string& text);
  void showBottomText(const std::string& text);
  const std::shared_ptr<velk::ui::ImageView>& logoImageView() const { return logoImageView_; }
  const std::shared_ptr<velk::ui::Label>& topLB() const { return topLB_; }
  const std::shared_ptr<velk::ui::Label>& bottomLB() const { return bottomLB_; }
  void layoutSubviews() override;

 private:
  void construct();
  std::shared_ptr<velk::ui::ImageView> logoImageView_;
  std::shared_ptr<velk::ui::Label> topLB_, bottomLB_;
};

class VELKIndicatorBoxCell : public VELKHomeCell {
 public:
  explicit VELKIndicatorBoxCell(const velk::ui::Rect& frame = {}) : VELKHomeCell(frame) {}
  std::string className() const override { return "VELKIndicatorBoxCell"; }
  // The badge, made on first use.
  std::shared_ptr<velk::ui::ImageView> indicatorImageView();
  void layoutSubviews() override;

 private:
  std::shared_ptr<velk::ui::ImageView> indicatorImageView_;
};
