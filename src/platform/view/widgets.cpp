/*
 * Draws and measures text labels, pictures and spinner views. The setters store a new look and ask
 * for a redraw; draw() then works from the state and bounds of that moment, so a label's layout is
 * computed afresh rather than kept. A label sends plain text to the draw context line by line, but
 * cuts lines into pieces when attributed runs differ from its own font or colour. A picture is
 * placed by its content mode, and a spinner keeps a style, a colour and an animating flag that
 * drives its visibility. The dumpFacts() methods describe this state as short texts.
 */
#include "platform/view/widgets.h"

#include <cmath>

namespace velk::ui {

namespace {
// The switch has no default, so a compiler can warn when a new mode lacks a name; the empty return
// covers values outside the listed modes.
const char* lineBreakName(LineBreakMode m) {
  switch (m) {
    case LineBreakMode::WordWrap: return "wordWrap";
    case LineBreakMode::CharWrap: return "charWrap";
    case LineBreakMode::Clip: return "clip";
    case LineBreakMode::TruncateHead: return "truncateHead";
    case LineBreakMode::TruncateTail: return "truncateTail";
    case LineBreakMode::TruncateMiddle: return "truncateMiddle";
  }
  return "";
}
}  // namespace

// ---- Label ---------------------------------------------------------------------------

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

// Only the runs are dropped: font, colour and alignment that an earlier attributed text copied
// into the label stay in force for the plain text.
void Label::setText(const std::string& t) {
  text_ = t;
  attributed_.reset();
  setNeedsDisplay();
}

void Label::setAttributedText(const AttributedString& a) {
  attributed_ = a;
  text_ = a.text;
  // The attributes of the first character set the label's look, as on the platform.
  TextAttributes first = a.attributesAt(0);
  // Attributes the first character lacks leave the label's earlier values alone. These three
  // values then serve as the base that hasVaryingRuns() compares the runs with.
  if (first.font) font_ = *first.font;
  if (first.color) textColor_ = *first.color;
  if (first.alignment) alignment_ = *first.alignment;
  setNeedsDisplay();
}

// Runs of an attributed text keep their own fonts. Layout and line height follow the new font, and
// a run that names another one now sends draw() through drawRuns().
void Label::setFont(const Font& f) {
  font_ = f;
  setNeedsDisplay();
}
void Label::setTextColor(const Color& c) {
  textColor_ = c;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  // A negative count becomes 0, which means no limit: -3 is stored as 0.
  lines_ = std::max(0, n);
  setNeedsDisplay();
}
void Label::setLineBreakMode(LineBreakMode m) {
  lineBreak_ = m;
  setNeedsDisplay();
}
void Label::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

// The spacing at the first character stands for the whole text, so later runs with another spacing
// do not change the line pitch.
double Label::lineSpacing() const {
  if (!attributed_) return 0;
  auto a = attributed_->attributesAt(0);
  return a.lineSpacing.value_or(0);
}

text::Layout Label::textLayout() const {
  return text::layout(text_, font_, bounds().width(), lines_, lineBreak_, lineSpacing());
}

Size Label::sizeThatFits(Size size) const {
  // A one-line label ignores the offered width and is measured with width 0 and Clip, so it
  // reports the same size whatever it is offered. Other labels wrap by words in the offered width,
  // even if they draw with another break mode.
  double w = lines_ == 1 ? 0 : size.width;
  Size s = text::layout(text_, font_, w, lines_, lines_ == 1 ? LineBreakMode::Clip : LineBreakMode::WordWrap,
                        lineSpacing())
               .size;
  // Rounded up so that a frame of this size is not narrower than the text: 41.2 by 20.3 gives 42
  // by 21.
  return {std::ceil(s.width), std::ceil(s.height)};
}

// The preferred width matters only when the line count is not 1, because sizeThatFits() ignores
// the width for one line.
Size Label::intrinsicContentSize() const {
  return sizeThatFits({preferredMaxWidth_ > 0 ? preferredMaxWidth_ : 0, 0});
}

void Label::draw(DrawContext& ctx, const Rect& rect) {
  if (text_.empty()) return;
  auto lay = textLayout();
  Rect b = bounds();
  // Text is centred vertically in the bounds, as the platform's label does.
  double y = b.y() + std::floor((b.height() - lay.size.height) / 2);
  // The highlight colour needs both the flag and a colour; a highlighted label without one keeps
  // its text colour.
  Color c = highlighted_ && highlightedColor_ ? *highlightedColor_ : textColor_;
  double pitch = font_.lineHeight() + lineSpacing();
  // attributed_ must be tested first, since hasVaryingRuns() dereferences it unchecked.
  if (attributed_ && hasVaryingRuns()) {
    drawRuns(ctx, lay, y, pitch);
    return;
  }
  for (std::size_t i = 0; i < lay.lines.size(); ++i)
    ctx.drawText(lay.lines[i], {b.x(), y + pitch * static_cast<double>(i), b.width(), font_.lineHeight()}, font_, c,
                 alignment_);
}

// Requires attributed_ to be set. A run that names no font or colour counts as equal to the
// label's own, so uniform text takes the simpler path in draw().
bool Label::hasVaryingRuns() const {
  for (const auto& run : attributed_->runs)
    if ((run.attributes.font && *run.attributes.font != font_) ||
        (run.attributes.color && *run.attributes.color != textColor_))
      return true;
  return false;
}

// Each line is cut where the font or colour changes; the pieces are drawn one
// after another from the line's aligned start.
void Label::drawRuns(DrawContext& ctx, const text::Layout& lay, double top, double pitch) const {
  static const std::string kEllipsis = "\u2026";
  Rect b = bounds();
  std::size_t cursor = 0;  // bytes of the text used by the lines so far
  for (std::size_t i = 0; i < lay.lines.size(); ++i) {
    std::string line = lay.lines[i];
    // An ellipsis added by truncation is not part of text_, so it is taken off before the line is
    // searched for and put back on the last piece.
    bool ellipsis = line.size() >= kEllipsis.size() && line.compare(line.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0;
    if (ellipsis) line.resize(line.size() - kEllipsis.size());
    // The layout hands over strings without positions, so each line is found again from the end of
    // the previous one. For "ab cd" split into "ab" and "cd", the cursor is 2 after the first line
    // and the search finds the second at 3, skipping the space.
    std::size_t at = line.empty() ? cursor : text_.find(line, cursor);
    // Falling back to the cursor keeps the attribute offset inside the text when the line is not
    // found verbatim.
    if (at == std::string::npos) at = cursor;
    struct Piece {
      std::string text;
      Font font;
      Color color;
    };
    std::vector<Piece> pieces;
    // Lines are UTF-8 bytes but attribute positions are UTF-16 units, so both are tracked: "é中"
    // takes 5 bytes and 2 units.
    std::size_t offset16 = utf16::length(std::string_view(text_).substr(0, at));
    std::size_t p = 0;
    while (p < line.size()) {
      std::size_t len = 1;
      auto lead = static_cast<unsigned char>(line[p]);
      if (lead >= 0xF0) len = 4;
      else if (lead >= 0xE0) len = 3;
      else if (lead >= 0xC0) len = 2;
      // Keeps a character cut off at the end of the line from being read past it.
      len = std::min(len, line.size() - p);
      TextAttributes a = attributed_->attributesAt(offset16);
      Font f = a.font.value_or(font_);
      Color c = a.color.value_or(textColor_);
      if (pieces.empty() || pieces.back().font != f || pieces.back().color != c) pieces.push_back({"", f, c});
      pieces.back().text.append(line, p, len);
      // A four-byte character is a surrogate pair in UTF-16, hence two units.
      offset16 += len == 4 ? 2 : 1;
      p += len;
    }
    if (ellipsis) {
      // A line that was nothing but the ellipsis has no piece to join, so it takes the label's own
      // look.
      if (pieces.empty()) pieces.push_back({"", font_, textColor_});
      pieces.back().text += kEllipsis;
    }
    cursor = at + line.size();
    // The full width is needed before drawing, because the pieces are aligned as one line and then
    // each drawn from the left. With a middle of 100 and a width of 60 the first piece starts at
    // 70.
    double width = 0;
    for (const auto& piece : pieces) width += text::width(piece.text, piece.font);
    double x = b.x();
    if (alignment_ == TextAlignment::Center) x = b.midX() - width / 2;
    else if (alignment_ == TextAlignment::Right) x = b.maxX() - width;
    double y = top + pitch * static_cast<double>(i);
    for (const auto& piece : pieces) {
      double w = text::width(piece.text, piece.font);
      ctx.drawText(piece.text, {x, y, w, font_.lineHeight()}, piece.font, piece.color, TextAlignment::Left);
      x += w;
    }
  }
}

std::vector<std::string> Label::dumpFacts() const {
  std::vector<std::string> f = {"font=" + font_.describe(), "color=" + textColor_.describe()};
  if (alignment_ != TextAlignment::Left) f.push_back(std::string("align=") + alignmentName(alignment_));
  if (lines_ != 1) f.push_back("lines=" + std::to_string(lines_));
  if (lineBreak_ != LineBreakMode::TruncateTail) f.push_back(std::string("break=") + lineBreakName(lineBreak_));
  if (highlighted_) f.push_back("highlighted");
  if (attributed_ && lineSpacing() != 0) f.push_back("lineSpacing=" + formatNumber(lineSpacing()));
  return f;
}

// ---- ImageView ----------------------------------------------------------------------------

ImageView::ImageView() : ImageView(Rect{}) {}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

ImageView::ImageView(const Image& image) : ImageView(Rect{{0, 0}, image.size()}) { image_ = image; }

void ImageView::setImage(const Image& img) {
  image_ = img;
  setNeedsDisplay();
}

void ImageView::setHighlightedImage(const Image& img) {
  highlightedImage_ = img;
  setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

void ImageView::draw(DrawContext& ctx, const Rect& rect) {
  const Image& img = currentImage();
  // A named picture missing from the assets is drawn too, so that pictures show (and report) it.
  if (img.kind() == Image::Kind::None) return;
  Rect b = bounds();
  Size s = img.size();
  // The whole bounds serve ScaleToFill, and also the aspect modes when the image has a zero side
  // and no ratio can be formed.
  Rect r = b;
  switch (contentMode()) {
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill:
      if (s.width > 0 && s.height > 0) {
        // For a 100 by 50 image in 80 by 80 bounds, fit takes min(0.8, 1.6) and draws 80 by 40;
        // fill takes 1.6 and draws 160 by 80, reaching past the sides.
        double k = contentMode() == ContentMode::ScaleAspectFit ? std::min(b.width() / s.width, b.height() / s.height)
                                                                 : std::max(b.width() / s.width, b.height() / s.height);
        r = {b.midX() - s.width * k / 2, b.midY() - s.height * k / 2, s.width * k, s.height * k};
      }
      break;
    case ContentMode::Center: r = {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height}; break;
    case ContentMode::Top: r = {b.midX() - s.width / 2, b.y(), s.width, s.height}; break;
    case ContentMode::Bottom: r = {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height}; break;
    case ContentMode::Left: r = {b.x(), b.midY() - s.height / 2, s.width, s.height}; break;
    case ContentMode::Right: r = {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height}; break;
    case ContentMode::TopLeft: r = {b.x(), b.y(), s.width, s.height}; break;
    case ContentMode::TopRight: r = {b.maxX() - s.width, b.y(), s.width, s.height}; break;
    case ContentMode::BottomLeft: r = {b.x(), b.maxY() - s.height, s.width, s.height}; break;
    case ContentMode::BottomRight: r = {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height}; break;
    default: break;
  }
  ctx.drawImage(img, r);
}

// Lists both pictures whichever one is on show, then those of the base view.
std::vector<Image> ImageView::shownImages() const {
  std::vector<Image> out;
  if (image_) out.push_back(image_);
  if (highlightedImage_) out.push_back(highlightedImage_);
  auto base = View::shownImages();
  out.insert(out.end(), base.begin(), base.end());
  return out;
}

std::vector<std::string> ImageView::dumpFacts() const {
  std::vector<std::string> f;
  if (contentMode() != ContentMode::ScaleToFill) f.push_back(std::string("mode=") + contentModeName(contentMode()));
  if (highlighted_) f.push_back("highlighted");
  if (animating_) f.push_back("animating");
  return f;
}

// ---- ActivityIndicator -----------------------------------------------------------------------

std::optional<Color>& ActivityIndicator::defaultColor() {
  static std::optional<Color> color;
  return color;
}

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
  // The default is copied now, so changing it later leaves this spinner's colour alone.
  color_ = defaultColor();
  setUserInteractionEnabled(false);
  setOpaque(false);
  // Reads style_, which the initialiser list has already set.
  Size s = sizeThatFits({});
  setFrame({0, 0, s.width, s.height});
  setHidden(true);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  Size size = sizeThatFits({});
  setFrame({frame().origin, size});
}

Color ActivityIndicator::color() const {
  if (color_) return *color_;
  return style_ == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
}

void ActivityIndicator::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicator::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

// Turning this off does not bring back a spinner that is already hidden; startAnimating() does.
void ActivityIndicator::setHidesWhenStopped(bool on) {
  hidesWhenStopped_ = on;
  if (on && !animating_) setHidden(true);
}

Size ActivityIndicator::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

std::vector<std::string> ActivityIndicator::dumpFacts() const {
  // Indexed by the enum's value, so the order must match ActivityIndicatorStyle.
  static const char* styles[] = {"whiteLarge", "white", "gray"};
  std::vector<std::string> f = {std::string("style=") + styles[static_cast<int>(style_)], "color=" + color().describe()};
  if (animating_) f.push_back("spinning");
  return f;
}

}  // namespace velk::ui
