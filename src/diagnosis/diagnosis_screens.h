// The network tools: the tools menu, the one-key diagnosis with its report
// and repair, the offline help row with the operators' hotlines, the
// router's broadband speed test with its result chart, and the phone's own
// speed test. Each screen opens by its class name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnosis/rules/diagnosis_rules.h"
#include "diagnosis/rules/speed_rules.h"
#include "diagnosis/speed_calc/speed_calc.h"
#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"
#include "uikit/draw_lines.h"
#include "uikit/effects.h"
#include "uikit/pop_containers.h"
#include "uikit/progress_views.h"

// ---- the tools menu ---------------------------------------------------------------

struct VELKDiagnoseMainInfo {
  // logo is an image name that is looked up when the row is bound, not a path or a picture.
  std::string logo, mainTitle, subTitle;
};

// One row of the tools menu. Its layout is worked out from the bound icon's size, so a cell needs
// bindModel before its frames mean anything.
class VELKDiagnoseMainCell : public velk::ui::TableViewCell {
 public:
  VELKDiagnoseMainCell();
  std::string className() const override { return "VELKDiagnoseMainCell"; }
  void bindModel(const VELKDiagnoseMainInfo& info);
  void layoutSubviews() override;

  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<velk::ui::ImageView> icon, arrow;
  std::shared_ptr<velk::ui::Label> title, subTitle;
};

class VELKNetDiagnoseMainViewController : public VELKBaseViewController,
                                          public velk::ui::TableViewDataSource,
                                          public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKNetDiagnoseMainViewController"; }
  void viewDidLoad() override;
  void initData();
  void setUpUI();

  void goNetDiagnose();
  void goChannel();
  void goSpeedTest();
  void goPowerAdjust();

  // Reads the list directly, so the table has no rows until initData has run.
  int numberOfRows(velk::ui::TableView&, int) override { return static_cast<int>(diagnoseTestItems.size()); }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

  // Indexed by row without a bounds check in cellForRow; reload the table after changing its
  // length.
  std::vector<VELKDiagnoseMainInfo> diagnoseTestItems;
  std::shared_ptr<VELKGradientView> headerView;
  std::shared_ptr<velk::ui::TableView> tableView;

 private:
  // Makes the screen from its class name, so the strings passed in must match the className of the
  // screen wanted.
  void push(const std::string& className);
};

// ---- one-key diagnosis ------------------------------------------------------------

class VELKDiagnoseCell : public velk::ui::TableViewCell {
 public:
  // One check of the running diagnosis: its name on the left, and on the right either the state
  // text or a turning ring. startAnimation and stopAnimation swap the two, so they are not shown
  // together.
  explicit VELKDiagnoseCell(const std::string& reuseIdentifier);
  // Stops the timer, which would otherwise stay scheduled until its next tick noticed that the
  // cell was gone.
  ~VELKDiagnoseCell() override;
  std::string className() const override { return "VELKDiagnoseCell"; }
  void bindModel(const VELKDiagnoseInfo& info);
  void startAnimation();
  void stopAnimation();
  // Resets the progress and drops the timer but does not touch which of ring and text is visible;
  // stopAnimation does that.
  void clear();
  void layoutSubviews() override;

  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<velk::ui::Label> nameLabel, stateLabel;
  std::shared_ptr<VELKCircleProgressView> ring;
  // Set only while the ring turns. It holds the cell weakly, so it does not keep the cell alive.
  velk::TimerRef timer;
  // Runs from 0 to 1 and then starts again at 0; it marks activity, not how far the check has
  // come.
  double progress = 0;
  // Serves both as the timer's interval in seconds and, halved, as the growth per tick. At 0.01
  // the ring gains 0.005 every 0.01 s, so a full turn takes about 2 s. Changing it alters the
  // interval and the growth together.
  float step = 0.01f;
};

// A report row for a check that went wrong, with a picture and two lines of text taken from the
// wrong... fields of the same info the running list shows.
class VELKDiagnoseWrongCell : public velk::ui::TableViewCell {
 public:
  VELKDiagnoseWrongCell();
  std::string className() const override { return "VELKDiagnoseWrongCell"; }
  void bindModel(const VELKDiagnoseInfo& info);
  void layoutSubviews() override;

  std::shared_ptr<velk::ui::View> container;
  std::shared_ptr<velk::ui::ImageView> icon;
  std::shared_ptr<velk::ui::Label> mainLabel, subLabel;
};

// The report's help row when the router has no Internet link: three things
// to try and the operators' customer-service numbers.
class VELKNetWrongSolveCell : public velk::ui::TableViewCell {
 public:
  VELKNetWrongSolveCell();
  std::string className() const override { return "VELKNetWrongSolveCell"; }
  void layoutSubviews() override;
  void dial(int tag);
  // The operators and their numbers, in the order shown.
  static const std::vector<std::pair<std::string, std::string>>& mobileNumbers();
  // Where the content ends below the cell's top.
  double contentHeight() const { return contentHeight_; }
  // The three things to try, in order.
  static const std::vector<std::string>& tips();
  // Opens "tel://" with the number of a row; the last address asked for.
  static void dialRow(int tag);
  // Static, so the value is shared by all cells of this type and outlives each of them.
  static const std::string& lastDialled();

  std::shared_ptr<velk::ui::View> container;
  std::vector<std::shared_ptr<velk::ui::Label>> texts;
  std::vector<std::shared_ptr<velk::ui::ImageView>> pictures;
  std::vector<std::shared_ptr<velk::ui::Label>> operatorLabels;
  std::vector<std::shared_ptr<velk::ui::Button>> numberButtons;

 private:
  double contentHeight_ = 0;
};

// Drives the checks, the report and the repair as a chain of callbacks on one screen object. Each
// step starts the next from its own completion, so a path that forgets to call on leaves the run
// standing still. currentMode decides what the single button does, and the rows hold the outcome
// of every check.
class VELKNetworkDiagnoseViewController : public VELKBaseViewController,
                                          public velk::ui::TableViewDataSource,
                                          public velk::ui::TableViewDelegate {
 public:
  // 0 diagnosing, 1 report with problems, 2 repairing, 3 finished, 4 failed.
  enum Mode { kDiagnosing = 0, kReport = 1, kRepairing = 2, kFinished = 3, kFailed = 4 };

  std::string className() const override { return "VELKNetworkDiagnoseViewController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void leftNavItemPressed() override;

  void initData();
  void setUpUI();
  void loadData();
  void changeTopStatusImage();
  void doOperation();
  void caculateTheReportData();

  // Counts over items, so a check taken out of the list does not count, whereas the user count
  // below is taken from rows.
  std::size_t getTotalWrongItemCount() const { return velk::diagnosis::totalWrongCount(items); }
  std::size_t getUserWrongItemCount() const { return velk::diagnosis::userWrongCount(rows); }

  // Rows list and report.
  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;

  // State.
  velk::diagnosis::DiagnoseRows rows;
  // Shares its row objects with rows, so a state set through rows.dns is seen here too. It starts
  // as net, dns, power, quality; the last is removed when the router runs as an active WISP
  // client, and code that pops or searches this list relies on that order.
  std::vector<DiagnoseRow> items;
  std::vector<DiagnoseRow> wrongItems, goodItems;
  int currentMode = kDiagnosing;
  // True when the router answers that WISP is enabled with status 1. It is read once before the
  // first step and again at the channel step, which may change it.
  bool isWispMode = false;
  // Becomes true only once the first WISP answer has been read successfully, not when that request
  // fails.
  bool isEndOfRequestThewisp = false;
  // -1 while unknown. The value 3 selects the two-band channel check and repair; the others take
  // the single-channel way.
  std::int64_t deviceModel = -1;
  // Written by each scanAndJudge and read later by the channel repair, which takes bestChannel
  // from it.
  velk::diagnosis::BestChannelResult channels;
  // Null until a two-band survey has been graded; the repair checks for that before choosing
  // channels.
  std::shared_ptr<VELKAllChannelInfo> allChannelInfo5G;
  // Grades of the two bands from the last survey. The check counts the channels as free of
  // interference only if both are 3; -1 stands until a survey was made.
  std::int64_t state_24G = -1, state_5G = -1;
  // The screen has been left: nothing further starts and late answers are dropped.
  bool left = false;

  // Views.
  std::shared_ptr<velk::ui::View> topContainerView;
  std::shared_ptr<velk::ui::ImageView> modeBackgroundImageView, scanImageView, topCheckItemImageView;
  std::shared_ptr<VELKCircleAngleView> angleProgressView;
  std::shared_ptr<velk::ui::Label> topStatusLB, headerStatusLB;
  std::shared_ptr<velk::ui::ImageView> alertContainerView;
  std::shared_ptr<velk::ui::TableView> diagnoseTableView, diagnoseReportTableView;
  std::shared_ptr<velk::ui::Button> operationBtn;

 private:
  using Next = std::function<void()>;
  // For callbacks that may run after the screen has gone: they lock it and give up if that fails.
  std::weak_ptr<VELKNetworkDiagnoseViewController> weakSelf();
  // Runs `fn` on the screen later, unless it has been left by then.
  std::function<void()> guarded(std::function<void(VELKNetworkDiagnoseViewController&)> fn);
  // Sends a command and passes the answer on only if the screen still exists and has not been
  // left. Neither ok nor fail runs otherwise, so clean-up that must happen in every case cannot
  // rest on them.
  void send(std::shared_ptr<VELKBaseHttpCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
            std::function<void(VELKNetworkDiagnoseViewController&, const VELKResult&)> ok,
            std::function<void(VELKNetworkDiagnoseViewController&, const VELKErrorRef&)> fail);
  // Delayed form of guarded: the wait is not cancelled when the screen is left, but its function
  // is then skipped.
  void after(double seconds, std::function<void(VELKNetworkDiagnoseViewController&)> fn);
  void toast(const std::string& text);

  // Marks the row as running and shows the step's picture; `send` is handed on as that picture's
  // completion, so the request belongs after the picture and not before it.
  void beginStep(const DiagnoseRow& row, Next send);
  // Counterpart of beginStep: ends the row's animation, moves the overall progress (a share from 0
  // to 1) and passes `next` on as the completion of hiding the picture.
  void endStep(const DiagnoseRow& row, float progress, Next next);
  void checkNetworkStatus();
  void checkDNSStatus();
  void checkDNSOld();
  void checkDNSStatusFinishDeal();
  void checkWiFiPower();
  void checkWiFiPowerFinishDeal();
  void checkWiFiQuality();
  void checkcheckWiFiChannelQualityFor5G();
  void checkcheckWiFiChannelQuality();
  void checkWiFiQualityFinishDeal();
  void checkWiFiChannelErrorDeal();
  void gradeSurvey(const std::shared_ptr<VELKAllChannelInfo>& info);
  // Scans the access points, scores the channels and judges the channel in
  // use: `judged` hears whether it is interfered, `failed` any failure.
  void scanAndJudge(std::function<void(VELKNetworkDiagnoseViewController&, bool)> judged,
                    std::function<void(VELKNetworkDiagnoseViewController&)> failed);

  // Starts the first repair at or after `stage` that is still needed: 0 DNS, 1 power, 2 channel
  // quality. Each repair calls it again with the next number, and with nothing left it ends in
  // kFinished.
  void repairFrom(int stage);
  void optimizeDns();
  void optimizeDNSWithLocalCGI();
  void optimizeDNSFailed();
  void optimizeWiFiPower();
  void optimizeWiFiChannelQualityFor5G();
  void optimizeWiFiChannelQuality();
  // Sets the mode and refreshes the top picture together, so the two do not drift apart.
  void repairEnded(int mode);

  void doStartCellProcessingAnimation(const DiagnoseRow& row);
  void doEndCellProcessingAnimation(const DiagnoseRow& row);
  void showTopCheckItemImageView(const std::string& image, Next done);
  void hideTopCheckItemImageViewWithFinishBlock(Next done);
  void switchBackToRows(Next done);
  bool onlyWanWrong() const;
  velk::ui::Rect contentFrame_;
  // Resting top and height of the white card, worked out in setUpUI. The card is created below the
  // visible area and slid to cardTop_ by loadData.
  double cardTop_ = 0, cardHeight_ = 0;
};

// ---- the router's broadband speed test ---------------------------------------------------

struct VELKSpeedChartInfo {
  // A point in the units of the measurement; VELKDrawPoint is the one in view coordinates.
  double xValue = 0, yValue = 0;
};

// One point of the chart in the view's coordinates; made while drawing only.
struct VELKDrawPoint {
  std::string className() const { return "VELKDrawPoint"; }
  double xAxisCoord = 0, yAxisCoord = 0;
};

class VELKSpeedChartView : public velk::ui::View {
 public:
  explicit VELKSpeedChartView(const velk::ui::Rect& frame) : View(frame) {}
  std::string className() const override { return "VELKSpeedChartView"; }
  double leftMargin = 0, topMargin = 0, pointRadius = 0;
  void setPoints(std::vector<VELKSpeedChartInfo> points);
  const std::vector<VELKSpeedChartInfo>& points() const { return points_; }
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  // Private so that new points come in through setPoints; readers get a const reference, valid
  // only as long as the view.
  std::vector<VELKSpeedChartInfo> points_;
};

class VELKNewSpeedViewController : public VELKBaseViewController {
 public:
  // These values match those of VELKSpeedViewController::Mode but are a separate type; currentMode
  // is a plain int in both classes, so the compiler does not catch a mix-up.
  enum Mode { kReady = 0, kTesting = 1, kResult = 2 };
  std::string className() const override { return "VELKNewSpeedViewController"; }
  ~VELKNewSpeedViewController() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

  void initData();
  void clearData();
  void loadData();
  void testSpeed();
  void reTestSpeed();
  void preBeginTestSpeed();
  void beginTestSpeed();
  void getTestSpeed();
  void endTestSpeed(bool success);
  void switchUI();

  int currentMode = kReady;
  // Speeds are kept as text with the unit apart, so two of them cannot be compared as strings: "9"
  // sorts after "10".
  std::string testingSpeed = "0", testingSpeedUnit = "KB/s";
  std::vector<std::string> speedDataArr;
  std::string averageSpeed = "0", maxSpeed = "0";
  bool continueTesting = true;
  bool doShake = false;
  std::int64_t currentTimeCount = 0;
  bool routerIsConnectWiFi = true;

  std::shared_ptr<velk::ui::View> topArea, bottomArea, dialArea, resultArea;
  std::shared_ptr<velk::ui::ImageView> clockImage, pointerImage;
  std::shared_ptr<velk::ui::Label> numberLabel, unitLabel;
  std::shared_ptr<VELKSpeedChartView> chartView;

 private:
  void setupSpeedUI();
  void setupSpeedTestingUI();
  void setupResultUI();
  void updateTestingSpeedUI();
  void moveNeedle(const std::string& from, const std::string& to);
  void turnNeedle(double from, double to, double duration);
  void shake();
  void beginCountTime();
  void stopCountTime();
  std::weak_ptr<VELKNewSpeedViewController> weakSelf();
  velk::TimerRef timer_;
  velk::ui::Rect contentFrame_;
  double needleDegrees_ = 0;
};

// ---- the phone's own speed test ---------------------------------------------------------

// A dial of tick marks coloured up to the speed's place.
class VELKSpeedCircleProgressView : public velk::ui::View {
 public:
  explicit VELKSpeedCircleProgressView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKSpeedCircleProgressView"; }
  // Angles in degrees: from -135 to 135 is a sweep of 270, which is 54 steps of 5. percent is a
  // share, so 0.8 means 80 per cent.
  float fLineWidth = 3, fLineLength = 15, fAngleDelta = 5, fAngleStart = -135, fAngleEnd = 135, percent = 0.8f;
  // Only stores the value; call reloadData afterwards to have the dial drawn again.
  void setPercent(float p) { percent = p; }
  void reloadData() { setNeedsDisplay(); }
  // The number of ticks drawn in colour at the present percentage.
  int colouredTicks() const;
  static velk::ui::Color getLineColor(double t);
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
};

class VELKSpeedViewController : public VELKBaseViewController, public SpeedCalcDelegate {
 public:
  enum Mode { kReady = 0, kTesting = 1, kResult = 2 };
  std::string className() const override { return "VELKSpeedViewController"; }
  void viewDidLoad() override;
  void handleForgroundEvent() override;

  void initData();
  void setUpUI();
  void startSpeedTest();
  void testSpeed();
  void cancelSpeedTest();
  void changeSpeedView();
  void networkSpeeding(const std::vector<double>& samples);
  void networkSpeedEnd(const std::vector<double>& samples);
  void onReachabilityChanged();

  // Both error callbacks are deliberately empty overrides: a failure reported through them changes
  // nothing on this screen. Samples and the finished flag come in through networkSpeed.
  void speedCalcConnectionError() override {}
  void speedCalcDidFailWithError(const std::optional<SpeedCalcError>&) override {}
  void networkSpeed(const std::vector<double>& samples, bool finished) override;

  // The addresses of "NetworkSpeedTestUrls.plist"; one beginning with "/" is
  // taken on the configured speed test site ("speed_test_site").
  static std::vector<std::string> testUrls();

  int currentMode = kReady;
  bool isWifi = true;
  std::shared_ptr<URLSpeedCalcWrap> speedCalcWrap;
  std::shared_ptr<velk::ui::View> speedTopView, resultTopView, speedPadView, resultPadView;
  std::shared_ptr<VELKSpeedCircleProgressView> dial;
  std::shared_ptr<velk::ui::Label> speedNumLB, currentNetStateLB, resultSpeedLB;
  std::shared_ptr<velk::ui::ImageView> logoImage;
  std::vector<std::shared_ptr<velk::ui::Label>> figureLabels;
  std::vector<std::shared_ptr<velk::ui::ImageView>> verdictImages;
  std::shared_ptr<velk::ui::Button> startButton;
};

namespace velk::diagnosis {
void registerDiagnosisScreens();
}
