/*
 * Builds the pop-up panel, the background of wizard pages and the container that hosts another
 * controller. Loading a pop-up runs setUpUI and then loadData; the hosting container goes through
 * the same steps and then lays its content and its own close button on top. Both close buttons end
 * in close(), which only informs the delegate, so whoever presented the pop-up must remove it.
 */
#include "uikit/pop_containers.h"

#include <cmath>

#include "core/wifi_utility.h"
#include "platform/view/application.h"
#include "platform/view/widgets.h"
#include "uikit/effects.h"
#include "uikit/metrics.h"

using namespace velk::ui;

// ---- VELKBasePopViewController ------------------------------------------------------------------

VELKBasePopViewController::~VELKBasePopViewController() {
  // A pop-up that goes while its view is still laid over a screen takes the
  // presenter's container with it.
  if (auto v = viewIfLoaded())
    if (auto container = v->superview(); container && container->accessibilityIdentifier() == "PopupOverlay")
      container->removeFromSuperview();
}

// Screens up to 480 high get a fixed 40; taller ones scale from 80 at 568, so 667 gives
// floor(93.9) = 93.
double VELKBasePopViewController::verticalMargin() {
  double h = screen::bounds().height();
  return h <= 480 ? 40 : std::floor(h / 568 * 80);
}

// A width of 320 gives 18 and 375 gives floor(21.09) = 21.
double VELKBasePopViewController::horizontalMargin(double viewWidth) { return std::floor(viewWidth * 0.05625); }

void VELKBasePopViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // Both calls are virtual, and the views must exist before the data fills them.
  // handleForgroundEvent calls loadData again, so an override must bear repeated runs.
  setUpUI();
  loadData();
}

void VELKBasePopViewController::setUpUI() {
  auto v = view();
  if (auto bar = navigationBar()) {
    bar->setBackgroundColor(Color::clear());
    bar->setUserInteractionEnabled(false);
  }
  // The alpha belongs to the colour and not to the view, so the screen behind is dimmed while the
  // panel stays opaque.
  v->setBackgroundColor(Color::black().withAlpha(0.3));
  double vm = verticalMargin(), hm = horizontalMargin(v->bounds().width());
  double W = v->bounds().width(), H = v->bounds().height();
  // On a 320 by 568 screen that the view fills, the margins 18 and 80 leave a panel of 284 by 408.
  contentView_ = make<View>(Rect{hm, vm, W - 2 * hm, H - 2 * vm});
  contentView_->setBackgroundColor(velk::uikit::pageColor());
  contentView_->layer().cornerRadius = 5;
  contentView_->setClipsToBounds(true);
  v->addSubview(contentView_);

  double panelWidth = contentView_->bounds().width();
  // One distance serves as both top and right gap: a height of 568 gives 9, so in a panel 284 wide
  // the image sits at x = 284 - 18 - 9 = 257.
  double d = std::floor(H / 60);
  closeBtn_ = make<Button>(Rect{panelWidth - 18 - d, d, 18, 18}, ButtonType::Custom);
  closeBtn_->setBackgroundImage(Image::named("btn_close"), StateNormal);
  closeBtn_->setBackgroundColor(Color::clear());
  contentView_->addSubview(closeBtn_);

  // The 18-point image has no handler; this clear 60 by 60 button, added after it and so above it,
  // takes the taps for it.
  closeClickButton_ = make<Button>(Rect{panelWidth - 60, 0, 60, 60}, ButtonType::Custom);
  closeClickButton_->setBackgroundColor(Color::clear());
  closeClickButton_->setAccessibilityIdentifier("popup.close");
  // The controller owns the view, the view the button and the button this handler, so a strong
  // pointer here would keep them all alive in a circle.
  std::weak_ptr<VELKBasePopViewController> weak =
      std::static_pointer_cast<VELKBasePopViewController>(shared_from_this());
  closeClickButton_->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->close();
  }, TouchUpInside);
  contentView_->addSubview(closeClickButton_);
}

// Needs setUpUI to have run, as it uses the panel and its close image. The scroll view goes in
// below that image, which leaves both close controls on top; it is handed back through the
// parameter.
std::shared_ptr<velk::ui::View> VELKBasePopViewController::addGreyPage(std::shared_ptr<velk::ui::ScrollView>& scroll) {
  using namespace velk::ui;
  const Rect b = contentView()->bounds();
  scroll = make<ScrollView>(b);
  scroll->setScrollEnabled(false);
  contentView()->insertSubviewBelow(scroll, closeBtn());
  auto page = make<View>(Rect{0, 0, b.width(), b.height()});
  page->setBackgroundColor(Color::rgb(241, 241, 241));
  page->layer().cornerRadius = 5;
  scroll->addSubview(page);
  return page;
}

void VELKBasePopViewController::close() {
  // Without a living delegate this does nothing and the pop-up stays.
  if (auto d = delegate.lock()) d->closePopViewController(shared_from_this(), nullptr);
}

std::string VELKBasePopViewController::getSSID() const { return VELKWiFiUtility::fetchSSIDName(); }

void VELKBasePopViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // The first loadData runs earlier, from viewDidLoad, and so cannot count on this value yet.
  wifiInfo = VELKWiFiUtility::fetchSSIDInfo();
}

// ---- VELKPopChildViewController ----------------------------------------------------------------------

void VELKPopChildViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  auto v = view();
  // Read only once, here, so showCustomBG must be set before the view loads.
  if (showCustomBG) {
    auto image = make<ImageView>(v->bounds());
    image->setImage(Image::named("guide_windows_bg"));
    backgroundView_ = image;
  } else {
    auto gradient = std::make_shared<VELKGradientView>(v->bounds());
    gradient->setTopToBottom(true);
    gradient->changeTopLeftColor(Color::whiteColor(), velk::uikit::pageColor(), false);
    backgroundView_ = gradient;
  }
  backgroundView_->setAutoresizingMask(FlexibleSize);
  v->addSubview(backgroundView_);
  // Views that the base class added earlier would otherwise lie hidden under the background.
  v->sendSubviewToBack(backgroundView_);
  setShowNavigationBar(false);
}

// The walk starts one step above this page. For a page in a hosted navigation stack it goes from
// the page to the stack and then to the pop-up that has the stack as its child.
std::shared_ptr<VELKBasePopViewController> VELKPopChildViewController::rootPopViewController() const {
  auto step = [](const ViewController& vc) {
    auto p = vc.parentViewController();
    return p ? p : vc.presentingViewController();
  };
  auto vc = step(*this);
  // The limit of 64 steps ends the walk even if the chain should run in a circle.
  for (int guard = 0; vc && guard < 64; ++guard) {
    if (auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(vc)) return pop;
    vc = step(*vc);
  }
  return nullptr;
}

// ---- VELKPopViewController -------------------------------------------------------------------------------

std::shared_ptr<VELKPopViewController> VELKPopViewController::initWithContentViewController(
    const std::shared_ptr<ViewController>& content) {
  auto pop = std::make_shared<VELKPopViewController>();
  pop->content_ = content;
  // The content becomes a child now, but its view is added, and the move reported to it, only in
  // viewDidLoad.
  if (content) pop->addChildViewController(content);
  return pop;
}

Size VELKPopViewController::containerSize() const {
  Rect s = screen::bounds();
  return {s.width() - 2 * spaceLeftRight_, s.height() - 2 * spaceTopBottom_};
}

// The view is made at the container's size, not the screen's: 284 by 408 on a 320 by 568 screen
// with the default spaces.
void VELKPopViewController::loadView() {
  auto v = make<View>(Rect{{0, 0}, containerSize()});
  v->setBackgroundColor(Color::clear());
  v->layer().cornerRadius = 6;
  v->setClipsToBounds(true);
  setView(v);
}

void VELKPopViewController::viewDidLoad() {
  VELKBasePopViewController::viewDidLoad();
  auto v = view();
  // Replaces the space set before loading with one taken from the view's present height: 408 gives
  // about 57.5, and the view then grows to about 453.
  spaceTopBottom_ = v->bounds().height() * 80 / 568;
  v->setFrame({v->frame().origin, containerSize()});
  if (content_) {
    auto cv = content_->view();
    // Must follow the resize above, so that the content fills the final size.
    cv->setFrame(v->bounds());
    cv->setAutoresizingMask(FlexibleSize);
    v->addSubview(cv);
    content_->didMoveToParentViewController(this);
  }
  double W = v->bounds().width(), H = v->bounds().height();
  double d = std::floor(H * 8 / 568);
  closeImage_ = make<ImageView>(Rect{W - 18 - d, d, 18, 18});
  closeImage_->setImage(Image::named("btn_close"));
  closeTap_ = make<Button>(Rect{W - 60, 0, 60, 60}, ButtonType::Custom);
  closeTap_->setBackgroundColor(Color::clear());
  closeTap_->setAccessibilityIdentifier("popup.close");
  // The panel's own close button lies under the content here: this one is the close.
  if (closeClickButton()) closeClickButton()->setAccessibilityIdentifier("");
  std::weak_ptr<VELKPopViewController> weak = std::static_pointer_cast<VELKPopViewController>(shared_from_this());
  closeTap_->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->close();
  }, TouchUpInside);
  v->addSubview(closeImage_);
  v->addSubview(closeTap_);
  // A choice made before loading was only stored, as the image and button did not exist; it is
  // applied to them here.
  setShowClose(showClose_);
}

void VELKPopViewController::setShowClose(bool show) {
  showClose_ = show;
  if (closeImage_) closeImage_->setHidden(!show);
  if (closeTap_) closeTap_->setHidden(!show);
}

void VELKPopViewController::viewDidLayoutSubviews() {
  // The loaded checks keep a layout pass from loading a view too early.
  if (content_ && content_->isViewLoaded() && isViewLoaded()) content_->viewIfLoaded()->setFrame(view()->bounds());
}

void VELKPopViewController::viewWillAppear(bool animated) {
  VELKBasePopViewController::viewWillAppear(animated);
  // Automatic forwarding is switched off for this class, so the content hears of appearing and
  // disappearing only through these four overrides. Each begin here needs its matching end in the
  // "did" override.
  if (content_) content_->beginAppearanceTransition(true, animated);
}

void VELKPopViewController::viewDidAppear(bool animated) {
  VELKBasePopViewController::viewDidAppear(animated);
  if (content_) content_->endAppearanceTransition();
}

void VELKPopViewController::viewWillDisappear(bool animated) {
  VELKBasePopViewController::viewWillDisappear(animated);
  if (content_) content_->beginAppearanceTransition(false, animated);
}

void VELKPopViewController::viewDidDisappear(bool animated) {
  VELKBasePopViewController::viewDidDisappear(animated);
  if (content_) content_->endAppearanceTransition();
}

// ---- VELKLocalLoginViewController ---------------------------------------------------------------------------

void VELKLocalLoginViewController::setUpUI() { VELKBasePopViewController::setUpUI(); }
