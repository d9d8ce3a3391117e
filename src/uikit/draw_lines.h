// A transparent view that strokes straight segments given as pairs of
// points; each record of segments has its own colour and width.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/view.h"

// One set of segments. The points are packed as two 64-bit floats each (x,
// then y; 16 bytes a point); points 0 and 1 make the first segment, 2 and 3
// the second. The packed data is replaced on every change, never edited.
class KZDrawLinesInfo {
 public:
  KZDrawLinesInfo() = default;
  static std::shared_ptr<KZDrawLinesInfo> createWithPoints(const velk::ui::Point* points, int count);

  velk::ui::Color color = velk::ui::Color::whiteColor();
  float width = 0.5f;

  // Appends the points; nothing without points. An odd count is the caller's
  // mistake: it is refused (whole segments only).
  void addPoints(const velk::ui::Point* points, int count);
  void addLine(velk::ui::Point start, velk::ui::Point end);
  void clearLines();
  // The packed points; none when there are none.
  std::shared_ptr<const std::vector<std::uint8_t>> getLinesData() const { return lines_; }
  // The number of points (not segments).
  int getLinesCount() const;
  std::vector<velk::ui::Point> points() const;
  // "2, {[1.0,2.0][3.0,4.0]}"
  std::string debugDescription() const;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> lines_;
};

using KZDrawLinesList = std::vector<std::shared_ptr<KZDrawLinesInfo>>;

class VELKDrawLinesView : public velk::ui::View {
 public:
  explicit VELKDrawLinesView(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKDrawLinesView"; }

  const std::shared_ptr<const KZDrawLinesList>& dataList() const { return dataList_; }
  // A different list redraws; the same list again does nothing.
  void setDataList(std::shared_ptr<const KZDrawLinesList> list);
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;

 private:
  std::shared_ptr<const KZDrawLinesList> dataList_;
};
