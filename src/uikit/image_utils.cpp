/*
 * Builds pictures and attributed label text for screens. One-colour pictures come straight from
 * Image::solid, while pictures of views go through a stack of image contexts: a context is pushed,
 * the view is flattened into a display list, and takeImage reads size, opacity and scale from the
 * top entry before it is popped. The stack is shared by all callers, so each begin needs its
 * matching end.
 */
#include "uikit/image_utils.h"

#include <vector>

#include "platform/view/application.h"
#include "platform/view/render.h"

using namespace velk::ui;

namespace UIImageUtil {
Image imageWithColor(const Color& color) { return Image::solid(color, {1, 1}); }
}  // namespace UIImageUtil

namespace UIImageColor {
Image imageWithColor(const Color& color, Size withSize) { return Image::solid(color, withSize); }
}  // namespace UIImageColor

namespace UIImageSnapshot {
namespace {

// The last element is the innermost open context. A snapshot taken while another context is open
// uses its own entry and leaves the outer one current again afterwards.
std::vector<ContextInfo>& contexts() {
  static std::vector<ContextInfo> stack;
  return stack;
}

Image takeImage(std::shared_ptr<const DisplayList> content, const std::string& what) {
  auto info = currentImageContext().value_or(ContextInfo{});
  return Image::snapshot(std::move(content), info.size, info.opaque, info.scale, what);
}

}  // namespace

void beginImageContextWithSize(Size size) {
  double scale = screen::scale();
  if (scale > 0)
    contexts().push_back({size, true, scale});
  else
    contexts().push_back({size, false, 1});
}

void endImageContext() {
  if (!contexts().empty()) contexts().pop_back();
}

std::optional<ContextInfo> currentImageContext() {
  if (contexts().empty()) return std::nullopt;
  return contexts().back();
}

std::optional<Image> imageFromView(View& view) {
  Size size = view.bounds().size;
  // Returning before the context is opened leaves no stray entry on the stack.
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  beginImageContextWithSize(size);
  bool wasHidden = view.isHidden();
  view.setHidden(false);
  auto content = std::make_shared<DisplayList>(flatten(view));
  Image img = takeImage(content, "snapshot(" + view.className() + ")");
  endImageContext();
  view.setHidden(wasHidden);
  return img;
}

std::optional<Image> imageFromView(View& view, Size scaledToSize) {
  auto shot = imageFromView(view);
  if (!shot || scaledToSize == view.bounds().size) return shot;
  beginImageContextWithSize(scaledToSize);
  auto content = std::make_shared<DisplayList>();
  DrawOp op;
  op.kind = DrawOp::Kind::Image;
  op.image = *shot;
  // The rectangle fills the whole target whatever the proportions: a 100 x 50 view asked for at 50
  // x 50 is squeezed to half its width at full height.
  op.rect = {0, 0, scaledToSize.width, scaledToSize.height};
  content->ops.push_back(op);
  Image img = takeImage(content, "snapshot(" + view.className() + ") scaled");
  endImageContext();
  return img;
}

Image imageWithImage(const Image& image, Size scaledToSize) { return Image::scaled(image, scaledToSize); }

}  // namespace UIImageSnapshot

namespace UILabelAttributeStr {
namespace {
// Works on its own copy of the text, so the caller's string keeps its attributes. Without withFont
// the font stays unset, which leaves the fonts of the text's own runs in force.
void apply(Label& label, AttributedString text, int lineSpace, TextAlignment alignment, bool withFont) {
  TextAttributes a;
  if (withFont) a.font = label.font();
  a.lineSpacing = lineSpace;
  a.alignment = alignment;
  text.addAttributes({0, text.length()}, a);
  label.setAttributedText(text);
}
}  // namespace

void setCustmoizedText(Label& label, const std::string& text, int lineSpace, TextAlignment textAlignment) {
  if (text.empty()) return;
  apply(label, AttributedString(text), lineSpace, textAlignment, true);
}

void setCustmoizedAttributeText(Label& label, const AttributedString& text, int lineSpace,
                                TextAlignment textAlignment) {
  if (text.text.empty()) return;
  apply(label, text, lineSpace, textAlignment, false);
}
}  // namespace UILabelAttributeStr
