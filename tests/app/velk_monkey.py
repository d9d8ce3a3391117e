#!/usr/bin/env python3
"""A monkey walk over the application, as phone apps are tested.

Drives `velk --script` with random taps (on what a tap can reach, and
anywhere), typing, Backspace and Enter, back, scrolls, Wi-Fi changes, world
faults and time jumps, from a fixed seed. After every step it looks at the
screen. It fails on

  - a crash (the program ends or stops answering) or a sanitizer report, and
  - a screen with no way out: a pushed or presented screen without a back
    arrow, a pop-up without a close or cancel (one that goes by itself after
    its wait, as a restart's waiting screen does, is let be), a back arrow
    that does nothing.

The two are told apart: the walk's exit code is 1 for a crash or a sanitizer
report only; screens with no way out are written to the report file (and
printed), and `--check-exits REPORT` fails on them. Every failure prints the
seed and the command line that replays the walk.

    velk_monkey.py --velk PATH [--seed N] [--steps N] [--seconds S] [--report FILE]
    velk_monkey.py --check-exits REPORT
"""
import argparse
import json
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SANITIZER = re.compile(r"ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")
# What closes a pop-up: a picture named for closing, or one of these words.
CLOSE_IMAGE = re.compile(r"image=\S*(close|cancel|guanbi)", re.I)
CLOSE_TEXTS = ("取消", "关闭", "暂不", "以后再说", "稍后", "知道了", "我知道了", "确定", "好的", "返回", "完成", "下次再说")
# The back arrows of the screens: the usual one, and the dark and grey ones of
# screens on light pictures (touch-to-connect) and the weekly report's own.
BACK_IMAGES = ("image=topbar_ic_back", "image=topbar_ic_black_back", "image=topbar_btn_gray_back",
               "image=topbar_back_new_n")
NETWORKS = [("Sim-WiFi", "C8:EE:A6:10:20:31"), ("Sim-WiFi-B", "C8:EE:A6:20:30:41"),
            ("Sim-WiFi-EXT", "C8:EE:A6:30:40:51"), ("Cafe", "00:11:22:33:44:55")]
TEXTS = ["simadmin1", "simadmin2", "simext1", "simuser", "simpass1", "13800138000", "abc", "12345678", "路由器",
         "你好世界", "a" * 80, "!@#$%^&*()_+", "😀👍", " ", "中文English123", "'; DROP TABLE x;--", "0", "-1"]
COMMAND_SECONDS = 90  # one command's answer, time jumps and sanitizer builds included
HOME = "VELKHomeViewController"


class Crash(Exception):
    pass


class App:
    """One `velk --script` process, a command at a time."""

    def __init__(self, velk, home, errlog):
        self.velk, self.home, self.errlog = velk, home, errlog
        self.proc = None
        self.serial = 0
        self.lines = queue.Queue()

    def start(self):
        env = dict(os.environ, VELK_HOME=self.home)
        self.err = open(self.errlog, "a")
        self.proc = subprocess.Popen([self.velk, "--script"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.err, text=True, encoding="utf-8", errors="replace", env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(self.proc, self.lines), daemon=True).start()

    @staticmethod
    def _read(proc, lines):
        for line in proc.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    def run(self, command):
        """The command's output lines."""
        self.serial += 1
        marker = f"@@monkey {self.serial}"
        try:
            self.proc.stdin.write(command + "\n" + "echo " + marker + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            raise Crash(f"the program ended before {command!r} (exit {self.proc.poll()})")
        out = []
        end = time.monotonic() + COMMAND_SECONDS
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.monotonic()))
            except queue.Empty:
                raise Crash(f"no answer to {command!r} within {COMMAND_SECONDS} s")
            if line is None:
                self.proc.wait()
                raise Crash(f"the program ended during {command!r} (exit {self.proc.returncode})")
            if line == marker:
                return out
            out.append(line)

    def stop(self):
        if not self.proc:
            return
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.err.close()
        code = self.proc.returncode
        self.proc = None
        # A script with failed commands ends with 1; anything else is a crash.
        if code not in (0, 1):
            raise Crash(f"the program ended with {code} at quit")


class Screen:
    """What the screen offers, from the targets and the dump."""

    def __init__(self, targets, dump):
        head = targets[0].split() if targets else []
        fields = dict(w.split("=", 1) for w in head[2:] if "=" in w)
        self.top = head[1] if len(head) > 1 else "none"
        self.stack = int(fields.get("stack", "0"))
        self.presented = fields.get("presented") == "yes"
        self.window = float(fields.get("window", "0"))
        self.targets = targets[1:]
        self.dump = dump
        self.popup = any("id=PopupOverlay" in l and " hidden" not in l for l in dump)
        screens = [l for l in dump if re.match(r"^\s{4,}[A-Z]\w*(Controller|Screen)\b", l)]
        self.placeholder = any(re.match(rf"^\s*{re.escape(self.top)}\b.*\bplaceholder\b", l) for l in screens)
        # A screen or a pop-up coming or going: what is on screen is still moving.
        self.moving = (any(re.search(r" (appearing|disappearing)\b", l) for l in screens) or
                       any(re.search(r"\banims=\[[^]]*\b(position|opacity|transform)", l) for l in self.overlay()))

    def key(self):
        return (self.top, self.stack, self.presented, self.popup, self.window)

    def point(self, line):
        x, y = line.split()[:2]
        return x, y

    def find(self, pred):
        return [t for t in self.targets if pred(t)]

    def back_arrows(self):
        return self.find(lambda t: any(b in t for b in BACK_IMAGES))

    def closers(self):
        return self.find(lambda t: CLOSE_IMAGE.search(t) or any(f'text="{w}' in t for w in CLOSE_TEXTS))

    def leave_buttons(self):
        return self.find(lambda t: any(f'text="{w}"' in t for w in ("取消", "返回")))

    def overlays(self):
        """The dump lines of each pop-up layer shown, in dump order."""
        layers, lines, depth = [], [], None
        for l in self.dump:
            indent = len(l) - len(l.lstrip())
            if depth is not None and indent <= depth:
                layers.append(lines)
                lines, depth = [], None
            if depth is None:
                if "id=PopupOverlay" in l and " hidden" not in l:
                    depth = indent
                continue
            lines.append(l.strip())
        if depth is not None:
            layers.append(lines)
        return layers

    def overlay(self):
        """The dump lines of the pop-up's layer."""
        layers = self.overlays()
        return layers[0] if layers else []

    def popup_marks(self):
        """What tells the pop-up apart: the screens whose views lie in it and
        the texts of its layer."""
        names = {m.group(1) for t in self.targets for m in [re.search(r"in=(\S+)", t)]
                 if m and m.group(1) != self.top and "Navigation" not in m.group(1)}
        texts = {m.group(1) for l in self.overlay() for m in [re.search(r'text="([^"]*)"', l)] if m}
        return names | texts

    def still_shows(self, popup):
        """Whether the pop-up that `popup` (an earlier look) showed is still
        on screen: a layer with all its texts (and screens) is still shown."""
        marks = popup.popup_marks()
        if not marks:
            return self.popup
        names = {m.group(1) for t in self.targets for m in [re.search(r"in=(\S+)", t)] if m}
        for layer in self.overlays():
            texts = {m.group(1) for l in layer for m in [re.search(r'text="([^"]*)"', l)] if m}
            if marks <= texts | names:
                return True
        return False

    def popup_name(self):
        """The screens whose views lie in the pop-up (targets not of the screen
        below), else its first text."""
        names = sorted({m.group(1) for t in self.targets for m in [re.search(r"in=(\S+)", t)]
                        if m and m.group(1) != self.top and "Navigation" not in m.group(1)})
        if names:
            return "+".join(names)
        texts = [m.group(1) for l in self.overlay() for m in [re.search(r'text="([^"]*)"', l)] if m]
        return f'showing "{texts[0]}"' if texts else "(no text)"

    def way_out(self):
        """None when there is a way out; else what is missing."""
        if self.window > 0:
            return None if self.targets else f"an alert window over {self.top} has no button"
        if self.popup:
            if self.closers():
                return None
            return f"pop-up {self.popup_name()} over {self.top} has no close or cancel"
        if self.presented or self.stack >= 2:
            # A pushed screen may trade its back arrow for a cancel or back button of its own.
            if self.back_arrows() or (self.presented and self.closers()) or self.leave_buttons():
                return None
            kind = "placeholder screen" if self.placeholder else ("presented screen" if self.presented else
                                                                 "pushed screen")
            return f"{kind} {self.top} has no back arrow"
        return None


class Monkey:
    def __init__(self, args, work):
        self.args = args
        self.rng = random.Random(args.seed)
        self.app = App(args.velk, os.path.join(work, "home"), os.path.join(work, "stderr.log"))
        self.errlog = self.app.errlog
        self.errseen = 0
        self.history = []
        self.findings = {}
        self.offline = False
        self.step_no = 0

    # ---- looking

    def look(self):
        for _ in range(6):
            screen = Screen(self.app.run("targets"), self.app.run("dump"))
            if not screen.moving:
                break
            self.app.run("wait 0.2")
        return screen

    def sanitizer_lines(self):
        try:
            with open(self.errlog, errors="replace") as f:
                f.seek(self.errseen)
                text = f.read()
        except FileNotFoundError:
            return []
        self.errseen += len(text.encode("utf-8", "replace"))
        return [l for l in text.splitlines() if SANITIZER.search(l)]

    def check_sanitizer(self):
        lines = self.sanitizer_lines()
        if lines:
            raise Crash("sanitizer report:\n" + "\n".join(lines[:30]))

    def note(self, what, screen):
        if what in self.findings:
            return
        self.findings[what] = {"step": self.step_no, "top": screen.top, "targets": screen.targets[:25],
                               "pop-up": screen.overlay()[:40], "after": self.history[-8:]}
        print(f"NO WAY OUT (step {self.step_no}): {what}", flush=True)

    # ---- acting

    def do(self, command):
        self.history.append(command)
        return self.app.run(command)

    def tap_line(self, line):
        x, y = line.split()[:2]
        return self.do(f"tap {x} {y}")

    def random_action(self, screen):
        r = self.rng.random() * 100
        if r < 42 and screen.targets:
            return self.tap_line(self.rng.choice(screen.targets))
        if r < 48:
            return self.do(f"tap {self.rng.uniform(0, 375):.1f} {self.rng.uniform(0, 667):.1f}")
        if r < 58:
            return self.do("type " + self.rng.choice(TEXTS))
        if r < 61:
            return self.do("backspace")
        if r < 64:
            return self.do("return")
        if r < 72:
            return self.back(screen)
        if r < 78:
            if screen.targets and self.rng.random() < 0.7:
                x, y = screen.targets[self.rng.randrange(len(screen.targets))].split()[:2]
            else:
                x, y = f"{self.rng.uniform(0, 375):.1f}", f"{self.rng.uniform(64, 667):.1f}"
            dy = self.rng.choice([-1, 1]) * self.rng.uniform(40, 700)
            dx = self.rng.choice([0, 0, 0, self.rng.uniform(-300, 300)])
            return self.do(f"scroll {x} {y} {dy:.0f} {dx:.0f}")
        if r < 83:
            return self.wifi()
        if r < 87:
            return self.do(self.rng.choice(["world cable 20", "world wan-down 20", "world offline 20", "world normal"]))
        if r < 95:
            big = self.rng.random() < 0.12
            return self.do(f"advance {self.rng.uniform(40, 160) if big else self.rng.uniform(0.3, 5):.1f}")
        return self.do(f"wait {self.rng.uniform(0.1, 1.0):.1f}")

    def wifi(self):
        r = self.rng.random()
        if self.offline and r < 0.7:
            self.offline = False
            return self.do("online")
        if r < 0.6:
            ssid, bssid = self.rng.choice(NETWORKS[:3] if self.rng.random() < 0.8 else NETWORKS)
            return self.do(f"join-wifi {ssid} {bssid}")
        if r < 0.8:
            return self.do("leave-wifi")
        self.offline = True
        return self.do("offline")

    def back(self, screen):
        """The back command; when the screen shows a back arrow it must do something."""
        out = self.do("back")
        pushed = screen.stack >= 2 or screen.presented
        if pushed and screen.back_arrows() and not screen.popup and screen.window == 0:
            self.do("wait 0.5")
            after = self.look()
            if after.key() == screen.key():
                self.note(f"the back arrow of {screen.top} does nothing", screen)
        return out

    # ---- getting out of a screen with no way out

    def escape(self, screen):
        for attempt in range(4):
            if screen.popup or screen.window > 0:
                self.do("tap 3 3")  # the dimmed backdrop
            else:
                self.do("back")  # swipe back when there is no arrow
            self.do("wait 0.5")
            screen = self.look()
            if screen.way_out() is None:
                return screen
        # Nothing helps: start the application again (same data folder).
        print(f"(step {self.step_no}: restarting the application to get out of {screen.top})", flush=True)
        self.restart()
        return self.look()

    def restart(self):
        self.app.stop()
        self.check_sanitizer()
        self.app.start()
        self.do("wait 2")

    # ---- the walk

    def judge(self, screen):
        """The screen to go on from and what it lacks for a way out (None when
        it has one). A pop-up with no close may be a wait that goes by itself
        when its time is up (a restart's): the clocks move on, and the pop-up
        counts as gone when it is no longer shown, whatever came after it (the
        home screen the wait leads to, with a notice of its own say). What
        came after is judged as any screen is."""
        missing = screen.way_out()
        # A wait may lead to another (a few at most).
        for _ in range(3):
            if not (missing and screen.popup):
                break
            self.do("advance 200")
            later = self.look()
            if later.still_shows(screen):
                break
            print(f"(step {self.step_no}: {screen.popup_name()} went by itself after its wait)", flush=True)
            screen, missing = later, later.way_out()
        # A screen covered while its request is on its way (a loading mark over
        # the whole window takes every touch) is given the request's time.
        if missing and not screen.popup and not screen.targets:
            self.do("advance 60")
            later = self.look()
            if not later.way_out():
                print(f"(step {self.step_no}: {screen.top} took touches again after its wait)", flush=True)
                screen, missing = later, None
        return screen, missing

    def login(self):
        self.do("wait 3")
        for command in ["tap-id joinRouter", "tap-id adminPassword", "type simadmin1", "tap-id adminLogin", "wait 3"]:
            self.do(command)

    def walk(self):
        started = time.monotonic()
        self.app.start()
        self.login()
        screen = self.look()
        same = 0
        for self.step_no in range(1, self.args.steps + 1):
            if time.monotonic() - started > self.args.seconds:
                print(f"time is up after {self.step_no - 1} steps", flush=True)
                break
            before = screen.key()
            self.random_action(screen)
            screen = self.look()
            self.check_sanitizer()
            screen, missing = self.judge(screen)
            if missing:
                self.note(missing, screen)
                screen = self.escape(screen)
            # Long on one screen: go back towards home now and then.
            same = same + 1 if screen.key() == before else 0
            if same > 30 or (self.step_no % 80 == 0 and screen.top != HOME):
                for _ in range(6):
                    if screen.top == HOME and not screen.popup:
                        break
                    self.do("tap 3 3" if screen.popup else "back")
                    screen = self.look()
                same = 0
        else:
            print(f"{self.args.steps} steps walked", flush=True)
        self.app.stop()
        self.check_sanitizer()


def replay(args):
    return (f"replay: python3 {os.path.abspath(__file__)} --velk {args.velk} --seed {args.seed} "
            f"--steps {args.steps} --seconds {args.seconds:g}")


def check_exits(path):
    try:
        with open(path) as f:
            report = json.load(f)
    except (OSError, ValueError) as e:
        print(f"no monkey report at {path}: {e}")
        return 1
    found = report.get("no_way_out", {})
    if not found:
        print(f"the monkey (seed {report.get('seed')}) found a way out of every screen it saw")
        return 0
    print(f"screens with no way out (monkey seed {report.get('seed')}):")
    for what, info in found.items():
        print(f"  {what}  [step {info['step']}; after: {' | '.join(info['after'][-4:])}]")
    print(report.get("replay", ""))
    return 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--velk")
    p.add_argument("--seed", type=int, default=20240601)
    p.add_argument("--steps", type=int, default=300)
    p.add_argument("--seconds", type=float, default=150, help="stop walking after this much real time")
    p.add_argument("--report", help="write the findings here as JSON")
    p.add_argument("--check-exits", metavar="REPORT", help="fail when the report lists screens with no way out")
    args = p.parse_args()
    if args.check_exits:
        return check_exits(args.check_exits)
    if not args.velk:
        p.error("--velk is needed")
    work = tempfile.mkdtemp(prefix="velk-monkey-")
    monkey = Monkey(args, work)
    print(f"monkey seed {args.seed}, at most {args.steps} steps or {args.seconds:g} s", flush=True)
    failure = None
    try:
        monkey.walk()
    except Crash as e:
        failure = str(e)
        # The rest of a sanitizer's report, when the program ended with one.
        more = monkey.sanitizer_lines()
        if more:
            failure += "\nsanitizer report:\n" + "\n".join(more[:30])
    finally:
        if monkey.app.proc and monkey.app.proc.poll() is None:
            monkey.app.proc.kill()
            monkey.app.proc.wait()
        stderr_tail = ""
        if failure:
            with open(monkey.errlog, errors="replace") as f:
                stderr_tail = f.read()[-6000:]
        shutil.rmtree(work, ignore_errors=True)
    report = {"seed": args.seed, "steps": monkey.step_no, "crash": failure, "no_way_out": monkey.findings,
              "replay": replay(args)}
    if args.report:
        with open(args.report, "w") as f:
            json.dump(report, f, ensure_ascii=False, indent=1)
    if failure:
        print(f"CRASH (monkey seed {args.seed}, step {monkey.step_no}): {failure}")
        print("last commands:\n  " + "\n  ".join(monkey.history[-25:]))
        print("--- standard error (end) ---\n" + stderr_tail)
        print(replay(args))
        return 1
    print(f"no crash and no sanitizer report; {len(monkey.findings)} screen(s) with no way out"
          + (" (see --check-exits)" if monkey.findings else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
