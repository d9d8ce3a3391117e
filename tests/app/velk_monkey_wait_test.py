#!/usr/bin/env python3
"""The monkey's judgement of a wait with no close, against the application.

A channel change on the Wi-Fi channel screen while the phone is on another
router's Wi-Fi: the restart wait (no close, no cancel) counts its ten seconds,
goes, and the application goes back to the home screen, which then offers the
router the phone is on with a notice of its own (with its close). The monkey
must take the wait as gone by itself and judge the notice as any pop-up: not
report the wait as a screen with no way out because some pop-up is shown after
it. And a wait that does stay, under a notice laid over it, is still seen.

    velk_monkey_wait_test.py PATH-TO-VELK
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velk_monkey as vm  # noqa: E402

WAIT_TEXT = "正在应用Wi-Fi设置"
CHANNEL_SCREEN = "VELKWiFiChannelSettingViewController"
OTHER_ROUTER = "join-wifi Sim-WiFi-B C8:EE:A6:20:30:41"


class Args:
    seed = 20261215
    steps = 0
    seconds = 300

    def __init__(self, velk):
        self.velk = velk


PASSED = []


def check(what, ok, failures):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    (PASSED if ok else failures).append(what)


def walk_to_the_wait(monkey, failures):
    """Home, the diagnosis page, the channel screen; the phone leaves and joins
    the other router's Wi-Fi; a channel and its confirmation. The look at the
    wait."""
    monkey.login()
    screen = monkey.look()
    if any('text="暂不升级"' in t for t in screen.targets):
        monkey.do("tap-text 暂不升级")  # the firmware offer of the first start
        monkey.do("wait 1")
    for command in ["tap-text 网络诊断", "wait 0.5", "tap-id diagnose.menu.1", "wait 1"]:
        monkey.do(command)
    screen = monkey.look()
    check(f"the channel screen is shown (top {screen.top})", screen.top == CHANNEL_SCREEN, failures)
    for command in ["leave-wifi", "world cable 20", OTHER_ROUTER, "tap-text 信道13"]:
        monkey.do(command)
    screen = monkey.look()
    check(f"a channel asks first (window {screen.window:g})", screen.window > 0, failures)
    monkey.do("tap-text 继续重启")
    return monkey.look()


def judged_after_the_wait(velk, failures):
    work = tempfile.mkdtemp(prefix="velk-monkey-wait-")
    monkey = vm.Monkey(Args(velk), work)
    try:
        monkey.app.start()
        screen = walk_to_the_wait(monkey, failures)
        texts = {t for layer in screen.overlays() for t in vm.re.findall(r'text="([^"]*)"', "\n".join(layer))}
        check(f"the wait is shown over the channel screen ({screen.popup_name()} over {screen.top})",
              screen.top == CHANNEL_SCREEN and WAIT_TEXT in texts and screen.way_out() is not None, failures)
        later, missing = monkey.judge(screen)
        check(f"the wait went and the application is back home (top {later.top}, stack {later.stack})",
              later.top == vm.HOME and later.stack == 1 and not later.still_shows(screen), failures)
        check(f"what came after the wait has a way out ({missing})", missing is None, failures)
        monkey.app.stop()
        monkey.check_sanitizer()
    except vm.Crash as e:
        check(f"the application runs ({e})", False, failures)
    finally:
        if monkey.app.proc and monkey.app.proc.poll() is None:
            monkey.app.proc.kill()
            monkey.app.proc.wait()
        shutil.rmtree(work, ignore_errors=True)


def a_wait_that_stays_is_seen(failures):
    """Screens read from dumps: a wait, then the same wait under a notice with
    a close laid over it."""
    head = "top VELKWiFiChannelSettingViewController stack=3 presented=no window=0"
    wait = ["View (0,0,375,667)", "  View id=PopupOverlay (0,0,375,667)", "    Button (0,0,375,667)",
            "    View (0,0,375,667)", f'      Label (15,398.5,345,40) text="{WAIT_TEXT}"',
            '      Label (15,448.5,345,70) text="Wi-Fi将重新启动，请稍候重新连接"']
    notice = ["  View id=PopupOverlay (0,0,375,667)", "    View (21,93,333,481)",
              '      Label (0,36,333,20) text="发现一个新的OrbCorvane器"', "      Button id=popup.close"]
    before = vm.Screen([head], wait)
    both = vm.Screen([head, "324 123 Button id=popup.close image=btn_close in=VELKNewRouterPopViewController"],
                     wait + notice)
    only_notice = vm.Screen([head, "324 123 Button id=popup.close image=btn_close in=VELKNewRouterPopViewController"],
                            wait[:1] + notice)
    check("a wait with no close has no way out", before.way_out() is not None, failures)
    check("the wait under a notice is still shown", both.still_shows(before), failures)
    check("a notice in place of the wait is not the wait", not only_notice.still_shows(before), failures)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failures = []
    a_wait_that_stays_is_seen(failures)
    judged_after_the_wait(sys.argv[1], failures)
    print(f"{len(PASSED)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
