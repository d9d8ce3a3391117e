/*
 * Draws the layer tree of the application's windows, or of one view, as an SVG document. The two
 * render functions first bring layout and drawn content up to date, then SvgWriter::layer walks
 * the tree recursively and appends elements to body_, while clips, gradients, filters, masks and
 * pictures that elements refer to by id go to defs_. Later elements cover earlier ones, so the
 * order of calls is the paint order. Running animations are sampled at the main run loop's time,
 * and finish joins both strings into the final text.
 */
#include "platform/render/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string_view>

#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"

namespace velk::ui {

namespace {

constexpr double kTau = 2 * std::numbers::pi;
// Deeper trees than this are cut off rather than risk the stack.
constexpr int kMaxDepth = 256;

std::string num(double v) { return formatNumber(v); }

// A PNG or JPEG picture carried in a data address, in base64 only (nothing a
// picture's attribute could be broken out of).
bool drawableDataAddress(const std::string& url) {
  std::string_view rest;
  for (std::string_view head : {"data:image/png;base64,", "data:image/jpeg;base64,"})
    if (url.rfind(head, 0) == 0) rest = std::string_view(url).substr(head.size());
  // rest is still empty for another media type and also for a known head with nothing after it, so
  // one test refuses both.
  if (rest.empty()) return false;
  // These characters include no quote, ampersand or angle bracket, which is what lets image()
  // write the address into an attribute without escaping.
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
  });
}

// Clamping first keeps the result within two hex digits. For example 0.5 gives 127.5, which rounds
// to 128 and prints as 80.
int channel(double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); }

// Alpha is left out here; callers write it as a separate opacity attribute.
std::string hex(const Color& c) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (double part : {c.r, c.g, c.b}) {
    int v = channel(part);
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

// ` fill="#rrggbb" fill-opacity=".."` (or `="none"` when nothing shows).
std::string paint(const char* attr, const Color& c, double alpha = 1) {
  // The colour's own alpha and the caller's multiply: 0.5 with 0.4 gives an opacity of 0.2. At 1
  // the opacity attribute is omitted, because that is SVG's default.
  double a = std::clamp(c.a * alpha, 0.0, 1.0);
  if (a <= 0) return std::string(" ") + attr + "=\"none\"";
  std::string out = std::string(" ") + attr + "=\"" + hex(c) + "\"";
  if (a < 1) out += std::string(" ") + attr + "-opacity=\"" + num(a) + "\"";
  return out;
}

// Text for XML: markup characters escaped, invalid UTF-8 and characters XML
// cannot carry replaced, so that whatever a peer sent still gives a readable file.
std::string esc(const std::string& s) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Line breaks and tabs become one space each, so a text stays on a single line.
        case '\t': case '\n': case '\r': out += ' '; break;
        // The remaining control characters and DEL are dropped without leaving a replacement mark.
        default: if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The lead byte gives the sequence length: C2 to DF start two bytes, E0 to EF three, F0 to F4
    // four. Bytes 80 to C1 get 0, being continuation bytes or leads that could only begin an
    // overlong form.
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // Bytes above F4 also pass the E0 test and would count as three-byte leads, so they are set
    // back to 0.
    if (c > 0xF4) len = 0;
    // The lead byte's payload bits come first, then six bits from each continuation byte. For E2
    // 82 AC that is 2, then 82 hex, then 20AC hex, the euro sign.
    char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // The length check comes before the loop reads ahead, so a sequence cut off at the end of the
    // string is not read past it.
    bool ok = len != 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok) {
      bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
      bool bad = overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF;
      if (bad) out += kReplacement;
      else out.append(s, i, static_cast<std::size_t>(len));
      // A well-formed sequence for a forbidden character is replaced as a whole, giving one mark
      // for all its bytes.
      i += static_cast<std::size_t>(len);
    } else {
      out += kReplacement;
      // After a malformed sequence just one byte is skipped, so valid text right behind a broken
      // lead byte is still found.
      ++i;
    }
  }
  return out;
}

// The signed sweep of an arc in radians; positive runs clockwise on screen (y down).
double arcSweep(const PathElement& e) {
  // The span is measured in the drawing direction and brought into one positive turn. Clockwise
  // from 0 to -pi/2 gives -pi/2, which becomes 3 pi/2; the same angles counterclockwise give pi/2
  // and return -pi/2.
  double d = e.clockwise ? e.endAngle - e.startAngle : e.startAngle - e.endAngle;
  if (!std::isfinite(d)) return 0;
  // A full turn or more stays one full turn. Without this case fmod would turn 2 pi into 0 and a
  // whole circle would vanish.
  if (d >= kTau) d = kTau;
  else {
    d = std::fmod(d, kTau);
    if (d < 0) d += kTau;
  }
  return e.clockwise ? d : -d;
}

// Angle 0 lies to the right of the centre, and because y grows downwards a growing angle moves
// clockwise on screen.
Point onCircle(Point c, double r, double angle) { return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; }

std::string pt(Point p, Point o) { return num(p.x + o.x) + " " + num(p.y + o.y); }

// SVG path data of a path whose coordinates are offset by `o`.
std::string pathData(const Path& path, Point o) {
  std::string d;
  // Tells whether there is a point to draw from. SVG path data must begin with a move, so without
  // one a line becomes a move and a curve first moves to its first control point.
  bool hasCurrent = false;
  auto add = [&](const std::string& part) {
    if (!d.empty()) d += ' ';
    d += part;
  };
  // The two flags pick one of the four arcs SVG could draw between the same ends: the large one
  // for a sweep beyond half a turn, and the clockwise one for a positive sweep. A sweep of 3 pi/2
  // therefore writes 1 1.
  auto arcTo = [&](double r, double sweep, Point end) {
    add("A " + num(r) + " " + num(r) + " 0 " + (std::fabs(sweep) > std::numbers::pi ? "1" : "0") + " " +
        (sweep > 0 ? "1" : "0") + " " + pt(end, o));
  };
  for (const auto& e : path.elements()) {
    using K = PathElement::Kind;
    switch (e.kind) {
      case K::Move: add("M " + pt(e.points.at(0), o)); hasCurrent = true; break;
      case K::Line: add((hasCurrent ? "L " : "M ") + pt(e.points.at(0), o)); hasCurrent = true; break;
      case K::Quad:
        if (!hasCurrent) add("M " + pt(e.points.at(0), o));
        add("Q " + pt(e.points.at(0), o) + " " + pt(e.points.at(1), o));
        hasCurrent = true;
        break;
      case K::Curve:
        if (!hasCurrent) add("M " + pt(e.points.at(0), o));
        add("C " + pt(e.points.at(0), o) + " " + pt(e.points.at(1), o) + " " + pt(e.points.at(2), o));
        hasCurrent = true;
        break;
      case K::Arc: {
        // An arc joins the current point with a line, as the platform's paths do.
        double r = std::fabs(e.radius);
        add((hasCurrent ? "L " : "M ") + pt(onCircle(e.center, r, e.startAngle), o));
        hasCurrent = true;
        double sweep = arcSweep(e);
        // With no radius or no sweep, just the line or move to the arc's start remains.
        if (r <= 0 || sweep == 0) break;
        // An SVG arc whose two ends coincide draws nothing, so a full circle is written as two
        // half turns. The small tolerance catches sweeps that rounding left just short of a full
        // turn.
        if (std::fabs(sweep) >= kTau - 1e-9) {
          arcTo(r, sweep / 2, onCircle(e.center, r, e.startAngle + sweep / 2));
          arcTo(r, sweep / 2, onCircle(e.center, r, e.startAngle + sweep));
        } else {
          arcTo(r, sweep, onCircle(e.center, r, e.startAngle + sweep));
        }
        break;
      }
      // hasCurrent stays true, since after Z the current point is the start of the subpath.
      case K::Close: add("Z"); break;
      case K::Rect: {
        Rect r = e.rect;
        add("M " + pt({r.minX(), r.minY()}, o) + " H " + num(r.maxX() + o.x) + " V " + num(r.maxY() + o.y) + " H " +
            num(r.minX() + o.x) + " Z");
        hasCurrent = true;
        break;
      }
      case K::Ellipse: {
        Rect r = e.rect;
        double rx = std::fabs(r.width() / 2), ry = std::fabs(r.height() / 2);
        // The ellipse is two half turns, from the right middle to the left middle and back, for
        // the same reason a full circle is split.
        std::string radii = "A " + num(rx) + " " + num(ry) + " 0 1 1 ";
        add("M " + pt({r.maxX(), r.midY()}, o) + " " + radii + pt({r.minX(), r.midY()}, o) + " " + radii +
            pt({r.maxX(), r.midY()}, o) + " Z");
        hasCurrent = true;
        break;
      }
      case K::RoundedRect: {
        Rect r = e.rect;
        double w = std::fabs(r.width()), h = std::fabs(r.height());
        // The radius is held to half the shorter side, so opposite corners cannot overlap: 30 on a
        // box of 100 by 20 becomes 10.
        double k = std::clamp(e.radius, 0.0, std::min(w, h) / 2);
        std::string a = " A " + num(k) + " " + num(k) + " 0 0 1 ";
        // Starts on the top edge just after the top-left corner and runs clockwise, with a
        // straight side and a quarter arc in turn until that corner closes the outline.
        add("M " + pt({r.minX() + k, r.minY()}, o) + " H " + num(r.maxX() - k + o.x) + a +
            pt({r.maxX(), r.minY() + k}, o) + " V " + num(r.maxY() - k + o.y) + a + pt({r.maxX() - k, r.maxY()}, o) +
            " H " + num(r.minX() + k + o.x) + a + pt({r.minX(), r.maxY() - k}, o) + " V " + num(r.minY() + k + o.y) + a +
            pt({r.minX() + k, r.minY()}, o) + " Z");
        hasCurrent = true;
        break;
      }
    }
  }
  return d;
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The length of a path, near enough to cut a stroke at a fraction of it.
double pathLength(const Path& path) {
  double len = 0;
  // start remembers where the current subpath began, because Close measures the straight way back
  // to it.
  Point cur, start;
  bool hasCurrent = false;
  for (const auto& e : path.elements()) {
    using K = PathElement::Kind;
    switch (e.kind) {
      case K::Move: cur = start = e.points.at(0); hasCurrent = true; break;
      case K::Line: if (hasCurrent) len += dist(cur, e.points.at(0)); cur = e.points.at(0); hasCurrent = true; break;
      case K::Quad:
      case K::Curve: {
        if (!hasCurrent) cur = start = e.points.front();
        Point p0 = cur, prev = cur;
        // Curves have no simple length formula, so 16 straight chords are added up; the sum is at
        // most slightly short of the true length. At i = 8, t is 0.5 and a cubic's four points
        // weigh 1/8, 3/8, 3/8 and 1/8.
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          Point q;
          if (e.kind == K::Quad) {
            const auto& c = e.points.at(0);
            const auto& p = e.points.at(1);
            q = {u * u * p0.x + 2 * u * t * c.x + t * t * p.x, u * u * p0.y + 2 * u * t * c.y + t * t * p.y};
          } else {
            const auto& c1 = e.points.at(0);
            const auto& c2 = e.points.at(1);
            const auto& p = e.points.at(2);
            q = {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p.x,
                 u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p.y};
          }
          len += dist(prev, q);
          prev = q;
        }
        cur = prev;
        hasCurrent = true;
        break;
      }
      case K::Arc: {
        double r = std::fabs(e.radius);
        Point s = onCircle(e.center, r, e.startAngle);
        // The joining line that pathData draws to the arc's start counts towards the length.
        // Without a current point the arc's start also begins the subpath.
        if (hasCurrent) len += dist(cur, s);
        else start = s;
        double sweep = arcSweep(e);
        len += r * std::fabs(sweep);
        cur = onCircle(e.center, r, e.startAngle + sweep);
        hasCurrent = true;
        break;
      }
      case K::Close: len += dist(cur, start); cur = start; break;
      case K::Rect: len += 2 * (std::fabs(e.rect.width()) + std::fabs(e.rect.height())); break;
      case K::Ellipse: {
        double a = std::fabs(e.rect.width()) / 2, b = std::fabs(e.rect.height()) / 2;
        // Ramanujan's approximation of an ellipse's circumference. With a = b = r it becomes pi *
        // (6r - 4r), exactly the circle's 2 pi r.
        len += std::numbers::pi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
        break;
      }
      case K::RoundedRect: {
        double w = std::fabs(e.rect.width()), h = std::fabs(e.rect.height());
        double k = std::clamp(e.radius, 0.0, std::min(w, h) / 2);
        // Each corner swaps 2k of straight edge for a quarter circle. A box of 100 by 20 with k =
        // 10 gives 240 - 80 + 62.8 = 222.8.
        len += 2 * (w + h) - 8 * k + kTau * k;
        break;
      }
    }
  }
  return len;
}

bool oneOf(const std::string& v, std::initializer_list<const char*> allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return v == a; });
}

std::string strokeAttrs(const Color& c, double alpha, double width, const std::string& cap, const std::string& join,
                        const std::vector<double>& dash, double dashPhase) {
  std::string out = paint("stroke", c, alpha);
  // Width 1, butt caps and miter joins are SVG's defaults and are not written. An unknown cap or
  // join name is dropped as well, so it falls back to the default and never reaches the file.
  if (width != 1) out += " stroke-width=\"" + num(std::max(0.0, width)) + "\"";
  if (cap != "butt" && oneOf(cap, {"round", "square"})) out += " stroke-linecap=\"" + cap + "\"";
  if (join != "miter" && oneOf(join, {"round", "bevel"})) out += " stroke-linejoin=\"" + join + "\"";
  // A dash list with a negative or non-finite entry, or with nothing above zero, is ignored and
  // the line is drawn solid.
  bool usable = !dash.empty() && std::all_of(dash.begin(), dash.end(), [](double v) { return v >= 0 && std::isfinite(v); }) &&
                std::any_of(dash.begin(), dash.end(), [](double v) { return v > 0; });
  if (usable) {
    out += " stroke-dasharray=\"";
    for (std::size_t i = 0; i < dash.size(); ++i) out += (i ? " " : "") + num(dash[i]);
    out += "\"";
    if (dashPhase != 0) out += " stroke-dashoffset=\"" + num(dashPhase) + "\"";
  }
  return out;
}

std::string rectAttrs(const Rect& r) {
  // SVG does not accept negative sizes, so width and height are written without their sign.
  return " x=\"" + num(r.minX()) + "\" y=\"" + num(r.minY()) + "\" width=\"" + num(std::fabs(r.width())) +
         "\" height=\"" + num(std::fabs(r.height())) + "\"";
}

std::string radiusAttr(double radius, const Rect& r) {
  // Limited to half the shorter side, as pathData does for rounded rectangles. One rx is enough,
  // because SVG takes a missing ry from it.
  double k = std::min(radius, std::min(std::fabs(r.width()), std::fabs(r.height())) / 2);
  return k > 0 ? " rx=\"" + num(k) + "\"" : "";
}

std::string fontAttrs(const Font& f) {
  std::string out = " font-size=\"" + num(f.size) + "\"";
  if (f.bold || f.name == "system-bold") out += " font-weight=\"bold\"";
  // The system fonts need no family of their own, as the root element written by finish() already
  // names kSvgFontFamily.
  if (f.name != "system" && f.name != "system-bold" && !f.name.empty()) {
    std::string name;
    // The name stands in single quotes within a comma-separated list, so characters that could end
    // the name or the list entry are left out before escaping.
    for (char c : f.name)
      if (c != '\'' && c != '"' && c != ',' && c != ';') name += c;
    out += " font-family=\"'" + esc(name) + "'," + kSvgFontFamily + "\"";
  }
  return out;
}

// ---- animations as they stand at the clock's time ---------------------------------------------

// The value of one animation of the key path (a member of a group counts) at
// `t` seconds after its start, or nothing when it does not animate the path.
std::optional<AnimValue> valueAt(const Animation& a, const std::string& keyPath, double t, double duration) {
  // A member without a duration of its own takes the one handed down by its group, or by
  // presented() at the top.
  double d = a.duration > 0 ? a.duration : duration;
  if (a.kind == Animation::Kind::Group) {
    for (const auto& m : a.animations) {
      double begin = m.beginTime;
      // The first member that yields a value wins. A member that has not begun is asked for time 0
      // and shows its starting value: with a begin of 0.3 and t = 0.1, the difference is clamped
      // to 0.
      if (auto v = valueAt(m, keyPath, std::max(0.0, t - begin), d)) return v;
    }
    return std::nullopt;
  }
  if (a.keyPath != keyPath || d <= 0) return std::nullopt;
  // Progress runs linearly from 0 to 1 and is held at 1, so a member shorter than its group keeps
  // its end value.
  double p = std::clamp(t / d, 0.0, 1.0);
  // Blends two numbers or two rectangles; mixed or other types give nothing. From 0.2 to 1 at f =
  // 0.5 the result is 0.6.
  auto lerp = [](const AnimValue& x, const AnimValue& y, double f) -> std::optional<AnimValue> {
    if (auto* a0 = std::get_if<double>(&x); a0 && std::holds_alternative<double>(y))
      return *a0 + (std::get<double>(y) - *a0) * f;
    if (auto* r0 = std::get_if<Rect>(&x); r0 && std::holds_alternative<Rect>(y)) {
      const Rect& r1 = std::get<Rect>(y);
      return Rect{r0->x() + (r1.x() - r0->x()) * f, r0->y() + (r1.y() - r0->y()) * f,
                  r0->width() + (r1.width() - r0->width()) * f, r0->height() + (r1.height() - r0->height()) * f};
    }
    return std::nullopt;
  };
  if (a.kind == Animation::Kind::Keyframe) {
    const auto& vs = a.values;
    if (vs.empty()) return std::nullopt;
    for (std::size_t i = 0; i + 1 < vs.size(); ++i) {
      // Key times are used where given, and otherwise the values are spread evenly. Three values
      // without times stand at 0, 0.5 and 1, so p = 0.75 falls halfway between the second and the
      // third.
      double t0 = i < a.keyTimes.size() ? a.keyTimes[i] : static_cast<double>(i) / static_cast<double>(vs.size() - 1);
      double t1 = i + 1 < a.keyTimes.size() ? a.keyTimes[i + 1] : static_cast<double>(i + 1) / static_cast<double>(vs.size() - 1);
      // The last pair is taken even when p lies beyond its end, and the clamp then holds the final
      // value. Two equal key times would divide by zero, so such a step jumps to its later value.
      if (p <= t1 || i + 2 == vs.size()) return lerp(vs[i], vs[i + 1], t1 > t0 ? std::clamp((p - t0) / (t1 - t0), 0.0, 1.0) : 1.0);
    }
    // Reached with a single value, as the loop needs a pair and returns at the last one.
    return vs.front();
  }
  if (a.kind != Animation::Kind::Basic) return std::nullopt;
  // A relative change applies when no numeric end value is set, starting from 0 if there is no
  // numeric start either. From 1 by 0.5 at p = 0.4 gives 1.2.
  if (auto* by = std::get_if<double>(&a.by); by && !std::holds_alternative<double>(a.to)) {
    double from = std::holds_alternative<double>(a.from) ? std::get<double>(a.from) : 0.0;
    return from + *by * p;
  }
  return lerp(a.from, a.to, p);
}

// What a running animation of the layer shows for the key path now.
std::optional<AnimValue> presented(const Layer& l, const std::string& keyPath) {
  double now = RunLoop::main().now();
  for (const auto& key : l.animationKeys()) {
    const Animation* a = l.animation(key);
    if (!a || !a->running) continue;
    double t = now - a->addedAt - a->beginTime;
    bool fillsBack = a->fillMode == "backwards" || a->fillMode == "both";
    // Before its begin time an animation shows nothing unless it fills backwards; then the time is
    // clamped to 0 and its first value shows.
    if (t < 0 && !fillsBack) continue;
    t = std::max(0.0, t);
    // An animation without a duration runs for a quarter of a second.
    double d = a->duration > 0 ? a->duration : 0.25;
    // A repeat count below 1 still plays one full cycle, and an endless animation never reaches
    // the end test below.
    double cycles = a->repeatsForever() ? std::numeric_limits<double>::infinity() : std::max(1.0, a->repeatCount);
    // A finished animation is passed over, so the layer's own value shows again unless another
    // animation drives the same key path.
    if (t >= d * cycles) continue;
    // fmod gives the time within the current cycle: 5 seconds into an endless 2 second animation
    // is 1 second, half way. The first key that yields a value decides.
    if (auto v = valueAt(*a, keyPath, std::fmod(t, d), d)) return v;
  }
  return std::nullopt;
}

double presentedOpacity(const Layer& l) {
  auto v = presented(l, "opacity");
  // An animated opacity replaces the layer's own value, whereas presentedTransform combines scale
  // and turn with the layer's transform.
  return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : l.opacity;
}

Transform presentedTransform(const Layer& l) {
  Transform t = l.transform;
  auto scale = presented(l, "transform.scale");
  auto turn = presented(l, "transform.rotation.z");
  // Both key paths mean a turn about the z axis; the more specific one is tried first.
  if (!turn) turn = presented(l, "transform.rotation");
  if (scale && std::holds_alternative<double>(*scale))
    t = Transform::scale(std::get<double>(*scale), std::get<double>(*scale)).concat(t);
  if (turn && std::holds_alternative<double>(*turn)) t = Transform::rotation(std::get<double>(*turn)).concat(t);
  return t;
}

// Builds one document: layer() and statusBar() add to it in paint order, and finish() puts the
// text together. Ids are a letter for the kind plus a counter, so an instance must not be shared
// between documents that should number from 1.
class SvgWriter {
 public:
  explicit SvgWriter(const SvgOptions& options) : options_(options) {}

  void layer(const Layer& l, Point po, int depth);

  std::string finish(Size size) const {
    std::string w = num(size.width), h = num(size.height);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
           " " + h + "\" font-family=\"" + kSvgFontFamily + "\">\n";
    // Definitions come before the body, and the background rectangle comes before the layers so
    // that it lies under them.
    if (!defs_.empty()) out += "<defs>\n" + defs_ + "</defs>\n";
    if (!options_.background.isClear())
      out += "<rect width=\"" + w + "\" height=\"" + h + "\"" + paint("fill", options_.background) + "/>\n";
    return out + body_ + "</svg>\n";
  }

 private:
  void op(const DrawOp& op, Point o, int depth);
  void text(const std::string& s, const Rect& r, const Font& f, const Color& c, TextAlignment a, double alpha);
  void image(const Image& img, const Rect& r, double alpha, int depth);
  // The id of a picture's group in defs_, with the origin and size of its view box in the
  // picture's own units.
  struct AssetDef {
    std::string id;
    double vx = 0, vy = 0, vw = 0, vh = 0;
  };
  const AssetDef* assetDef(const std::string& name);
  void assetImage(const Image& img, const Rect& r, const AssetDef& d);
  void missingImage(const std::string& name, const Rect& r);
  void remoteImage(const Rect& r);
  void controlUnder(const View& v, Point o);
  void controlOver(const View& v, Point o);
  std::string blurFilter(double stdDeviation);
  std::string gradient(const GradientLayer& g);
  std::string mask(const Layer& maskLayer, Point o, const Rect& box, int depth);

 public:
  void statusBar(Size screenSize, int style);
  SvgReport report;

 private:
  // Held by reference, so the options must outlive the writer.
  const SvgOptions& options_;
  std::string body_, defs_;
  int layers_ = 0, clips_ = 0, gradients_ = 0, filters_ = 0, assets_ = 0, masks_ = 0, patterns_ = 0;
  std::map<std::string, std::string> blurFilters_;
  // An empty entry remembers that a picture could not be used, so the lookup is not repeated.
  std::map<std::string, std::optional<AssetDef>> assetDefs_;
};

std::string SvgWriter::blurFilter(double stdDeviation) {
  // Filters are shared by their printed deviation, so layers with the same blur refer to one
  // definition.
  std::string key = num(stdDeviation);
  auto it = blurFilters_.find(key);
  if (it != blurFilters_.end()) return it->second;
  std::string id = "s" + std::to_string(++filters_);
  // The region reaches half the element's size past each side, giving the blur room to spread
  // before it is cut off.
  defs_ += "<filter id=\"" + id + "\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur stdDeviation=\"" +
           key + "\"/></filter>\n";
  blurFilters_.emplace(key, id);
  return id;
}

std::string SvgWriter::gradient(const GradientLayer& g) {
  std::string id = "g" + std::to_string(++gradients_);
  bool radial = g.type == "radial";
  if (radial) {
    // Gradient points are fractions of the painted box, SVG's default for gradients. From a centre
    // of 0.5 0.5 to 1 0.5 the radius is 0.5; the lower limit keeps it above zero when both points
    // coincide.
    double r = std::max(dist(g.startPoint, g.endPoint), 0.01);
    defs_ += "<radialGradient id=\"" + id + "\" cx=\"" + num(g.startPoint.x) + "\" cy=\"" + num(g.startPoint.y) +
             "\" r=\"" + num(r) + "\">\n";
  } else {
    defs_ += "<linearGradient id=\"" + id + "\" x1=\"" + num(g.startPoint.x) + "\" y1=\"" + num(g.startPoint.y) +
             "\" x2=\"" + num(g.endPoint.x) + "\" y2=\"" + num(g.endPoint.y) + "\">\n";
  }
  std::size_t n = g.colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Locations count only when there is one for each colour; otherwise the stops are spread
    // evenly, three colours at 0, 0.5 and 1. A single colour sits at 0, which also avoids dividing
    // by zero.
    double offset = g.locations.size() == n ? g.locations[i] : n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0;
    const Color& c = g.colors[i];
    defs_ += "<stop offset=\"" + num(std::clamp(offset, 0.0, 1.0)) + "\" stop-color=\"" + hex(c) + "\"";
    if (c.a < 1) defs_ += " stop-opacity=\"" + num(std::max(0.0, c.a)) + "\"";
    defs_ += "/>\n";
  }
  defs_ += radial ? "</radialGradient>\n" : "</linearGradient>\n";
  return id;
}

void SvgWriter::text(const std::string& s, const Rect& r, const Font& f, const Color& c, TextAlignment a, double alpha) {
  if (s.empty()) return;
  // Alignments other than centre and right start at the left edge. The text is neither wrapped nor
  // cut to the box here.
  double x = r.minX();
  std::string anchor;
  if (a == TextAlignment::Center) {
    x = r.midX();
    anchor = " text-anchor=\"middle\"";
  } else if (a == TextAlignment::Right) {
    x = r.maxX();
    anchor = " text-anchor=\"end\"";
  }
  // The line is centred in its box: the baseline lies about a third of the
  // font size below the middle.
  double baseline = r.midY() + f.size * 0.35;
  body_ += "<text x=\"" + num(x) + "\" y=\"" + num(baseline) + "\"" + fontAttrs(f) + paint("fill", c, alpha) + anchor +
           " xml:space=\"preserve\">" + esc(s) + "</text>\n";
}

// Reads "x y w h" of a viewBox (or the width and height) of a picture's root element.
bool readViewBox(const std::string& tag, double v[4]) {
  auto attr = [&](const std::string& name) -> std::optional<std::string> {
    // The leading space keeps width from matching inside stroke-width. The 3 added below steps
    // over that space, the equals sign and the opening quote.
    auto at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return std::nullopt;
    auto from = at + name.size() + 3;
    auto to = tag.find('"', from);
    if (to == std::string::npos) return std::nullopt;
    return tag.substr(from, to - from);
  };
  if (auto vb = attr("viewBox")) {
    std::string t = *vb;
    // A view box may separate its numbers with commas or spaces; strtod skips spaces but would
    // stop at a comma.
    for (char& c : t)
      if (c == ',') c = ' ';
    char* p = t.data();
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      v[i] = std::strtod(p, &end);
      // No number was read, so the view box holds fewer than four and the picture is refused.
      if (end == p) return false;
      p = end;
    }
    return v[2] > 0 && v[3] > 0;
  }
  auto w = attr("width"), h = attr("height");
  if (!w || !h) return false;
  v[0] = v[1] = 0;
  // A unit behind the number is ignored, so 24px reads as 24.
  v[2] = std::strtod(w->c_str(), nullptr);
  v[3] = std::strtod(h->c_str(), nullptr);
  return v[2] > 0 && v[3] > 0;
}

const SvgWriter::AssetDef* SvgWriter::assetDef(const std::string& name) {
  // The returned pointer leads into a std::map, whose entries stay in place when more are added,
  // so it remains valid while the writer lives.
  if (auto it = assetDefs_.find(name); it != assetDefs_.end()) return it->second ? &*it->second : nullptr;
  std::optional<AssetDef> def;
  if (auto svg = ImageAssets::picture(name)) {
    auto root = svg->find("<svg");
    auto tagEnd = root == std::string::npos ? std::string::npos : svg->find('>', root);
    auto close = svg->rfind("</svg>");
    double v[4];
    // Needs a complete opening tag, a closing tag behind it and a usable size; otherwise the name
    // is remembered as having no picture.
    if (tagEnd != std::string::npos && close != std::string::npos && close > tagEnd &&
        readViewBox(svg->substr(root, tagEnd - root), v)) {
      def = AssetDef{"a" + std::to_string(++assets_), v[0], v[1], v[2], v[3]};
      // The picture's inner markup goes into one shared group without its root element. The view
      // box is thereby lost from the markup, which is why it is kept in AssetDef and applied again
      // by assetImage.
      defs_ += "<g id=\"" + def->id + "\" data-image=\"" + esc(name) + "\">" + svg->substr(tagEnd + 1, close - tagEnd - 1) +
               "</g>\n";
    }
  }
  auto [it, added] = assetDefs_.emplace(name, def);
  return it->second ? &*it->second : nullptr;
}

// The picture in the rectangle. A resizable one keeps its caps at their size
// and stretches what lies between them, or repeats it in tile mode (a tiled
// picture without caps repeats whole). Pieces meet without a seam: the middle
// is drawn first, then the edges, then the corners, and a middle or edge
// piece reaches half a point under each neighbour drawn after it, so the
// soft edges of two pieces never let the background through between them.
void SvgWriter::assetImage(const Image& img, const Rect& r, const AssetDef& d) {
  Size n = img.size();
  // A picture without a size of its own takes that of its view box.
  if (n.width <= 0 || n.height <= 0) n = {d.vw, d.vh};
  // Picture units per point: a view box 48 wide for a picture 24 points wide gives 2, so a cut at
  // 10 points lies at 20 units.
  double kx = d.vw / n.width, ky = d.vh / n.height;
  const bool tile = img.resizingMode() == Image::ResizingMode::Tile;
  // A nested svg whose view box selects just the wanted part of the shared picture. Turning off
  // the aspect ratio lets that part stretch to fill its target.
  auto viewBox = [&](double sx, double sy, double sw, double sh) {
    return " viewBox=\"" + num(d.vx + sx * kx) + " " + num(d.vy + sy * ky) + " " + num(sw * kx) + " " + num(sh * ky) +
           "\" preserveAspectRatio=\"none\"><use href=\"#" + d.id + "\"/></svg>";
  };
  auto piece = [&](double sx, double sy, double sw, double sh, Rect dst) {
    if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
    // A piece that already has its natural size is drawn directly, since a pattern would show
    // exactly one tile.
    bool repeats = tile && (std::fabs(dst.width() - sw) > 0.01 || std::fabs(dst.height() - sh) > 0.01);
    if (!repeats) {
      body_ += "<svg" + rectAttrs(dst) + viewBox(sx, sy, sw, sh) + "\n";
      return;
    }
    std::string id = "p" + std::to_string(++patterns_);
    // The pattern begins at the target's corner, so the first tile is whole and cut ones fall at
    // the right and bottom.
    defs_ += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" x=\"" + num(dst.minX()) + "\" y=\"" +
             num(dst.minY()) + "\" width=\"" + num(sw) + "\" height=\"" + num(sh) + "\"><svg width=\"" + num(sw) +
             "\" height=\"" + num(sh) + "\"" + viewBox(sx, sy, sw, sh) + "</pattern>\n";
    body_ += "<rect" + rectAttrs(dst) + " fill=\"url(#" + id + ")\"/>\n";
  };
  Rect dst{r.minX(), r.minY(), std::fabs(r.width()), std::fabs(r.height())};
  EdgeInsets caps = img.capInsets();
  bool resized = std::fabs(dst.width() - n.width) > 0.01 || std::fabs(dst.height() - n.height) > 0.01;
  // Without caps, or at natural size, there is nothing to hold fixed and the picture is a single
  // piece.
  if (caps == EdgeInsets{} || !resized) {
    piece(0, 0, n.width, n.height, dst);
    return;
  }
  // Finds the four cut positions along one axis, in the picture and on screen. Caps of 10 and 10
  // in 30 points, drawn 100 long, cut the picture at 10 and 20 and the target at 10 and 90. Drawn
  // 15 long, the caps shrink by 0.75 to 7.5 each and the middle gets no room.
  auto cuts = [](double lo, double hi, double natural, double start, double length, double src[4], double out[4]) {
    lo = std::clamp(lo, 0.0, natural);
    hi = std::clamp(hi, 0.0, natural - lo);
    double k = lo + hi > length && lo + hi > 0 ? length / (lo + hi) : 1;
    src[0] = 0; src[1] = lo; src[2] = natural - hi; src[3] = natural;
    out[0] = start; out[1] = start + lo * k; out[2] = start + length - hi * k; out[3] = start + length;
  };
  double sx[4], dx[4], sy[4], dy[4];
  cuts(caps.left, caps.right, n.width, dst.minX(), dst.width(), sx, dx);
  cuts(caps.top, caps.bottom, n.height, dst.minY(), dst.height(), sy, dy);
  // Also answers for positions outside the three by three grid, so the neighbour tests below need
  // no bounds checks of their own.
  auto present = [&](int i, int j) {
    return i >= 0 && i < 3 && j >= 0 && j < 3 && sx[i + 1] > sx[i] && sy[j + 1] > sy[j] && dx[i + 1] > dx[i] &&
           dy[j + 1] > dy[j];
  };
  // The centre ranks 2, edges 1 and corners 0. Drawing from high to low means that a neighbour of
  // lower rank is drawn later and covers the overlap.
  auto rank = [](int i, int j) { return (i == 1) + (j == 1); };
  constexpr double kReach = 0.5;
  for (int order = 2; order >= 0; --order)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        if (rank(i, j) != order || !present(i, j)) continue;
        double s0 = sx[i], s1 = sx[i + 1], t0 = sy[j], t1 = sy[j + 1];
        double x0 = dx[i], x1 = dx[i + 1], y0 = dy[j], y1 = dy[j + 1];
        // Reaching under a later neighbour takes as much more of the picture
        // as the piece's scale asks, at most all of the neighbour's piece.
        const double xs = (s1 - s0) / (x1 - x0), ys = (t1 - t0) / (y1 - y0);
        if (present(i - 1, j) && rank(i - 1, j) < order) {
          // Source and target grow together so the scale stays nearly the same: 10 points
          // stretched to 80 give xs = 0.125, and half a point on screen takes 0.0625 from the
          // neighbour.
          x0 -= kReach;
          s0 -= std::min(sx[i] - sx[i - 1], kReach * xs);
        }
        if (present(i + 1, j) && rank(i + 1, j) < order) {
          x1 += kReach;
          s1 += std::min(sx[i + 2] - sx[i + 1], kReach * xs);
        }
        if (present(i, j - 1) && rank(i, j - 1) < order) {
          y0 -= kReach;
          t0 -= std::min(sy[j] - sy[j - 1], kReach * ys);
        }
        if (present(i, j + 1) && rank(i, j + 1) < order) {
          y1 += kReach;
          t1 += std::min(sy[j + 2] - sy[j + 1], kReach * ys);
        }
        piece(s0, t0, s1 - s0, t1 - t0, {x0, y0, x1 - x0, y1 - y0});
      }
}

// An asset without a picture: a plain marked box (the test of the pictures
// fails on it; nothing is written in it).
void SvgWriter::missingImage(const std::string& name, const Rect& r) {
  body_ += "<rect class=\"image missing\" data-image=\"" + esc(name) + "\"" + rectAttrs(r) +
           paint("fill", Color::rgb(255, 235, 235)) +
           strokeAttrs(Color::rgb(204, 51, 51), 1, 0.5, "butt", "miter", {2, 2}, 0) + "/>\n";
}

// A picture from an address: a neutral frame with a small landscape.
void SvgWriter::remoteImage(const Rect& r) {
  double w = std::fabs(r.width()), h = std::fabs(r.height());
  body_ += "<g class=\"image remote\">\n<rect" + rectAttrs(r) + paint("fill", Color::rgb(236, 239, 243)) + "/>\n";
  double s = std::min(w, h) * 0.4;
  // The landscape is left out of small frames: s reaches 6 when the shorter side is 15 points.
  if (s >= 6) {
    Point c = r.center();
    body_ += "<path d=\"M " + pt({c.x - s / 2, c.y + s / 3}, {}) + " L " + pt({c.x - s / 6, c.y - s / 6}, {}) + " L " +
             pt({c.x + s / 8, c.y + s / 8}, {}) + " L " + pt({c.x + s / 3, c.y - s / 12}, {}) + " L " +
             pt({c.x + s / 2, c.y + s / 3}, {}) + " Z\"" + paint("fill", Color::rgb(196, 204, 214)) + "/>\n";
    body_ += "<circle cx=\"" + num(c.x + s / 4) + "\" cy=\"" + num(c.y - s / 3) + "\" r=\"" + num(s / 10) + "\"" +
             paint("fill", Color::rgb(196, 204, 214)) + "/>\n";
  }
  body_ += "</g>\n";
}

void SvgWriter::image(const Image& img, const Rect& r, double alpha, int depth) {
  // Every named picture counts, also one drawn in an empty frame.
  if (img.kind() == Image::Kind::Asset || img.kind() == Image::Kind::Missing) {
    report.assets.insert(img.name());
    // assetDef also gives nothing for a picture whose markup has no usable root, so such a name is
    // reported missing too.
    if (img.kind() == Image::Kind::Missing || !assetDef(img.name())) report.missing.insert(img.name());
  }
  // Snapshot, scaled and blurred pictures contain others and add one to the depth, so this test
  // also ends very deep nesting.
  if (std::fabs(r.width()) <= 0 || std::fabs(r.height()) <= 0 || depth > kMaxDepth || alpha <= 0) return;
  // A group fades the finished picture as one. Applying alpha to single pieces would show the
  // overlaps that assetImage makes. A solid fill has no pieces and takes alpha in its paint.
  bool group = alpha < 1 && img.kind() != Image::Kind::Solid;
  if (group) body_ += "<g opacity=\"" + num(alpha) + "\">\n";
  switch (img.kind()) {
    case Image::Kind::None: break;
    case Image::Kind::Solid: body_ += "<rect" + rectAttrs(r) + paint("fill", img.color(), alpha) + "/>\n"; break;
    case Image::Kind::Asset:
      if (const AssetDef* d = assetDef(img.name())) assetImage(img, r, *d);
      else missingImage(img.name(), r);
      break;
    case Image::Kind::Missing: missingImage(img.name(), r); break;
    case Image::Kind::Remote:
      // A picture carried in its address (a PNG or JPEG data address) is
      // drawn as it is; another address only as a frame (nothing is fetched).
      if (drawableDataAddress(img.url())) {
        // The picture fills the whole box in its own proportions, and what overhangs is cut off.
        body_ += "<image" + rectAttrs(r) + " preserveAspectRatio=\"xMidYMid slice\" href=\"" + img.url() + "\"/>\n";
      } else {
        remoteImage(r);
      }
      break;
    case Image::Kind::Snapshot: {
      Size s = img.size();
      if (!img.content() || s.width <= 0 || s.height <= 0) break;
      // The snapshot's operations are in its own coordinates, so the group moves and scales them:
      // one 100 points wide shown in a width of 50 gets a scale of 0.5.
      body_ += "<g class=\"snapshot\" transform=\"translate(" + num(r.minX()) + " " + num(r.minY()) + ") scale(" +
               num(std::fabs(r.width()) / s.width) + " " + num(std::fabs(r.height()) / s.height) + ")\">\n";
      for (const auto& o : img.content()->ops) op(o, {0, 0}, depth + 1);
      body_ += "</g>\n";
      break;
    }
    case Image::Kind::Scaled:
      // Alpha is already on the surrounding group, so the source is drawn with 1 and does not fade
      // twice.
      if (img.source()) image(*img.source(), r, 1, depth + 1);
      break;
    case Image::Kind::Blurred:
      if (img.source()) {
        // The deviation is half the blur radius, the same relation that layer() uses for shadows.
        body_ += "<g filter=\"url(#" + blurFilter(std::max(0.0, img.blurRadius()) / 2) + ")\">\n";
        image(*img.source(), r, 1, depth + 1);
        body_ += "</g>\n";
      }
      break;
  }
  if (group) body_ += "</g>\n";
}

void SvgWriter::op(const DrawOp& o, Point at, int depth) {
  using K = DrawOp::Kind;
  double alpha = std::clamp(o.alpha, 0.0, 1.0);
  switch (o.kind) {
    case K::FillPath:
      if (!o.path.isEmpty()) body_ += "<path d=\"" + pathData(o.path, at) + "\"" + paint("fill", o.color, alpha) + "/>\n";
      break;
    case K::StrokePath:
      if (!o.path.isEmpty())
        body_ += "<path d=\"" + pathData(o.path, at) + "\" fill=\"none\"" +
                 strokeAttrs(o.color, alpha, o.lineWidth, o.lineCap, o.lineJoin, o.dash, 0) + "/>\n";
      break;
    case K::FillRect: body_ += "<rect" + rectAttrs(o.rect.offsetBy(at.x, at.y)) + paint("fill", o.color, alpha) + "/>\n"; break;
    case K::StrokeRect:
      body_ += "<rect" + rectAttrs(o.rect.offsetBy(at.x, at.y)) + " fill=\"none\"" +
               strokeAttrs(o.color, alpha, o.lineWidth, o.lineCap, o.lineJoin, o.dash, 0) + "/>\n";
      break;
    case K::ClearRect: break;  // a picture has nothing under it to show through
    case K::StrokeSegments: {
      if (o.points.size() < 2) break;
      std::string d;
      // Points are taken in pairs, each pair a separate line. With five points two lines are drawn
      // and the last point is left out.
      for (std::size_t i = 0; i + 1 < o.points.size(); i += 2)
        d += (i ? " M " : "M ") + pt(o.points[i], at) + " L " + pt(o.points[i + 1], at);
      body_ += "<path d=\"" + d + "\" fill=\"none\"" +
               strokeAttrs(o.color, alpha, o.lineWidth, o.lineCap, o.lineJoin, o.dash, 0) + "/>\n";
      break;
    }
    case K::Text: text(o.text, o.rect.offsetBy(at.x, at.y), o.font, o.color, o.alignment, alpha); break;
    case K::Image: image(o.image, o.rect.offsetBy(at.x, at.y), alpha, depth); break;
  }
}

// Built-in controls that keep their look as data: drawn under the view's own content.
void SvgWriter::controlUnder(const View& v, Point o) {
  Rect b = v.bounds().offsetBy(o.x, o.y);
  if (auto* f = dynamic_cast<const TextField*>(&v)) {
    // The half-point inset keeps the one-point outline wholly inside the bounds, because SVG
    // centres a stroke on its path.
    if (f->borderStyle == TextBorderStyle::RoundedRect)
      body_ += "<rect" + rectAttrs(b.insetBy(0.5, 0.5)) + " rx=\"5\"" + paint("fill", Color::whiteColor()) +
               strokeAttrs(Color::rgb(204, 204, 204), 1, 1, "butt", "miter", {}, 0) + "/>\n";
    else if (f->borderStyle != TextBorderStyle::None)
      body_ += "<rect" + rectAttrs(b.insetBy(0.5, 0.5)) + " fill=\"none\"" +
               strokeAttrs(Color::rgb(128, 128, 128), 1, 1, "butt", "miter", {}, 0) + "/>\n";
  }
}

// Built-in controls drawn over the view's own content.
void SvgWriter::controlOver(const View& v, Point o) {
  Rect b = v.bounds().offsetBy(o.x, o.y);
  Color tint = v.tintColor();
  auto circle = [&](Point c, double r, const std::string& look) {
    body_ += "<circle cx=\"" + num(c.x) + "\" cy=\"" + num(c.y) + "\" r=\"" + num(r) + "\"" + look + "/>\n";
  };
  auto line = [&](Point a, Point z, const Color& c, double w) {
    body_ += "<path d=\"M " + pt(a, {}) + " L " + pt(z, {}) + "\" fill=\"none\"" +
             strokeAttrs(c, 1, w, "round", "round", {}, 0) + "/>\n";
  };

  if (auto* s = dynamic_cast<const Switch*>(&v)) {
    double h = b.height(), r = h / 2;
    std::string track = s->isOn() ? paint("fill", s->onTintColor())
                                  : paint("fill", Color::whiteColor()) +
                                        strokeAttrs(Color::rgb(229, 229, 229), 1, 1.5, "butt", "miter", {}, 0);
    body_ += "<rect" + rectAttrs(b) + radiusAttr(r, b) + track + "/>\n";
    // The knob's centre lies one radius from the end it rests at. In a switch of 51 by 31, r is
    // 15.5, so the centre is 15.5 from the left when off and 35.5 when on.
    Point knob = {s->isOn() ? b.maxX() - r : b.minX() + r, b.midY()};
    circle(knob, std::max(0.0, r - 2), paint("fill", s->thumbTintColor.value_or(Color::whiteColor())) +
                                           strokeAttrs(Color::rgb(208, 208, 208), 1, 0.5, "butt", "miter", {}, 0));
  } else if (auto* seg = dynamic_cast<const SegmentedControl*>(&v)) {
    body_ += "<rect" + rectAttrs(b.insetBy(0.5, 0.5)) + " rx=\"4\" fill=\"none\"" +
             strokeAttrs(tint, 1, 1, "butt", "miter", {}, 0) + "/>\n";
    for (int i = 0; i < seg->numberOfSegments(); ++i) {
      Rect r = seg->segmentFrame(i).offsetBy(o.x, o.y);
      bool selected = i == seg->selectedSegmentIndex();
      // A disabled segment fades its title or image; the selected fill and the dividers keep their
      // full colour.
      double alpha = seg->isSegmentEnabled(i) ? 1 : 0.4;
      if (selected) body_ += "<rect" + rectAttrs(r) + paint("fill", tint) + "/>\n";
      if (i > 0) line({r.minX(), r.minY()}, {r.minX(), r.maxY()}, tint, 1);
      std::string title = seg->titleForSegment(i);
      if (!title.empty()) text(title, r, Font::system(13), selected ? Color::whiteColor() : tint, TextAlignment::Center, alpha);
      else if (Image img = seg->imageForSegment(i)) {
        Size is = img.size();
        image(img, {r.midX() - is.width / 2, r.midY() - is.height / 2, is.width, is.height}, alpha, 0);
      }
    }
  } else if (auto* sl = dynamic_cast<const Slider*>(&v)) {
    double r = std::min(14.0, b.height() / 2);
    double span = sl->maximumValue() - sl->minimumValue();
    // A slider whose range is empty puts the knob at the start and avoids a division by zero.
    double frac = span > 0 ? std::clamp((sl->value() - sl->minimumValue()) / span, 0.0, 1.0) : 0;
    // The knob travels between one radius from each end. At a width of 200 with r = 14, half way
    // is 14 + 0.5 * 172 = 100.
    double x = b.minX() + r + frac * std::max(0.0, b.width() - 2 * r);
    line({b.minX() + 2, b.midY()}, {x, b.midY()}, sl->minimumTrackTintColor.value_or(tint), 2);
    line({x, b.midY()}, {b.maxX() - 2, b.midY()}, sl->maximumTrackTintColor.value_or(Color::rgb(183, 183, 183)), 2);
    circle({x, b.midY()}, r, paint("fill", sl->thumbTintColor.value_or(Color::whiteColor())) +
                                 strokeAttrs(Color::rgb(204, 204, 204), 1, 0.5, "butt", "miter", {}, 0));
  } else if (auto* pc = dynamic_cast<const PageControl*>(&v)) {
    int n = pc->numberOfPages();
    if (n <= 0 || (n == 1 && pc->hidesForSinglePage())) return;
    // Centre of the first dot: the row is centred in the bounds, and 3.5 is a dot's radius. The
    // following dots are 16 points apart.
    double x = b.midX() - PageControl::sizeForNumberOfPages(n).width / 2 + 3.5;
    for (int i = 0; i < n; ++i, x += 16) {
      Color c = i == pc->currentPage() ? pc->currentPageIndicatorTintColor.value_or(Color::whiteColor())
                                       : pc->pageIndicatorTintColor.value_or(Color::white(1, 0.3));
      circle({x, b.midY()}, 3.5, paint("fill", c));
    }
  } else if (auto* ai = dynamic_cast<const ActivityIndicator*>(&v)) {
    if (!ai->isAnimating() && ai->hidesWhenStopped()) return;
    double r = std::min(b.width(), b.height()) / 2 - 2;
    if (r <= 0) return;
    // Three quarters of a turn, clockwise from the top to the left, at a fixed angle whatever the
    // time.
    Path ring = Path::arc(b.center(), r, -std::numbers::pi / 2, std::numbers::pi, true);
    body_ += "<path d=\"" + pathData(ring, {}) + "\" fill=\"none\"" +
             strokeAttrs(ai->color(), 1, std::max(1.0, r / 4), "round", "round", {}, 0) + "/>\n";
  } else if (auto* f = dynamic_cast<const TextField*>(&v)) {
    // The caret, so that a person sees which field takes the typing.
    if (!f->isEditing() || f->textAlignment() != TextAlignment::Left) return;
    Rect er = f->editingRect(v.bounds()).offsetBy(o.x, o.y);
    // The caret stands just behind the shown text and is held near the field's edge when the text
    // is wider. This measures from the left, hence the test for left alignment above.
    double x = er.minX() + std::min(text::width(f->shownLine(), f->font()), er.width()) + 1;
    double h = f->font().size * 0.6;
    line({x, er.midY() - h}, {x, er.midY() + h}, TextField::defaultTintColor().value_or(tint), 1.5);
  } else if (auto* cell = dynamic_cast<const TableViewCell*>(&v)) {
    if (cell->accessoryView()) return;
    // The right-hand edge of the built-in marks; they are drawn leftwards from here.
    double x = b.maxX() - 15, y = b.midY();
    switch (cell->accessoryType()) {
      case TableViewCellAccessory::DisclosureIndicator:
        body_ += "<path d=\"M " + pt({x - 7, y - 6}, {}) + " L " + pt({x - 1, y}, {}) + " L " + pt({x - 7, y + 6}, {}) +
                 "\" fill=\"none\"" + strokeAttrs(Color::rgb(199, 199, 204), 1, 2, "round", "round", {}, 0) + "/>\n";
        break;
      case TableViewCellAccessory::Checkmark:
        body_ += "<path d=\"M " + pt({x - 13, y}, {}) + " L " + pt({x - 8, y + 5}, {}) + " L " + pt({x, y - 6}, {}) +
                 "\" fill=\"none\"" + strokeAttrs(tint, 1, 2, "round", "round", {}, 0) + "/>\n";
        break;
      case TableViewCellAccessory::DetailDisclosureButton:
        circle({x - 10, y}, 10, " fill=\"none\"" + strokeAttrs(tint, 1, 1, "butt", "miter", {}, 0));
        text("i", {x - 20, y - 10, 20, 20}, Font::system(13), tint, TextAlignment::Center, 1);
        break;
      case TableViewCellAccessory::None: break;
    }
  } else if (auto* tv = dynamic_cast<const TableView*>(&v)) {
    if (tv->separatorStyle == TableViewSeparatorStyle::None) return;
    for (int s = 0; s < tv->numberOfSections(); ++s)
      for (int r = 0; r < tv->numberOfRows(s); ++r) {
        Rect row = tv->rectForRow({s, r}).offsetBy(o.x, o.y);
        EdgeInsets in = tv->separatorInset;
        // A cell with its own separator inset overrides the table's for that row.
        if (auto c = tv->cellForRow({s, r}); c && c->separatorInset) in = *c->separatorInset;
        // Half of the line's width of 0.5, so the separator lies just inside the bottom of its
        // row.
        double y = row.maxY() - 0.25;
        body_ += "<path d=\"M " + pt({row.minX() + in.left, y}, {}) + " L " + pt({row.maxX() - in.right, y}, {}) +
                 "\" fill=\"none\"" + strokeAttrs(tv->separatorColor, 1, 0.5, "butt", "miter", {}, 0) + "/>\n";
      }
  }
}

void SvgWriter::layer(const Layer& l, Point po, int depth) {
  // Running animations show as they stand now (opacity, scale, turn, a growing circle).
  double opacity = std::clamp(presentedOpacity(l), 0.0, 1.0);
  // Returning here leaves out the whole subtree, since sublayers are drawn further down in this
  // call.
  if (l.hidden || opacity <= 0 || depth > kMaxDepth) return;
  const View* v = l.view();
  body_ += "<g id=\"v" + std::to_string(++layers_) + "\" class=\"" + esc(v ? v->className() : l.className()) + "\"";
  if (v && !v->accessibilityIdentifier().empty()) body_ += " data-id=\"" + esc(v->accessibilityIdentifier()) + "\"";
  if (!l.name.empty()) body_ += " data-name=\"" + esc(l.name) + "\"";
  if (opacity < 1) body_ += " opacity=\"" + num(opacity) + "\"";

  // Where the frame's top-left corner lies in the current user space.
  Point topLeft = po + l.frame.origin;
  Transform shown = presentedTransform(l);
  if (!shown.isIdentity()) {
    // The transform turns the layer about its anchor point; inside the group
    // the frame's top-left corner is the origin.
    const Transform& t = shown;
    Point pos = po + l.position();
    double ax = -l.anchorPoint.x * l.frame.width(), ay = -l.anchorPoint.y * l.frame.height();
    // The matrix moves the anchor to the origin, applies the transform and then moves to the
    // layer's position. A layer of 100 by 40 at position 50 20, with its anchor in the middle and
    // scaled by 0.5, gets e = 50 - 25 = 25 and f = 20 - 10 = 10, so it shrinks about its centre.
    double e = pos.x + t.a * ax + t.c * ay + t.tx, f = pos.y + t.b * ax + t.d * ay + t.ty;
    body_ += " transform=\"matrix(" + num(t.a) + " " + num(t.b) + " " + num(t.c) + " " + num(t.d) + " " + num(e) + " " +
             num(f) + ")\"";
    topLeft = {0, 0};
  }
  body_ += ">\n";
  // Subtracting the bounds origin is what scrolls content: with the corner at y = 100 and a bounds
  // origin of 30, content at y = 0 is drawn at 70.
  Point o = topLeft - l.boundsOrigin;  // the layer's own coordinates
  Rect box{topLeft, l.frame.size};

  auto* shape = dynamic_cast<const ShapeLayer*>(&l);
  auto* grad = dynamic_cast<const GradientLayer*>(&l);
  Path shapePath = shape ? shape->path : Path();
  if (shape) {
    auto grown = presented(l, "path");
    // A path animation is sampled as a rectangle, which stands for the ellipse inside it.
    if (grown && std::holds_alternative<Rect>(*grown)) shapePath = Path::ellipse(std::get<Rect>(*grown));
  }
  bool shapeFills = shape && !shapePath.isEmpty();

  // A rough shadow: the layer's outline blurred and offset; clipping layers cast none.
  if (l.shadowOpacity > 0 && !l.masksToBounds && (!l.backgroundColor.isClear() || shapeFills || grad)) {
    Color sc = l.shadowColor;
    std::string look = paint("fill", sc, std::min(1.0, l.shadowOpacity));
    if (l.shadowRadius > 0) look += " filter=\"url(#" + blurFilter(l.shadowRadius / 2) + ")\"";
    Point so = {l.shadowOffset.width, l.shadowOffset.height};
    // A shape without background or gradient casts its own outline; otherwise the rounded box
    // casts the shadow. It is written before the mask and clip groups open, so neither cuts it.
    if (shapeFills && l.backgroundColor.isClear() && !grad)
      body_ += "<path class=\"shadow\" d=\"" + pathData(shapePath, o + so) + "\"" + look + "/>\n";
    else
      body_ += "<rect class=\"shadow\"" + rectAttrs(box.offsetBy(so.x, so.y)) + radiusAttr(l.cornerRadius, box) + look + "/>\n";
  }

  // A mask shows the layer only where the mask layer's content lies (by its alpha).
  bool masked = l.mask() != nullptr;
  if (masked) body_ += "<g mask=\"url(#" + mask(*l.mask(), o, box, depth) + ")\">\n";

  bool clip = l.masksToBounds;
  if (clip) {
    std::string id = "c" + std::to_string(++clips_);
    // A clip path is read in the user space of the element that uses it, which
    // is this group's, so the rectangle is the frame box.
    defs_ += "<clipPath id=\"" + id + "\"><rect" + rectAttrs(box) + radiusAttr(l.cornerRadius, box) + "/></clipPath>\n";
    // This group holds the background, contents and sublayers, and is closed again before the
    // border is drawn.
    body_ += "<g clip-path=\"url(#" + id + ")\">\n";
  }

  if (!l.backgroundColor.isClear())
    body_ += "<rect" + rectAttrs(box) + radiusAttr(l.cornerRadius, box) + paint("fill", l.backgroundColor) + "/>\n";
  if (grad && !grad->colors.empty())
    body_ += "<rect class=\"gradient\"" + rectAttrs(box) + radiusAttr(l.cornerRadius, box) + " fill=\"url(#" +
             gradient(*grad) + ")\"/>\n";
  if (shapeFills) {
    std::string look = paint("fill", shape->fillColor);
    if (shape->fillRule == "even-odd" || shape->fillRule == "evenodd") look += " fill-rule=\"evenodd\"";
    double from = std::clamp(shape->strokeStart, 0.0, 1.0), to = std::clamp(shape->strokeEnd, 0.0, 1.0);
    if (!shape->strokeColor.isClear() && shape->lineWidth > 0 && to > from) {
      std::vector<double> dash = shape->lineDashPattern;
      double phase = shape->lineDashPhase;
      if (from > 0 || to < 1) {
        // A stroke drawn only from start to end: one dash of that length.
        double len = pathLength(shapePath);
        // The gap is longer than the path, so the dash cannot come round again. For a length of
        // 200 drawn from 0.25 to 0.75, the dash is 100, the gap 201 and the phase -50, which
        // starts the dash 50 points in. This replaces the shape's own dash pattern.
        dash = {(to - from) * len, len + 1};
        phase = -from * len;
      }
      look += strokeAttrs(shape->strokeColor, 1, shape->lineWidth, shape->lineCap, shape->lineJoin, dash, phase);
    }
    body_ += "<path class=\"shape\" d=\"" + pathData(shapePath, o) + "\"" + look + "/>\n";
  }
  if (l.contents) image(l.contents, box, 1, depth);
  if (v) {
    // The control's look and the display list come before the sublayers, so child views cover
    // them.
    controlUnder(*v, o);
    for (const auto& d : v->displayList().ops) op(d, o, depth);
    controlOver(*v, o);
  }

  auto subs = l.sublayers();
  // The sort must be stable: layers with equal zPosition keep their order in the tree, which
  // decides who covers whom.
  std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->zPosition < b->zPosition; });
  for (const auto& sub : subs) layer(*sub, o, depth + 1);
  if (clip) body_ += "</g>\n";

  if (l.borderWidth > 0 && !l.borderColor.isClear()) {
    // The border lies wholly inside the box, so its path is inset by half the width and the corner
    // radius shrinks as much. Width 2 with radius 8 gives an inset of 1 and a radius of 7, and the
    // outer edge keeps 8. It comes after the sublayers and so covers them.
    double w = std::min(l.borderWidth, std::min(box.width(), box.height()) / 2);
    Rect r = box.insetBy(w / 2, w / 2);
    body_ += "<rect class=\"border\"" + rectAttrs(r) + radiusAttr(std::max(0.0, l.cornerRadius - w / 2), r) +
             " fill=\"none\"" + strokeAttrs(l.borderColor, 1, w, "butt", "miter", {}, 0) + "/>\n";
  }
  if (masked) body_ += "</g>\n";
  body_ += "</g>\n";
}

std::string SvgWriter::mask(const Layer& maskLayer, Point o, const Rect& box, int depth) {
  std::string id = "m" + std::to_string(++masks_);
  // layer() writes to body_, so the text so far is set aside while the mask's content is
  // collected, then put back. Definitions made meanwhile go straight to defs_, ahead of this mask.
  std::string saved = std::move(body_);
  body_.clear();
  // The mask layer's frame lies in the masked layer's own coordinates.
  layer(maskLayer, o, depth + 1);
  std::string content = std::move(body_);
  body_ = std::move(saved);
  // A region far larger than the box, so mask content lying somewhat outside the frame is not cut
  // by the region's edge.
  Rect region = box.insetBy(-4000, -4000);
  defs_ += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\"" + rectAttrs(region) + " style=\"mask-type:alpha\">\n" +
           content + "</mask>\n";
  return id;
}

// The phone's status bar over the top 20 points: signal and Wi-Fi on the
// left, the time in the middle, the battery on the right; dark or light by style.
void SvgWriter::statusBar(Size screenSize, int style) {
  Color ink = style == 1 ? Color::whiteColor() : Color::black();
  double w = screenSize.width;
  body_ += "<g class=\"statusBar\">\n";
  for (int i = 0; i < 4; ++i) {
    // Four bars of heights 3, 5, 7 and 9, all standing on y = 14.
    double h = 3 + i * 2;
    body_ += "<rect" + rectAttrs({6 + i * 4.5, 14 - h, 3, h}) + " rx=\"0.5\"" + paint("fill", ink) + "/>\n";
  }
  // Wi-Fi: two arcs and a dot.
  Point c{35, 14};
  for (double r : {4.0, 7.5}) {
    // A quarter turn centred on straight up, from upper left to upper right.
    Path arc = Path::arc(c, r, -std::numbers::pi * 3 / 4, -std::numbers::pi / 4, true);
    body_ += "<path d=\"" + pathData(arc, {}) + "\" fill=\"none\"" + strokeAttrs(ink, 1, 1.5, "round", "round", {}, 0) + "/>\n";
  }
  body_ += "<circle cx=\"35\" cy=\"13\" r=\"1.3\"" + paint("fill", ink) + "/>\n";
  text("9:41", {0, 0, w, 20}, Font::boldSystem(12), ink, TextAlignment::Center, 1);
  text("100%", {w - 76, 0, 40, 20}, Font::system(11), ink, TextAlignment::Right, 1);
  body_ += "<rect" + rectAttrs({w - 32.5, 5.5, 22, 10}) + " rx=\"2.5\" fill=\"none\"" +
           strokeAttrs(ink, 0.5, 1, "butt", "miter", {}, 0) + "/>\n";
  body_ += "<rect" + rectAttrs({w - 31, 7, 19, 7}) + " rx=\"1.5\"" + paint("fill", ink) + "/>\n";
  body_ += "<rect" + rectAttrs({w - 9.5, 8.5, 1.5, 4}) + " rx=\"0.7\"" + paint("fill", ink, 0.5) + "/>\n";
  body_ += "</g>\n";
}

// Brings layout and drawn content up to date before they are read.
void refresh(View& root) {
  // Layout comes before display, because what a view draws can depend on the size that layout
  // gives it.
  View::runUpdatePass();
  root.layoutIfNeeded();
  // An explicit stack replaces recursion. Children are pushed in reverse so the first one is
  // popped first, and the shared pointers keep views alive while others are displayed.
  std::vector<std::shared_ptr<View>> stack(root.subviews().rbegin(), root.subviews().rend());
  root.displayIfNeeded();
  while (!stack.empty()) {
    auto v = std::move(stack.back());
    stack.pop_back();
    v->displayIfNeeded();
    // Subviews are read after the view was displayed, so ones added during its display are visited
    // too.
    stack.insert(stack.end(), v->subviews().rbegin(), v->subviews().rend());
  }
}

}  // namespace

std::string renderScreenSvg(const SvgOptions& options, SvgReport* report) {
  SvgWriter w(options);
  auto& app = Application::shared();
  auto windows = app.windows();
  // The visible windows are refreshed before the first is drawn, so work done for one cannot
  // outdate what was already written for another.
  for (auto& win : windows)
    if (!win->isHidden()) refresh(*win);
  for (auto& win : windows)
    if (!win->isHidden()) w.layer(win->layer(), {0, 0}, 0);
  // Drawn after the windows so that it lies on top of them.
  if (!app.isStatusBarHidden()) w.statusBar(screen::bounds().size, app.statusBarStyle());
  if (report) *report = w.report;
  return w.finish(screen::bounds().size);
}

std::string renderViewSvg(View& view, const SvgOptions& options, SvgReport* report) {
  refresh(view);
  SvgWriter w(options);
  Rect f = view.frame();
  // Starting at minus the frame's origin puts the view's corner at 0 0: a frame at 20 100 gets the
  // offset -20 -100. The size of the picture is then that of the frame.
  w.layer(view.layer(), {-f.x(), -f.y()}, 0);
  if (report) *report = w.report;
  return w.finish(f.size);
}

}  // namespace velk::ui
