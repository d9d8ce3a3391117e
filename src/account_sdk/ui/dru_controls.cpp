/*
 * Builds the controls of the account screens and keeps their small state machines. Fonts, colours
 * and measures come from conf() and L(), and texts mostly go through druText. The password, SMS
 * and captcha rows share one split into a wide field and a narrow button or picture. The SMS row
 * is driven by a one-second timer on the main run loop, and the suggestion field serves as data
 * source and delegate of its own drop-down table. The alert puts itself inside a backdrop on a
 * window, and both leave the window together once a dismissal has finished.
 */
#include "account_sdk/ui/dru_controls.h"

#include <algorithm>
#include <cmath>

#include "account_sdk/dru_config.h"
#include "account_sdk/ui/dru_screen_helpers.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/layer.h"
#include "platform/view/text.h"

using namespace velk::ui;
using namespace dru_ui;

namespace {

Image stretch(const char* name) { return Image::named(name).stretchable(4, 0); }

}  // namespace

std::string druText(const std::string& key) { return velk::localizedString(key, "Localizable"); }

// Measured from the screen rather than a parent view, so rows can be laid out before they are
// added anywhere.
double druRowWidth() { return screen::bounds().width() - 2 * L("druPaddingWidth"); }

// Counts code points, not bytes: a Chinese character of three UTF-8 bytes gives one bullet, and
// empty text gives an empty string.
std::string druFakeString(const std::string& text) {
  std::string out;
  for (std::size_t i = 0, n = velk::ui::utf16::codePoints(text).size(); i < n; ++i) out += "●";
  return out;
}

// ---- DRUTextField ---------------------------------------------------------------------------------------

DRUTextField::DRUTextField(const Rect& frame) : TextField(frame) {
  borderStyle = TextBorderStyle::RoundedRect;
  clearButtonMode = TextFieldViewMode::WhileEditing;
  setBackgroundColor(Color::whiteColor());
  setFont(conf().getFont("druTextFieldFont"));
  autocapitalization = false;
  setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

// A living delegate decides alone, even for a secure field. Without one, a secure field refuses
// every action, copying included, and a plain field allows all of them.
bool DRUTextField::canPerformAction(const std::string& action) const {
  if (auto d = druTextFieldDelegate.lock()) return d->isCanPerformAction(action);
  if (isSecureTextEntry()) return false;
  return true;
}

// ---- DRUPassField ---------------------------------------------------------------------------------------

namespace {
// The two-thirds / one-third split of a row shared by the password, SMS and captcha rows.
struct Split {
  Rect left, right;
};
// Takes the gap off first, then divides the rest. With a row width of 300 and a gap of 12, the
// left part is 192 wide and the right part runs from 204 to 300. The width comes from druRowWidth,
// so the frame given to a row affects only the height here.
Split splitRow(double height) {
  double w = druRowWidth(), gap = L("druEachLineHorizontalInterval");
  double fieldW = (w - gap) * 2 / 3;
  return {{0, 0, fieldW, height}, {fieldW + gap, 0, (w - gap) / 3, height}};
}
}  // namespace

// The scene only chooses the placeholder: "login" asks for the existing password, anything else
// asks for one of 6 to 20 characters.
DRUPassField::DRUPassField(const Rect& frame, const std::string& scene) : View(frame) {
  auto s = splitRow(frame.height());
  passTextField = make<DRUTextField>(s.left);
  passTextField->setPlaceholder(druText(scene == "login" ? "请输入您的登录密码" : "请输入6~20位的密码"));
  passTextField->setSecureTextEntry(true);
  passTextField->keyboardType = KeyboardType::ASCII;
  passTextField->autocorrection = false;
  passTextField->setAccessibilityIdentifier("password");
  addSubview(passTextField);
  showPassButton = make<Button>(s.right);
  showPassButton->setBackgroundImage(Image::named("dru_button_white").stretchable(4, 0), StateNormal);
  showPassButton->setBackgroundImage(Image::named("dru_button_white_pressed").stretchable(4, 0), StateHighlighted);
  showPassButton->setTitleColor(conf().getColor("druShowPwdBtnTitleColor"), StateNormal);
  showPassButton->setTitleColor(conf().getColor("druShowPwdBtnTitleColor"), StateHighlighted);
  showPassButton->setTitle(druText("显示密码"));
  showPassButton->setTitleFont(conf().getFont("druShowPwdBtnTitleFont"));
  addSubview(showPassButton);
}

// Switches between hidden and readable text. The secure flag of the field is the source of truth:
// isShowPassword and the button title are both read back from it after the flip, so the three
// cannot disagree.
void DRUPassField::toggleShowPassButton() {
  if (passTextField->isFirstResponder()) passTextField->resignFirstResponder();
  // The field is out of use while its entry mode changes; the last line must enable it again or it
  // would accept no more typing.
  passTextField->setEnabled(false);
  passTextField->setSecureTextEntry(!passTextField->isSecureTextEntry());
  isShowPassword = !passTextField->isSecureTextEntry();
  showPassButton->setTitle(druText(passTextField->isSecureTextEntry() ? "显示密码" : "隐藏密码"));
  passTextField->setEnabled(true);
}

// ---- DRUSmsField ----------------------------------------------------------------------------------------

DRUSmsField::DRUSmsField(const Rect& frame) : View(frame) {
  auto s = splitRow(frame.height());
  smsTextField = make<DRUTextField>(s.left);
  smsTextField->setPlaceholder(druText("请输入校验码"));
  smsTextField->keyboardType = KeyboardType::NumbersAndPunctuation;
  smsTextField->setAccessibilityIdentifier("smsCode");
  addSubview(smsTextField);
  sendSmsButton = make<Button>(s.right);
  sendSmsButton->setTitleFont(conf().getFont("druSendSmsButtonTitleFont"));
  sendSmsButton->setAccessibilityIdentifier("sendSms");
  addSubview(sendSmsButton);
  // A new row starts in the waiting state, with the countdown already running, so
  // sendSmsBtnPressed is ignored until it ends.
  countingLook();
  // Written by hand because the first tick comes only a second later. Keep the literal in step
  // with kCountDown, from which the ticks count.
  sendSmsButton->setTitle(druText("%ld秒后重发").replace(druText("%ld秒后重发").find("%ld"), 3, "120"));
  secondsCountDown = kCountDown;
  isTimerRun = true;
  schedule();
}

DRUSmsField::~DRUSmsField() {
  if (timer_) timer_->invalidate();
}

// Cancels the earlier timer first, so that at most one is ticking; two would take two seconds off
// the count every second.
void DRUSmsField::schedule() {
  if (timer_) timer_->invalidate();
  // The field owns the timer and invalidates it when it goes, so the raw pointer stays valid.
  timer_ = velk::RunLoop::main().scheduleTimer(1, true, [this](velk::Timer&) { timeFireMethod(); });
}

// Both button states get the pressed picture, so touching the button during the countdown changes
// nothing visible.
void DRUSmsField::countingLook() {
  sendSmsButton->setBackgroundImage(Image::named("dru_button_white_pressed").stretchable(4, 0), StateNormal);
  sendSmsButton->setBackgroundImage(Image::named("dru_button_white_pressed").stretchable(4, 0), StateHighlighted);
  sendSmsButton->setTitleColor(conf().getColor("druWhiteBtnTitleColorHighLight"), StateNormal);
}

// The highlighted picture needs no change here, since countingLook has already set it to the
// pressed one, which also suits the idle button.
void DRUSmsField::idleLook() {
  sendSmsButton->setBackgroundImage(Image::named("dru_button_white").stretchable(4, 0), StateNormal);
  sendSmsButton->setTitleColor(conf().getColor("druWhiteBtnTitleColorNormal"), StateNormal);
  sendSmsButton->setTitleColor(conf().getColor("druWhiteBtnTitleColorHighLight"), StateHighlighted);
  sendSmsButton->setTitle(druText("获取校验码"));
}

// Restarts the countdown unless one is in progress; it does not send anything itself. The waiting
// look and the new title arrive with the first tick.
void DRUSmsField::sendSmsBtnPressed() {
  if (isTimerRun) return;
  secondsCountDown = kCountDown;
  isTimerRun = true;
  schedule();
}

// Runs once per second. With 2 seconds left, the first tick shows 1; the next one reaches 0, and
// its title is replaced by the idle one within the same call.
void DRUSmsField::timeFireMethod() {
  // Repeated on each tick because a countdown started by a press begins with the idle look.
  countingLook();
  --secondsCountDown;
  std::string format = druText("%ld秒后重发");
  auto at = format.find("%ld");
  if (at != std::string::npos) format.replace(at, 3, std::to_string(secondsCountDown));
  sendSmsButton->setTitle(format);
  if (secondsCountDown <= 0) {
    if (timer_) timer_->invalidate();
    idleLook();
    // Clearing the flag is what lets the next press start a new countdown.
    isTimerRun = false;
  }
}

// Ends the countdown but leaves the count and the button's look alone; a caller that wants the
// idle button must also call idleLook, as adjust does.
void DRUSmsField::stopTimer() {
  if (timer_ && timer_->isValid() && isTimerRun) {
    timer_->invalidate();
    isTimerRun = false;
  }
}

// Stops the ticks but leaves isTimerRun set. That flag tells resumeAfterBackground that a
// countdown was interrupted, so stopTimer, which clears it, is no substitute.
void DRUSmsField::suspendForBackground() {
  if (timer_) timer_->invalidate();
}

// Starts ticking again only for an interrupted countdown, and does nothing while a valid timer
// exists. The count goes on from where it stood; time spent away is taken off through adjust.
void DRUSmsField::resumeAfterBackground() {
  if (isTimerRun && (!timer_ || !timer_->isValid())) schedule();
}

// Takes elapsed seconds off the count; negative values are ignored. With 50 left, 20 seconds leave
// 30 and the ticks go on, while 60 give -10 and make the button idle at once. stopTimer clears
// isTimerRun only while the timer is valid, so after a suspend, resume before calling this.
void DRUSmsField::adjust(long seconds) {
  if (seconds < 0) return;
  secondsCountDown -= seconds;
  if (secondsCountDown > 0) return;
  stopTimer();
  idleLook();
}

// ---- DRUCaptchaView -------------------------------------------------------------------------------------

DRUCaptchaView::DRUCaptchaView(const Rect& frame) : View(frame) {
  auto s = splitRow(frame.height());
  captchaTextField = make<DRUTextField>(s.left);
  captchaTextField->setPlaceholder(druText("请输入验证码"));
  captchaTextField->setAccessibilityIdentifier("captcha");
  addSubview(captchaTextField);
  captchaImageView = make<ImageView>(s.right);
  // Lets the picture receive touches.
  captchaImageView->setUserInteractionEnabled(true);
  captchaImageView->setContentMode(ContentMode::ScaleAspectFit);
  captchaImageView->setAccessibilityIdentifier("captchaImage");
  addSubview(captchaImageView);
  // Keeps the contents from showing outside the row when setRowHeight makes it very low or closes
  // it.
  setClipsToBounds(true);
}

// Keeps position and width, and splits again so that the field and the picture follow the new
// height.
void DRUCaptchaView::setRowHeight(double height) {
  Rect f = frame();
  setFrame({f.x(), f.y(), f.width(), height});
  auto s = splitRow(height);
  captchaTextField->setFrame(s.left);
  captchaImageView->setFrame(s.right);
}

// ---- DRUSuggestTextFieldView ----------------------------------------------------------------------------

namespace {
constexpr const char* kSuggestCell = "_DefaultDruSuggestCellIdentifier";
}

// The table is made once and kept, but not yet shown. It cannot be connected to this object here,
// because shared_from_this does not work during construction; openSuggestionTableView does that.
DRUSuggestTextFieldView::DRUSuggestTextFieldView(const Rect& frame) : DRUTextField(frame) {
  suggestTableView = make<TableView>(Rect{}, TableViewStyle::Plain);
  suggestTableView->separatorStyle = TableViewSeparatorStyle::None;
  suggestTableView->setHidden(false);
  suggestTableView->registerCell(kSuggestCell, [](const std::string& id) {
    auto cell = make<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    return cell;
  });
}

// Asks the data source for matches to the current text and opens or closes the list accordingly.
// The table takes no touches while its rows are being replaced; relayoutTable allows them again.
// No answer and an empty answer both close the list.
void DRUSuggestTextFieldView::textFieldDidChange() {
  suggestTableView->setUserInteractionEnabled(false);
  auto ds = dataSource.lock();
  if (!ds) return;
  auto answer = ds->possibleDruSuggestDataForString(text(), ignoreCase);
  suggestions = answer.value_or(std::vector<std::string>{});
  // Short answers are filled up with empty strings so that rows cover the table's fixed height. If
  // suggestTableShowCellNum were 5, two matches would be followed by three blanks.
  if (!suggestions.empty()) {
    while (static_cast<long>(suggestions.size()) < suggestTableShowCellNum) suggestions.emplace_back();
    openSuggestionTableView();
  } else {
    closeSuggestionTableView();
  }
}

// May be called while the list is already open, in which case it only refreshes rows and layout.
// The table gets weak pointers, since the field owns the table and strong ones would form a cycle.
void DRUSuggestTextFieldView::openSuggestionTableView() {
  auto self = std::static_pointer_cast<DRUSuggestTextFieldView>(shared_from_this());
  suggestTableView->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  suggestTableView->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  suggestTableView->reloadData();
  if (suggestTableHide) {
    // The table becomes a sibling of the field, because it hangs below the field's own bounds. Its
    // frame is therefore in the parent's coordinates.
    if (auto parent = superview()) parent->addSubview(suggestTableView);
  }
  suggestTableHide = false;
  relayoutTable();
}

// Harmless when repeated: the view is removed only if it was open, and suggestTableHide makes the
// next opening add it again.
void DRUSuggestTextFieldView::closeSuggestionTableView() {
  if (!suggestTableHide) suggestTableView->removeFromSuperview();
  suggestTableHide = true;
}

// The list must not outlive the field's focus, so it closes before the base class gives that up.
bool DRUSuggestTextFieldView::resignFirstResponder() {
  closeSuggestionTableView();
  return DRUTextField::resignFirstResponder();
}

// Puts the table right under the field, at a height set by the number of visible rows and not by
// the number of matches: 5 rows of 30 with no inset give 150, and further matches are reached by
// scrolling. Scrolling back to the top shows a new list from its first row.
void DRUSuggestTextFieldView::relayoutTable() {
  Rect f = frame();
  double h = static_cast<double>(suggestTableShowCellNum) * suggestTableCellHeight + suggestTableView->contentInset().top;
  suggestTableView->setFrame({f.x(), f.maxY(), f.width(), h});
  suggestTableView->setContentOffset({0, 0}, false);
  suggestTableView->setBackgroundColor(suggestTableBackgroundColor);
  suggestTableView->setUserInteractionEnabled(true);
}

int DRUSuggestTextFieldView::numberOfRows(TableView&, int) { return static_cast<int>(suggestions.size()); }

std::shared_ptr<TableViewCell> DRUSuggestTextFieldView::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = tv.dequeueReusableCell(kSuggestCell, ip);
  // at() throws if the row lies outside suggestions, so the list and the table must be reloaded
  // together, as openSuggestionTableView does.
  const std::string& s = suggestions.at(static_cast<std::size_t>(ip.row));
  cell->textLabel()->setText(s);
  cell->textLabel()->setFont(suggestTableCellTextFont);
  if (suggestTableCellTextColor) cell->textLabel()->setTextColor(*suggestTableCellTextColor);
  auto bg = make<ImageView>(Rect{0, 0, frame().width(), suggestTableCellHeight});
  bg->setImage(Image::named("dru_suggest_bg").stretchable(1, 1));
  cell->setBackgroundView(bg);
  // Only rows with text get a selection picture; the blank filler rows are not selectable, and
  // didSelectRow ignores them too.
  if (!s.empty()) {
    auto sel = make<ImageView>(Rect{0, 0, frame().width(), suggestTableCellHeight});
    sel->setImage(Image::named("dru_suggest_selected").stretchable(1, 1));
    cell->setSelectedBackgroundView(sel);
  }
  return cell;
}

// Takes over the tapped suggestion. Rows out of range and blank fillers are ignored, which leaves
// the list open.
void DRUSuggestTextFieldView::didSelectRow(TableView&, IndexPath ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= suggestions.size()) return;
  // A copy, not a reference, so the text stays valid even if suggestions is replaced while the
  // field is being updated.
  std::string picked = suggestions[static_cast<std::size_t>(ip.row)];
  if (picked.empty()) return;
  closeSuggestionTableView();
  setText(picked);
  auto ds = dataSource.lock();
  // A true result from the data source leaves the focus alone; with false, or with no data source,
  // the field gives it up.
  if (!ds || !ds->suggestSelected(*this)) resignFirstResponder();
}

// ---- DRUCheckBoxButton ----------------------------------------------------------------------------------

DRUCheckBoxButton::DRUCheckBoxButton(const Rect& frame) : Control(frame) {
  imgvCheckBox = make<ImageView>(Rect{0, 7, 12, 12});
  addSubview(imgvCheckBox);
  lblTitle = make<Label>(Rect{15, 0, 280, frame.height()});
  lblTitle->setBackgroundColor(Color::clear());
  lblTitle->setTextColor(Color::lightGray());
  lblTitle->setFont(conf().getFont("druCheckboxTitleFont"));
  lblTitle->setTextAlignment(TextAlignment::Left);
  // Neither the title nor the picture takes touches, so a tap on either counts as a tap on the
  // whole control.
  lblTitle->setUserInteractionEnabled(false);
  imgvCheckBox->setUserInteractionEnabled(false);
  addSubview(lblTitle);
  setCheck(false);
}

// Change the state through this method: setting isChecked directly would leave the old picture
// showing.
void DRUCheckBoxButton::setCheck(bool checked) {
  isChecked = checked;
  imgvCheckBox->setImage(Image::named(checked ? "dru_checkbox_click" : "dru_checkbox_unselected"));
}

std::vector<std::string> DRUCheckBoxButton::dumpFacts() const {
  auto facts = Control::dumpFacts();
  facts.push_back(isChecked ? "checked" : "unchecked");
  return facts;
}

// ---- buttons and label ----------------------------------------------------------------------------------

DRUSubmitButton::DRUSubmitButton(const Rect& frame) : Button(frame) {
  setBackgroundImage(stretch("dru_button"), StateNormal);
  setBackgroundImage(stretch("dru_button_press"), StateHighlighted);
  setTitleFont(conf().getFont("druButtonTitleFont"));
  setTitleColor(Color::whiteColor());
}

DRUUnderlineButton::DRUUnderlineButton(const Rect& frame) : Button(frame) {
  setTitleColor(conf().getColor("druUnderLineBtnTitleColor"), StateNormal);
  setTitleFont(conf().getFont("druLinkTitleFont"));
  // The underline uses the title colour of the current touch state, so each event that can change
  // this state has to trigger a redraw.
  addTarget(static_cast<const void*>(this), [](Control& c) { c.setNeedsDisplay(); },
            TouchDown | TouchDragEnter | TouchUpInside | TouchUpOutside | TouchCancel | TouchDragExit);
}

// Works out where the line goes from the title's alignment. A centred title 80 wide in a 200 by 40
// button, at font size 15, gives x from 60 to 140, a line height of 18 and y = (40 + 18) / 2 = 29.
// Titles wider than the button are limited to its width.
DRUUnderlineButton::Line DRUUnderlineButton::underline(Size size) const {
  double textW = std::min(velk::ui::text::width(currentTitle(), titleFont()), size.width);
  double x = 0;
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Center: x = (size.width - textW) / 2; break;
    case ContentHorizontalAlignment::Right: x = size.width - textW; break;
    default: x = 0;
  }
  if (x < 0) x = 0;
  // An estimate of the text height from the font size, not a measured value.
  double lineH = titleFont().size * 1.2;
  double y = 0;
  switch (contentVerticalAlignment()) {
    case ContentVerticalAlignment::Center: y = (size.height + lineH) / 2; break;
    case ContentVerticalAlignment::Bottom: y = size.height - 1; break;
    default: y = lineH;
  }
  return {x, x + std::min(textW, size.width), std::round(y)};
}

// The base class draws first, so the line lies over the button's own content.
void DRUUnderlineButton::draw(DrawContext& ctx, const Rect& rect) {
  Button::draw(ctx, rect);
  auto line = underline(rect.size);
  ctx.setStrokeColor(currentTitleColor());
  ctx.setLineWidth(1);
  ctx.strokeLineSegments({{line.x0, line.y}, {line.x1, line.y}});
}

DRULabel::DRULabel(const Rect& frame) : Label(frame) {
  setBackgroundColor(Color::clear());
  setTextColor(conf().getColor("druNormalLabelTitleColor"));
  setFont(conf().getFont("druLabelFieldFont"));
  setTextAlignment(TextAlignment::Center);
}

DRUSendSmsCodeView::DRUSendSmsCodeView(const Rect& frame) : View(frame) {
  setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  // y is the top of the next element. After each one it grows by that element's height plus a gap,
  // so anything inserted must advance it too or it will overlap what follows.
  double x = L("druPaddingWidth"), w = druRowWidth(), y = L("druPaddingTopHeight");
  headLabel = make<DRULabel>(Rect{x, y, w, L("druLittleHeight")});
  headLabel->setText(druText("校验码已发送至您的手机"));
  addSubview(headLabel);
  y += L("druLittleHeight") + L("druLittleVerticalInterval");
  // Gets its colour but no text here; the number has to be set by whoever uses the view.
  mpNumLabel = make<DRULabel>(Rect{x, y, w, L("druLittleHeight")});
  mpNumLabel->setTextColor(conf().getColor("druDefaultColor"));
  addSubview(mpNumLabel);
  y += L("druLittleHeight") + L("druMiddleVerticalInterval");
  druSmsField = make<DRUSmsField>(Rect{x, y, w, L("druBigHeight")});
  druSmsField->smsTextField->returnKeyType = ReturnKeyType::Done;
  addSubview(druSmsField);
  y += L("druBigHeight") + L("druBigVerticalInterval");
  submitButton = make<DRUSubmitButton>(Rect{x, y, w, L("druBigHeight")});
  submitButton->setTitle(druText("立即注册"));
  submitButton->setAccessibilityIdentifier("submit");
  addSubview(submitButton);
}

// ---- DRUAlertView ---------------------------------------------------------------------------------------

namespace {

// The backdrop: lightly dimmed in the middle, darker towards the corners.
class DRUAlertBackdrop : public View {
 public:
  explicit DRUAlertBackdrop(const Rect& frame) : View(std::make_shared<GradientLayer>(), frame) {
    auto* g = layerAs<GradientLayer>();
    g->type = "radial";
    g->colors = {Color::black().withAlpha(0.1), Color::black().withAlpha(0.7)};
    g->locations = {0, 1};
    g->startPoint = {0.5, 0.5};
    // The end radius is half the diagonal.
    double half = std::sqrt(frame.width() * frame.width() + frame.height() * frame.height()) / 2;
    // Gradient points are fractions of the frame, so the radius is divided by the width. A 300 by
    // 400 frame has a half diagonal of 250, which puts the end at 0.5 + 250 / 300, about 1.33. A
    // zero width skips the division.
    g->endPoint = {0.5 + (frame.width() > 0 ? half / frame.width() : 0), 0.5};
    setBackgroundColor(Color::clear());
    // Taps beside the alert reach nothing beneath and do nothing.
    addTapHandler([](View&) {});
  }
  std::string className() const override { return "DRUAlertBackdrop"; }
};

}  // namespace

// Lays out fixed bands: title from 0 to 30, message from 40 to 80, buttons from 100 to 140. Only
// the close button gets an action here; the other two have to be connected by the caller. Nothing
// is visible until showWithStyle is called.
DRUAlertView::DRUAlertView(const std::string& titleText, const AttributedString& messageText,
                           const std::string& otherTitle, const std::string& cancelTitle) {
  double w = druRowWidth();
  setFrame({L("druPaddingWidth"), L("druAlertPaddingTopHeight"), w, L("druAlertHeight")});
  setBackgroundColor(Color::clear());
  backgroundImageView = make<ImageView>(bounds());
  backgroundImageView->setAutoresizingMask(FlexibleSize);
  backgroundImageView->setBackgroundColor(conf().getColor("druDefaultBackGroundColor"));
  backgroundImageView->layer().cornerRadius = 4;
  addSubview(backgroundImageView);

  title = make<Label>(Rect{0, 0, w, 30});
  title->setBackgroundColor(conf().getColor("druDefaultColor"));
  title->layer().cornerRadius = 4;
  title->setTextColor(Color::whiteColor());
  title->setFont(conf().getFont("druLabelFieldFont"));
  title->setTextAlignment(TextAlignment::Left);
  title->setText(titleText);
  addSubview(title);

  // Added after the title so that it lies on top of the title bar's right end.
  destructiveButton = make<Button>(Rect{w - 40, 0, 40, 30});
  destructiveButton->setImage(Image::named("dru_dialog_close"), StateNormal);
  destructiveButton->setImage(Image::named("dru_dialog_close_pressed"), StateHighlighted);
  destructiveButton->setAccessibilityIdentifier("alertClose");
  // Capturing a shared pointer here would make a cycle, since the alert owns the button and the
  // button holds this handler.
  destructiveButton->addTarget(static_cast<const void*>(this), [this](Control&) { dismiss(); }, TouchUpInside);
  addSubview(destructiveButton);

  message = make<Label>(Rect{0, 40, w, 40});
  message->setBackgroundColor(Color::clear());
  message->setFont(Font::system(15));
  message->setLineBreakMode(LineBreakMode::WordWrap);
  message->setNumberOfLines(2);
  message->setTextAlignment(TextAlignment::Center);
  // Text without attribute runs is set as plain text, so the label's own font and alignment apply.
  if (messageText.runs.empty())
    message->setText(messageText.text);
  else
    message->setAttributedText(messageText);
  addSubview(message);

  // The two buttons are centred on one quarter and three quarters of the width: at 300, they span
  // 20 to 130 and 170 to 280.
  otherButton = make<Button>(Rect{w / 4 - 55, 100, 110, 40});
  otherButton->setBackgroundImage(stretch("dru_button"), StateNormal);
  otherButton->setBackgroundImage(stretch("dru_button_press"), StateHighlighted);
  otherButton->setTitleFont(conf().getFont("druButtonTitleFont"));
  otherButton->setTitleColor(Color::whiteColor());
  otherButton->setTitle(otherTitle);
  addSubview(otherButton);

  cancelButton = make<Button>(Rect{3 * w / 4 - 55, 100, 110, 40});
  cancelButton->setBackgroundImage(stretch("dru_button_white"), StateNormal);
  cancelButton->setBackgroundImage(stretch("dru_button_white_pressed"), StateHighlighted);
  cancelButton->setTitleFont(conf().getFont("druButtonTitleFont"));
  cancelButton->setTitleColor(Color::gray());
  cancelButton->setTitle(cancelTitle);
  addSubview(cancelButton);
}

// Shows the alert in the key window, or in the last window if there is no key window. Style 1
// grows and fades in, style 2 only fades in, and other values appear at once.
void DRUAlertView::showWithStyle(int style) {
  isShow = true;
  presentationStyle = style;
  setNeedsLayout();
  auto& app = Application::shared();
  std::shared_ptr<Window> host = app.keyWindow();
  if (!host) {
    auto all = app.windows();
    if (!all.empty()) host = all.back();
  }
  if (!host) return;
  // Showing an alert that is already up replaces its backdrop; otherwise the dimming would pile
  // up.
  if (auto old = backdrop_.lock()) old->removeFromSuperview();
  auto backdrop = make<DRUAlertBackdrop>(host->bounds());
  backdrop_ = backdrop;
  host->addSubview(backdrop);
  // From here the view tree holds the alert, while the alert refers to its backdrop only weakly,
  // so neither keeps the other alive in a cycle.
  backdrop->addSubview(shared_from_this());
  if (style == 1) {
    // Starts tiny rather than at zero, since a zero scale has no inverse.
    setTransform(Transform::scale(0.01, 0.01));
    backdrop->setAlpha(0);
    View::animate(0.3, [this, backdrop] {
      setTransform(Transform{});
      backdrop->setAlpha(1);
    }, {}, 0, AnimationCurveLinear);
  } else if (style == 2) {
    backdrop->setAlpha(0);
    View::animate(0.3, [backdrop] { backdrop->setAlpha(1); });
  }
}

// Plays the leaving animation and then calls finishDismiss. Style 1 shrinks, 2 grows tenfold, 3
// fades and 4 tumbles down; other values remove the alert without animation. isShow is cleared
// first because finishDismiss does nothing while it is set.
void DRUAlertView::dismissWithStyle(int style) {
  isShow = false;
  dismissalStyle = style;
  // Held weakly, so the completion handler does not keep the alert alive and does nothing if it is
  // already gone.
  std::weak_ptr<View> weak = shared_from_this();
  auto done = [weak](bool) {
    if (auto self = std::static_pointer_cast<DRUAlertView>(weak.lock())) self->finishDismiss();
  };
  auto backdrop = backdrop_.lock();
  if (!backdrop) return;
  switch (style) {
    case 1:
      View::animate(0.3, [this, backdrop] {
        setTransform(transform().concat(Transform::scale(0.01, 0.01)));
        backdrop->setAlpha(0);
      }, done, 0, AnimationCurveEaseIn);
      break;
    case 2:
      View::animate(0.2, [this, backdrop] {
        setTransform(transform().concat(Transform::scale(10, 10)));
        backdrop->setAlpha(0);
      }, done, 0, AnimationCurveLinear);
      break;
    case 3: View::animate(0.25, [backdrop] { backdrop->setAlpha(0); }, done); break;
    case 4:
      View::animate(0.7, [this, backdrop] {
        Transform before = transform();
        // apply() also adds the transform's own offset, which the next line takes off again to
        // leave a pure movement. With an untouched transform and a backdrop 600 high, the shift is
        // (0, 900), well past the lower edge.
        Point move = before.apply({0, 1.5 * backdrop->bounds().height()});
        Point shift{move.x - before.tx, move.y - before.ty};
        setTransform(before.concat(Transform::rotation(-M_PI / 4)));
        Point c = center();
        setCenter({c.x + shift.x, c.y + shift.y});
        backdrop->setAlpha(0);
      }, done, 0, AnimationCurveEaseIn);
      break;
    default: finishDismiss();
  }
}

// Last step of every dismissal, with or without animation.
void DRUAlertView::finishDismiss() {
  if (isShow) return;  // shown again meanwhile
  // Leaving the superview may drop the last reference to this object; this one keeps it alive
  // until the method returns.
  auto keep = shared_from_this();
  auto backdrop = backdrop_.lock();
  // Forgotten before the removal, so a further dismissal finds no backdrop and returns early.
  backdrop_.reset();
  removeFromSuperview();
  if (backdrop) backdrop->removeFromSuperview();
}
