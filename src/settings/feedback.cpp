/*
 * Takes a comment and a contact from the user, checks both and posts them to the cloud as one JSON
 * body. The comment box holds back typing at its limit and recounts after each change; the screen
 * stacks box, contact field and note in a scroll view and sends from the right bar item. Lengths
 * are counted in UTF-16 units throughout. isLoading is set just before the command goes out and
 * cleared by either answer, so a second press in between does nothing. The box must be owned by a
 * shared_ptr before build() runs.
 */
#include "settings/feedback.h"

#include <cstdio>

#include "api/cloud_account.h"
#include "core/app_info_utility.h"
#include "core/json_api_family.h"
#include "core/service.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/text.h"
#include "settings/settings_common.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"

using namespace velk::ui;
using velk::localizedString;
using velk::settings::inkColor;
using velk::settings::wide;

namespace {

}  // namespace

// ---- comment box -----------------------------------------------------------------

VELKFeedbackInputView::VELKFeedbackInputView(const Rect& frame) : View(frame) {}

// Kept out of the constructor because shared_from_this works only once a shared_ptr owns the view.
// The text view reports its edits to this view, which passes some of them on through its own
// delegate.
void VELKFeedbackInputView::build() {
  bgView = make<ImageView>(Rect{});
  bgView->setImage(Image::named("bg_feedback_input_setting").resizable({5, 5, 5, 5}));
  addSubview(bgView);
  sendSubviewToBack(bgView);
  auto self = std::static_pointer_cast<VELKFeedbackInputView>(shared_from_this());
  textView = make<TextView>(Rect{});
  textView->setFont(Font::system(wide(16)));
  textView->setTextColor(inkColor());
  textView->setBackgroundColor(Color::clear());
  textView->setDelegate(std::static_pointer_cast<TextViewDelegate>(self));
  placeHolderView = make<TextView>(Rect{});
  placeHolderView->setFont(Font::system(wide(16)));
  placeHolderView->setTextColor(Color::rgb(195, 195, 195));
  placeHolderView->setBackgroundColor(Color::clear());
  placeHolderView->setEditable(false);
  placeHolderView->setUserInteractionEnabled(false);
  placeHolderView->setText(localizedString("feedback will continue improve"));
  // The placeholder goes in below the text view and takes no touches, so a tap reaches the real
  // editor; textViewDidChange hides it as soon as there is text.
  addSubview(placeHolderView);
  addSubview(textView);
  countLabel = velk::settings::makeLabel({}, "240", 14, Color::rgb(128, 128, 128), TextAlignment::Right);
  addSubview(countLabel);
  setNeedsLayout();
}

void VELKFeedbackInputView::layoutSubviews() {
  View::layoutSubviews();
  // bgView is null until build() has run, and a layout pass may come before that.
  if (!bgView) return;
  const Rect b = bounds();
  bgView->setFrame({15, 0, b.width() - 30, b.height()});
  textView->setFrame({30, 5, b.width() - 60, b.height() - 30});
  placeHolderView->setFrame(textView->frame());
  // The counter's width grows with the screen: 60 points at a width of 320, about 70 at 375. Its
  // left edge stays 80 points from the background's right edge.
  const double w = velk::ui::screen::bounds().width() / 320 * 60;
  countLabel->setFrame({bgView->frame().maxX() - 80, b.height() - 20, w, 15});
}

// Looks at the length before the edit, not at the replacement. At 240 units plain typing is
// refused, while deleting or replacing a selection still works. A paste at 239 can go beyond the
// limit, which the counter then shows and sendFeedback refuses.
bool VELKFeedbackInputView::shouldChangeText(TextView& v, TextRange range, const std::string&) {
  return range.length > 0 || utf16::length(v.text()) < kMaxLength;
}

void VELKFeedbackInputView::textViewDidChange(TextView& v) {
  // Keeps the last line in view with 20 points to spare: content 200 high in a box of 138 gives an
  // offset of 82. Short text gives a negative target, so nothing scrolls.
  const double target = v.contentSize().height - v.bounds().height() + 20;
  if (v.contentOffset().y < target) v.setContentOffset({0, target}, false);
  const std::size_t L = utf16::length(v.text());
  // The lengths are unsigned, so the comparison must pick the subtraction that cannot wrap: 230
  // units show "10", 250 show "超出10字".
  countLabel->setText(L <= kMaxLength ? std::to_string(kMaxLength - L) : "超出" + std::to_string(L - kMaxLength) + "字");
  if (auto d = delegate.lock()) d->textViewDidChange(v);
  placeHolderView->setHidden(L > 0);
}

void VELKFeedbackInputView::textViewDidBeginEditing(TextView& v) {
  if (auto d = delegate.lock()) d->textViewDidBeginEditing(v);
}

bool VELKFeedbackInputView::textViewShouldEndEditing(TextView& v) {
  if (&v != textView.get()) textView->setText(v.text());
  return true;
}

// ---- screen ----------------------------------------------------------------------

void VELKFeedbackViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("user feed back"), localizedString("send")});
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  scrollView = make<ScrollView>(frame);
  // The offset below is the negative of this inset, so the form starts under the gap and not
  // scrolled past it.
  const double inset = velk::uikit::isWideScreen() ? 33 * 1.15 * 1.15 : 33;
  scrollView->setContentInset({inset, 0, 0, 0});
  scrollView->setContentOffset({0, -inset});
  view()->addSubview(scrollView);
  const double w = frame.width();

  feedbackInput = make<VELKFeedbackInputView>(Rect{0, 0, w, 168});
  scrollView->addSubview(feedbackInput);
  // Comes after make, which gives the box its owner, and before the delegate is set; the box keeps
  // that delegate weakly, so screen and box do not hold each other.
  feedbackInput->build();
  auto self = std::static_pointer_cast<VELKFeedbackViewController>(shared_from_this());
  feedbackInput->delegate = std::static_pointer_cast<VELKFeedbackInputCellDelegate>(self);

  auto contactBg = make<ImageView>(Rect{15, feedbackInput->frame().maxY() + 8, w - 30, 44});
  contactBg->setImage(Image::named("bg_reg_input").resizable({7, 7, 7, 7}));
  scrollView->addSubview(contactBg);
  textField = make<TextField>(Rect{30, feedbackInput->frame().maxY() + 10, w - 60, 40});
  textField->setFont(Font::system(wide(16)));
  textField->setTextColor(inkColor());
  textField->setBackgroundColor(Color::clear());
  textField->setPlaceholder(localizedString("contact ways"));
  textField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  scrollView->addSubview(textField);
  auto note = velk::settings::makeLabel({15, textField->frame().maxY() + 10, scrollView->bounds().width() - 30, 40},
                                        localizedString("contact ways will be known by us"), 13,
                                        Color::rgb(85, 85, 85));
  note->setNumberOfLines(0);
  scrollView->addSubview(note);
  scrollView->setContentSize({w, note->frame().maxY()});
}

// app_version is left out when the bundle has none. os_version is sent with the six decimals of
// "%f": 15.5 becomes "15.500000".
nlohmann::json VELKFeedbackViewController::submissionBody(const std::string& feedback, const std::string& contact) {
  nlohmann::json body = {{"feedback", feedback}, {"app_id", "2"}};
  const std::string version = VELKAppInfoUtility::currentBundleVersionString();
  if (!version.empty()) body["app_version"] = version;
  char os[64];
  std::snprintf(os, sizeof os, "%f", static_cast<double>(static_cast<float>(VELKAppInfoUtility::systemVersion())));
  body["os_version"] = os;
  body["contact_type"] = "1";
  body["contact_content"] = contact;
  return body;
}

void VELKFeedbackViewController::sendFeedback() {
  if (isLoading) return;
  view()->endEditing(true);
  const std::string comment = feedbackInput->textView->text();
  const std::size_t L = utf16::length(comment);
  // The first check that fails shows its own tip and stops, before isLoading is set, so the user
  // can correct the entry and send again.
  if (L == 0) {
    ShowToast::showToast(*this, 1, localizedString("feedback content tip"));
    return;
  }
  if (L > VELKFeedbackInputView::kMaxLength) {
    ShowToast::showToast(*this, 1, localizedString("feedback content tip length"));
    return;
  }
  const std::string contact = textField->text();
  // A contact equal to the placeholder text counts as not given.
  if (contact.empty() || contact == localizedString("contact ways")) {
    ShowToast::showToast(*this, 1, localizedString("feedback telephone tip"));
    return;
  }
  auto command = velk::api::newCommand<VELKWebOrbFeedBackCommand>();
  command->dic = submissionBody(comment, contact);
  isLoading = true;
  std::weak_ptr<VELKFeedbackViewController> weak = std::static_pointer_cast<VELKFeedbackViewController>(shared_from_this());
  // The failure callback holds the screen strongly, so the error handling has a live screen to
  // work on; the success callback does nothing when the screen has gone.
  auto self = std::static_pointer_cast<VELKFeedbackViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKHttpParser>(),
      [weak](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        s->leftNavItemPressed();
        ShowToast::showToastAttachToWindow(*s, 0, localizedString("ok to send feedback"), true);
        s->isLoading = false;
      },
      [self, weak](const VELKErrorRef& error) {
        CommonHandleError::doCommonHandleForError(*self, error);
        if (auto s = weak.lock()) s->isLoading = false;
      });
}

bool VELKFeedbackViewController::textFieldShouldReturn(TextField& f) {
  f.resignFirstResponder();
  return true;
}

// The same rule as in the comment box, with a limit of 50 units: only the length before the edit
// counts, and a selection can still be replaced.
bool VELKFeedbackViewController::shouldChangeCharacters(TextField& f, TextRange range, const std::string&) {
  return range.length > 0 || utf16::length(f.text()) < kMaxContactLength;
}
