/*
 * Records drawing as plain data and turns it into text, without painting a pixel. Paths, colours,
 * fonts and images are values; DrawContext takes its current state and path and appends one DrawOp
 * per drawing call to a display list, in call order. A snapshot image can hold such a list, so
 * pictures nest. Image names are resolved through one process-wide asset table, filled on first
 * use and guarded by a mutex. The describe methods build on each other down to formatNumber, so a
 * change to its rounding shows in nearly every text made here.
 */
#include "platform/view/graphics.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/bounded_json.h"
#include "platform/crypto.h"
#include "platform/paths.h"

namespace velk::ui {

// ---- numbers and geometry texts -------------------------------------------

std::string formatNumber(double v) {
  // NaN and infinity are answered first, because the trimming below expects digits with a decimal
  // point.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Rounds to hundredths, halves away from zero: 0.125 becomes 12.5, then 13, then 0.13.
  double r = std::round(v * 100) / 100;
  // A small negative such as -0.001 rounds to negative zero, which compares equal to 0 and is
  // replaced here by the positive one.
  if (r == 0) r = 0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Two decimals are always printed, so the zero trimming stops at the point at the latest: 100.00
  // becomes "100." and then "100", while 2.50 becomes "2.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Prints the stored origin and size, not the normalised edges, so a negative width stays visible
// in the text.
std::string describe(const Rect& r) {
  return "(" + formatNumber(r.x()) + "," + formatNumber(r.y()) + "," + formatNumber(r.width()) + "," +
         formatNumber(r.height()) + ")";
}
std::string describe(Point p) { return "(" + formatNumber(p.x) + "," + formatNumber(p.y) + ")"; }
std::string describe(Size s) { return formatNumber(s.width) + "x" + formatNumber(s.height); }

// ---- colours and fonts ------------------------------------------------------

std::optional<Color> Color::fromHex(const std::string& in) {
  // Accepts six digits (red, green, blue) or eight (alpha last), after at most one prefix.
  // "#FF8000" gives 255, 128, 0 with full alpha; "FF800080" gives the same colour with alpha
  // 128/255, about 0.5.
  std::string h = in;
  if (h.rfind("#", 0) == 0) h = h.substr(1);
  else if (h.rfind("0x", 0) == 0 || h.rfind("0X", 0) == 0) h = h.substr(2);
  if (h.size() != 6 && h.size() != 8) return std::nullopt;
  // Alpha starts at 255, so the six-digit form, which never reaches v[3], comes out opaque.
  unsigned v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < h.size() / 2; ++i) {
    unsigned byte = 0;
    for (int k = 0; k < 2; ++k) {
      char c = h[i * 2 + k];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      byte = byte * 16 + d;
    }
    v[i] = byte;
  }
  // The colour channels are handed over as 0 to 255, but alpha as a fraction of 1.
  return Color::rgb(v[0], v[1], v[2], v[3] / 255.0);
}

namespace {
// Maps a 0 to 1 component to 0 to 255. Clamping first keeps out-of-range components within two hex
// digits; 0.5 gives 127.5, which rounds to 128.
int channel(double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); }
}  // namespace

// Writes alpha only when the colour is not fully opaque, and last, so the result can be read back
// by fromHex in the same order.
std::string Color::hex() const {
  char buf[16];
  if (a >= 1) std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(r), channel(g), channel(b));
  else std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", channel(r), channel(g), channel(b), channel(a));
  return buf;
}

std::string Color::describe() const {
  std::string rgbPart = std::to_string(channel(r)) + "," + std::to_string(channel(g)) + "," + std::to_string(channel(b));
  // The opaque form is chosen on the exact alpha, before rounding: 0.999 still takes the rgba
  // form, although formatNumber then prints it as 1.
  if (a >= 1) return "rgb(" + rgbPart + ")";
  return "rgba(" + rgbPart + "," + formatNumber(a) + ")";
}

// The two system names get short unquoted forms; other names are quoted, so a font name with
// spaces stays distinct from the size after it.
std::string Font::describe() const {
  if (name == "system") return "system " + formatNumber(size);
  if (name == "system-bold") return "bold " + formatNumber(size);
  return "\"" + name + "\" " + formatNumber(size);
}

const char* alignmentName(TextAlignment a) {
  switch (a) {
    case TextAlignment::Left: return "left";
    case TextAlignment::Center: return "center";
    case TextAlignment::Right: return "right";
    case TextAlignment::Justified: return "justified";
    case TextAlignment::Natural: return "natural";
  }
  // Reached only by a value outside the enumeration. The switch has no default, which lets a
  // compiler warn when a new alignment is not handled.
  return "left";
}

// ---- paths ------------------------------------------------------------------

namespace {
// Builds the kinds that are fully told by their points. Arcs and the rectangle-based kinds fill in
// their own fields instead.
PathElement element(PathElement::Kind kind, PathPoints points) {
  PathElement e;
  e.kind = kind;
  e.points = points;
  return e;
}
}  // namespace

// The static makers start from an empty path and go through the add methods, so both ways give the
// same elements and current point.
Path Path::rect(const Rect& r) { return Path().addRect(r); }
Path Path::ellipse(const Rect& r) { return Path().addEllipse(r); }
Path Path::roundedRect(const Rect& r, double radius) { return Path().addRoundedRect(r, radius); }
Path Path::arc(Point c, double radius, double start, double end, bool clockwise) {
  return Path().addArc(c, radius, start, end, clockwise);
}

Path& Path::moveTo(Point p) {
  elements_.push_back(element(PathElement::Kind::Move, {p}));
  current_ = p;
  return *this;
}
Path& Path::lineTo(Point p) {
  elements_.push_back(element(PathElement::Kind::Line, {p}));
  current_ = p;
  return *this;
}
Path& Path::quadTo(Point control, Point p) {
  elements_.push_back(element(PathElement::Kind::Quad, {control, p}));
  current_ = p;
  return *this;
}
Path& Path::curveTo(Point c1, Point c2, Point p) {
  elements_.push_back(element(PathElement::Kind::Curve, {c1, c2, p}));
  current_ = p;
  return *this;
}
Path& Path::addArc(Point center, double radius, double start, double end, bool clockwise) {
  PathElement e;
  e.kind = PathElement::Kind::Arc;
  e.center = center;
  e.radius = radius;
  e.startAngle = start;
  e.endAngle = end;
  e.clockwise = clockwise;
  elements_.push_back(e);
  // The path goes on from the arc's end: centre (0,0), radius 10 and end angle 0 leave the current
  // point at (10,0). The direction does not matter for this, only for the recorded element.
  current_ = {center.x + radius * std::cos(end), center.y + radius * std::sin(end)};
  return *this;
}
Path& Path::addRect(const Rect& r) {
  PathElement e;
  e.kind = PathElement::Kind::Rect;
  e.rect = r;
  elements_.push_back(e);
  current_ = r.origin;
  return *this;
}
Path& Path::addEllipse(const Rect& r) {
  PathElement e;
  e.kind = PathElement::Kind::Ellipse;
  e.rect = r;
  elements_.push_back(e);
  // The middle of the right edge is the point at angle 0, as for an arc that ends there.
  // Rectangles leave the current point at their origin instead.
  current_ = {r.maxX(), r.midY()};
  return *this;
}
Path& Path::addRoundedRect(const Rect& r, double radius) {
  PathElement e;
  e.kind = PathElement::Kind::RoundedRect;
  e.rect = r;
  e.radius = radius;
  elements_.push_back(e);
  current_ = r.origin;
  return *this;
}
Path& Path::append(const Path& other) {
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
  // An empty path has no end point of its own to take over, so the current point stays where it
  // was.
  if (!other.isEmpty()) current_ = other.current_;
  return *this;
}
Path& Path::close() {
  elements_.push_back(element(PathElement::Kind::Close, {}));
  return *this;
}

Path Path::translated(double dx, double dy) const {
  Path out = *this;
  // Shifts points, centre and rectangle whatever the kind; the fields a kind does not use are not
  // read by describe or boundingBox. Radii and angles stay as they are under a translation.
  for (auto& e : out.elements_) {
    for (auto& p : e.points) p = {p.x + dx, p.y + dy};
    e.center = {e.center.x + dx, e.center.y + dy};
    e.rect = e.rect.offsetBy(dx, dy);
  }
  out.current_ = {current_.x + dx, current_.y + dy};
  return out;
}

// Gives a box that may be larger than the drawn shape: an arc counts as its full circle whatever
// its angles, and curves count their control points. Line width is not included.
Rect Path::boundingBox() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto take = [&](Point p) {
    // The first point sets all four edges. Starting from the zeros would pull the origin into the
    // box: a line from (10,10) to (20,20) must give (10,10,10,10).
    if (!any) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      any = true;
      return;
    }
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  for (auto& e : elements_) {
    switch (e.kind) {
      case PathElement::Kind::Arc:
        take({e.center.x - e.radius, e.center.y - e.radius});
        take({e.center.x + e.radius, e.center.y + e.radius});
        break;
      case PathElement::Kind::Rect:
      case PathElement::Kind::Ellipse:
      case PathElement::Kind::RoundedRect:
        take(e.rect.origin);
        take({e.rect.maxX(), e.rect.maxY()});
        break;
      default:
        // Move, line, quad and curve elements give each of their points; a close element holds
        // none and adds nothing.
        for (auto& p : e.points) take(p);
    }
  }
  // A path with no points to measure gives the zero rectangle.
  return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// Writes one letter code and its numbers per element, separated by spaces, such as "M 0,0 L 10,5
// Z" or "A 5,5 r5 0..3.14 cw". Angles are in radians and, like the coordinates, rounded to two
// decimals.
std::string Path::describe() const {
  std::string out;
  auto pt = [](Point p) { return formatNumber(p.x) + "," + formatNumber(p.y); };
  for (auto& e : elements_) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      // Each case indexes just the points that the matching builder above stored, so the two must
      // change together.
      case PathElement::Kind::Move: out += "M " + pt(e.points[0]); break;
      case PathElement::Kind::Line: out += "L " + pt(e.points[0]); break;
      case PathElement::Kind::Quad: out += "Q " + pt(e.points[0]) + " " + pt(e.points[1]); break;
      case PathElement::Kind::Curve:
        out += "C " + pt(e.points[0]) + " " + pt(e.points[1]) + " " + pt(e.points[2]);
        break;
      case PathElement::Kind::Arc:
        out += "A " + pt(e.center) + " r" + formatNumber(e.radius) + " " + formatNumber(e.startAngle) + ".." +
               formatNumber(e.endAngle) + (e.clockwise ? " cw" : " ccw");
        break;
      case PathElement::Kind::Close: out += "Z"; break;
      // The ui:: prefix is needed because the member named describe hides the free functions of
      // that name.
      case PathElement::Kind::Rect: out += "R " + ui::describe(e.rect); break;
      case PathElement::Kind::Ellipse: out += "E " + ui::describe(e.rect); break;
      case PathElement::Kind::RoundedRect: out += "RR " + ui::describe(e.rect) + " r" + formatNumber(e.radius); break;
    }
  }
  return out;
}

// ---- images -----------------------------------------------------------------

namespace {

// The state shared by all image lookups. The mutex covers the other fields; loadInto and
// ensureLoaded do not take it themselves, so their callers must hold it.
struct AssetTable {
  std::mutex mu;
  bool loaded = false;
  std::map<std::string, ImageAssets::Entry> entries;
  // Pictures read so far (nullopt: the asset has no readable picture).
  std::map<std::string, std::optional<std::string>> pictures;
  // Set only by setPictureFolder; while unset, pictureFolder works out a default on each call.
  std::optional<std::filesystem::path> pictureDir;
};

AssetTable& assets() {
  // Made on first use, so lookups from other static initialisers find it ready; C++ makes this
  // initialisation thread-safe.
  static AssetTable t;
  return t;
}

// Merges a manifest into the table: entries of the same name are replaced, others stay. Returns
// false, with nothing changed, when the file cannot be read or its top level is not an object.
bool loadInto(AssetTable& t, const std::filesystem::path& file) {
  auto bytes = paths::readFile(file);
  if (!bytes) return false;
  nlohmann::json doc = parseJsonBounded(*bytes);
  if (!doc.is_object()) return false;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const auto& v = it.value();
    // One malformed entry is passed over without failing the rest of the manifest.
    if (!v.is_object()) continue;
    auto num = [&](const char* k) {
      auto f = v.find(k);
      // A missing or non-numeric measure counts as 0, so an asset can be known by name and still
      // have an empty size.
      return (f != v.end() && f->is_number()) ? f->get<double>() : 0.0;
    };
    ImageAssets::Entry e;
    e.size = {num("w"), num("h")};
    if (auto s = v.find("shape"); s != v.end() && s->is_string()) e.shape = s->get<std::string>();
    if (auto c = v.find("color"); c != v.end() && c->is_string()) e.color = Color::fromHex(c->get<std::string>());
    // The key is stored as written while find strips suffixes from the name it is given, so
    // manifest names must be free of ".png", "@2x" and "@3x".
    t.entries[it.key()] = e;
  }
  return true;
}

// The manifest of the installed resources; when the resources are not copied
// beside the binary yet (a test binary built on its own), the source tree's.
void ensureLoaded(AssetTable& t) {
  if (t.loaded) return;
  // Set before trying, so that a failed load is not repeated on every lookup; reset clears it to
  // allow another try.
  t.loaded = true;
  if (auto file = paths::resource("assets", "json"); file && loadInto(t, *file)) return;
  std::filesystem::path src = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "resources" / "assets.json";
  loadInto(t, src);
}

std::string assetKey(std::string name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "@2x") == 0) name.resize(name.size() - 3);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "@3x") == 0) name.resize(name.size() - 3);
  return name;
}

}  // namespace

bool ImageAssets::load(const std::filesystem::path& file) {
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  // Marks the table as loaded, whatever the outcome, so a later lookup does not merge the default
  // manifest over what was loaded here.
  t.loaded = true;
  return loadInto(t, file);
}

void ImageAssets::add(const std::string& name, Size size, const std::string& shape) {
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  // The default manifest has to come in before the new entry; loaded later, it would overwrite an
  // added asset of the same name.
  ensureLoaded(t);
  t.entries[assetKey(name)] = Entry{size, shape, std::nullopt};
}

std::optional<ImageAssets::Entry> ImageAssets::find(const std::string& name) {
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  ensureLoaded(t);
  auto it = t.entries.find(assetKey(name));
  if (it == t.entries.end()) return std::nullopt;
  return it->second;
}

// Returns the table to its unused state, forgetting added assets and the chosen picture folder
// too; the next find or add reads the default manifest again.
void ImageAssets::reset() {
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  t.entries.clear();
  t.pictures.clear();
  t.pictureDir.reset();
  t.loaded = false;
}

std::filesystem::path ImageAssets::pictureFolder() {
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  if (t.pictureDir) return *t.pictureDir;
  std::filesystem::path installed = paths::resourceDir() / "images";
  // With an error code, a folder that is absent or cannot be examined gives false instead of
  // throwing, and the source tree's folder is used.
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "resources" / "images";
}

void ImageAssets::setPictureFolder(const std::filesystem::path& folder) {
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  t.pictureDir = folder;
  // Cached pictures, and cached failures, belong to the previous folder and must not answer for
  // the new one.
  t.pictures.clear();
}

std::optional<std::string> ImageAssets::picture(const std::string& name) {
  std::string key = assetKey(name);
  {
    // This block ends the lock before the file is read: pictureFolder takes the same mutex, which
    // is not recursive, so holding it across that call would deadlock. Two threads asking for the
    // same new name may therefore both read the file.
    auto& t = assets();
    std::lock_guard<std::mutex> l(t.mu);
    if (auto it = t.pictures.find(key); it != t.pictures.end()) return it->second;
  }
  std::optional<std::string> svg;
  // Asset names are plain words; anything that could leave the folder has no picture.
  bool plain = !key.empty() && key.find_first_of("/\\") == std::string::npos && key.find("..") == std::string::npos;
  if (plain) {
    auto bytes = paths::readFile(pictureFolder() / (key + ".svg"));
    // Oversized files and files without an "<svg" tag count as having no picture.
    if (bytes && bytes->size() <= kMaxPictureBytes && bytes->find("<svg") != std::string::npos) svg = std::move(bytes);
  }
  auto& t = assets();
  std::lock_guard<std::mutex> l(t.mu);
  // A failure is remembered as well, so a missing file is looked for once, until reset or
  // setPictureFolder clears the cache.
  t.pictures[key] = svg;
  return svg;
}

Image Image::named(const std::string& name) {
  Image img;
  img.name_ = assetKey(name);
  auto e = name.empty() ? std::nullopt : ImageAssets::find(name);
  if (!e) {
    // A missing asset is still an image value: it keeps the stripped name, so the text says which
    // one was not found.
    img.kind_ = Kind::Missing;
    return img;
  }
  img.kind_ = Kind::Asset;
  img.size_ = e->size;
  img.shape_ = e->shape;
  if (e->color) img.color_ = *e->color;
  return img;
}

Image Image::solid(const Color& color, Size size) {
  Image img;
  img.kind_ = Kind::Solid;
  img.color_ = color;
  img.size_ = size;
  img.opaque_ = color.a >= 1;
  return img;
}

Image Image::scaled(const Image& source, Size size) {
  Image img;
  img.kind_ = Kind::Scaled;
  img.size_ = size;
  img.opaque_ = true;
  img.name_ = source.name_;
  // The source is copied to the heap, so the result does not depend on the caller's object and can
  // itself be scaled or blurred again, building a chain.
  img.source_ = std::make_shared<Image>(source);
  return img;
}

Image Image::blurred(const Image& source, double radius) {
  Image img;
  img.kind_ = Kind::Blurred;
  img.size_ = source.size_;
  img.radius_ = radius;
  img.name_ = source.name_;
  img.source_ = std::make_shared<Image>(source);
  return img;
}

Image Image::remote(const std::string& url, Size size) {
  Image img;
  img.kind_ = Kind::Remote;
  img.url_ = url;
  img.size_ = size;
  return img;
}

Image Image::picture(std::string_view bytes, Size size) {
  // The lengths are given explicitly so that the signatures are compared as raw bytes. Input
  // shorter than a signature is no problem: substr returns what there is, and the comparison
  // fails.
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
  const char* type = bytes.substr(0, kPng.size()) == kPng     ? "png"
                     : bytes.substr(0, kJpeg.size()) == kJpeg ? "jpeg"
                                                              : nullptr;
  // Only the leading bytes decide the type; data that is neither PNG nor JPEG gives a default
  // image.
  if (!type) return Image();
  // The whole picture travels inside the address, at four characters for three bytes: 3000 bytes
  // of PNG give 22 characters of prefix plus 4000.
  return remote(std::string("data:image/") + type + ";base64," + velk::crypto::base64Encode(bytes), size);
}

Image Image::snapshot(std::shared_ptr<const DisplayList> content, Size size, bool opaque, double scale,
                      const std::string& description) {
  Image img;
  img.kind_ = Kind::Snapshot;
  // The display list is shared, not copied, and equality compares it by pointer: two snapshots
  // recorded separately differ even when their operations are the same.
  img.content_ = std::move(content);
  img.size_ = size;
  img.opaque_ = opaque;
  img.scale_ = scale;
  img.name_ = description;
  return img;
}

// Returns a changed copy, so images already handed out keep their caps.
Image Image::resizable(const EdgeInsets& caps, ResizingMode mode) const {
  Image img = *this;
  img.caps_ = caps;
  img.mode_ = mode;
  return img;
}

Image Image::stretchable(double leftCap, double topCap) const {
  // A stretchable image keeps one point in the middle: the right cap mirrors the left.
  double right = leftCap > 0 ? size_.width - leftCap - 1 : 0;
  // The 1 is the stretched point itself: height 21 with a top cap of 10 leaves 21 - 10 - 1 = 10
  // below. A zero cap means no caps in that direction, and the clamp below covers caps larger than
  // the image.
  double bottom = topCap > 0 ? size_.height - topCap - 1 : 0;
  return resizable({topCap, leftCap, std::max(0.0, bottom), std::max(0.0, right)});
}

std::string Image::describe() const {
  std::string caps;
  // Caps appear only when set, so plain images keep short texts.
  if (caps_ != EdgeInsets{})
    caps = " caps(" + formatNumber(caps_.top) + "," + formatNumber(caps_.left) + "," + formatNumber(caps_.bottom) + "," +
           formatNumber(caps_.right) + ")";
  switch (kind_) {
    case Kind::None: return "none";
    case Kind::Missing: return "missing(" + name_ + ")";
    case Kind::Asset: return name_ + caps;
    case Kind::Solid: return "solid(" + color_.describe() + " " + ui::describe(size_) + ")" + caps;
    case Kind::Snapshot: return "snapshot(" + name_ + " " + ui::describe(size_) + (opaque_ ? " opaque" : "") + ")";
    // Recurses into the source, so a chain reads from the outside in, as in "scaled(blurred(icon
    // r4) 20x20)".
    case Kind::Scaled: return "scaled(" + (source_ ? source_->describe() : "") + " " + ui::describe(size_) + ")";
    case Kind::Blurred: return "blurred(" + (source_ ? source_->describe() : "") + " r" + formatNumber(radius_) + ")";
    case Kind::Remote:
      // A picture carried in its address is told by its kind and length, not its bytes.
      if (url_.rfind("data:", 0) == 0)
        return "remote(" + url_.substr(0, url_.find(';')) + " " + std::to_string(url_.size()) + " bytes " +
               ui::describe(size_) + ")";
      return "remote(" + url_ + ")";
  }
  return "none";
}

// Sources match when they are the same object or, failing that, equal by value, so two images
// scaled separately from equal sources compare equal.
bool Image::operator==(const Image& o) const {
  return kind_ == o.kind_ && name_ == o.name_ && size_ == o.size_ && color_ == o.color_ && url_ == o.url_ &&
         radius_ == o.radius_ && caps_ == o.caps_ && content_ == o.content_ &&
         (source_ == o.source_ || (source_ && o.source_ && *source_ == *o.source_));
}

// ---- display lists ------------------------------------------------------------

std::string DrawOp::describe() const {
  std::string w = " w" + formatNumber(lineWidth);
  switch (kind) {
    case Kind::FillPath: return "fill " + path.describe() + " " + color.describe();
    case Kind::StrokePath: return "stroke " + path.describe() + " " + color.describe() + w;
    case Kind::FillRect: return "fillRect " + ui::describe(rect) + " " + color.describe();
    case Kind::StrokeRect: return "strokeRect " + ui::describe(rect) + " " + color.describe() + w;
    case Kind::ClearRect: return "clearRect " + ui::describe(rect);
    case Kind::StrokeSegments: {
      std::string s = "segments";
      for (auto& p : points) s += " " + ui::describe(p);
      return s + " " + color.describe() + w;
    }
    case Kind::Text:
      return "text \"" + text + "\" " + ui::describe(rect) + " " + font.describe() + " " + color.describe();
    case Kind::Image: return "image " + image.describe() + " " + ui::describe(rect);
  }
  return "";
}

std::size_t DisplayList::count(DrawOp::Kind k) const {
  std::size_t n = 0;
  for (auto& op : ops)
    if (op.kind == k) ++n;
  return n;
}

void DrawContext::restoreState() {
  // A restore without a matching save is ignored, since back() on an empty vector is undefined.
  // The path being built is kept apart from the state and is not restored.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

// Copies the line settings and alpha into the operation, so later state changes do not affect what
// is already recorded. The colour is passed in, because fills, strokes and texts take it from
// different places.
DrawOp DrawContext::base(DrawOp::Kind k, const Color& c) const {
  DrawOp op;
  op.kind = k;
  op.color = c;
  op.lineWidth = state_.lineWidth;
  op.lineCap = state_.cap;
  op.lineJoin = state_.join;
  op.dash = state_.dash;
  op.antialias = state_.antialias;
  op.alpha = state_.alpha;
  return op;
}

void DrawContext::fillPath() {
  DrawOp op = base(DrawOp::Kind::FillPath, state_.fill);
  op.path = std::move(path_);
  // A moved-from path has no promised content; assigning a new one makes sure the next path starts
  // empty, as drawing a path uses it up.
  path_ = Path();
  list_.ops.push_back(std::move(op));
}

void DrawContext::strokePath() {
  DrawOp op = base(DrawOp::Kind::StrokePath, state_.stroke);
  op.path = std::move(path_);
  path_ = Path();
  list_.ops.push_back(std::move(op));
}

void DrawContext::fillAndStrokePath() {
  // fillPath empties the current path, so a copy is kept for the stroke. The fill is recorded
  // first, which places the stroke after it in the list.
  Path p = path_;
  fillPath();
  path_ = std::move(p);
  strokePath();
}

void DrawContext::fillRect(const Rect& r) {
  DrawOp op = base(DrawOp::Kind::FillRect, state_.fill);
  op.rect = r;
  list_.ops.push_back(std::move(op));
}

void DrawContext::strokeRect(const Rect& r) {
  DrawOp op = base(DrawOp::Kind::StrokeRect, state_.stroke);
  op.rect = r;
  list_.ops.push_back(std::move(op));
}

void DrawContext::clearRect(const Rect& r) {
  // The clear colour only fills the field; the operation's text does not mention it.
  DrawOp op = base(DrawOp::Kind::ClearRect, Color::clear());
  op.rect = r;
  list_.ops.push_back(std::move(op));
}

void DrawContext::fillEllipse(const Rect& r) {
  DrawOp op = base(DrawOp::Kind::FillPath, state_.fill);
  // Uses a path of its own, so a path under construction in the context stays untouched.
  op.path = Path::ellipse(r);
  list_.ops.push_back(std::move(op));
}

void DrawContext::strokeEllipse(const Rect& r) {
  DrawOp op = base(DrawOp::Kind::StrokePath, state_.stroke);
  op.path = Path::ellipse(r);
  list_.ops.push_back(std::move(op));
}

void DrawContext::strokeLineSegments(const std::vector<Point>& points) {
  DrawOp op = base(DrawOp::Kind::StrokeSegments, state_.stroke);
  // Points are taken in pairs, one segment each, and a last point without a partner is dropped: 5
  // points give 4, so two segments.
  op.points.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(points.size() - points.size() % 2));
  list_.ops.push_back(std::move(op));
}

void DrawContext::drawText(const std::string& text, const Rect& r, const Font& f, const Color& c, TextAlignment a) {
  // Text takes the colour given by the caller, not the context's fill colour.
  DrawOp op = base(DrawOp::Kind::Text, c);
  op.text = text;
  op.rect = r;
  op.font = f;
  op.alignment = a;
  list_.ops.push_back(std::move(op));
}

void DrawContext::drawImage(const Image& image, const Rect& r) {
  DrawOp op = base(DrawOp::Kind::Image, Color::clear());
  op.image = image;
  op.rect = r;
  list_.ops.push_back(std::move(op));
}

}  // namespace velk::ui
