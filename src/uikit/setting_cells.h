// Settings rows: a status cell (icon, title, status text, badge, arrow), a
// switch cell that reports its switch to a delegate, and the hairline
// separators that lists draw themselves: full width above a section's first
// row, inset between rows, full width under the last.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/view/controls.h"
#include "platform/view/scroll.h"

class VELKStatusCell : public velk::ui::TableViewCell {
 public:
  explicit VELKStatusCell(std::string reuseIdentifier = "",
                          velk::ui::TableViewCellStyle style = velk::ui::TableViewCellStyle::Default);
  std::string className() const override { return "VELKStatusCell"; }

  const std::shared_ptr<velk::ui::ImageView>& iconImage() const { return iconImage_; }
  const std::shared_ptr<velk::ui::Label>& settingTitle() const { return settingTitle_; }
  // Attributed text is drawn run by run.
  const std::shared_ptr<velk::ui::Label>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<velk::ui::ImageView>& flagImage() const { return flagImage_; }
  const std::shared_ptr<velk::ui::ImageView>& arrowView() const { return arrowView_; }
  int left_space;
  int right_space;
  bool manualLayout = false;

  void layoutSubviews() override;

 private:
  std::shared_ptr<velk::ui::ImageView> iconImage_, flagImage_, arrowView_;
  std::shared_ptr<velk::ui::Label> settingTitle_, statusLabel_;
};

class VELKSwitchCell;

class VELKSwitchCellDelegate {
 public:
  virtual ~VELKSwitchCellDelegate() = default;
  virtual void onSwithChanged(velk::ui::Switch& switchControl, VELKSwitchCell& cell) {}
};

class VELKSwitchCell : public velk::ui::TableViewCell {
 public:
  explicit VELKSwitchCell(std::string reuseIdentifier = "",
                          velk::ui::TableViewCellStyle style = velk::ui::TableViewCellStyle::Default);
  ~VELKSwitchCell() override;
  std::string className() const override { return "VELKSwitchCell"; }

  const std::shared_ptr<velk::ui::ImageView>& iconImage() const { return iconImage_; }
  const std::shared_ptr<velk::ui::Label>& settingTitle() const { return settingTitle_; }
  const std::shared_ptr<velk::ui::Switch>& switchControl() const { return switchControl_; }
  std::weak_ptr<VELKSwitchCellDelegate> delegate;
  int space_left;
  int space_between;
  bool manualLayout = false;

  void onSwicthValueChanged();
  void layoutSubviews() override;

 private:
  std::shared_ptr<velk::ui::ImageView> iconImage_;
  std::shared_ptr<velk::ui::Label> settingTitle_;
  std::shared_ptr<velk::ui::Switch> switchControl_;
};

// Separator lines of any table cell: image views tagged 10000 (top) and 10001
// (bottom), 0.5 points high, found again by tag so that they are never stacked.
namespace UITableViewCellSeperator {
inline constexpr int kTopLineTag = 10000;
inline constexpr int kBottomLineTag = 10001;

void showSeparatorLine(velk::ui::TableViewCell& cell, bool show, velk::ui::IndexPath atIndexPath,
                       velk::ui::TableView& tableView);
void showTopSeperatorLine(velk::ui::TableViewCell& cell, bool show);
void showBottomSeperatorLine(velk::ui::TableViewCell& cell, bool show);
void showBottomSeperatorLine(velk::ui::TableViewCell& cell, bool show, int space);
void layoutLine(velk::ui::TableViewCell& cell, velk::ui::View& line);
// The first view with the tag in the view's subview tree, depth first (each
// subview before its own subviews); null when none.
std::shared_ptr<velk::ui::View> findSubView(int tag, velk::ui::View& parent);

// Values kept with each cell. When set, the colour replaces the line picture.
std::optional<velk::ui::Color> seperatorColor(const velk::ui::TableViewCell& cell);
void setSeperatorColor(velk::ui::TableViewCell& cell, const velk::ui::Color& color);
// Unset insets read as the appearance defaults (0 and 14 after start-up).
int space_internal_alignment(const velk::ui::TableViewCell& cell);
void setSpace_internal_alignment(velk::ui::TableViewCell& cell, int space);
int space_outer_alignment(const velk::ui::TableViewCell& cell);
void setSpace_outer_alignment(velk::ui::TableViewCell& cell, int space);
}  // namespace UITableViewCellSeperator
