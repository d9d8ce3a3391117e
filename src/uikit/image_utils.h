// Small picture and label helpers that many screens share: one-colour
// pictures (bar and button backgrounds, separator lines), pictures of views
// (sharing a report as a picture) and labels with line spacing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/view/text.h"
#include "platform/view/widgets.h"

namespace UIImageUtil {
// A 1 x 1 picture at scale 1 filled with the colour.
velk::ui::Image imageWithColor(const velk::ui::Color& color);
}  // namespace UIImageUtil

namespace UIImageColor {
// A picture of the size at scale 1 filled with the colour.
velk::ui::Image imageWithColor(const velk::ui::Color& color, velk::ui::Size withSize);
}  // namespace UIImageColor

namespace UIImageSnapshot {
// Opens an image context: opaque at the main screen's scale, or a plain
// (transparent, scale 1) one where the screen has no scale.
void beginImageContextWithSize(velk::ui::Size size);
// Closes the current image context; nothing happens when none is open.
void endImageContext();
// The size, opacity and scale of the open context; nullopt when none is open.
struct ContextInfo {
  velk::ui::Size size;
  bool opaque = false;
  double scale = 1;
};
std::optional<ContextInfo> currentImageContext();

// The view's picture at its bounds size; none when the bounds are 0 or less
// wide or high. A hidden view is shown for the picture and hidden again.
std::optional<velk::ui::Image> imageFromView(velk::ui::View& view);
// The view's picture redrawn at the size, unless it is the bounds size.
std::optional<velk::ui::Image> imageFromView(velk::ui::View& view, velk::ui::Size scaledToSize);
// The picture stretched onto a new opaque picture of the size.
velk::ui::Image imageWithImage(const velk::ui::Image& image, velk::ui::Size scaledToSize);
}  // namespace UIImageSnapshot

namespace UILabelAttributeStr {
// An empty text leaves the label as it is. Otherwise the whole text gets the
// label's font and a paragraph style of that line spacing and alignment
// (centred when none is given).
void setCustmoizedText(velk::ui::Label& label, const std::string& text, int lineSpace,
                       velk::ui::TextAlignment textAlignment = velk::ui::TextAlignment::Center);
// As above, keeping the attributes already in the text (no font is applied).
void setCustmoizedAttributeText(velk::ui::Label& label, const velk::ui::AttributedString& text, int lineSpace,
                                velk::ui::TextAlignment textAlignment);
}  // namespace UILabelAttributeStr
