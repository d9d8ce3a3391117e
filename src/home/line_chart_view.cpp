#include "home/line_chart_view.h"

#include <cmath>

using velk::ui::Color;
using velk::ui::Path;
using velk::ui::Point;

LineChartView::LineChartView(const velk::ui::Rect& frame) : View(frame) {}

std::shared_ptr<ChartLayer> LineChartView::chartLayer(int tag) const {
  for (const auto& sub : layer().sublayers()) {
    auto chart = std::dynamic_pointer_cast<ChartLayer>(sub);
    if (chart && chart->tag == tag) return chart;
  }
  return nullptr;
}

// x halfway; y leans from the middle towards t by the whole part of the
// distance, so the curve leaves and reaches each point almost level (a
// difference under 4 points gives straight pieces).
Point LineChartView::controlPoint(Point s, Point t) {
  Point c;
  c.x = (s.x + t.x) / 2;
  const double m = (s.y + t.y) / 2;
  const double d = std::trunc(std::fabs(t.y - m));
  if (s.y < t.y) c.y = m + d;
  else if (s.y > t.y) c.y = m - d;
  else c.y = m;
  return c;
}

void LineChartView::draw(velk::ui::DrawContext&, const velk::ui::Rect&) {
  auto source = dataSource.lock();
  auto style = delegate.lock();
  static LineChartPoints none;
  LineChartPoints& points = source ? source->chartDataOfLineChartView(*this) : none;
  const double padding = style ? style->drawBottomPaddingOfLineChartView(*this) : 0;
  const Color stroke = style ? style->strokeColorOfLineChartView(*this) : Color::clear();
  const Color fill = style ? style->fillColorOfLineChartView(*this) : Color::clear();
  const double width = style ? style->strokeWidthOfLineChartView(*this) : 1;

  const double w = bounds().width(), h = bounds().height();
  const double xScale = xAxisMaxValue != 0 ? w / xAxisMaxValue : 0;
  const double yScale = yAxisMaxValue != 0 ? (h - padding) / yAxisMaxValue : 0;
  const double zero = h - padding;

  auto line = lineLayer();
  if (!line) line = std::make_shared<ChartLayer>();
  auto area = fillLayer();
  if (!area) area = std::make_shared<ChartLayer>();
  line->tag = ChartLayer::kLineTag;
  area->tag = ChartLayer::kFillTag;

  // Both paths are drawn anew into the layers' own, which keep their room
  // from the pass before: a refresh of the chart allocates nothing.
  Path& curve = line->path;
  curve.clear();
  curve.reserve(2 * points.size());
  Point first, last, previous;
  for (std::size_t k = 0; k < points.size(); ++k) {
    auto& p = points[k];
    p.convertPositionWithX(xScale, yScale);
    const Point q{p.position.x, zero - p.position.y};
    if (k == 0) {
      curve.moveTo(q);
      first = p.position;
    } else {
      const Point mid{(previous.x + q.x) / 2, (previous.y + q.y) / 2};
      curve.quadTo(controlPoint(mid, previous), mid);
      curve.quadTo(controlPoint(mid, q), q);
    }
    last = p.position;
    previous = q;
  }

  line->strokeColor = stroke;
  line->fillColor = Color::clear();
  line->zPosition = 0.1;
  line->lineDashPhase = 0;
  line->lineDashPattern.clear();
  line->lineCap = "round";
  line->lineJoin = "round";
  line->lineWidth = width;
  line->frame = bounds();

  area->fillColor = fill;
  area->strokeColor = Color::clear();
  area->lineCap = "round";
  area->lineJoin = "round";
  Path& under = area->path;
  under.clear();
  under.reserve(curve.elements().size() + 3);
  under.append(curve);
  if (!points.empty()) under.lineTo({last.x, h}).lineTo({first.x, h}).close();
  area->frame = bounds();

  // Adding a layer that is already there moves it to the top: the curve lies over the area.
  layer().addSublayer(area);
  layer().addSublayer(line);
  drawnPoints_ = points.size();
}

std::vector<std::string> LineChartView::dumpFacts() const {
  return {"points=" + std::to_string(drawnPoints_)};
}
