// The pull-to-refresh header of a table: a view as high as the table lying
// just above its content. Its owner passes on the table's scrolling and the
// end of each drag. A pull down past kTriggerDistance shows "松开立即刷新";
// letting go there starts a refresh: the header keeps kLoadingInset points of
// room above the rows (the content springs back to show "正在刷新..." with a
// spinner) and tells its delegate, or runs its refreshing action. The owner
// tells it when the load has finished; the room closes and the content goes
// back to the top. The header asks its delegate whether a load is under way
// (no pull starts another) and when the data was last updated.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/scroll.h"
#include "platform/view/widgets.h"

class VELKRefreshTableHeaderView;

class VELKRefreshTableHeaderDelegate {
 public:
  virtual ~VELKRefreshTableHeaderDelegate() = default;
  virtual void refreshTableHeaderDidTriggerRefresh(VELKRefreshTableHeaderView& header) = 0;
  virtual bool refreshTableHeaderDataSourceIsLoading(VELKRefreshTableHeaderView& header) = 0;
  // Seconds since 1970; none leaves the line empty.
  virtual std::optional<std::time_t> refreshTableHeaderDataSourceLastUpdated(VELKRefreshTableHeaderView&) {
    return std::time(nullptr);
  }
};

class VELKRefreshTableHeaderView : public velk::ui::View {
 public:
  enum class State { Normal, Pulling, Loading };
  static constexpr double kTriggerDistance = 65;
  static constexpr double kLoadingInset = 60;

  // Made for a table of that frame: placed at (0, -height), as wide and as
  // high as it. Add it to the table.
  explicit VELKRefreshTableHeaderView(const velk::ui::Rect& tableFrame);
  std::string className() const override { return "VELKRefreshTableHeaderView"; }

  std::weak_ptr<VELKRefreshTableHeaderDelegate> delegate;
  // Run on a pull when there is no delegate (and by beginRefreshing).
  std::function<void()> refreshingAction;

  State state() const { return state_; }
  void refreshLastUpdatedDate();
  // Passed on by the table's owner.
  void refreshScrollViewDidScroll(velk::ui::ScrollView& sv);
  void refreshScrollViewDidEndDragging(velk::ui::ScrollView& sv);
  void refreshScrollViewDataSourceDidFinishedLoading(velk::ui::ScrollView& sv);
  // Starts a refresh without a pull (shows the loading room and runs the action).
  void beginRefreshing(velk::ui::ScrollView& sv);

  const std::shared_ptr<velk::ui::Label>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<velk::ui::Label>& lastUpdatedLabel() const { return lastUpdatedLabel_; }
  std::vector<std::string> dumpFacts() const override;

 private:
  void setState(State s);
  bool loading();
  void trigger(velk::ui::ScrollView& sv);
  State state_ = State::Normal;
  std::shared_ptr<velk::ui::Label> statusLabel_, lastUpdatedLabel_;
  std::shared_ptr<velk::ui::ActivityIndicator> spinner_;
};
