// A series of points drawn as one smooth curve with a tinted area under it.
// The view keeps no points: each drawing pass asks its data source for them
// and its delegate for the style, scales them to the bounds and puts the
// curve and the area into two shape layers of its own. It never moves or
// clips itself; an owner that wants the curve to scroll moves the view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/view/layer.h"
#include "platform/view/view.h"

class LineChartPoint {
 public:
  LineChartPoint() = default;
  LineChartPoint(double x, double y) : xValue(x), yValue(y) {}
  double xValue = 0;
  double yValue = 0;
  velk::ui::Point position;  // scaled; y grows upward from the zero line
  void convertPositionWithX(double xScale, double withY) { position = {xValue * xScale, yValue * withY}; }
};

using LineChartPoints = std::vector<LineChartPoint>;

// A shape layer the chart finds again by its tag: 10000 the curve, 10001 the area.
class ChartLayer : public velk::ui::ShapeLayer {
 public:
  static constexpr int kLineTag = 10000;
  static constexpr int kFillTag = 10001;
  std::string className() const override { return "ChartLayer"; }
};

class LineChartView;

class LineChartViewDataSource {
 public:
  virtual ~LineChartViewDataSource() = default;
  virtual LineChartPoints& chartDataOfLineChartView(LineChartView& chart) = 0;
};

class LineChartViewDelegate {
 public:
  virtual ~LineChartViewDelegate() = default;
  virtual double strokeWidthOfLineChartView(LineChartView& chart) = 0;
  virtual velk::ui::Color strokeColorOfLineChartView(LineChartView& chart) = 0;
  virtual velk::ui::Color fillColorOfLineChartView(LineChartView& chart) = 0;
  virtual double drawBottomPaddingOfLineChartView(LineChartView& chart) = 0;
};

class LineChartView : public velk::ui::View {
 public:
  explicit LineChartView(const velk::ui::Rect& frame = {});
  std::string className() const override { return "LineChartView"; }

  double xAxisMaxValue = 60;
  double yAxisMaxValue = 100;
  std::weak_ptr<LineChartViewDataSource> dataSource;
  std::weak_ptr<LineChartViewDelegate> delegate;

  // Asks for one drawing pass with fresh data and style.
  void reloadData() { setNeedsDisplay(); }
  std::shared_ptr<ChartLayer> lineLayer() const { return chartLayer(ChartLayer::kLineTag); }
  std::shared_ptr<ChartLayer> fillLayer() const { return chartLayer(ChartLayer::kFillTag); }

  // The control point between two drawn points (see the .cpp).
  static velk::ui::Point controlPoint(velk::ui::Point s, velk::ui::Point t);

  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  std::shared_ptr<ChartLayer> chartLayer(int tag) const;
  std::size_t drawnPoints_ = 0;
};
