// The router's weekly report card: a page of the maker's report web host,
// filled by the application with the week's figures and devices through one
// script call, setViewData({...}), and shared as a picture of the whole page.
// The device id comes from the in-memory cache per router BSSID, else from
// the router; the report itself always from the cloud; the week's devices are
// named through the device identification. The page is shown once both the
// page and the data are there (1 s after the later of them); a page that only
// loads (no answer within 40 s) or any failure shows the error display.
#pragma once

#include <memory>
#include <string>

#include "api/touch_link_commands.h"
#include "platform/view/widgets.h"
#include "uikit/web_view_controller.h"

class VELKWeeklyDataReportViewController : public VELKWebViewController {
 public:
  static constexpr double kWatchdogSeconds = 40;
  static constexpr const char* kNoDataText = "没查到你的成绩单哦，休息一下再来看…";
  static constexpr const char* kNetworkText = "请检查网络连接，稍后重试！";
  static constexpr const char* kLoadingText = "路由器成绩单统计中...";

  std::string className() const override { return "VELKWeeklyDataReportViewController"; }

  // The report page's address: the configured report web host's
  // "/client_transcriptst.html" (also the opener's default).
  static std::string reportPageAddress();

  std::shared_ptr<VELKWeeklyReportInfo> info;
  std::shared_ptr<velk::ui::Button> shareBtn;
  std::shared_ptr<velk::ui::ImageView> bgView;
  bool hasReady = false;
  bool webloadingReady = false;

  void viewDidLoad() override;
  void setupUIs();
  void showLoading();
  void getData();
  void getReportData(const std::string& deviceId);
  void startCloudQuery();
  void injectJSWithData();
  void injectJS() override;
  void shareBtnPressed();
  void leftNavItemPressed() override;
  // Light: the report is drawn on a dark ground.
  int preferredStatusBarStyle() const override { return velk::ui::StatusBarStyleLightContent; }

  bool webViewShouldStartLoad(velk::ui::WebView& webView, const velk::ui::URLRequest& request,
                              velk::ui::WebViewNavigationType type) override;
  void webViewDidStartLoad(velk::ui::WebView&) override {}
  void webViewDidFinishLoad(velk::ui::WebView& webView) override;
  void webViewDidFailLoad(velk::ui::WebView& webView, const velk::ui::WebError& error) override;

  void showNoDataError();
  void showNetworkError();
  // The data calls evaluated in the page, and whether the page was revealed (for tests).
  int dataCalls() const { return dataCalls_; }
  bool revealed() const { return revealed_; }
  // The last share content's picture, as drawn (for tests).
  const velk::ui::Image& sharedPicture() const { return sharedPicture_; }

 private:
  void reveal();
  int dataCalls_ = 0;
  bool revealed_ = false;
  velk::ui::Image sharedPicture_;
};

namespace velk::devices {
// The PNG bytes of a picture, drawn through the picture renderer ("" when it cannot be drawn).
std::string pngOfImage(const velk::ui::Image& image);
}  // namespace velk::devices
