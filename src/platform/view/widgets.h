// Label, image view and activity indicator.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/view/text.h"
#include "platform/view/view.h"

namespace velk::ui {

// A text view that draws one string, plain or attributed. The label's own font, colour and
// alignment are the base look; attributed runs may depart from it in font and colour, while line
// spacing is read from the first character.
class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);
  std::string className() const override { return "Label"; }

  const std::string& text() const { return text_; }
  // Setting a plain text drops any attributed text.
  void setText(const std::string& t);
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(const AttributedString& a);

  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  // 0: as many lines as the text needs.
  int numberOfLines() const { return lines_; }
  // Negative values are stored as 0.
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode m);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  const std::optional<Color>& highlightedTextColor() const { return highlightedColor_; }
  void setHighlightedTextColor(const Color& c) { highlightedColor_ = c; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& c) { shadowColor_ = c; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool on) { adjustsFont_ = on; }
  int baselineAdjustment() const { return baseline_; }
  void setBaselineAdjustment(int b) { baseline_ = b; }
  // The width at which intrinsicContentSize() wraps a label of several lines; zero or less offers
  // no width.
  double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
  void setPreferredMaxLayoutWidth(double w) { preferredMaxWidth_ = w; }

  // The lines as laid out in the current bounds.
  text::Layout textLayout() const;
  // Line spacing of an attributed text (0 for plain text).
  double lineSpacing() const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void draw(DrawContext& ctx, const Rect& rect) override;
  // Gives the full text, even where drawing truncates it.
  std::vector<std::string> shownTexts() const override { return {text_}; }
  std::vector<std::string> dumpFacts() const override;

 private:
  // Both helpers serve draw() and may be called only while attributed_ is set. drawRuns() takes
  // the top of the first line and the distance from one line's top to the next.
  bool hasVaryingRuns() const;
  void drawRuns(DrawContext& ctx, const text::Layout& lay, double top, double pitch) const;

  // UTF-8. While attributed_ is set this equals its text, because both setters change the two
  // together; drawRuns() relies on that to map lines back to attributes.
  std::string text_;
  std::optional<AttributedString> attributed_;
  // Also sets the line height for attributed text, whatever fonts its runs use.
  Font font_ = Font::system(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  // Never negative; 0 means no limit.
  int lines_ = 1;
  LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
  bool highlighted_ = false;
  // Without a value, highlighting leaves the text colour as it is.
  std::optional<Color> highlightedColor_;
  bool enabled_ = true;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  bool adjustsFont_ = false;
  int baseline_ = 0;
  double preferredMaxWidth_ = 0;
};

// Shows one of two pictures, placed by the view's content mode. Its animation part keeps a list, a
// duration and a flag; draw() uses the current picture and not that list.
class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  // Sized to the image's natural size.
  explicit ImageView(const Image& image);
  std::string className() const override { return "ImageView"; }

  const Image& image() const { return image_; }
  void setImage(const Image& img);
  const Image& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(const Image& img);
  bool isHighlighted() const { return highlighted_; }
  // The highlighted picture must test true to be chosen, so a highlighted view without one goes on
  // showing the normal picture.
  void setHighlighted(bool h);
  // The image shown now (the highlighted one while highlighted, when set).
  const Image& currentImage() const { return highlighted_ && highlightedImage_ ? highlightedImage_ : image_; }

  void setAnimationImages(std::vector<Image> images) { animationImages_ = std::move(images); }
  const std::vector<Image>& animationImages() const { return animationImages_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  double animationDuration() const { return animationDuration_; }
  // With an empty list the flag stays false, so isAnimating() does not report an animation without
  // pictures.
  void startAnimating() { animating_ = !animationImages_.empty(); }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  // The offered size is ignored. The answer follows currentImage(), so it can change when the view
  // is highlighted.
  Size sizeThatFits(Size) const override { return currentImage().size(); }
  Size intrinsicContentSize() const override { return currentImage().size(); }
  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<Image> shownImages() const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  Image image_, highlightedImage_;
  bool highlighted_ = false;
  std::vector<Image> animationImages_;
  double animationDuration_ = 0;
  bool animating_ = false;
};

// dumpFacts() uses these values as indexes into its table of names, so a new style needs an entry
// at the same position.
enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// A spinner whose size comes from its style: 37 by 37 for WhiteLarge, 20 by 20 for the others. It
// is created hidden and stopped; startAnimating() shows it.
class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  std::string className() const override { return "ActivityIndicator"; }

  ActivityIndicatorStyle style() const { return style_; }
  // Resizes the frame to the new style but keeps its origin, so going from White to WhiteLarge
  // grows it right and down by 17.
  void setStyle(ActivityIndicatorStyle s);
  // The colour: its own, else the process-wide default, else the style's.
  Color color() const;
  void setColor(const Color& c) { color_ = c; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool on);

  // Process-wide default colour of spinners made from now on without their own.
  static std::optional<Color>& defaultColor();

  Size sizeThatFits(Size) const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  ActivityIndicatorStyle style_;
  // Filled from the process-wide default at construction; while empty, color() answers by style.
  std::optional<Color> color_;
  bool animating_ = false;
  // While true, stopping also hides the view. When false, a stopped spinner stays as visible as it
  // was.
  bool hidesWhenStopped_ = true;
};

}  // namespace velk::ui
