// The rules of the firmware update page that need no screen: how long the
// restart countdown runs, the size and remaining-time texts, the release
// notes, and the progress that the router's polled update step drives.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velk::network {

// The restart countdown by router model number and management mode. Without
// a function list the model is not known: a function-list code of 53 (a
// firmware without one) counts as known; any other code takes the row of any
// other model too, and `modelKnown` is false (the page says so and asks for
// the list again).
struct RestartCountdown {
  int seconds = 0;
  bool modelKnown = true;
};
RestartCountdown restartCountdown(std::optional<int> modelNumber, long long funcListErrCode, bool localMode);

// A byte count as the page writes it: "%.1fGB", "%.1fMB", "%.1fKB" above each
// unit (the limits fall into the lower band), else "-". Single precision.
std::string caculateSize(float bytes);
// The estimate (100 - p) x e / p seconds as "%.1f秒钟" below a minute, else "%.1f分钟".
std::string remainingTimeText(int percent, double elapsedSeconds);

// Base64 text to UTF-8 text; nothing when either step fails.
std::optional<std::string> decodeBase64String(const std::string& text);
// The release notes' lines: nothing when there is no notes block (no notes and
// not the version with the built-in note); the lines of the decoded text split
// at "\r\n" (none when it does not decode).
std::optional<std::vector<std::string>> releaseNoteLines(const std::string& statement, const std::string& versionCur);
// The built-in note (Base64 of its UTF-8 text) and the version that shows it.
const std::string& builtInReleaseNote();
inline constexpr const char* kBuiltInNoteVersion = "1.0.7.113";

// The progress of a running update, in percent, driven by the router's step.
class RomUpdateProgress {
 public:
  // The router's step while it downloads, checks and writes the image.
  static constexpr long long kUpdatingStep = 5;

  enum class StepChange {
    None,                // same step (or the remembered one was not the updating step)
    VerificationFailed,  // it left the updating step for 0 or 2: the image was refused
    Left,                // it left the updating step for any other: the bar runs on by itself
  };

  // A fresh page: the remembered step of the offer, nothing shown.
  void begin(long long offerStep);
  // A polled step: what its change means; the new step is remembered.
  StepChange takeStep(long long newStep);
  // One step of the bar: +10 below 100 (false); at 100 nothing moves (true:
  // the restart view is due).
  bool advance();

  long long step() const { return step_; }
  float value() const { return value_; }
  void setTotalSize(const std::string& totalSize) { totalSize_ = totalSize; }
  // The label above the bar after a step, and the one below it.
  std::string upperText(double elapsedSeconds) const;
  std::string lowerText() const;
  // The label below the bar when the progress view comes: "0MB/" and the total.
  std::string initialLowerText() const;

 private:
  long long step_ = 0;
  float value_ = 0;
  std::string totalSize_;
};

}  // namespace velk::network
