/*
 * Builds, places and fills the table rows that show a Wi-Fi channel's condition. Both row classes
 * create their views once in doInit, through the shared buildParts and placeParts, and place them
 * again in each layoutSubviews. After that, setCount or adjustLevel gives a row its bar and level
 * text. The filled bar's frame carries state between these calls: setCount writes its width, and
 * placeParts reads it back and keeps it.
 */
#include "wifi/channel_cells.h"

#include "platform/strings.h"
#include "platform/view/application.h"
#include "wifi/rules/channel_rules.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

namespace {

Image pattern(const std::string& name) { return Image::named(name).resizable({}, Image::ResizingMode::Tile); }

// The parts of a channel row, placed from the left along the cell's middle.
struct RowParts {
  // These are references only, so the views must outlive the struct; the callers build it as a
  // temporary for a single placeParts call.
  Label& title;
  View& bar;
  View& filled;
  Label& introduce;
  ImageView& mark;
};

// Creates the parts both row classes share, with empty frames; the filled bar is left to doInit
// and the positions to placeParts. The check mark starts hidden, so a row is unmarked until its
// owner shows it.
void buildParts(TableViewCell& cell, std::shared_ptr<Label>& title,
                std::shared_ptr<ImageView>& bg, std::shared_ptr<Label>& introduce, std::shared_ptr<ImageView>& mark) {
  title = make<Label>(Rect{});
  title->setFont(Font::system(wide(14)));
  title->setTextColor(velk::wifi_screens::inkColor());
  title->setTextAlignment(TextAlignment::Left);
  title->setBackgroundColor(Color::clear());
  bg = make<ImageView>(Rect{});
  bg->setImage(pattern("line00"));
  introduce = make<Label>(Rect{});
  introduce->setFont(Font::system(wide(14)));
  introduce->setTextAlignment(TextAlignment::Left);
  introduce->setBackgroundColor(Color::clear());
  mark = make<ImageView>(Rect{});
  mark->setImage(Image::named("check"));
  mark->setContentMode(ContentMode::Center);
  mark->setHidden(true);
  cell.setSelectionStyle(TableViewCellSelectionStyle::None);
  cell.setBackgroundColor(Color::whiteColor());
}

// Places the parts in a cell of the height; the filled bar keeps its width.
void placeParts(const RowParts& p, double titleWidth, double height) {
  // The left margin grows with the screen: 10 points at a width of 320, 12.5 at 400.
  const double left = 10 * screen::bounds().width() / 320;
  p.title.setFrame({left, 0, titleWidth, height});
  const Size segment = Image::named("line00").size();
  // The bar is 7.2 segments long, so a segment 10 points wide gives 72.
  const double barWidth = 7.2 * segment.width;
  const double barX = p.title.frame().maxX() + 6, barY = (height - segment.height) / 2;
  p.bar.setFrame({barX, barY, barWidth, segment.height});
  const Rect filled = p.filled.frame();
  // A width of zero counts as not sized yet and becomes the full bar. A positive width is the
  // level set earlier and must survive, or each layout pass would undo it.
  p.filled.setFrame({barX, barY, filled.width() > 0 ? filled.width() : barWidth, segment.height});
  p.introduce.setFrame({p.bar.frame().maxX() + 12, 0, wide(30), height});
  p.mark.setFrame({p.introduce.frame().maxX() + 5, 0, 40, height});
}

}  // namespace

// ---- the 2.4 GHz optimiser's row ---------------------------------------------------

VELKWiFiChannelTableViewCell::VELKWiFiChannelTableViewCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  doInit();
}

void VELKWiFiChannelTableViewCell::doInit() {
  buildParts(*this, title, bgIndicator, introduce, selectView);
  realIndicator = make<ImageView>(Rect{});
  // The order matters: realIndicator is added after bgIndicator and so is drawn over it.
  for (const auto& v : std::initializer_list<std::shared_ptr<View>>{title, bgIndicator, realIndicator, introduce,
                                                                     selectView})
    contentView()->addSubview(v);
  // Placing the parts here already gives bgIndicator a width, which setCount needs even when it
  // runs before the first layout.
  placeParts({*title, *bgIndicator, *realIndicator, *introduce, *selectView}, 100, bounds().height());
}

int VELKWiFiChannelTableViewCell::getRealIndicatorWidth(int level) const {
  return velk::wifi_rules::realIndicatorWidth(bgIndicator->frame().width(), Image::named("line00").size().width,
                                              level);
}

void VELKWiFiChannelTableViewCell::setCount(int count) {
  Rect frame = realIndicator->frame();
  // The automatic channel has no level. Copying the whole frame of the empty bar also restores the
  // full length on a reused row that was shortened before.
  if (count == -1) {
    realIndicator->setFrame(bgIndicator->frame());
    realIndicator->setImage(pattern("line01"));
    introduce->setText(velk::localizedString("inteligent"));
    introduce->setTextColor(legible(Color::rgb(66, 139, 239), Color::whiteColor()));
  } else {
    const int level = VELKChannelConfig::getChannelLevel(count);
    realIndicator->setImage(pattern(VELKChannelConfig::getChannelSpeedImage(level).value_or("")));
    // Only the width changes, so the shortened bar keeps its left edge on that of the empty bar.
    frame.size.width = getRealIndicatorWidth(level);
    realIndicator->setFrame(frame);
    introduce->setText(VELKChannelConfig::getChannelSpeedDesc(level).value_or(""));
    introduce->setTextColor(legible(VELKChannelConfig::getChannelDescColor(level).value_or(velk::wifi_screens::inkColor()), Color::whiteColor()));
  }
  // A reused row may come back with this bar hidden, as the optimiser screen does for unrated
  // channels.
  realIndicator->setHidden(false);
}

void VELKWiFiChannelTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  placeParts({*title, *bgIndicator, *realIndicator, *introduce, *selectView}, 100, contentView()->bounds().height());
}

// ---- the dual-band screens' row -------------------------------------------------------

VELKChannel5GCell::VELKChannel5GCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  doInit();
}

void VELKChannel5GCell::doInit() {
  buildParts(*this, title, bgIndicator, introduce, selectView);
  realIndicator = make<ImageView>(Rect{});
  for (const auto& v : std::initializer_list<std::shared_ptr<View>>{title, bgIndicator, realIndicator, introduce,
                                                                     selectView})
    contentView()->addSubview(v);
  placeParts({*title, *bgIndicator, *realIndicator, *introduce, *selectView}, 120, bounds().height());
}

// Looks the level up first and returns before touching a view when there is no entry, so a reused
// row then keeps its former look. Here the picture alone shows the level: it is not tiled or
// resized by level, and the empty bar behind it is hidden.
void VELKChannel5GCell::adjustLevel(int level) {
  const auto look = velk::wifi_rules::channelLevelLook(level);
  if (!look) return;
  realIndicator->setImage(look->image.empty() ? Image() : Image::named(look->image));
  introduce->setText(velk::localizedString(look->key));
  introduce->setTextColor(legible(look->color, Color::whiteColor()));
  bgIndicator->setHidden(true);
}

void VELKChannel5GCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  placeParts({*title, *bgIndicator, *realIndicator, *introduce, *selectView}, 120, contentView()->bounds().height());
}
