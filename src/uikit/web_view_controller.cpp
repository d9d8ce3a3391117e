/*
 * Shows one web page with a turning picture while it loads and a text when loading times out. The
 * web view's events drive the display: finishing hides the picture and runs the script injection,
 * failing hides it and may put a message in place of the page. The picture and the label serve
 * both the loading and the error state, so showErr first clears the loading state. Closing is left
 * to the delegate.
 */
#include "uikit/web_view_controller.h"

#include <numbers>

#include "platform/net/http_client.h"
#include "platform/strings.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace {
constexpr double kPictureSide = 51;
constexpr const char* kSpinKey = "rotationAnimation";
}  // namespace

void VELKWebViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(),
                              webTitle, velk::localizedString("关闭")});
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  webView_ = make<WebView>(area);
  webView_->scalesPageToFit = true;
  view()->addSubview(webView_);

  // Centres the picture by the size of the area: a width of 320 gives x = (320 - 51) / 2 = 134.5.
  loadingImageView_ = make<ImageView>(Rect{(area.width() - kPictureSide) / 2, (area.height() - kPictureSide) / 2,
                                           kPictureSide, kPictureSide});
  loadingImageView_->setImage(Image::named("init_loading"));
  loadingImageView_->setHidden(true);
  view()->addSubview(loadingImageView_);

  double wide = velk::uikit::wideFactor();
  // The label starts 18 points under the picture; showErr moves it up when there is no picture to
  // show.
  loadingTextLB_ = make<Label>(Rect{50, loadingImageView_->frame().y() + kPictureSide + 18, area.width() - 100, 90});
  loadingTextLB_->setText("加载中,请稍候...");
  loadingTextLB_->setFont(Font::system(18 * wide));
  loadingTextLB_->setTextAlignment(TextAlignment::Center);
  loadingTextLB_->setLineBreakMode(LineBreakMode::WordWrap);
  loadingTextLB_->setNumberOfLines(0);
  loadingTextLB_->setTextColor(Color::rgb(68, 68, 68));
  loadingTextLB_->setBackgroundColor(Color::clear());
  loadingTextLB_->setHidden(true);
  view()->addSubview(loadingTextLB_);

  // The page starts loading once the pictures that its events show exist.
  auto self = std::dynamic_pointer_cast<VELKWebViewController>(shared_from_this());
  webView_->setDelegate(std::weak_ptr<WebViewDelegate>(self));
  // When loadTimeout runs out, the failure arrives in webViewDidFailLoad as TimedOut, the one code
  // that brings up a message.
  webView_->loadRequest(URLRequest{webURLStr, 1, loadTimeout});
}

void VELKWebViewController::spin() {
  Animation a = Animation::basic("transform.rotation.z", std::monostate{}, std::monostate{}, 0.25);
  // A quarter turn in 0.25 seconds at even speed, repeated without end, gives the pace of one full
  // turn a second.
  a.by = std::numbers::pi / 2;
  a.repeatCount = Animation::kForever;
  a.timingFunction = "linear";
  loadingImageView_->layer().addAnimation(std::move(a), kSpinKey);
}

void VELKWebViewController::showLoading() {
  // Before the view is loaded there is nothing to spin, and isAnimating_ stays as it was.
  if (!loadingImageView_) return;
  loadingImageView_->setHidden(false);
  loadingTextLB_->setHidden(true);
  spin();
  isAnimating_ = true;
}

void VELKWebViewController::hideLoading() {
  // Cleared first, so that a later return to the foreground does not start the spin again.
  isAnimating_ = false;
  if (!loadingImageView_) return;
  loadingImageView_->setHidden(true);
  loadingTextLB_->setHidden(true);
  loadingImageView_->layer().removeAnimation(kSpinKey);
}

void VELKWebViewController::showErr(const std::string& text, const Image& withImage) {
  // Stops the spin and hides both views, so an error picture stands still and each branch below
  // shows just what it needs.
  hideLoading();
  if (!loadingImageView_) return;
  if (withImage) {
    loadingImageView_->setImage(withImage);
    loadingImageView_->setHidden(false);
  } else {
    Rect f = loadingTextLB_->frame();
    // Without a picture the text takes over the picture's top edge instead of leaving a gap above
    // it.
    f.origin.y = loadingImageView_->frame().y();
    loadingTextLB_->setFrame(f);
  }
  webView_->setHidden(true);
  loadingTextLB_->setText(text);
  loadingTextLB_->setTextColor(Color::rgb(153, 153, 153));
  loadingTextLB_->setHidden(false);
}

void VELKWebViewController::webViewDidFinishLoad(WebView&) {
  hideLoading();
  injectJS();
}

void VELKWebViewController::webViewDidFailLoad(WebView&, const WebError& error) {
  // Needed for the other error codes, which end the loading state but show no text and leave the
  // web view visible.
  hideLoading();
  if (error.code == velk::net::HttpErrorCode::TimedOut) showErr(velk::localizedString("请检查网络是否连通"));
}

void VELKWebViewController::leftNavItemPressed() {
  // Steps back through the page history first; with none left, or no web view, back acts as close.
  if (webView_ && webView_->canGoBack()) webView_->goBack();
  else rightNavItemPressed();
}

void VELKWebViewController::rightNavItemPressed() {
  // Loading is stopped before the delegate is told, and without a living delegate nothing more
  // happens.
  if (webView_) webView_->stopLoading();
  if (auto d = delegate.lock()) d->closeWebView(*this);
}

void VELKWebViewController::handleForgroundEvent() {
  // Adds the animation anew on return, but only while loading. showLoading sets the flag after its
  // null check, so the picture that spin uses without checking exists.
  if (isAnimating_) spin();
}
