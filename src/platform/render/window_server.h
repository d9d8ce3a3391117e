// The application's window for a person: a small web page on the loopback
// interface that shows the current screen and turns clicks and key presses
// into taps and typing.
//
//   GET  /             the page
//   GET  /screen.svg   the screen now
//   GET  /version      {"version":N,"width":W,"height":H}; N grows whenever
//                      the picture changes, and the page polls it
//   GET  /dump         the windows, screens and views as text
//   GET  /targets      what a tap can reach, with its point (the script's
//                      targets command)
//   POST /tap?x=&y=    a tap at the point (points; the page converts clicks)
//   POST /type         types the body (UTF-8 text) into the field being edited
//   POST /key?name=    Backspace or Enter
//   POST /back         the back button, else swipe back
//   POST /drag/begin?x=&y=, /drag/move?dx=&dy=, /drag/end
//                      a finger's drag in steps, as the script's drag-begin,
//                      drag-move and drag-end: the page sends a drag with the
//                      button held this way, each move as it comes, so that a
//                      slow drag is one drag (a swipe button opens, a pull
//                      past the top of a list refreshes it)
//   POST /wheel?x=&y=&dx=&dy=
//                      a wheel turn over the point, as the script's wheel
//   POST /scroll?x=&y=&dx=&dy=
//                      a whole drag in one move, as the script's scroll
//   GET  /wifi         {"online":B,"joined":{"ssid","bssid"}|null,"networks":[{"ssid","bssid"}]}:
//                      the phone's connection, its Wi-Fi and the networks in range
//   POST /wifi/join?ssid=&bssid=, /wifi/leave, /wifi/offline, /wifi/online
//                      the script commands join-wifi, leave-wifi, offline, online
// Actions answer the script runner's result line: 200 for "ok ...", 422 for an
// "error: ..." line. POSTs must carry the header "X-Velk: 1" and no Origin or
// Sec-Fetch-Site of another page, and every request must name the loopback
// host, so that other web pages a browser shows cannot act on the
// application. These are checked on the headers, before any body is read, and
// so is the body's length: a Content-Length of at most 64 KiB. A request
// whose end cannot be told (a bad or over-long request line or header line,
// a malformed head: white space before a header's colon, a folded header
// line, a line without a colon or CR LF; a body of unknown, conflicting or
// too great length, a body on a request other than an action) is answered
// (400, 414 for a request line over 8 KiB however long) and its connection
// ends then, so that what follows it is never taken for a next request. Every answer
// forbids framing (X-Frame-Options and the policy's frame-ancestors), so that
// no other page can lay this one under a decoy and lead clicks onto it.
// Every connection has a thread of its own (up to 128 at once), and one that
// stops sending halfway through a request is dropped after 2 s, so that
// stalled clients never keep the page from answering.
//
// The page sends its actions one at a time, each once the one before has been
// answered, so that they apply in the order they were made; typed text goes as
// whole strings, an input method's when its composition ends, and the moves
// of a drag (or wheel steps at one point) join while earlier actions are on
// their way.
//
// The HTTP server runs on threads of its own. Every look at the view tree and
// every action is posted to the main run loop, and the request waits for its
// result there (answering 503 when the loop does not get to it in time).
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace velk::ui {

class WindowServer {
 public:
  WindowServer();
  ~WindowServer();
  WindowServer(const WindowServer&) = delete;
  WindowServer& operator=(const WindowServer&) = delete;

  // Listens on 127.0.0.1 at `port` (0: a free port the system picks). False
  // when the port cannot be had or the server already runs.
  bool start(int port = 0);
  // Stops listening; requests still waiting for the main run loop give up.
  // Safe to call on the main thread.
  void stop();
  bool isRunning() const;
  int port() const;
  // "http://127.0.0.1:<port>/"
  std::string url() const;
  // How long a request waits for the main run loop (10 s by default).
  void setMainLoopTimeout(double seconds);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  double timeout_ = 10;
};

}  // namespace velk::ui
