// One web page in a screen of the application: a bar with a back button, the
// title and a close button, the page below, a spinning loading picture, and
// an error text in place of the page when loading times out. The owner hears
// closeWebView when the user closes it.
#pragma once

#include <memory>
#include <string>

#include "platform/view/web_view.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

class VELKWebViewController : public VELKBaseViewController, public velk::ui::WebViewDelegate {
 public:
  VELKWebViewController() = default;
  std::string className() const override { return "VELKWebViewController"; }

  // Set before the view loads.
  std::string webURLStr;
  std::string webTitle;
  // Seconds without an answer before a load fails with -1001.
  double loadTimeout = 30;
  std::weak_ptr<VELKWebViewControllerDelegate> delegate;

  const std::shared_ptr<velk::ui::WebView>& webView() const { return webView_; }
  const std::shared_ptr<velk::ui::ImageView>& loadingImageView() const { return loadingImageView_; }
  const std::shared_ptr<velk::ui::Label>& loadingTextLB() const { return loadingTextLB_; }
  bool isAnimating() const { return isAnimating_; }

  void showLoading();
  void hideLoading();
  // Replaces the page by the text, with the picture when one is given.
  void showErr(const std::string& text, const velk::ui::Image& withImage = {});
  // After every finished load; subclasses put their script calls here.
  virtual void injectJS() {}

  void leftNavItemPressed() override;
  void rightNavItemPressed() override;
  void handleForgroundEvent() override;
  int preferredStatusBarStyle() const override { return velk::ui::StatusBarStyleLightContent; }
  void viewDidLoad() override;

  bool webViewShouldStartLoad(velk::ui::WebView& webView, const velk::ui::URLRequest& request,
                              velk::ui::WebViewNavigationType type) override {
    return true;
  }
  void webViewDidStartLoad(velk::ui::WebView& webView) override { showLoading(); }
  void webViewDidFinishLoad(velk::ui::WebView& webView) override;
  void webViewDidFailLoad(velk::ui::WebView& webView, const velk::ui::WebError& error) override;

 private:
  void spin();
  std::shared_ptr<velk::ui::WebView> webView_;
  std::shared_ptr<velk::ui::ImageView> loadingImageView_;
  std::shared_ptr<velk::ui::Label> loadingTextLB_;
  bool isAnimating_ = false;
};
