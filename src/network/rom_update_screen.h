// The firmware update page: the offer with its release notes, the download
// progress while the router is polled, and the restart countdown that ends on
// the home screen. Shown in a pop-up container without a close button.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "network/rules/rom_update_rules.h"
#include "platform/runloop.h"
#include "platform/view/scroll.h"
#include "platform/view/widgets.h"
#include "uikit/pop_containers.h"
#include "uikit/progress_views.h"
#include "uikit/screen_inputs.h"

// The offer, the progress and the restart countdown are states of this one controller, so its
// counters, timer and records are members that outlast a change from one state to the next. The
// update record comes in through the VELKRomUpdateInfoTaker interface, so a caller can hand it
// over without knowing this class.
class VELKRomUpdateStartViewController : public VELKPopChildViewController, public VELKRomUpdateInfoTaker {
 public:
  std::string className() const override { return "VELKRomUpdateStartViewController"; }

  // Takes a share of the record, not a copy: a change made through another pointer to the same
  // object shows here too. A null pointer is accepted and replaces the earlier record.
  void setRomUpdateInfo(std::shared_ptr<VELKROMUpdateInfo> info) override { romUpdateInfo_ = std::move(info); }
  const std::shared_ptr<VELKROMUpdateInfo>& romUpdateInfo() const { return romUpdateInfo_; }

  int seconds = 0;
  int currentTimeoutCount = 0;
  velk::TimerRef restartTimer;
  bool showRomRestart = false;
  // Unsigned, so it must not be decremented at 0, where it would wrap to a huge value.
  unsigned romUpdateErrorCount = 0;
  double startDownloadTime = 0;
  std::shared_ptr<VELKROMDownloadInfo> downLoadInfo;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handleForgroundEvent() override;

  void initData();
  void setupUI();
  void createRomUpdateInfoView();
  void createRomUpdateProgressView();
  void createRomRestartView();
  void downloadRom();
  void queryROMDownloadProgress();
  void updateTempProgress();
  void startRestartCounter();
  void stopRestartCounter();
  void updateRestartTimeout();
  void close();
  void closeAndGoHome();
  // Static, as is currentViewController, so it can be called without an instance and has no access
  // to the page's own state.
  static void goHome();
  // The top screen of the application's root navigation stack.
  static std::shared_ptr<velk::ui::ViewController> currentViewController();

  // ---- what the page shows (tests read these)
  const velk::network::RomUpdateProgress& progress() const { return progress_; }
  // This accessor and those for the labels return references to the members: null until a view is
  // stored there, and valid only while the controller lives. Copy the pointer to keep the view
  // longer.
  const std::shared_ptr<VELKProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<velk::ui::Label>& upperLabel() const { return upperLabel_; }
  const std::shared_ptr<velk::ui::Label>& lowerLabel() const { return lowerLabel_; }
  const std::shared_ptr<velk::ui::Label>& restartLabel() const { return restartLabel_; }
  const std::vector<std::shared_ptr<velk::ui::Label>>& noteLabels() const { return noteLabels_; }
  // "offer", "progress" or "restart".
  const std::string& shownView() const { return shownView_; }
  std::vector<std::string> dumpFacts() const override;

 private:
  void clearViews();
  void stopPolling();
  // The selector must be a method of this class without arguments or result, such as
  // queryROMDownloadProgress, updateTempProgress or updateRestartTimeout.
  void pollEvery(int ticks, void (VELKRomUpdateStartViewController::*selector)());
  std::shared_ptr<velk::ui::Label> addLabel(const velk::ui::Rect& frame, const std::string& text, double size,
                                            const velk::ui::Color& color,
                                            velk::ui::TextAlignment align = velk::ui::TextAlignment::Center);
  void addHeader(const std::string& title);
  void addPowerWarning(const std::string& red);
  void showRestartText(int left);

  // Null until setRomUpdateInfo is called with a record.
  std::shared_ptr<VELKROMUpdateInfo> romUpdateInfo_;
  velk::network::RomUpdateProgress progress_;
  std::shared_ptr<velk::ui::View> workAreaView_;
  std::shared_ptr<VELKProgressView> progressView_;
  std::shared_ptr<velk::ui::Label> upperLabel_, lowerLabel_, restartLabel_;
  std::vector<std::shared_ptr<velk::ui::Label>> noteLabels_;
  std::vector<std::shared_ptr<VELKCircleView>> pointers_;
  // Empty at first, so a reader of shownView can meet a fourth value besides the three named
  // there.
  std::string shownView_;
};
