// The look of the one-key diagnosis: the modes of the top area and the
// button, the step icon, the rows' rings, the report and its lists.
#include <cmath>

#include "diagnosis/diagnosis_screens.h"
#include "diagnosis/screen_parts.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "uikit/metrics.h"
#include "uikit/setting_cells.h"
#include "wizard/rules/wizard_rules.h"

using namespace velk::ui;
using namespace velk::diagnosis::look;
using Screen = VELKNetworkDiagnoseViewController;

namespace {



// Puts the number between the two texts, so "需优化", 2 and "项" give "需优化2项". The callers rely on the
// digits starting right after the first text.
std::string countText(const char* before, std::size_t n, const char* afterText) {
  return std::string(before) + std::to_string(n) + afterText;
}

// Sets both the normal and the highlighted picture, since the same button moves between the white
// and the blue look as the mode changes.
void whiteButton(Button& b) {
  b.setBackgroundImage(Image::named("btn_white").stretchable(4, 4));
  b.setBackgroundImage(Image::named("btn_white_pre").stretchable(4, 4), StateHighlighted);
  b.setTitleColor(kDark);
}

// The highlighted state gets the same picture as the normal one on purpose: without that call, the
// pressed picture set by whiteButton would stay and flash up on touch.
void blueButton(Button& b) {
  b.setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8));
  b.setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), StateHighlighted);
  b.setTitleColor(Color::whiteColor());
}

}  // namespace

// True when the network row is the sole wrong one. It reads wrongItems, so the answer is only
// meaningful once caculateTheReportData has filled that list. The size test comes first because
// front() on an empty vector is undefined.
bool Screen::onlyWanWrong() const { return wrongItems.size() == 1 && wrongItems.front() == rows.net; }

// Redraws the top area and the button for currentMode, so set the mode before calling. It first
// strips what the earlier mode left behind, then lets the case build its own parts.
void Screen::changeTopStatusImage() {
  // The loop walks a copy of the list, because removing a view changes the list of subviews while
  // it is being read.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(modeBackgroundImageView->subviews())) sub->removeFromSuperview();
  // The repair mode spins this layer itself, and its animation repeats forever. Without this call
  // the finished picture would go on turning. The diagnosis spin sits on scanImageView and leaves
  // with that view.
  modeBackgroundImageView->layer().removeAllAnimations();
  // The three handles are dropped along with the views, so later code can take a null handle to
  // mean that nothing is on show.
  scanImageView.reset();
  angleProgressView.reset();
  topCheckItemImageView.reset();
  // The header label is made in viewForHeader, when the table asks for its header, so it can still
  // be null here.
  auto header = [this](const std::string& text) {
    if (headerStatusLB) headerStatusLB->setText(text);
  };
  const Rect pic = modeBackgroundImageView->bounds();
  switch (currentMode) {
    case kDiagnosing: {
      modeBackgroundImageView->setImage(Image::named("statebar01_bg"));
      scanImageView = make<ImageView>(pic);
      scanImageView->setImage(Image::named("statebar01_scan"));
      modeBackgroundImageView->addSubview(scanImageView);
      // 6.2831855 is a full turn in radians, so each repeat ends at the angle where the next one
      // starts and the spin shows no jump.
      Animation spin = Animation::basic("transform.rotation", 0.0, 6.2831855, 2);
      spin.repeatCount = Animation::kForever;
      scanImageView->layer().addAnimation(spin, "Spin");
      // Added after the scan picture so that it lies on top, with a clear background so that the
      // picture shows through.
      angleProgressView = make<VELKCircleAngleView>(pic);
      angleProgressView->setBackgroundColor(Color::clear());
      angleProgressView->setLineWidth(2);
      angleProgressView->setLineColor(Color::whiteColor());
      angleProgressView->setProgress(0);
      modeBackgroundImageView->addSubview(angleProgressView);
      operationBtn->setTitle("取消诊断");
      whiteButton(*operationBtn);
      break;
    }
    case kReport:
      topStatusLB->setText("诊断完成");
      modeBackgroundImageView->setImage(Image::named("statebar02"));
      header(countText("需优化", getTotalWrongItemCount(), "项"));
      operationBtn->setTitle("立即解决");
      blueButton(*operationBtn);
      navigationBar()->styledBar({VELKNavigationBar::backElement(), "网络诊断报告"});
      break;
    // Here the background picture itself turns; no separate scan view is added as in the diagnosis
    // mode.
    case kRepairing: {
      topStatusLB->setText("正在优化中...");
      modeBackgroundImageView->setImage(Image::named("statebar03"));
      Animation spin = Animation::basic("transform.rotation", 0.0, 6.2831855, 2);
      spin.repeatCount = Animation::kForever;
      modeBackgroundImageView->layer().addAnimation(spin, "Spin");
      header("将帮您优化以下问题");
      operationBtn->setTitle("取消优化");
      whiteButton(*operationBtn);
      break;
    }
    case kFinished: {
      // Rows the user must fix by hand change the closing text: with 1 of them it reads
      // "优化完成,有1项需要手动修复", with 0 just "优化完成".
      const std::size_t user = getUserWrongItemCount();
      topStatusLB->setText(user > 0 ? countText("优化完成,有", user, "项需要手动修复") : "优化完成");
      modeBackgroundImageView->setImage(Image::named("statebar02"));
      header("完成");
      operationBtn->setTitle(onlyWanWrong() ? "我知道了" : "完成");
      blueButton(*operationBtn);
      navigationBar()->styledBar({VELKNavigationBar::backElement(), "网络诊断报告"});
      break;
    }
    case kFailed:
      topStatusLB->setText("诊断失败");
      modeBackgroundImageView->setImage(Image::named("statebar02"));
      operationBtn->setTitle("完成");
      blueButton(*operationBtn);
      break;
    // Other modes end with the subviews and animations cleared, while picture, title and button
    // stay as they were.
    default: break;
  }
}

// Slides a 44-point icon in from the right while it fades in, then calls done. In an area 200 wide
// it starts at x = 122 and stops centred at x = 78. An icon still on show is removed at once,
// without its own exit.
void Screen::showTopCheckItemImageView(const std::string& image, Next done) {
  const double w = modeBackgroundImageView->bounds().width(), h = modeBackgroundImageView->bounds().height();
  if (topCheckItemImageView) topCheckItemImageView->removeFromSuperview();
  topCheckItemImageView = make<ImageView>(Rect{(w - 44) / 2 + 44, (h - 44) / 2, 44, 44});
  topCheckItemImageView->setImage(Image::named(image));
  topCheckItemImageView->setAlpha(0);
  modeBackgroundImageView->addSubview(topCheckItemImageView);
  // The animation holds its own handle, so it keeps moving this icon even if the member is reset
  // or replaced meanwhile.
  auto icon = topCheckItemImageView;
  View::animate(0.5, [icon, w, h] {
    icon->setFrame({(w - 44) / 2, (h - 44) / 2, 44, 44});
    icon->setAlpha(1);
  }, [done = std::move(done)](bool) { done(); });
}

// Slides the icon out to the left, from x = 78 to 34 in an area 200 wide, and then calls done.
// With no icon on show nothing moves, but done still runs, so a chain of steps is not broken.
void Screen::hideTopCheckItemImageViewWithFinishBlock(Next done) {
  auto icon = topCheckItemImageView;
  const double w = modeBackgroundImageView->bounds().width(), h = modeBackgroundImageView->bounds().height();
  auto weak = weakSelf();
  View::animate(0.3, [icon, w, h] {
    if (!icon) return;
    icon->setFrame({(w - 44) / 2 - 44, (h - 44) / 2, 44, 44});
    icon->setAlpha(0);
  }, [weak, icon, done = std::move(done)](bool) {
    if (icon) {
      icon->removeFromSuperview();
      // Another icon may have taken the member's place during the 0.3 seconds. Clearing it without
      // this comparison would lose track of the new one.
      if (auto s = weak.lock(); s && s->topCheckItemImageView == icon) s->topCheckItemImageView.reset();
    }
    done();
  });
}

// The reload must come before the animation starts: cellForRow makes new cells for this table, so
// a ring started earlier would be left on a discarded cell.
void Screen::doStartCellProcessingAnimation(const DiagnoseRow& row) {
  diagnoseTableView->reloadData();
  const auto it = std::find(items.begin(), items.end(), row);
  // A row that is not in items gets no animation, but the table has already been reloaded with the
  // current states.
  if (it == items.end()) return;
  const int index = static_cast<int>(it - items.begin());
  if (auto cell = std::dynamic_pointer_cast<VELKDiagnoseCell>(diagnoseTableView->cellForRow({0, index})))
    cell->startAnimation();
}

// The reload binds the rows to their latest state first; the stop then goes to the cell now
// standing at the row's index.
void Screen::doEndCellProcessingAnimation(const DiagnoseRow& row) {
  diagnoseTableView->reloadData();
  const auto it = std::find(items.begin(), items.end(), row);
  if (it == items.end()) return;
  const int index = static_cast<int>(it - items.begin());
  if (auto cell = std::dynamic_pointer_cast<VELKDiagnoseCell>(diagnoseTableView->cellForRow({0, index})))
    cell->stopAnimation();
}

// Sorts the rows into the two report lists, in the order of items, then opens the card over the
// top area and fades from the diagnosis table to the report. Rows that are neither wrong nor
// normal go into neither list. Clearing first keeps a second run from doubling the rows.
void Screen::caculateTheReportData() {
  wrongItems.clear();
  goodItems.clear();
  for (const auto& r : items) {
    if (r->diagnoseState == VELKDiagnoseInfo::kWrong) wrongItems.push_back(r);
    if (r->diagnoseState == VELKDiagnoseInfo::kNormal) goodItems.push_back(r);
  }
  const Rect f = contentFrame_;
  const double btnH = operationBtn->frame().height();
  auto weak = weakSelf();
  View::animate(
      0.5,
      [this, f, btnH] {
        topContainerView->setAlpha(0);
        Rect card = alertContainerView->frame();
        card.origin.y = f.y();
        card.size.height = f.height();
        alertContainerView->setFrame(card);
        alertContainerView->setNeedsDisplay();
        // Leaves a gap of 10 above the table, between table and button, and below the button. With
        // a card 500 high and a button of 40, the table runs from 10 to 440 and the button from
        // 450 to 490.
        diagnoseReportTableView->setFrame({0, 10, card.width(), card.height() - btnH - 30});
        diagnoseReportTableView->setAlpha(1);
        diagnoseTableView->setAlpha(0);
        Rect b = operationBtn->frame();
        b.origin.y = card.height() - 10 - btnH;
        operationBtn->setFrame(b);
      },
      [weak](bool) {
        // The completion runs later, when the screen may be gone, so it goes through a weak
        // handle.
        auto s = weak.lock();
        if (!s) return;
        // Scrolling is needed when the tall offline help row is present, which is exactly the
        // onlyWanWrong case.
        s->diagnoseReportTableView->setScrollEnabled(s->onlyWanWrong());
        s->diagnoseReportTableView->reloadData();
      },
      0, AnimationCurveLinear);
  // Runs right away, without waiting for the animation, so the table matches the refilled lists
  // while it fades in.
  diagnoseReportTableView->reloadData();
}

// Reverses the layout change of caculateTheReportData using the stored cardTop_ and cardHeight_,
// then calls done. The report lists keep their contents.
void Screen::switchBackToRows(Next done) {
  const double btnH = operationBtn->frame().height();
  View::animate(
      0.5,
      [this, btnH] {
        topContainerView->setAlpha(1);
        Rect card = alertContainerView->frame();
        card.origin.y = cardTop_;
        card.size.height = cardHeight_;
        alertContainerView->setFrame(card);
        alertContainerView->setNeedsDisplay();
        diagnoseTableView->setAlpha(1);
        diagnoseReportTableView->setAlpha(0);
        Rect b = operationBtn->frame();
        b.origin.y = card.height() - 10 - btnH;
        operationBtn->setFrame(b);
      },
      [done = std::move(done)](bool) { done(); });
}

// ---- lists ----------------------------------------------------------------------------------

int Screen::numberOfSections(TableView& tv) { return &tv == diagnoseReportTableView.get() ? 2 : 1; }

// The diagnosis table stays empty until isEndOfRequestThewisp is set. In the report, a sole
// network fault gives section 0 two rows: the fault at index 0 and the offline help at index 1.
int Screen::numberOfRows(TableView& tv, int section) {
  if (&tv == diagnoseTableView.get()) return isEndOfRequestThewisp ? static_cast<int>(items.size()) : 0;
  if (section == 0) return static_cast<int>(wrongItems.size()) + (onlyWanWrong() ? 1 : 0);
  return static_cast<int>(goodItems.size());
}

// Follows the same case split as numberOfRows and indexes the lists unchecked, so any change to
// items, wrongItems or goodItems needs a reload of its table.
std::shared_ptr<TableViewCell> Screen::cellForRow(TableView& tv, IndexPath ip) {
  const auto row = static_cast<std::size_t>(ip.row);
  if (&tv == diagnoseTableView.get()) {
    auto cell = make<VELKDiagnoseCell>("diagnose cell");
    UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
    cell->bindModel(*items[row]);
    return cell;
  }
  if (ip.section == 1) {
    auto cell = make<VELKDiagnoseCell>("diagnose report normal cell");
    cell->bindModel(*goodItems[row]);
    return cell;
  }
  if (row < wrongItems.size()) {
    auto cell = std::dynamic_pointer_cast<VELKDiagnoseWrongCell>(tv.dequeueReusableCell("diagnose report wrong cell"));
    if (!cell) cell = make<VELKDiagnoseWrongCell>();
    UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
    cell->bindModel(*wrongItems[row]);
    return cell;
  }
  // Reached only for the extra row behind the last wrong one. The identifier must equal the one
  // the cell's constructor passes on, or reuse would never find it.
  auto cell = std::dynamic_pointer_cast<VELKNetWrongSolveCell>(tv.dequeueReusableCell("diagnose net wrong solve cell"));
  if (!cell) cell = make<VELKNetWrongSolveCell>();
  return cell;
}

std::optional<double> Screen::heightForRow(TableView& tv, IndexPath ip) {
  if (&tv == diagnoseTableView.get()) return shortScreen() ? 38.0 : 55.0;
  if (ip.section == 1) return 50.0;
  // The help row's height is fixed, not measured. Its layout uses 605 before the hotlines and 35
  // for each, less the first gap: 11 hotlines end at 985, while 12 would need 1020 and no longer
  // fit.
  return static_cast<std::size_t>(ip.row) < wrongItems.size() ? 60.0 : 1015.0;
}

std::optional<double> Screen::heightForHeader(TableView& tv, int section) {
  if (&tv == diagnoseTableView.get()) return 44.0;
  if (section == 0) return 90.0;
  // Must agree with viewForHeader, which returns no view for an empty list or for more than 3 good
  // rows.
  return goodItems.size() >= 1 && goodItems.size() <= 3 ? 30.0 : 0.0;
}

std::shared_ptr<View> Screen::viewForHeader(TableView& tv, int section) {
  const double w = tv.bounds().width();
  if (&tv == diagnoseTableView.get()) {
    auto v = make<View>(Rect{0, 0, w, 44});
    v->setBackgroundColor(Color::clear());
    // Each new header replaces the label in the member, so changeTopStatusImage writes to the
    // latest one.
    headerStatusLB = make<Label>(Rect{14, 0, w - 28, 44});
    headerStatusLB->setFont(Font::system(wide(12)));
    headerStatusLB->setTextColor(kGrey);
    if (isEndOfRequestThewisp) headerStatusLB->setText(isWispMode ? "将帮您诊断以下3项" : "将帮您诊断以下4项");
    v->addSubview(headerStatusLB);
    return v;
  }
  if (section == 0) {
    auto v = make<View>(Rect{0, 0, w, 90});
    v->setBackgroundColor(Color::clear());
    auto box = make<View>(Rect{0, 0, w, 70});
    box->setBackgroundColor(Color::whiteColor());
    auto title = make<Label>(Rect{14, 10, w - 28, 35});
    title->setTextAlignment(TextAlignment::Center);
    auto sub = make<Label>(Rect{wide(11), title->frame().maxY() + 10, w - wide(22), 20});
    sub->setTextAlignment(TextAlignment::Center);
    sub->setFont(Font::system(wide(18)));
    sub->setTextColor(kDark);
    if (!wrongItems.empty()) {
      const std::string text = countText("发现", wrongItems.size(), "个问题");
      AttributedString a(text, TextAttributes{Font::system(wide(20)), kDark, std::nullopt, TextAlignment::Center});
      // The number (from the third character on) stands out.
      const std::size_t digits = std::to_string(wrongItems.size()).size();
      // The range counts characters: "发现" fills 0 and 1. With 12 problems digits is 2, so
      // characters 2 and 3 are enlarged and coloured.
      a.addAttributes(TextRange{2, digits}, TextAttributes{Font::system(wide(35)), Color::rgb(204, 68, 40), {}, {}});
      title->setAttributedText(a);
      sub->setText("影响上网，建议立即解决");
    } else {
      title->setText("路由器上网正常");
      title->setFont(Font::system(wide(20)));
      title->setTextColor(Color::rgb(36, 110, 214));
      sub->setText("经诊断，您的家庭网络未发现问题");
    }
    box->addSubview(title);
    box->addSubview(sub);
    v->addSubview(box);
    return v;
  }
  if (goodItems.empty() || goodItems.size() > 3) return nullptr;
  auto v = make<View>(Rect{0, 0, w, 30});
  v->setBackgroundColor(Color::clear());
  auto l = make<Label>(Rect{14, 0, w - 28, 30});
  l->setFont(Font::system(wide(12)));
  l->setTextColor(kGrey);
  l->setText(countText("以下", goodItems.size(), "项正常"));
  v->addSubview(l);
  return v;
}

// ---- the offline help row -------------------------------------------------------------------

namespace {
// Shared by all help cells, so the value outlives the cell that dialled.
std::string gLastDialled;
}  // namespace

// The constructor and layoutSubviews both count on exactly three tips, each paired with one
// picture.
const std::vector<std::string>& VELKNetWrongSolveCell::tips() {
  static const std::vector<std::string> kTips = {
    "1、检查网线及电源是否插对，宽带猫的网线是否插入路由器的WAN口；另一根网线插入路由的LAN口，另一头插入电脑的网口；并检查路由器的电源是否连通。",
    "2、检查宽带猫和路由器的指示灯状态，如果信号灯完全不亮，是网络信号没有到电脑/手机上来，可以打电话给宽带运营商，一般城市都是24小时内上门解决。",
    "3、尝试重启宽带猫及路由器，可以拔插电源，或者找到RESET按钮（孔）将路由器恢复到出厂状态。"};
  return kTips;
}

// Built once, on the first call, so the operator names keep the language in force at that moment.
// A pair's index also serves as its button's tag.
const std::vector<std::pair<std::string, std::string>>& VELKNetWrongSolveCell::mobileNumbers() {
  // The operators' hotlines are the setup wizard's table.
  static const std::vector<std::pair<std::string, std::string>> numbers = [] {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& line : velk::wizard_rules::hotlines()) rows.emplace_back(velk::localizedString(line.op), line.phoneNumber);
    return rows;
  }();
  return numbers;
}

const std::string& VELKNetWrongSolveCell::lastDialled() { return gLastDialled; }

// Creates the views without frames; layoutSubviews places them by index. The order of creation
// therefore matters: texts holds the first heading at 0, the tips at 1 to 3 and the second heading
// at 4.
VELKNetWrongSolveCell::VELKNetWrongSolveCell()
    : TableViewCell(TableViewCellStyle::Default, "diagnose net wrong solve cell") {
  setBackgroundColor(Color::clear());
  contentView()->setBackgroundColor(Color::clear());
  setSelectionStyle(TableViewCellSelectionStyle::None);
  container = make<View>();
  container->setBackgroundColor(Color::clear());
  contentView()->addSubview(container);
  auto heading = [this](const std::string& text) {
    auto l = make<Label>();
    l->setText(text);
    l->setFont(Font::system(wide(12)));
    l->setTextColor(kGrey);
    l->setBackgroundColor(Color::clear());
    texts.push_back(l);
    container->addSubview(l);
  };
  heading("解决方法");
  for (int i = 0; i < 3; ++i) {
    auto tip = make<Label>();
    tip->setAttributedText(AttributedString(tips()[static_cast<std::size_t>(i)], TextAttributes{Font::system(wide(14)), kDark, 5.0, {}}));
    tip->setNumberOfLines(0);
    tip->setLineBreakMode(LineBreakMode::WordWrap);
    tip->setBackgroundColor(Color::clear());
    texts.push_back(tip);
    container->addSubview(tip);
    auto picture = make<ImageView>();
    picture->setImage(Image::named("chatu_0" + std::to_string(i + 1)));
    picture->setContentMode(ContentMode::ScaleAspectFit);
    pictures.push_back(picture);
    container->addSubview(picture);
  }
  heading("拨打运营商客服电话寻求解决：");
  const auto& numbers = mobileNumbers();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    auto name = make<Label>();
    name->setText(numbers[i].first);
    name->setFont(Font::system(wide(13)));
    name->setTextColor(kDark);
    name->setBackgroundColor(Color::clear());
    operatorLabels.push_back(name);
    container->addSubview(name);
    auto button = make<Button>();
    button->setTitle(numbers[i].second);
    button->setTitleFont(Font::system(wide(16)));
    button->setTitleColor(Color::rgb(36, 110, 214));
    button->setBackgroundColor(Color::clear());
    button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    button->setTag(static_cast<int>(i));
    button->setAccessibilityIdentifier("diagnose.hotline." + std::to_string(i));
    // The button's own action holds a plain pointer: a shared handle captured there would make the
    // button keep itself alive.
    Button* raw = button.get();
    button->addTarget(this, [this, raw](Control&) { dial(raw->tag()); }, TouchUpInside);
    numberButtons.push_back(button);
    container->addSubview(button);
  }
}

// Stacks everything from the top with a running y. The tips start at 20, 200 and 380, each with
// its picture 90 below; the second heading comes at 575 and the hotlines at 605, 640 and so on.
void VELKNetWrongSolveCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  container->setFrame({14, 0, b.width() - 28, b.height()});
  const double w = container->frame().width();
  double y = 0;
  texts[0]->setFrame({0, y, w, 20});
  y += 20;
  for (int i = 0; i < 3; ++i) {
    texts[static_cast<std::size_t>(i + 1)]->setFrame({0, y, w, 90});
    y += 90;
    pictures[static_cast<std::size_t>(i)]->setFrame({0, y, w, 90});
    y += 90;
  }
  y += 15;
  texts[4]->setFrame({0, y, w, 20});
  y += 20 + 10;
  for (std::size_t i = 0; i < operatorLabels.size(); ++i) {
    if (i > 0) y += 5;
    operatorLabels[i]->setFrame({0, y, 100, 30});
    numberButtons[i]->setFrame({100, y, w - 30 - 100, 30});
    y += 30;
  }
  contentHeight_ = y;
}

void VELKNetWrongSolveCell::dial(int tag) { dialRow(tag); }

void VELKNetWrongSolveCell::dialRow(int tag) {
  const auto& numbers = mobileNumbers();
  // A tag outside the table is ignored and leaves the last dialled number unchanged.
  if (tag < 0 || static_cast<std::size_t>(tag) >= numbers.size()) return;
  // Recorded before the URL is opened, so lastDialled tells what was requested, not whether a call
  // took place.
  gLastDialled = "tel://" + numbers[static_cast<std::size_t>(tag)].second;
  Application::shared().openURL(gLastDialled);
}

