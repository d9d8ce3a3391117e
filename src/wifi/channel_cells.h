// The rows of the channel screens: a title, a level bar, a level text and a
// check mark. The 2.4 GHz optimiser's row shortens its bar by the level of an
// interference count; the row of the dual-band screens shows one of four bar
// pictures for the router's grade.
#pragma once

#include <memory>
#include <string>

#include "platform/view/scroll.h"
#include "platform/view/widgets.h"

class VELKWiFiChannelTableViewCell : public velk::ui::TableViewCell {
 public:
  explicit VELKWiFiChannelTableViewCell(std::string reuseIdentifier = "channel cell");
  std::string className() const override { return "VELKWiFiChannelTableViewCell"; }

  std::shared_ptr<velk::ui::Label> title;
  std::shared_ptr<velk::ui::ImageView> bgIndicator;    // the empty bar (pattern "line00")
  std::shared_ptr<velk::ui::ImageView> realIndicator;  // the filled bar over it
  std::shared_ptr<velk::ui::Label> introduce;          // the level text
  std::shared_ptr<velk::ui::ImageView> selectView;     // the check mark

  void doInit();
  // The filled bar's width at a level (0 best to 5 worst).
  int getRealIndicatorWidth(int level) const;
  // The level of an interference count; -1 gives the automatic channel's look.
  void setCount(int count);
  void layoutSubviews() override;
};

class VELKChannel5GCell : public velk::ui::TableViewCell {
 public:
  explicit VELKChannel5GCell(std::string reuseIdentifier = "channel cell");
  std::string className() const override { return "VELKChannel5GCell"; }

  std::shared_ptr<velk::ui::Label> title;
  std::shared_ptr<velk::ui::ImageView> bgIndicator;
  std::shared_ptr<velk::ui::ImageView> realIndicator;
  std::shared_ptr<velk::ui::Label> introduce;
  std::shared_ptr<velk::ui::ImageView> selectView;

  void doInit();
  // 0 slow, 1 normal, 2 fast, 3 automatic, -1 none; any other level changes nothing.
  void adjustLevel(int level);
  void layoutSubviews() override;
};
