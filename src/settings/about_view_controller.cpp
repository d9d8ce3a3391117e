/*
 * Builds the About screen as a fixed two-row table with a footer over the bottom 100 points of the
 * view, and the page that shows a long legal text. The table asks the controller for its cells and
 * heights, and a tap on the second row opens an external address. The footer's two transparent
 * buttons lead to openStatement, which reads a text resource and pushes the statement page. That
 * page takes its title and text in viewDidLoad, so both must be set before it is pushed.
 */
#include "settings/about_view_controller.h"

#include <fstream>
#include <sstream>

#include "core/app_info_utility.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "settings/settings_common.h"
#include "uikit/navigation.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
using velk::settings::greyTextColor;
using velk::settings::inkColor;
using velk::settings::wide;

namespace {

// A text resource of the application read as UTF-8; none when missing or unreadable.
std::optional<std::string> readTextResource(const std::string& name) {
  // The name comes without its extension: "PrivacyStatements" reads PrivacyStatements.txt. Binary
  // mode hands the bytes over unchanged, with no translation of line endings.
  std::ifstream in(velk::paths::resourceDir() / (name + ".txt"), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// ---- picture with caption ---------------------------------------------------------

VELKImageIntroduceView::VELKImageIntroduceView(const Rect& frame) : View(frame) {
  // The subviews start with empty frames because layoutSubviews places them from the view's
  // bounds.
  banner_ = make<ImageView>(Rect{});
  banner_->setImage(Image::named("router_photo"));
  banner_->setContentMode(ContentMode::Center);
  banner_->setBackgroundColor(Color::clear());
  // Taken once, from this first picture. A later setImage on the banner changes what is drawn but
  // not the frame, so the caption stays at the same height for any picture.
  bannerSize_ = banner_->image().size();
  addSubview(banner_);
  label_ = velk::settings::makeLabel({}, localizedString("welcome to use"), 15, greyTextColor(), TextAlignment::Center);
  addSubview(label_);
}

// Places the banner first because the caption hangs from its bottom edge. With bounds of 320 by
// 242 and a banner of 100 by 100, the banner sits at (110, 71), ends at 171, and the caption
// starts at 166.
void VELKImageIntroduceView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The banner keeps the size of its first picture, centred.
  banner_->setFrame({(b.width() - bannerSize_.width) / 2, (b.height() - bannerSize_.height) / 2, bannerSize_.width,
                     bannerSize_.height});
  // The caption reaches 5 points into the banner's frame. Its height is measured for the width it
  // will really have, so a wrapped caption gets the room it needs.
  const double top = banner_->frame().maxY() - 5;
  label_->setFrame({5, top, b.width() - 10, label_->sizeThatFits({b.width() - 10, 100}).height});
}

// ---- About ------------------------------------------------------------------------

void VELKAboutViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("about")});
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  // shared_from_this works only when a shared_ptr already owns the controller, so the screen must
  // be created through one. The result is cast down first, then to the two table interfaces.
  auto self = std::static_pointer_cast<VELKAboutViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  tableView->bounces = false;
  // The rows add up to 286 points, or 244 on a screen 480 points high, so the table is meant to
  // stay still under the footer.
  tableView->setScrollEnabled(false);
  view()->addSubview(tableView);
  tableView->reloadData();
  // Comes after the table is added, so that the footer and its buttons lie over the table's empty
  // lower part.
  loadCopyRight();
}

void VELKAboutViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

std::optional<double> VELKAboutViewController::heightForRow(TableView&, IndexPath ip) {
  // The logo row gives up 42 points on a screen exactly 480 points high, which leaves more room
  // above the footer.
  if (ip.row == 0) return velk::ui::screen::bounds().height() == 480 ? 200.0 : 242.0;
  return 44.0;
}

std::shared_ptr<TableViewCell> VELKAboutViewController::cellForRow(TableView& tv, IndexPath ip) {
  if (ip.row == 0) {
    auto cell = tv.dequeueReusableCell("Cell_about");
    // The content does not depend on the row's data, so it is built once and a reused cell is
    // returned untouched.
    if (!cell) {
      cell = make<TableViewCell>(TableViewCellStyle::Default, "Cell_about");
      cell->setBackgroundColor(Color::clear());
      cell->setSelectionStyle(TableViewCellSelectionStyle::None);
      auto intro = make<VELKImageIntroduceView>(cell->contentView()->bounds());
      // Lets the picture follow the content view when the table gives the cell its final size.
      intro->setAutoresizingMask(FlexibleSize);
      intro->setBackgroundColor(Color::clear());
      // Replaces the welcome caption, its colour and its font, which the view's constructor had
      // set.
      intro->label()->setText("v" + VELKAppInfoUtility::currentBundleVersionWithBuildNumString());
      intro->label()->setTextColor(inkColor());
      intro->label()->setFont(Font::system(wide(12)));
      intro->bannerImageView()->setImage(Image::named("logo_about"));
      cell->contentView()->addSubview(intro);
    }
    return cell;
  }
  auto cell = tv.dequeueReusableCell("Cell_rate");
  if (!cell) {
    cell = make<TableViewCell>(TableViewCellStyle::Default, "Cell_rate");
    cell->setBackgroundColor(Color::whiteColor());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto label = createLabelWithTextColor(velk::uikit::accentColor(), Font::system(wide(18)), "关注官方微博");
    label->setFrame(cell->contentView()->bounds());
    label->setAutoresizingMask(FlexibleSize);
    cell->contentView()->addSubview(label);
  }
  // Outside the creation branch because the separator depends on the index path and so has to be
  // set for a reused cell too.
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKAboutViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath ip) {
  if (ip.row == 1) cell.setBackgroundColor(Color::whiteColor());
}

void VELKAboutViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  // The logo row passes no address, which openURL ignores, so a tap there only clears the
  // selection.
  openURL(ip.row == 1 ? std::optional<std::string>(kOfficialMicroblogURL) : std::nullopt);
}

void VELKAboutViewController::openURL(const std::optional<std::string>& url) {
  if (url) Application::shared().openURL(*url);
}

std::shared_ptr<Label> VELKAboutViewController::createLabelWithTextColor(const Color& color, const Font& font,
                                                                         const std::string& text) {
  // The label starts with an empty frame and the caller has to set one. Zero lines means no limit,
  // so long text wraps instead of being cut.
  auto l = make<Label>(Rect{});
  l->setTextColor(color);
  l->setFont(font);
  l->setText(text);
  l->setNumberOfLines(0);
  l->setLineBreakMode(LineBreakMode::WordWrap);
  l->setTextAlignment(TextAlignment::Center);
  l->setBackgroundColor(Color::clear());
  return l;
}

void VELKAboutViewController::loadCopyRight() {
  const Rect vb = view()->bounds();
  // The place is computed once from the current bounds: a view 568 points high puts the footer at
  // 468.
  footer_ = make<View>(Rect{0, vb.height() - 100, vb.width(), 100});
  footer_->setBackgroundColor(Color::clear());
  const double w = vb.width();
  auto title = velk::settings::makeLabel({0, 60, w, wide(20)}, localizedString("marl copyright title"), 16, inkColor(),
                                         TextAlignment::Center);
  auto line = velk::settings::makeLabel({0, title->frame().maxY(), w, wide(14)}, localizedString("marl copyright desc"),
                                        12, greyTextColor(), TextAlignment::Center);
  auto privacy = createLabelWithTextColor(velk::uikit::accentColor(), Font::system(wide(12)),
                                          localizedString("Orbrouter privacy statments"));
  // The links are stacked upwards from the title at 60: privacy at 60 - 35 = 25, then the
  // agreement at 25 - 20 = 5. Moving the title moves them all.
  privacy->setFrame({0, title->frame().y() - 35, w, wide(25)});
  auto privacyBtn = make<Button>(privacy->frame());
  privacyBtn->setBackgroundColor(Color::clear());
  auto agreement = createLabelWithTextColor(velk::uikit::accentColor(), Font::system(wide(12)),
                                            localizedString("marl copyright protocal"));
  agreement->setFrame({0, privacy->frame().y() - 20, w, wide(25)});
  auto agreementBtn = make<Button>(Rect{0, agreement->frame().y() - 10, w, agreement->frame().height() + 10});
  agreementBtn->setBackgroundColor(Color::clear());
  auto self = std::static_pointer_cast<VELKAboutViewController>(shared_from_this());
  privacyBtn->addTarget(self, &VELKAboutViewController::openPrivacy, TouchUpInside);
  agreementBtn->addTarget(self, &VELKAboutViewController::openAgreement, TouchUpInside);
  // Each button follows its label in this list, so it lies over the text and receives the tap.
  for (auto v : std::vector<std::shared_ptr<View>>{title, line, privacy, privacyBtn, agreement, agreementBtn})
    footer_->addSubview(v);
  view()->addSubview(footer_);
}

namespace {

void openStatement(ViewController& from, const std::string& titleKey, const std::string& resource) {
  // Title and text are set before the push because the page reads them when its view loads. A
  // missing resource still opens the page, with no text. Without a navigation controller the page
  // is dropped.
  auto page = std::make_shared<VELKLicenseAgreementsViewController>();
  page->setTitle(localizedString(titleKey));
  page->statements = readTextResource(resource);
  if (auto nav = from.navigationController()) nav->pushViewController(page, true);
}

}  // namespace

// The title keys are those of the footer's links, so the page is headed with the text that was
// tapped.
void VELKAboutViewController::openPrivacy() { openStatement(*this, "Orbrouter privacy statments", "PrivacyStatements"); }
void VELKAboutViewController::openAgreement() {
  openStatement(*this, "marl copyright protocal", "LicenseAgreements");
}

// ---- statement page ---------------------------------------------------------------

void VELKLicenseAgreementsViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), title()});
  statementsTextView = make<TextView>(getRealLayoutFrameByIsInnerNavigationBar(false));
  statementsTextView->setBackgroundColor(Color::clear());
  statementsTextView->setFont(Font::system(wide(14)));
  statementsTextView->setEditable(false);
  // Margins of 15 points at the sides (with the text view's own padding).
  statementsTextView->textContainerInset = {12, 10, 12, 10};
  statementsTextView->setText(statements.value_or(""));
  view()->addSubview(statementsTextView);
}
