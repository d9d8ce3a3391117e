// The time-of-day wheel: an hour column (0-23) and a minute column (0-59),
// each showing the chosen row in the middle band with two rows above and two
// below; both columns run round (after 23 comes 0). A tap on a row above or
// below moves that column to it and sends value-changed. The rows carry the
// accessibility identifiers "hour-2", "hour-1", "hour", "hour+1", "hour+2"
// (and "minute..." alike), so that a script can turn a column step by step.
//
// The wheel keeps a full date: setting one takes its day and its hour and
// minute in the local time zone; reading gives that day at the chosen time.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/controls.h"

namespace velk::ui {

class DatePicker : public Control {
 public:
  using Date = std::chrono::system_clock::time_point;
  static constexpr int kVisibleRows = 5;

  explicit DatePicker(const Rect& frame);
  std::string className() const override { return "DatePicker"; }

  // The day of the date and its hour and minute (local time).
  void setDate(Date date);
  Date date() const;
  int hour() const { return hour_; }
  int minute() const { return minute_; }
  // Values outside the columns are taken round them (25 is 1, -1 is 23).
  void setHour(int hour);
  void setMinute(int minute);
  // Turns a column by `rows` (negative: up) and sends value-changed.
  void stepHour(int rows);
  void stepMinute(int rows);

  void layoutSubviews() override;
  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void refreshRows();
  std::array<std::shared_ptr<Label>, kVisibleRows> hourRows_, minuteRows_;
  int hour_ = 0, minute_ = 0;
  Date day_;
};

}  // namespace velk::ui
