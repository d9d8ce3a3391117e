// Colours, fonts, paths, images and drawn display lists of the headless view
// layer. Everything here is a plain record: nothing is rasterised, so a front
// end can render it later and tests can compare it exactly.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/view/geometry.h"

namespace velk::ui {

// RGBA with components from 0 to 1. Colours built the same way compare equal.
struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;

  // Components 0-255 and an alpha 0-1, the way the screens give their colours.
  static Color rgb(int red, int green, int blue, double alpha = 1.0) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha};
  }
  static Color white(double level, double alpha = 1.0) { return {level, level, level, alpha}; }
  // "#RRGGBB", "RRGGBB", "#RRGGBBAA" or "0xRRGGBB"; nullopt for anything else.
  static std::optional<Color> fromHex(const std::string& hex);
  // A 24-bit value 0xRRGGBB.
  static Color fromHexValue(unsigned value, double alpha = 1.0) {
    return rgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff, alpha);
  }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }

  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool isClear() const { return a <= 0; }
  // "#RRGGBB" (alpha left out) or "#RRGGBBAA".
  std::string hex() const;
  // "rgb(46,107,190)" or "rgba(0,0,0,0.3)" for dumps.
  std::string describe() const;
};

// A font by name and size. The system fonts have the names "system" and
// "system-bold"; others keep the name they were asked for.
struct Font {
  std::string name = "system";
  double size = 17;
  bool bold = false;
  bool operator==(const Font&) const = default;

  static Font system(double size) { return {"system", size, false}; }
  static Font boldSystem(double size) { return {"system-bold", size, true}; }
  static Font named(const std::string& name, double size) { return {name, size, false}; }
  double lineHeight() const { return size * 1.2; }
  std::string describe() const;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
const char* alignmentName(TextAlignment a);

// A path as a list of elements, kept exactly as built so that tests can check
// points, radii and angles.
// The points of one path element: at most three (two control points and an
// end), kept in the element itself, since a chart's curve is hundreds of them.
class PathPoints {
 public:
  static constexpr std::size_t kCapacity = 3;
  PathPoints() = default;
  PathPoints(std::initializer_list<Point> points) {
    for (const Point& p : points) push_back(p);
  }
  // A fourth point is not kept.
  void push_back(Point p) {
    if (size_ < kCapacity) points_[size_++] = p;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Point& operator[](std::size_t i) { return points_[i]; }
  const Point& operator[](std::size_t i) const { return points_[i]; }
  const Point& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("path element point");
    return points_[i];
  }
  const Point& front() const { return at(0); }
  const Point& back() const { return at(size_ - 1); }
  Point* begin() { return points_.data(); }
  Point* end() { return points_.data() + size_; }
  const Point* begin() const { return points_.data(); }
  const Point* end() const { return points_.data() + size_; }
  bool operator==(const PathPoints& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

 private:
  std::array<Point, kCapacity> points_{};
  std::size_t size_ = 0;
};

struct PathElement {
  enum class Kind { Move, Line, Quad, Curve, Arc, Close, Rect, Ellipse, RoundedRect };
  Kind kind = Kind::Move;
  PathPoints points;  // end point last; control points first
  Point center;
  double radius = 0, startAngle = 0, endAngle = 0;
  bool clockwise = true;
  Rect rect;
  bool operator==(const PathElement&) const = default;
};

class Path {
 public:
  static Path rect(const Rect& r);
  static Path ellipse(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  static Path arc(Point center, double radius, double start, double end, bool clockwise);

  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& quadTo(Point control, Point p);
  Path& curveTo(Point c1, Point c2, Point p);
  Path& addArc(Point center, double radius, double start, double end, bool clockwise);
  Path& addRect(const Rect& r);
  Path& addEllipse(const Rect& r);
  Path& addRoundedRect(const Rect& r, double radius);
  Path& append(const Path& other);
  Path& close();
  // Room for this many elements in all, so that building a long path moves nothing.
  void reserve(std::size_t elements) { elements_.reserve(elements); }
  // Empty again, keeping its room: a path drawn anew on every pass reuses it.
  void clear() {
    elements_.clear();
    current_ = {};
  }
  // The same path moved by (dx, dy).
  Path translated(double dx, double dy) const;

  const std::vector<PathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  Point currentPoint() const { return current_; }
  // The box of every point named by the path (control points and arc ends included).
  Rect boundingBox() const;
  // A short readable form: "M 1,2 L 3,4 A 5,5 r10 0..3.14 cw Z".
  std::string describe() const;
  bool operator==(const Path&) const = default;

 private:
  std::vector<PathElement> elements_;
  Point current_;
};

class DisplayList;

// An image by reference: a named asset, a generated colour, a snapshot of views,
// a scaled or blurred copy of another image, or a picture from an address.
// A missing asset gives an empty image of size 0 that still remembers the name.
class Image {
 public:
  enum class Kind { None, Missing, Asset, Solid, Snapshot, Scaled, Blurred, Remote };
  enum class ResizingMode { Tile, Stretch };

  Image() = default;
  // An asset by name from the asset manifest; a ".png" suffix and "@2x" are ignored.
  static Image named(const std::string& name);
  static Image solid(const Color& color, Size size = {1, 1});
  static Image scaled(const Image& source, Size size);
  static Image blurred(const Image& source, double radius);
  static Image remote(const std::string& url, Size size);
  // A picture from its bytes, as downloaded or read from a file: PNG or JPEG
  // (told by their signatures), carried in a data address ("data:image/png;
  // base64,..." or "data:image/jpeg;base64,...") so that the pictures of the
  // screen draw it. Anything else gives an empty image.
  static Image picture(std::string_view bytes, Size size);
  // A frozen picture of drawn content (see render.h for the snapshot of a view).
  static Image snapshot(std::shared_ptr<const DisplayList> content, Size size, bool opaque, double scale,
                        const std::string& description);

  Kind kind() const { return kind_; }
  bool isEmpty() const { return kind_ == Kind::None || kind_ == Kind::Missing; }
  explicit operator bool() const { return !isEmpty(); }
  const std::string& name() const { return name_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  const Color& color() const { return color_; }
  bool opaque() const { return opaque_; }
  double blurRadius() const { return radius_; }
  const std::string& url() const { return url_; }
  // The picture this one was made from (scaled and blurred images).
  const std::shared_ptr<const Image>& source() const { return source_; }
  const std::shared_ptr<const DisplayList>& content() const { return content_; }
  // Drawing shape and colour the asset manifest gives for a picture ("rect",
  // "circle", "icon" ...); a renderer may use them, the layer does not.
  const std::string& shape() const { return shape_; }

  // Stretchable copy with cap insets.
  Image resizable(const EdgeInsets& caps, ResizingMode mode = ResizingMode::Stretch) const;
  Image stretchable(double leftCap, double topCap) const;
  const EdgeInsets& capInsets() const { return caps_; }
  ResizingMode resizingMode() const { return mode_; }

  // "btn_close", "solid(rgb(1,2,3) 1x1)", "missing(foo)" ... for dumps and searches.
  std::string describe() const;
  bool operator==(const Image& o) const;

 private:
  Kind kind_ = Kind::None;
  std::string name_;
  Size size_;
  double scale_ = 1;
  Color color_;
  bool opaque_ = false;
  double radius_ = 0;
  std::string url_;
  std::string shape_;
  std::shared_ptr<const Image> source_;
  std::shared_ptr<const DisplayList> content_;
  EdgeInsets caps_;
  ResizingMode mode_ = ResizingMode::Stretch;
};

// Named pictures and their natural sizes in points, read from the asset
// manifest "assets.json" of the resources ({"name": {"w": 18, "h": 18, ...}}).
class ImageAssets {
 public:
  struct Entry {
    Size size;
    std::string shape;
    std::optional<Color> color;
  };
  // The manifest is read on first use; tests may load their own or add entries.
  static bool load(const std::filesystem::path& file);
  static void add(const std::string& name, Size size, const std::string& shape = "");
  static std::optional<Entry> find(const std::string& name);
  // Forgets all entries (the manifest is read again on next use).
  static void reset();

  // The picture of an asset: the SVG file "<name>.svg" of the pictures folder
  // (the resources' "images"), read once; nullopt when there is none.
  static std::optional<std::string> picture(const std::string& name);
  static constexpr std::size_t kMaxPictureBytes = 256u << 10;
  static std::filesystem::path pictureFolder();
  // Tests may point at a folder of their own.
  static void setPictureFolder(const std::filesystem::path& folder);
};

// One drawing command recorded by a view's draw hook.
struct DrawOp {
  enum class Kind { FillPath, StrokePath, FillRect, StrokeRect, ClearRect, StrokeSegments, Text, Image };
  Kind kind = Kind::FillPath;
  Path path;
  Rect rect;
  std::vector<Point> points;
  Color color;
  double lineWidth = 1;
  std::string lineCap = "butt", lineJoin = "miter";
  std::vector<double> dash;
  bool antialias = true;
  double alpha = 1;
  std::string text;
  Font font;
  TextAlignment alignment = TextAlignment::Left;
  Image image;
  std::string describe() const;
};

class DisplayList {
 public:
  std::vector<DrawOp> ops;
  bool empty() const { return ops.empty(); }
  std::size_t size() const { return ops.size(); }
  const DrawOp& operator[](std::size_t i) const { return ops[i]; }
  std::size_t count(DrawOp::Kind k) const;
};

// The drawing state handed to a view's draw hook; it records, never paints.
class DrawContext {
 public:
  void setFillColor(const Color& c) { state_.fill = c; }
  void setStrokeColor(const Color& c) { state_.stroke = c; }
  void setLineWidth(double w) { state_.lineWidth = w; }
  void setLineCap(const std::string& cap) { state_.cap = cap; }
  void setLineJoin(const std::string& join) { state_.join = join; }
  void setLineDash(std::vector<double> dash) { state_.dash = std::move(dash); }
  void setShouldAntialias(bool on) { state_.antialias = on; }
  void setAlpha(double a) { state_.alpha = a; }
  void saveState() { saved_.push_back(state_); }
  void restoreState();

  // The current path.
  void beginPath() { path_ = Path(); }
  void moveTo(Point p) { path_.moveTo(p); }
  void lineTo(Point p) { path_.lineTo(p); }
  void addArc(Point c, double r, double start, double end, bool clockwise) { path_.addArc(c, r, start, end, clockwise); }
  void addRect(const Rect& r) { path_.addRect(r); }
  void addEllipse(const Rect& r) { path_.addEllipse(r); }
  void addPath(const Path& p) { path_.append(p); }
  void closePath() { path_.close(); }
  // These use and then clear the current path.
  void fillPath();
  void strokePath();
  void fillAndStrokePath();

  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  void clearRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  // Each consecutive pair of points is one separate segment.
  void strokeLineSegments(const std::vector<Point>& points);
  void drawText(const std::string& text, const Rect& r, const Font& f, const Color& c,
                TextAlignment a = TextAlignment::Left);
  void drawImage(const Image& image, const Rect& r);

  const DisplayList& list() const { return list_; }
  DisplayList take() { return std::move(list_); }

 private:
  struct State {
    Color fill = Color::black(), stroke = Color::black();
    double lineWidth = 1;
    std::string cap = "butt", join = "miter";
    std::vector<double> dash;
    bool antialias = true;
    double alpha = 1;
  };
  DrawOp base(DrawOp::Kind k, const Color& c) const;
  State state_;
  std::vector<State> saved_;
  Path path_;
  DisplayList list_;
};

}  // namespace velk::ui
