/*
 * Builds the share panel, shows it as a pop-up over a screen and acts on what is tapped there.
 * shareMessage fills in the title, the share content and the delegate before presenting, because
 * viewDidLoad lays the panel out from them. A tapped target sends its platform id to the delegate
 * and the cancel button sends -1; the delegate passes either on to viewControllerPlat with the
 * presenting screen. The grid's count, cells and selection all index the one target list held by
 * KZShare, so that list's order is the order on screen.
 */
#include "share/sheet/share_sheet.h"

#include <cmath>

#include "platform/runloop.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/text.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;

namespace {

const Color kInk = Color::rgb(68, 68, 68);

// The presenting screen's reaction to the sheet, held by the sheet.
class SheetReaction : public KZShareCommonViewControllerDelegate {
 public:
  // The screen is held weakly because the sheet owns this object and may outlive the screen; once
  // the screen is gone, a tap does nothing.
  explicit SheetReaction(std::weak_ptr<ViewController> screen) : screen_(std::move(screen)) {}
  void viewController(KZShareCommonViewController& sheet, std::int32_t plat) override {
    if (auto screen = screen_.lock()) ShareCategory::viewControllerPlat(*screen, sheet, plat);
  }

 private:
  std::weak_ptr<ViewController> screen_;
};

// A text HUD with the text as its details, removed when hidden.
void showTextHUD(const std::shared_ptr<View>& host, const std::string& text, double seconds) {
  // The host can be null: the sheet's contentView is empty until setupUIs has run, and there may
  // be no key window.
  if (!host) return;
  auto hud = VELKHUD::showHUDAddedTo(host, 1, true);
  hud->setDetailsLabelText(text);
  hud->removeFromSuperViewOnHide = true;
  hud->hide(true, seconds);
}

}  // namespace

// ---- cell ------------------------------------------------------------------------

KZShareCell::KZShareCell() {
  layer().borderWidth = 0;
  intervalV = 5;
  backgroundView()->setBackgroundColor(Color::clear());
  titleLabel()->setTextColor(Color::black());
}

void KZShareCell::setNormalImage(const Image& image) {
  normalImage = image;
  imageView()->setImage(image);
}

void KZShareCell::itemTouchedDown() {
  VELKBoxViewCell::itemTouchedDown();
  // Without a pressed picture the normal one stays up during the touch.
  if (pressImage) imageView()->setImage(pressImage);
}

void KZShareCell::itemTouchedUpInside() {
  VELKBoxViewCell::itemTouchedUpInside();
  std::weak_ptr<KZShareCell> weak = std::static_pointer_cast<KZShareCell>(shared_from_this());
  // The pressed picture stays for another 0.2 s so that a quick tap is still seen. The weak
  // pointer lets the cell go away in the meantime, as when the tap closes the sheet.
  velk::RunLoop::main().postAfter(0.2, [weak] {
    if (auto self = weak.lock()) self->imageView()->setImage(self->normalImage);
  });
}

void KZShareCell::itemTouchedUpOutside() {
  VELKBoxViewCell::itemTouchedUpOutside();
  // No selection follows a touch that ends outside, so the normal picture returns at once, without
  // the delay used for a tap.
  imageView()->setImage(normalImage);
}

void KZShareCell::itemTouchedCancel() {
  VELKBoxViewCell::itemTouchedCancel();
  imageView()->setImage(normalImage);
}

// ---- sheet -----------------------------------------------------------------------

void KZShareCommonViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setupUIs();
}

void KZShareCommonViewController::setupUIs() {
  const Rect screen = velk::ui::screen::bounds();
  const double H = screen.height(), W = screen.width();
  const double S = velk::uikit::wideFactor();
  auto root = view();
  // The side margin scales with the width and is cut to whole points: 375 wide gives 21.
  const double m = std::floor(root->bounds().width() * 0.05625);
  root->setBackgroundColor(Color::clear());

  // The full-screen height is provisional. The real one is known only after the cancel button is
  // placed, and is set at the end of this method.
  contentView_ = make<View>(Rect{0, 0, root->bounds().width(), H});
  contentView_->setBackgroundColor(Color::rgb(241, 241, 241));
  contentView_->layer().cornerRadius = 5;
  contentView_->setClipsToBounds(true);
  root->addSubview(contentView_);
  const double pw = contentView_->bounds().width();

  titleLabel_ = make<Label>(Rect{m, 13, pw - 2 * m, 30});
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setFont(Font::system(15 * S));
  titleLabel_->setTextColor(kInk);
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setText(titleStr);
  contentView_->addSubview(titleLabel_);
  const double titleBottom = titleLabel_->frame().maxY();

  const long count = numberOfItems();
  // Rounds up to full rows of three and keeps at least one, so no targets still give the grid a
  // height: 3 targets make 1 row, 4 make 2.
  const long rows = std::max<long>(1, (count + 2) / 3);
  pageBoxView_ = VELKPageBoxView::boxViewWithPerPageColumnCount(3, rows);
  pageBoxView_->setFrame({m, titleBottom + H / 48, pw - 2 * m, std::floor(rows * H / 6)});
  pageBoxView_->setBackgroundColor(Color::clear());
  auto self = std::static_pointer_cast<KZShareCommonViewController>(shared_from_this());
  // Both roles are set before reloadData, which needs the sheet to supply the count and the cells.
  pageBoxView_->dataSource = std::static_pointer_cast<VELKBoxViewDataSource>(self);
  pageBoxView_->delegate = std::static_pointer_cast<VELKBoxViewDelegate>(self);
  contentView_->addSubview(pageBoxView_);
  pageBoxView_->reloadData();

  if (info.showTips) {
    Rect frame;
    // The grid starts only H / 48 below the title, 10 points on a 480-point screen, so shorter
    // screens move the tip up into the title's band and widen it. With the title ending at 43, the
    // tip's top is 34, 41 or 45.
    if (H <= 480) {
      frame = {4, titleBottom - 9, pw - 8, 24};
    } else if (W >= 320 && H <= 568) {
      frame = {4, titleBottom - 2, pw - 8, 24};
    } else {
      frame = {m, titleBottom + 2, pw - 2 * m, 24};
    }
    tipLabel_ = make<Label>(frame);
    tipLabel_->setBackgroundColor(Color::clear());
    tipLabel_->setTextAlignment(TextAlignment::Center);
    const std::string inserted = "@OrbCorvane";
    const std::string before = "将贺卡分享到新浪微博,并";
    AttributedString text(before + inserted + ",就有机会获好礼", TextAttributes{Font::system(12 * S), kInk, {}, {}});
    // The range counts UTF-16 units, not bytes: the text before the name is 12 units long but over
    // 30 bytes in UTF-8, so size() would colour the wrong part.
    text.addAttributes({utf16::length(before), utf16::length(inserted)},
                       TextAttributes{{}, Color::rgb(69, 138, 238), {}, {}});
    tipLabel_->setAttributedText(text);
    contentView_->addSubview(tipLabel_);
  }

  cancelButton_ = make<Button>(Rect{m, pageBoxView_->frame().maxY() + 20, pw - 2 * m, 44});
  cancelButton_->setBackgroundImage(Image::named("public_btn05_gray").stretchable(5, 5), StateNormal);
  cancelButton_->setBackgroundImage(Image::named("public_btn05_gray_press").stretchable(10, 10), StateHighlighted);
  cancelButton_->setTitle("取消", StateNormal);
  cancelButton_->setTitleFont(Font::system(18 * S));
  cancelButton_->setTitleColor(kInk, StateNormal);
  cancelButton_->addTarget(self, &KZShareCommonViewController::cancel, TouchUpInside);
  contentView_->addSubview(cancelButton_);

  // The panel is as tall as its contents and sits on the bottom edge. On a 480-point screen with
  // one row, the grid spans 53 to 133 and the button 153 to 197, so h is 207. The subviews are
  // placed relative to the panel and move with it.
  const double h = std::floor(cancelButton_->frame().maxY() + 10);
  contentView_->setFrame({0, root->bounds().height() - h, pw, h});
}

void KZShareCommonViewController::cancel() {
  // -1 stands for cancel in viewControllerPlat, so no configured target may use it as its platform
  // id.
  if (auto d = delegate.lock()) d->viewController(*this, -1);
}

long KZShareCommonViewController::numberOfItems() {
  return static_cast<long>(KZShare::shareInstance().configs().size());
}

std::shared_ptr<VELKBoxViewCell> KZShareCommonViewController::boxViewCellAtIndex(VELKPageBoxView&, long index) {
  const auto& configs = KZShare::shareInstance().configs();
  auto cell = make<KZShareCell>();
  // An index outside the list yields a bare cell rather than null.
  if (index < 0 || static_cast<std::size_t>(index) >= configs.size()) return cell;
  const auto& config = configs[static_cast<std::size_t>(index)];
  cell->setNormalImage(Image::named(config.share_icon));
  cell->titleLabel()->setText(velk::localizedString(config.share_name));
  cell->pressImage = Image::named(config.share_icon_press);
  return cell;
}

void KZShareCommonViewController::boxViewDidSelectCellAtIndex(VELKPageBoxView&, long index) {
  const auto& configs = KZShare::shareInstance().configs();
  if (index < 0 || static_cast<std::size_t>(index) >= configs.size()) return;
  const std::int32_t plat = configs[static_cast<std::size_t>(index)].share_plat_id;
  if (auto d = delegate.lock()) d->viewController(*this, plat);
}

// ---- the screens' side -----------------------------------------------------------

namespace ShareCategory {

std::shared_ptr<KZShareCommonViewController> shareMessage(ViewController& vc, const std::string& title,
                                                          const KZShareInfo& shareInfo) {
  auto sheet = std::make_shared<KZShareCommonViewController>();
  sheet->titleStr = title;
  // The sheet's delegate pointer is weak, so ownedDelegate is what keeps the reaction alive after
  // this function returns. The screen must itself be owned by a shared_ptr, or the weak pointer
  // taken here is empty and taps have no effect.
  sheet->ownedDelegate = std::make_shared<SheetReaction>(vc.weak_from_this());
  sheet->delegate = sheet->ownedDelegate;
  sheet->info = shareInfo;
  // viewControllerPlat passes the same 9 when it dismisses the pop-up; change them together.
  PopupPresenter::presentPopupViewController(vc, sheet, 9, true, [] {});
  return sheet;
}

void viewControllerPlat(ViewController& vc, KZShareCommonViewController& sheet, std::int32_t plat) {
  if (plat == -1) {
    PopupPresenter::dismissPopupViewController(vc, 9);
    return;
  }
  auto refusal = KZShare::shareInstance().executor().shareMessage(plat, sheet.info);
  // An empty refusal text counts as no refusal, so the sheet closes instead of showing a blank
  // HUD.
  if (refusal && !refusal->empty()) {
    showTextHUD(sheet.contentView(), *refusal, 2);
    return;
  }
  PopupPresenter::dismissPopupViewController(vc, 9);
}

}  // namespace ShareCategory

void installShareReplyNotices() {
  KZShareCallBackHandler::setNoticeSink([](const std::string& text) {
    // The key window is looked up for each notice, not once at installation, so the text appears
    // on whichever window is key when the reply arrives.
    auto window = velk::ui::Application::shared().keyWindow();
    showTextHUD(window, text, 1.5);
  });
}
