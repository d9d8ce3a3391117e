/*
 * Shows a time of day as two columns of five labels and turns taps on them into hour or minute
 * steps. Taps go through stepHour and stepMinute, which call the plain setters and then send
 * value-changed; the setters send nothing. The setters and setDate store the new value and end in
 * refreshRows, which rewrites the labels from hour_ and minute_. The labels are made once in the
 * constructor, before its setDate call, because refreshRows uses them without a null check.
 */
#include "platform/view/date_picker.h"

#include <cstdio>
#include <ctime>

namespace velk::ui {

namespace {

constexpr double kColumnWidth = 80;
const Color kChosenColor = Color::rgb(34, 34, 34);
const Color kOtherColor = Color::rgb(118, 118, 118);
const Color kBandColor = Color::rgb(200, 199, 204);

// The remainder of a negative int is negative in C++, so count is added before the second
// remainder: wrap(-1, 24) goes -1, 23, 23, and wrap(25, 24) goes 1, 25, 1.
int wrap(int value, int count) { return ((value % count) + count) % count; }

std::string twoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

bool localParts(DatePicker::Date date, std::tm& out) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  return localtime_r(&t, &out) != nullptr;
}

}  // namespace

DatePicker::DatePicker(const Rect& frame) : Control(frame), day_(std::chrono::system_clock::now()) {
  setBackgroundColor(Color::whiteColor());
  for (int i = 0; i < kVisibleRows; ++i) {
    // Five rows give offsets -2 to 2, with 0 in the middle band.
    const int offset = i - kVisibleRows / 2;
    std::string suffix;
    if (offset > 0) suffix = "+";
    // A negative number brings its own minus sign, so only positive offsets need the "+" added
    // above.
    if (offset != 0) suffix += std::to_string(offset);
    auto makeRow = [&](const char* column, bool hours) {
      auto row = make<Label>(Rect{});
      row->setTextAlignment(TextAlignment::Center);
      row->setAccessibilityIdentifier(std::string(column) + suffix);
      if (offset != 0) {
        row->setUserInteractionEnabled(true);
        // The picker is found through the row, which never outlives its use.
        row->addTapHandler([offset, hours](View& tapped) {
          auto picker = std::dynamic_pointer_cast<DatePicker>(tapped.superview());
          if (!picker) return;
          if (hours) {
            picker->stepHour(offset);
          } else {
            picker->stepMinute(offset);
          }
        });
      }
      addSubview(row);
      return row;
    };
    hourRows_[i] = makeRow("hour", true);
    minuteRows_[i] = makeRow("minute", false);
  }
  setDate(day_);
}

void DatePicker::setDate(Date date) {
  day_ = date;
  std::tm parts{};
  // If the conversion fails, the hour and minute keep their former values.
  if (localParts(date, parts)) {
    hour_ = parts.tm_hour;
    minute_ = parts.tm_min;
  }
  refreshRows();
}

DatePicker::Date DatePicker::date() const {
  std::tm parts{};
  if (!localParts(day_, parts)) return day_;
  parts.tm_hour = hour_;
  parts.tm_min = minute_;
  parts.tm_sec = 0;
  // Lets mktime work out whether summer time applies at the chosen hour, which may differ from the
  // time day_ was taken at.
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

void DatePicker::setHour(int hour) {
  hour_ = wrap(hour, 24);
  refreshRows();
}

void DatePicker::setMinute(int minute) {
  minute_ = wrap(minute, 60);
  refreshRows();
}

void DatePicker::stepHour(int rows) {
  if (!isEnabled() || rows == 0) return;
  setHour(hour_ + rows);
  sendActions(ValueChanged);
}

void DatePicker::stepMinute(int rows) {
  // Stepping past 59 runs round to 0 and leaves the hour alone.
  if (!isEnabled() || rows == 0) return;
  setMinute(minute_ + rows);
  sendActions(ValueChanged);
}

void DatePicker::refreshRows() {
  for (int i = 0; i < kVisibleRows; ++i) {
    const int offset = i - kVisibleRows / 2;
    const bool chosen = offset == 0;
    for (auto* rows : {&hourRows_, &minuteRows_}) {
      const bool hours = rows == &hourRows_;
      auto& row = (*rows)[i];
      row->setText(twoDigits(wrap((hours ? hour_ : minute_) + offset, hours ? 24 : 60)));
      // Sizes shrink away from the middle: 23, then 20, then 16 for the outermost rows.
      row->setFont(chosen ? Font::system(23) : Font::system(offset == -2 || offset == 2 ? 16 : 20));
      row->setTextColor(chosen ? kChosenColor : kOtherColor);
    }
  }
  setNeedsDisplay();
}

void DatePicker::layoutSubviews() {
  Control::layoutSubviews();
  const Rect b = bounds();
  const double rowHeight = b.height() / kVisibleRows;
  // The columns stand 20 points apart about the centre: at a width of 320 they cover 70 to 150 and
  // 170 to 250.
  const double left = b.width() / 2 - kColumnWidth - 10;
  const double right = b.width() / 2 + 10;
  for (int i = 0; i < kVisibleRows; ++i) {
    hourRows_[i]->setFrame({left, i * rowHeight, kColumnWidth, rowHeight});
    minuteRows_[i]->setFrame({right, i * rowHeight, kColumnWidth, rowHeight});
  }
}

void DatePicker::draw(DrawContext& ctx, const Rect& rect) {
  Control::draw(ctx, rect);
  // The band of the chosen rows.
  const Rect b = bounds();
  const double rowHeight = b.height() / kVisibleRows;
  const double top = rowHeight * (kVisibleRows / 2);
  ctx.setFillColor(kBandColor);
  ctx.fillRect({0, top, b.width(), 0.5});
  // Half a point is taken off so that the line ends inside the row: at a height of 200 the lines
  // start at 80 and 119.5.
  ctx.fillRect({0, top + rowHeight - 0.5, b.width(), 0.5});
}

std::vector<std::string> DatePicker::dumpFacts() const {
  auto facts = Control::dumpFacts();
  facts.push_back("time=" + twoDigits(hour_) + ":" + twoDigits(minute_));
  return facts;
}

}  // namespace velk::ui
