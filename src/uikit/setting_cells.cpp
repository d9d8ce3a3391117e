/*
 * Lays out two kinds of settings row and draws thin separator lines on table cells. Both rows
 * place their parts from the content view's size in layoutSubviews, and manualLayout decides
 * whether the icon takes its image's size or keeps the one it was given. The separator functions
 * are free functions: they find a cell's lines by tag, make them when first shown and hide them
 * afterwards. Colour and indents set for a cell live in a table beside it, and an indent that is
 * not set comes from the shared appearance.
 */
#include "uikit/setting_cells.h"

#include <map>

#include "platform/runloop.h"
#include "platform/view/application.h"
#include "uikit/appearance.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace {

int defaultSpace() { return velk::uikit::isWideScreen() ? 12 : 11; }

}  // namespace

// ---- VELKStatusCell --------------------------------------------------------------------------

VELKStatusCell::VELKStatusCell(std::string reuseIdentifier, TableViewCellStyle style)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  double wide = velk::uikit::wideFactor();
  iconImage_ = make<ImageView>(Rect{});
  iconImage_->setContentMode(ContentMode::Center);
  settingTitle_ = make<Label>(Rect{});
  settingTitle_->setTextAlignment(TextAlignment::Left);
  settingTitle_->setTextColor(Color::rgb(68, 68, 68));
  settingTitle_->setFont(Font::system(16 * wide));
  settingTitle_->setBackgroundColor(Color::clear());
  statusLabel_ = make<Label>(Rect{});
  statusLabel_->setTextAlignment(TextAlignment::Right);
  statusLabel_->setTextColor(Color::rgb(85, 85, 85));
  statusLabel_->setFont(Font::system(12 * wide));
  statusLabel_->setBackgroundColor(Color::clear());
  flagImage_ = make<ImageView>(Rect{});
  flagImage_->setContentMode(ContentMode::Right);
  arrowView_ = make<ImageView>(Image::named("settings_arrows"));
  for (auto v : std::initializer_list<std::shared_ptr<View>>{iconImage_, settingTitle_, statusLabel_, flagImage_, arrowView_})
    contentView()->addSubview(v);
  left_space = right_space = defaultSpace();
}

void VELKStatusCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  Rect content = contentView()->bounds();
  double H = content.height(), C = content.width();
  // Scales the status widths from a screen 320 wide: a screen of 375 makes 100 points about 117.
  double s = screen::bounds().width() / 320;
  if (!manualLayout) {
    Size is = iconImage_->image().size();
    iconImage_->setFrame({static_cast<double>(left_space), (H - is.height) / 2, is.width, is.height});
  } else {
    Size own = iconImage_->size();
    iconImage_->setFrame({static_cast<double>(left_space), (H - own.height) / 2, own.width, own.height});
  }
  Rect icon = iconImage_->frame();
  // An icon without width takes no gap, so the title starts right at left_space.
  double titleX = icon.maxX() + (icon.width() != 0 ? 10 : 0);
  settingTitle_->setFrame({titleX, content.y(), content.width(), content.height()});
  Size a = arrowView_->image().size();
  // With a content width of 320, right_space 11 and an arrow 8 wide, A is 301.
  double A = C - right_space - a.width;
  arrowView_->setFrame({A, (H - a.height) / 2, a.width, a.height});
  if (!manualLayout) {
    double w = 100 * s;
    // With A 301, the arrow 8 wide and s 1, the status label starts at 193 and ends 8 points
    // before the arrow. With the arrow hidden it starts at 209 and ends at 309, where the arrow
    // would have ended.
    double x = arrowView_->isHidden() ? A + a.width - w : A - w - 8;
    statusLabel_->setFrame({x, 0, w, H});
  } else if (arrowView_->frame().width() != 0) {
    statusLabel_->setFrame({A + a.width - 120 * s - 8, 0, 120 * s, H});
  } else {
    statusLabel_->setFrame({A + a.width - 160 * s, 0, 160 * s, H});
  }
  // A square as high as the row that ends 10 points before the arrow; the content mode draws the
  // flag at its right edge.
  flagImage_->setFrame({A - 10 - H, 0, H, H});
}

// ---- VELKSwitchCell --------------------------------------------------------------------------

VELKSwitchCell::VELKSwitchCell(std::string reuseIdentifier, TableViewCellStyle style)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  iconImage_ = make<ImageView>(Rect{});
  settingTitle_ = make<Label>(Rect{});
  settingTitle_->setTextAlignment(TextAlignment::Left);
  settingTitle_->setTextColor(Color::rgb(68, 68, 68));
  settingTitle_->setFont(Font::system(16 * velk::uikit::wideFactor()));
  settingTitle_->setBackgroundColor(Color::clear());
  switchControl_ = make<Switch>(Rect{});
  contentView()->addSubview(iconImage_);
  contentView()->addSubview(settingTitle_);
  contentView()->addSubview(switchControl_);
  // The switch belongs to the cell; the registration goes with the cell.
  switchControl_->addTarget(this, [this](Control&) { onSwicthValueChanged(); }, ValueChanged);
  space_left = space_between = defaultSpace();
}

// The handler holds a bare this, and the switch is shared and could outlive the cell, so it must
// not stay registered.
VELKSwitchCell::~VELKSwitchCell() { switchControl_->removeTarget(this); }

void VELKSwitchCell::onSwicthValueChanged() {
  // Locked for the length of the call; without a delegate the change goes no further.
  auto d = delegate.lock();
  if (d) d->onSwithChanged(*switchControl_, *this);
}

void VELKSwitchCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  Rect content = contentView()->bounds();
  double H = content.height(), C = content.width();
  if (!manualLayout) {
    Size is = iconImage_->image().size();
    iconImage_->setFrame({static_cast<double>(space_left), (H - is.height) / 2, is.width, is.height});
  } else {
    Size own = iconImage_->size();
    iconImage_->setFrame({static_cast<double>(space_left), (H - own.height) / 2, own.width, own.height});
  }
  // In manual layout a cell without an image gets no gap. With space_left and space_between 11 and
  // an icon of no width, the title starts at 22 in automatic layout and at 11 in manual.
  bool gap = !manualLayout || static_cast<bool>(iconImage_->image());
  double titleX = iconImage_->frame().maxX() + (gap ? space_between : 0);
  settingTitle_->setFrame({titleX, content.y(), content.width(), content.height()});
  Size w = switchControl_->size();
  // space_left serves as the right margin as well.
  switchControl_->setFrame({C - space_left - w.width, (H - w.height) / 2, w.width, w.height});
}

// ---- separators ------------------------------------------------------------------------------

namespace UITableViewCellSeperator {

namespace {

// What a cell has set for its separators. The weak owner tells a living cell from a new one at the
// same address; an empty optional means not set.
struct Attached {
  std::weak_ptr<const View> owner;
  std::optional<Color> color;
  std::optional<int> internal, outer;
};

// One table for all cells, without a lock, so its callers have to stay on one thread.
std::map<const View*, Attached>& attached() {
  static std::map<const View*, Attached> table;
  return table;
}

// The values of a cell (made on first use); those of cells that are gone go first.
Attached& valuesOf(const TableViewCell& cell) {
  auto& t = attached();
  // Clearing before the lookup keeps a new cell from inheriting the values of a dead one whose
  // address it got.
  std::erase_if(t, [](const auto& kv) { return kv.second.owner.expired(); });
  auto& a = t[&cell];
  // An entry just made has no owner yet and is filled here. The cell must already be held by a
  // shared pointer: values set from its constructor get an empty owner and are not found later.
  if (a.owner.expired()) a = Attached{cell.weak_from_this(), {}, {}, {}};
  return a;
}

const Attached* findValues(const TableViewCell& cell) {
  auto& t = attached();
  auto it = t.find(&cell);
  // Reading makes no entry, and one left by another cell at this address is refused.
  if (it == t.end() || it->second.owner.lock().get() != &cell) return nullptr;
  return &it->second;
}

Image lineImage(const TableViewCell& cell) {
  Image img = seperatorColor(cell) ? UIImageColor::imageWithColor(*seperatorColor(cell), {6, 1})
                                   : Image::named("seperator_line");
  return img.stretchable(3, 0);
}

std::shared_ptr<ImageView> makeLine(TableViewCell& cell, int tag, const Rect& frame, unsigned mask) {
  auto line = make<ImageView>(frame);
  line->setTag(tag);
  // The colour is read when the line is made, so setSeperatorColor has to come before the line is
  // first shown; a later colour leaves an existing line as it was.
  line->setImage(lineImage(cell));
  line->setAutoresizingMask(mask);
  cell.addSubview(line);
  return line;
}

}  // namespace

// Searches depth first and returns the first match, leaving out the parent itself. Nested views
// are searched too, so a view inside the cell with a line's tag would be taken for the line.
std::shared_ptr<View> findSubView(int tag, View& parent) {
  for (auto& sub : parent.subviews()) {
    if (sub->tag() == tag) return sub;
    if (auto found = findSubView(tag, *sub)) return found;
  }
  return nullptr;
}

void showTopSeperatorLine(TableViewCell& cell, bool show) {
  auto line = findSubView(kTopLineTag, cell);
  if (!show) {
    if (line) line->setHidden(true);
    return;
  }
  if (!line) line = makeLine(cell, kTopLineTag, {0, 0, cell.bounds().width(), 0.5}, FlexibleWidth);
  // Set again for an existing line too: showSeparatorLine uses the same tag and may have left it
  // indented, or the cell's width may have changed.
  line->setFrame({0, 0, cell.bounds().width(), 0.5});
  line->setHidden(false);
}

void showBottomSeperatorLine(TableViewCell& cell, bool show) { showBottomSeperatorLine(cell, show, 0); }

void showBottomSeperatorLine(TableViewCell& cell, bool show, int space) {
  auto line = findSubView(kBottomLineTag, cell);
  if (!show) {
    if (line) line->setHidden(true);
    return;
  }
  Rect b = cell.bounds();
  Rect frame{static_cast<double>(space), b.height() - 0.5, b.width(), 0.5};
  if (!line) line = makeLine(cell, kBottomLineTag, frame, FlexibleWidth | FlexibleTopMargin);
  line->setFrame(frame);
  line->setHidden(false);
  // Once more on the next turn, when the cell has its final height.
  std::weak_ptr<View> weakCell = cell.weak_from_this();
  std::weak_ptr<View> weakLine = line;
  // Weak pointers, because the cell or its line may be gone by the next turn.
  velk::RunLoop::main().post([weakCell, weakLine] {
    auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
    auto l = weakLine.lock();
    if (c && l) layoutLine(*c, *l);
  });
}

void layoutLine(TableViewCell& cell, View& line) {
  Rect b = cell.bounds();
  // Keeps x, so the space given to showBottomSeperatorLine survives the second pass.
  line.setFrame({line.frame().x(), b.height() - 0.5, b.width(), 0.5});
}

void showSeparatorLine(TableViewCell& cell, bool show, IndexPath ip, TableView& tableView) {
  auto line = findSubView(kTopLineTag, cell);
  if (!show) {
    if (line) line->setHidden(true);
    return;
  }
  double w = cell.bounds().width();
  if (!line) line = makeLine(cell, kTopLineTag, {0, 0, w, 0.5}, FlexibleWidth);
  // The first row of a section uses the outer indent at full width. The others are indented and
  // shortened: with 15 in a cell 320 wide the line runs from 15 to 320.
  if (ip.row == 0) {
    line->setFrame({static_cast<double>(space_outer_alignment(cell)), 0, w, 0.5});
  } else {
    double inner = space_internal_alignment(cell);
    line->setFrame({inner, 0, w - inner, 0.5});
  }
  line->setHidden(false);
  // The last row closes the section with a bottom line: row 4 of 5 matches, as 5 == 4 + 1. Without
  // a data source the count is unknown and none is added.
  if (tableView.dataSource() && tableView.dataSource()->numberOfRows(tableView, ip.section) == ip.row + 1)
    showBottomSeperatorLine(cell, true);
}

std::optional<Color> seperatorColor(const TableViewCell& cell) {
  auto* a = findValues(cell);
  return a ? a->color : std::nullopt;
}

void setSeperatorColor(TableViewCell& cell, const Color& color) { valuesOf(cell).color = color; }

int space_internal_alignment(const TableViewCell& cell) {
  auto* a = findValues(cell);
  // A value set for the cell wins over the appearance even when it is 0.
  if (a && a->internal) return *a->internal;
  return static_cast<int>(VELKTableViewCellSeparatorAppearance::appearance().space_internal_alignment);
}

void setSpace_internal_alignment(TableViewCell& cell, int space) { valuesOf(cell).internal = space; }

int space_outer_alignment(const TableViewCell& cell) {
  auto* a = findValues(cell);
  if (a && a->outer) return *a->outer;
  return static_cast<int>(VELKTableViewCellSeparatorAppearance::appearance().space_outer_alignment);
}

void setSpace_outer_alignment(TableViewCell& cell, int space) { valuesOf(cell).outer = space; }

}  // namespace UITableViewCellSeperator
