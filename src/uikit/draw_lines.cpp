/*
 * Builds segment records as packed bytes and strokes them in a view. Points enter through
 * addPoints, which addLine and createWithPoints also use, and come back out through points(),
 * which both the drawing and the debug text read. The view holds a shared list of records and
 * draws from it on each redraw.
 */
#include "uikit/draw_lines.h"

#include <cassert>
#include <cstdio>
#include <cstring>

using namespace velk::ui;

namespace {
constexpr std::size_t kPointBytes = 2 * sizeof(double);
}

std::shared_ptr<KZDrawLinesInfo> KZDrawLinesInfo::createWithPoints(const Point* points, int count) {
  auto info = std::make_shared<KZDrawLinesInfo>();
  info->addPoints(points, count);
  return info;
}

void KZDrawLinesInfo::addPoints(const Point* points, int count) {
  if (!points || count <= 0) return;
  assert(count % 2 == 0);
  if (count % 2 != 0) return;
  // Growth happens in a fresh copy, so a caller still holding the pointer from getLinesData keeps
  // its old bytes unchanged. Two addLine calls on an empty record give 4 points, 64 bytes.
  auto grown = std::make_shared<std::vector<std::uint8_t>>();
  grown->reserve(100);
  if (lines_) *grown = *lines_;
  for (int i = 0; i < count; ++i) {
    double xy[2] = {points[i].x, points[i].y};
    std::uint8_t bytes[kPointBytes];
    std::memcpy(bytes, xy, kPointBytes);
    grown->insert(grown->end(), bytes, bytes + kPointBytes);
  }
  lines_ = std::move(grown);
}

void KZDrawLinesInfo::addLine(Point start, Point end) {
  Point pair[2] = {start, end};
  addPoints(pair, 2);
}

void KZDrawLinesInfo::clearLines() { lines_.reset(); }

int KZDrawLinesInfo::getLinesCount() const {
  if (!lines_) return 0;
  assert(lines_->size() % kPointBytes == 0);
  int n = static_cast<int>(lines_->size() / kPointBytes);
  assert(n % 2 == 0);
  return n;
}

std::vector<Point> KZDrawLinesInfo::points() const {
  std::vector<Point> out;
  if (!lines_) return out;
  for (std::size_t at = 0; at + kPointBytes <= lines_->size(); at += kPointBytes) {
    double xy[2];
    std::memcpy(xy, lines_->data() + at, kPointBytes);
    out.push_back({xy[0], xy[1]});
  }
  if (out.size() % 2 != 0) out.pop_back();  // whole segments only
  return out;
}

std::string KZDrawLinesInfo::debugDescription() const {
  std::string body;
  char buf[96];
  for (const auto& p : points()) {
    std::snprintf(buf, sizeof buf, "[%.1f,%.1f]", p.x, p.y);
    body += buf;
  }
  return std::to_string(getLinesCount()) + ", {" + body + "}";
}

VELKDrawLinesView::VELKDrawLinesView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void VELKDrawLinesView::setDataList(std::shared_ptr<const KZDrawLinesList> list) {
  // The test compares pointers, not contents: changing a record inside the list already set asks
  // for no redraw here.
  if (list == dataList_) return;
  dataList_ = std::move(list);
  setNeedsDisplay();
}

void VELKDrawLinesView::draw(DrawContext& ctx, const Rect&) {
  if (!dataList_) return;
  ctx.setShouldAntialias(true);
  // Records are stroked in list order, so later ones lie over earlier ones. Null entries are
  // skipped.
  for (const auto& info : *dataList_) {
    if (!info) continue;
    ctx.setLineWidth(info->width);
    ctx.setStrokeColor(info->color);
    ctx.strokeLineSegments(info->points());
  }
}
