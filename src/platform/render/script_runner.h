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
//   scroll <x> <y> <dy> [<dx>]
//                       a finger's drag in one move: put down at the point,
//                       moved dy points (and dx across), lifted. It drags
//                       what scrolls under the point (scroll and table views):
//                       positive moves the content on toward its end, as a
//                       finger lifted upwards; an inner view at its end hands
//                       the drag to an outer one; past the last end a view
//                       bounces (the content follows by half the finger's way
//                       and springs back when lifted: a pull down at the top
//                       of a list is a pull to refresh); a paging view turns
//                       one page for a drag of a quarter page or more
//   drag-begin <x> <y>  a finger put down at the point for a drag in steps
//   drag-move <dy> [<dx>]
//                       the finger moves on by dy (and dx) points; the first
//                       move picks what it drags, by the way it goes more
//   drag-end            the finger lifts (a page settles, a pull springs back)
//   wheel <x> <y> <dy> [<dx>]
//                       a wheel turned over the point: as scroll, but the
//                       content stays within its range (nothing bounces)
//   wait <seconds>      let the application settle (see settle), then move its
//   advance <seconds>   clock and the clock follower's (the simulated peers')
//                       on by that much, firing every timer due on the way in
//                       order and settling again before each jump: the state
//                       is what that much time would have made it, in only the
//                       processor time the work needs (the two are one command)
//   wait-for <seconds> <text>
//                       as wait, but stops as soon as a view on screen shows
//                       the text (looked at whenever settled); fails when none
//                       did within that many seconds of the clocks
//   settle              wait in real time (at most 120 s) until the
//                       application is quiet: no request or other external
//                       work in flight, no background work queued or running,
//                       nothing posted or due on the run loop, and nothing due
//                       at the clock follower's owner; no clock moves
//   sleep <seconds>     run the main run loop for that much real time, for a
//                       walk that checks the real passage of time (a speed
//                       measured on the wire); on the virtual clock the clocks
//                       move along with the real one; nothing waits to settle
//   sleep-for <seconds> <text>
//                       as sleep, but only until a view on screen shows the
//                       text; fails when none did within that much real time
//   open <ClassName>    make the screen by its class name through the screen
//                       factory and show it as its callers do (pushed on the
//                       visible navigation stack unless the class says otherwise)
//   share               what the share kits' apps hold (installed, the pending share)
//   share answer <messaging|microblog> <code> [token [uid]]
//                       the service's app answers the pending share (0 done,
//                       -2 cancelled, other failures) through the open-URL entry
//   share installed <messaging|microblog> yes|no
//                       install or remove the service's app
//   dump                print the windows, screens and views as text, one
//                       line each: a backslash and every control character
//                       of a text written escaped (\\, \n, \r, \t, \xHH, \u00HH)
//   targets             what a tap can reach: first "top <Screen> stack=<N>
//                       presented=yes|no window=<level>", then one line per
//                       target: "<x> <y> <Class> [id=..] [text=\"..\"]
//                       [image=..] [in=<Screen>]"
//   echo <text>         print the text (marks a place in the output)
//   shot <file>         write the screen as .svg, or as .png (twice the size)
//   join-wifi <ssid> <bssid>  join that Wi-Fi (the SSID may hold spaces; the
//                       last word is the BSSID), as the phone does when the
//                       user picks another network
//   leave-wifi          leave Wi-Fi (the phone stays on the cellular network)
//   offline / online    lose every network connection / get it back
//   photos allow|deny   the phone's privacy switch for the photo library:
//                       denied, every read of the library is refused
//   quit                stop reading
// Empty lines and lines starting with "#" are skipped.
//
// Each command prints one result: "ok" (sometimes with a remark after a
// colon), the dump text, or a line starting "error: ". On the virtual clock
// time moves only in wait, advance, wait-for and sleep (on the real clock
// also while commands run), and what is ready to run runs after every
// command, so a script gives the same results each time it runs, however
// busy the machine. A tap (tap, tap-text, tap-id, back) also moves the clocks
// on by 50 ms without waiting for what it sent, so that a control's
// short-delayed action has happened when the next command looks.
//
// Main thread only: commands touch the view tree.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
  // Shows the screen of the class (the open command).
  Result open(const std::string& className);
  Result share(const std::vector<std::string>& args);
  // A command of the program's own; it gets the rest of the line.
  void addCommand(const std::string& name, std::function<Result(const std::string& rest)> handler);
  // Runs commands from `in` until quit or the end of input, writing each
  // result to `out`. Returns 0 when every command succeeded, else 1.
  int run(std::istream& in, std::ostream& out);

  Driver& driver() { return driver_; }

 private:
  void afterTap();
  Driver driver_;
  std::map<std::string, std::function<Result(const std::string&)>> commands_;
};

}  // namespace velk::ui
