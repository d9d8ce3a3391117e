#!/usr/bin/env python3
"""Every feature's screens fed a hostile router's replies.

A hostile router stands in front of the simulated one (`world spoil MODE`:
every reply spoiled one way) while a screen opens. For each mode and each
screen of the table the screen must show a clear error within the time bound
(real seconds, on the sanitizer build), and the application (with its
embedded simulator) must stay under the memory bound all along: the rise of
its peak resident size, read from the kernel when the mode's run ends, over
the peak once it has started (the program's own size, which the build's
optimisation level moves by a hundred megabytes, is not what is bounded).

One run of `velk --script` per mode: log in at home (router A, then router B
for the dual-band screens), then per row of the table go home, spoil the
replies, open the screen, wait for one of its error texts, put the router
back to plain replies.

    velk_hostile_test.py --velk PATH [--modes arrays,strings,...] [--seconds S] [--rise-mb M]
"""
import argparse
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velk_monkey import App, Crash, SANITIZER  # noqa: E402

HOME = "VELKHomeViewController"
OVER_LIMITS = "路由器返回的数据过多，无法读取"
UNREADABLE = "网络异常，请检查网络连接"

# (feature, router, how the screen is opened, the modes that spoil what it
# reads, texts of its own that tell the failure besides the road's). The
# router is "A" (single band) or "B" (dual band). A mode leaves a reply that
# has nothing of its kind as it is: lists for "arrays" (the dual-band Wi-Fi
# names and the security centre's packet count hold none).
ALL = ("arrays", "strings", "truncated", "deep")
NO_LISTS = ("strings", "truncated", "deep")
SCREENS = [
    ("devices", "A", ["open VELKDeviceListNewViewController"], ALL, []),
    ("speed management", "A", ["open VELKDevicesListViewController"], ALL, []),
    ("Wi-Fi dual-band", "B", ["open VELKWiFiSetting24And5GViewController"], NO_LISTS, []),
    # It reads nothing: its save (the router's key for the password, then the write) meets the spoiled replies.
    ("Wi-Fi single-band", "A", ["open VELKWiFiSettingViewController", "tap-id wifiPassword", "type Abcd1234",
                                "tap-id modifyWiFi"], NO_LISTS, []),
    ("network (WAN)", "A", ["open VELKNetworkSettingViewController"], ALL, []),
    ("router information", "A", ["open VELKRouterInfoViewController"], ALL, []),
    ("router information dual-band", "B", ["open VELKRouterInfo5GViewController"], ALL, []),
    ("security centre", "A", ["open VELKSafetyProtectionViewController"], NO_LISTS, []),
    ("family watch", "A", ["open VELKFamilyWatchListViewController"], ALL, []),
    ("children protection", "A", ["open VELKChildrenListViewController"], ALL, []),
    ("diagnosis", "A", ["open VELKNetworkDiagnoseViewController"], ALL, ["诊断失败"]),
    # The uplink's mode read holds no list: spoiled otherwise, its failure is
    # the screen's own toast; with long lists the scan fails into its failed row.
    ("uplink", "A", ["open VELKWISPNewViewController"], ALL, ["获取网络列表失败，下拉刷新重试", "获取WISP状态失败"]),
    ("storage albums", "A", ["open VELKRouterPhotoViewController"], ALL, []),
]
MODES = ["arrays", "strings", "truncated", "deep"]
ROUTERS = {"A": ("Sim-WiFi", "C8:EE:A6:10:20:31", "simadmin1"), "B": ("Sim-WiFi-B", "C8:EE:A6:20:30:41", "simadmin2")}


class Run:
    def __init__(self, velk, work, mode, seconds):
        self.app = App(velk, os.path.join(work, "home"), os.path.join(work, "stderr.log"))
        self.mode, self.seconds = mode, seconds
        self.router = None
        self.verbose = False

    def cmd(self, command):
        return self.app.run(command)

    def texts(self):
        return "\n".join(self.app.run("dump"))

    def top(self):
        head = self.app.run("targets")
        return head[0].split()[1] if head else "none"

    def home(self):
        """Back to the home screen with nothing over it."""
        for _ in range(8):
            dump = self.texts()
            popup = re.search(r"id=PopupOverlay(?! hidden)", dump)
            if self.top() == HOME and not popup:
                return
            self.cmd("tap 3 3" if popup else "back")
            self.cmd("advance 1")
        raise Crash(f"cannot get back home from {self.top()}")

    def manage(self, router):
        if self.router == router:
            return
        ssid, bssid, password = ROUTERS[router]
        self.cmd("world spoil none")
        if self.router is not None:
            self.home()
        self.cmd(f"join-wifi {ssid} {bssid}")
        button = "joinRouter" if self.router is None else "manageRouter"
        self.cmd(f"wait-for 20 {'立即管理'}")
        for c in [f"tap-id {button}", "advance 1", "tap-id adminPassword", f"type {password}", "tap-id adminLogin"]:
            self.cmd(c)
        # Logged in: the home screen with nothing over it (an update offer closed).
        end = time.monotonic() + 30
        while time.monotonic() < end:
            self.cmd("wait 0.5")
            dump = self.texts()
            if 'text="暂不升级"' in dump:
                self.cmd("tap-text 暂不升级")
            elif self.top() == HOME and not re.search(r"id=PopupOverlay(?! hidden)", dump):
                break
        self.router = router

    def case(self, feature, router, steps, texts):
        self.manage(router)
        self.home()
        self.cmd(f"world spoil {self.mode}")
        started = time.monotonic()
        for step in steps:
            self.cmd(step)
        wanted = [OVER_LIMITS if self.mode in ("arrays", "strings") else UNREADABLE] + list(texts)
        # The bound is on the application's own clock (each wait moves it),
        # so a busy machine slows the run but does not fail it; the real
        # time has a far bound of its own so that a hang still ends.
        seen = None
        took = 0.0
        while took < self.seconds and time.monotonic() - started < self.seconds * 12:
            dump = self.texts()
            seen = next((t for t in wanted if t in dump), None)
            if seen:
                break
            self.cmd("wait 0.2")
            took += 0.2
        if not seen and self.verbose:
            print("\n".join("    " + t for t in re.findall(r'text="([^"]*)"', dump)[:60]), flush=True)
        real = time.monotonic() - started
        self.cmd("world spoil none")
        screen = self.top()
        self.home()
        return seen, took, real, screen

    def peak_mb(self):
        with open(f"/proc/{self.app.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0


def sanitizer_options():
    """The sanitizer's quarantine keeps every freed block resident (256 MB of
    them by default): the bound is on what the application itself holds, so
    freed memory is handed back at once."""
    options = os.environ.get("ASAN_OPTIONS", "")
    os.environ["ASAN_OPTIONS"] = (options + ":" if options else "") + "quarantine_size_mb=0"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--velk", required=True)
    p.add_argument("--modes", default=",".join(MODES))
    p.add_argument("--seconds", type=float, default=10, help="the time bound of one screen's error")
    # The sanitizer build with the simulator inside: 40-47 MB in every mode
    # (peaks of 280 MB over 239 at start; the slow compressed replies of the
    # simulator once made it over 100).
    p.add_argument("--rise-mb", type=float, default=80,
                   help="the bound of the peak resident size's rise over the started program's")
    p.add_argument("--only", help="the rows whose feature holds this text")
    p.add_argument("--verbose", action="store_true", help="print what a screen showed instead of an error")
    args = p.parse_args()
    sanitizer_options()

    failures = []
    for mode in args.modes.split(","):
        work = tempfile.mkdtemp(prefix=f"velk-hostile-{mode}-")
        run = Run(args.velk, work, mode, args.seconds)
        run.verbose = args.verbose
        try:
            run.app.start()
            run.cmd("wait 2")
            start = run.peak_mb()
            for feature, router, steps, modes, texts in SCREENS:
                if (args.only and args.only not in feature) or mode not in modes:
                    continue
                seen, took, real, screen = run.case(feature, router, steps, texts)
                status = "ok" if seen else "NO ERROR SHOWN"
                print(f"{mode:9} {feature:30} {took:5.1f} s ({real:4.1f} s real)  peak {run.peak_mb():4.0f} MB  {status}  "
                      f"({screen}{': ' + seen if seen else ''})", flush=True)
                if not seen:
                    failures.append(f"{mode}: {feature} ({screen}) showed no error within {args.seconds:g} s")
            peak = run.peak_mb()
            print(f"{mode:9} peak resident size {peak:.0f} MB, {peak - start:.0f} MB over the started program's "
                  f"{start:.0f} MB", flush=True)
            if peak - start > args.rise_mb:
                failures.append(f"{mode}: the peak resident size rose {peak - start:.0f} MB, over {args.rise_mb:g} MB")
            run.app.stop()
        except Crash as e:
            failures.append(f"{mode}: {e}")
        finally:
            if run.app.proc and run.app.proc.poll() is None:
                run.app.proc.kill()
                run.app.proc.wait()
            with open(run.app.errlog, errors="replace") as f:
                reports = [l for l in f.read().splitlines() if SANITIZER.search(l)]
            if reports:
                failures.append(f"{mode}: sanitizer report:\n" + "\n".join(reports[:20]))
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n".join(["FAILED:"] + failures))
        return 1
    print("every screen showed its error in time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
