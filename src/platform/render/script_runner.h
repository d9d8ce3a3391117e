// The scripted mode: driver commands, one per line, so that the whole
// application can be driven from a shell.
//
//   tap <x> <y>         tap the screen point (points, from the top-left corner)
//   tap-text <text>     tap the top-most control showing the text, else the
//                       top-most view showing it (rest of the line, exactly)
//   tap-id <id>         tap the top-most view with the accessibility identifier
//   type <text>         type the rest of the line into the field being edited,
//                       one character at a time through its delegate
//   backspace           delete one character backwards in that field
//   return              press the return key in that field
//   back                tap the visible back button ("topbar_ic_back"), else
//                       swipe back in the visible navigation stack
//   advance <seconds>   move the virtual clock (on the real clock: wait)
//   wait <seconds>      run the main run loop for that long on its clock
//   dump                print the windows, screens and views as text
//   shot <file>         write the screen as .svg, or as .png (twice the size)
//   join-wifi <ssid> <bssid>  join that Wi-Fi (the SSID may hold spaces; the
//                       last word is the BSSID), as the phone does when the
//                       user picks another network
//   leave-wifi          leave Wi-Fi (the phone stays on the cellular network)
//   offline / online    lose every network connection / get it back
//   quit                stop reading
// Empty lines and lines starting with "#" are skipped.
//
// Each command prints one result: "ok" (sometimes with a remark after a
// colon), the dump text, or a line starting "error: ". Time passes only in
// wait and advance, and what is ready to run runs after every command, so a
// script gives the same results each time it runs on the virtual clock.
//
// Main thread only: commands touch the view tree.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "platform/view/driver.h"

namespace velk::ui {

class ScriptRunner {
 public:
  struct Result {
    bool ok = true;
    std::string output;  // without a final newline
    bool quit = false;
  };

  explicit ScriptRunner(Application& app = Application::shared()) : driver_(app) {}

  // Runs one command line now.
  Result execute(const std::string& line);
  // Runs commands from `in` until quit or the end of input, writing each
  // result to `out`. Returns 0 when every command succeeded, else 1.
  int run(std::istream& in, std::ostream& out);

  Driver& driver() { return driver_; }

 private:
  Driver driver_;
};

}  // namespace velk::ui
