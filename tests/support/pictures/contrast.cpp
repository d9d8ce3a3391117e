/*
 * Judges the contrast of a screen's texts from the pixels it is drawn with. lowContrastTexts
 * renders the screen once to SVG, has it drawn with and without its text elements, and decodes
 * both PNGs into pictures that must be equal in size. A walker then goes down the view tree,
 * carrying opacity and clip rectangle along, and compares each text operation with the textless
 * pixels under it. readableTexts drops the faults whose colours the test has declared as given and
 * turns the rest into an assertion result.
 */
#include "support/pictures/contrast.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "platform/view/text.h"
#include "platform/view/text_input.h"

namespace velk::test {

namespace {

using ui::Color;
using ui::Rect;

// ---- a PNG as rsvg-convert writes it: 8-bit RGB or RGBA, not interlaced ----

using Picture = ScreenPicture;

int channelDifference(const Picture& a, const Picture& b, int x, int y) {
  const std::uint8_t* p = &a.rgb[(static_cast<std::size_t>(y) * a.width + x) * 3];
  const std::uint8_t* q = &b.rgb[(static_cast<std::size_t>(y) * b.width + x) * 3];
  return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
}

// Each byte goes through uint8_t first, because a negative char would spread its sign over the
// higher bits. The bytes 0, 0, 1, 2 give 258.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

std::optional<Picture> decodePng(const std::string& png) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  std::size_t at = 8;
  int width = 0, height = 0, colorType = -1;
  std::string idat;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, hence the 12; the
  // checksum is not verified. The IDAT chunks together form one zlib stream, so they are joined
  // before inflating.
  while (at + 12 <= png.size()) {
    std::uint32_t len = be32(png, at);
    std::string type = png.substr(at + 4, 4);
    if (at + 12 + len > png.size()) return std::nullopt;
    if (type == "IHDR" && len >= 13) {
      width = static_cast<int>(be32(png, at + 8));
      height = static_cast<int>(be32(png, at + 12));
      int depth = std::uint8_t(png[at + 16]);
      colorType = std::uint8_t(png[at + 17]);
      int interlace = std::uint8_t(png[at + 20]);
      if (depth != 8 || (colorType != 2 && colorType != 6) || interlace != 0) return std::nullopt;
    } else if (type == "IDAT") {
      idat.append(png, at + 8, len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  // Also refuses a file without an IHDR, whose sizes are still 0 here.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return std::nullopt;
  // Each row is stored as one filter byte followed by stride bytes: 10 RGBA pixels take 41 bytes.
  const std::size_t bpp = colorType == 6 ? 4 : 3, stride = bpp * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(height));
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())) !=
          Z_OK ||
      rawSize != raw.size())
    return std::nullopt;
  Picture pic{width, height, {}};
  pic.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::vector<std::uint8_t> prev(stride, 0), line(stride);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = &raw[static_cast<std::size_t>(y) * (stride + 1)];
    int filter = row[0];
    for (std::size_t x = 0; x < stride; ++x) {
      // The neighbours a filter predicts from: a is the same channel one pixel to the left, b the
      // one above, c the one above left. Outside the picture they count as 0.
      int a = x >= bpp ? line[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      int v = row[1 + x];
      switch (filter) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          // Takes the neighbour nearest to a + b - c, preferring a, then b, on a tie: 50, 60 and
          // 40 give 70, so b wins with a distance of 10.
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      // Sums wrap at 256, as the filters require: 250 plus 10 gives 4.
      line[x] = static_cast<std::uint8_t>(v & 0xFF);
    }
    for (int x = 0; x < width; ++x) {
      // The picture is drawn on an opaque background: the colour is taken as it stands.
      for (int k = 0; k < 3; ++k) pic.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] = line[x * bpp + k];
    }
    // The next row is predicted from the restored bytes, not from the filtered ones in raw.
    prev = line;
  }
  return pic;
}

std::optional<Picture> draw(const std::string& svg, std::string& error, double zoom = 1) {
  static int serial = 0;
  // The process id and the counter keep the file names of parallel test processes and of
  // successive calls apart.
  auto file = std::filesystem::temp_directory_path() /
              ("velk-contrast-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".png");
  auto result = ui::renderPng(svg, file, zoom);
  if (!result.ok) {
    error = result.error;
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::filesystem::remove(file, ec);
  auto pic = decodePng(png);
  if (!pic) error = "the drawn PNG does not decode";
  return pic;
}

// The picture without its texts.
std::string withoutTexts(const std::string& svg) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto open = svg.find("<text", at);
    if (open == std::string::npos) break;
    auto close = svg.find("</text>", open);
    if (close == std::string::npos) break;
    out.append(svg, at, open - at);
    // Skips the 7 characters of the closing tag. A text element without one stays in the result,
    // with everything after it.
    at = close + 7;
  }
  out.append(svg, at, std::string::npos);
  return out;
}

// Turns an sRGB channel into linear light, which luminance needs for its weighted sum: 0.5 becomes
// about 0.214.
double channel(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const Color& c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

Color over(const Color& ink, double alpha, const Color& behind) {
  // Rounded to steps of 1/255, like a pixel of the picture: black at alpha 0.5 over white gives
  // 128/255.
  auto mix = [&](double a, double b) { return std::round((a * alpha + b * (1 - alpha)) * 255) / 255; };
  return {mix(ink.r, behind.r), mix(ink.g, behind.g), mix(ink.b, behind.b), 1};
}

// Holds references to both pictures, which must outlive it and have the same size, since one pair
// of coordinates indexes both.
struct Walker {
  const Picture& plain;  // without texts
  const Picture& full;
  double minimum;
  std::vector<ContrastFault> faults;

  void check(const ui::View& v, const ui::DrawOp& op, double opacity, const Rect& clip, ui::Point origin) {
    const double alpha = std::clamp(op.color.a, 0.0, 1.0) * std::clamp(op.alpha, 0.0, 1.0) * opacity;
    if (alpha < 0.01 || blankText(op.text)) return;
    Rect ink = textInk(v, op, origin).intersection(clip);
    // The pixel range is half-open and includes pixels the ink only touches: an extent from 10.2
    // to 14.5 covers columns 10 to 14.
    int x0 = std::max(0, static_cast<int>(std::floor(ink.minX()))), y0 = std::max(0, static_cast<int>(std::floor(ink.minY())));
    int x1 = std::min(plain.width, static_cast<int>(std::ceil(ink.maxX())));
    int y1 = std::min(plain.height, static_cast<int>(std::ceil(ink.maxY())));
    if (ink.width() <= 0 || ink.height() <= 0 || x1 <= x0 || y1 <= y0) return;

    bool seen = false;
    std::vector<std::pair<double, std::pair<int, int>>> ratios;
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) {
        // A single pixel with one channel differing by 24 or more is enough for the text to count
        // as seen.
        seen = seen || channelDifference(full, plain, px, py) >= 24;
        Color behind = plain.at(px, py);
        ratios.push_back({contrastRatio(over(op.color, alpha, behind), behind), {px, py}});
      }
    std::sort(ratios.begin(), ratios.end());
    // With 200 pixels this is index 20, the 21st lowest ratio; with fewer than ten it is the
    // lowest. The return above for an empty range guarantees at least one entry.
    const auto& [ratio, pixel] = ratios[ratios.size() / 10];
    // Not in the picture: covered, unless drawn in the colour behind it.
    if (!seen && ratio > 1.2) return;
    // The small margin keeps a ratio that equals the minimum from failing through floating-point
    // error.
    if (ratio + 1e-9 >= minimum) return;
    Color behind = plain.at(pixel.first, pixel.second);
    faults.push_back({viewWhere(v), op.text, ratio, op.color, over(op.color, alpha, behind), behind});
  }

  // Opacity and clip are passed by value, so what a view adds reaches its subviews but not its
  // siblings: 0.5 inside 0.5 makes 0.25.
  void visit(const ui::View& v, double opacity, Rect clip, ui::Point origin) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    opacity *= v.alpha();
    if (v.clipsToBounds()) clip = clip.intersection(v.convertRect(v.bounds(), nullptr).offsetBy(origin.x, origin.y));
    if (clip.width() <= 0 || clip.height() <= 0) return;
    auto* field = dynamic_cast<const ui::TextField*>(&v);
    // Only the empty field's own texts are left out; its subviews are still visited.
    if (!field || !field->text().empty())
      for (const auto& op : v.displayList().ops)
        if (op.kind == ui::DrawOp::Kind::Text) check(v, op, opacity, clip, origin);
    for (const auto& sub : v.subviews()) visit(*sub, opacity, clip, origin);
  }
};

}  // namespace

Color ScreenPicture::at(int x, int y) const {
  // Row y starts after y full rows of 3-byte pixels: at width 10, pixel (3, 2) begins at byte 69.
  // The position must lie within the picture.
  const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  return Color::rgb(p[0], p[1], p[2]);
}

std::optional<ScreenPicture> drawnScreen(const std::string& svg, double zoom) {
  std::string error;
  auto pic = draw(svg, error, zoom);
  if (!pic) ADD_FAILURE() << "the screen could not be drawn: " << error;
  return pic;
}

std::optional<ScreenPicture> drawnScreenWithoutTexts() {
  std::string error;
  auto pic = draw(withoutTexts(ui::renderScreenSvg()), error);
  if (!pic) ADD_FAILURE() << "the screen could not be drawn: " << error;
  return pic;
}

std::string viewWhere(const ui::View& v) {
  std::string w = v.className();
  if (!v.accessibilityIdentifier().empty()) w += " id=" + v.accessibilityIdentifier();
  return w;
}

// An empty string counts as blank too.
bool blankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

Rect textInk(const ui::View& view, const ui::DrawOp& line, ui::Point origin) {
  // As the pictures place the line: by its alignment within its box.
  const double w = ui::text::width(line.text, line.font), size = line.font.size;
  Rect box = view.convertRect(line.rect, nullptr).offsetBy(origin.x, origin.y);
  // For a box from x 10 to 110 and a text 40 wide, the line starts at 10, at 40 when centred and
  // at 70 when aligned right.
  double x = box.minX();
  if (line.alignment == ui::TextAlignment::Center) x = box.midX() - w / 2;
  else if (line.alignment == ui::TextAlignment::Right) x = box.maxX() - w;
  // With the box centred on y 50 and a font size of 20, the extent runs from 42 to 57.
  return Rect{x, box.midY() - 0.4 * size, w, 0.75 * size};
}

double contrastRatio(const Color& a, const Color& b) {
  double la = luminance(a), lb = luminance(b);
  // The 0.05 keeps the divisor above zero. White and black give 1.05 / 0.05 = 21 in either order,
  // equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string ContrastFault::describe() const {
  std::ostringstream out;
  out << where << " \"" << text << "\": " << std::round(ratio * 100) / 100 << ":1, " << ink.describe() << " on "
      << behind.describe();
  return out.str();
}

std::vector<ContrastFault> lowContrastTexts(ui::View& root, double minimum) {
  // Both pictures come from this one string, so they show the same state. They are drawn at zoom 1
  // because the walker uses screen coordinates as pixel positions.
  std::string svg = ui::renderScreenSvg();  // lays out and draws what is pending first
  std::string error;
  auto full = draw(svg, error);
  auto plain = full ? draw(withoutTexts(svg), error) : std::nullopt;
  if (!full || !plain || full->width != plain->width || full->height != plain->height) {
    ADD_FAILURE() << "the screen could not be drawn for the contrast check: " << error;
    return {};
  }
  // The tree's coordinates in the screen: its root view's frame is where its window lies.
  const ui::View* top = &root;
  while (top->superview()) top = top->superview().get();
  ui::Point origin = top->frame().origin;
  // Each view reports its texts in its own coordinates: the views above the
  // root that clip or fade it count too.
  double opacity = 1;
  Rect clip{0, 0, static_cast<double>(plain->width), static_cast<double>(plain->height)};
  // Starts above root, because visit applies root's own opacity and clip. A hidden view up here
  // hides the whole subtree, so there is nothing to judge.
  for (auto up = root.superview(); up; up = up->superview()) {
    if (up->isHidden()) return {};
    opacity *= up->alpha();
    if (up->clipsToBounds()) clip = clip.intersection(up->convertRect(up->bounds(), nullptr).offsetBy(origin.x, origin.y));
  }
  Walker walker{*plain, *full, minimum, {}};
  walker.visit(root, opacity, clip, origin);
  return walker.faults;
}

::testing::AssertionResult readableTexts(ui::View& root, const std::vector<GivenColours>& given, double minimum) {
  auto faults = lowContrastTexts(root, minimum);
  // A given pair must match the text's own colour, before opacity, exactly; the background may
  // differ slightly, up to a ratio of 1.02.
  std::erase_if(faults, [&](const ContrastFault& f) {
    return std::any_of(given.begin(), given.end(), [&](const GivenColours& g) {
      return g.ink == f.drawn && contrastRatio(g.behind, f.behind) < 1.02;
    });
  });
  if (faults.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << faults.size() << " text(s) below " << minimum << ":1";
  for (const auto& f : faults) failure << "\n  " << f.describe();
  return failure;
}

}  // namespace velk::test
