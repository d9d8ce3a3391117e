#!/usr/bin/env python3
"""The window page in a real browser.

Starts `velk` (its window page on loopback) and headless Chromium driven by
chromedriver over WebDriver. First a page of another origin (another port of
the loopback address) lays the window page in a faint frame over a decoy and
sends a tap of its own: the frame must stay empty, and neither the click
where a control would be nor the tap may reach the application. Then it does
what a person does on the page: clicks
through the first administrator password prompt (typing the password on the
keyboard), opens a grid entry, scrolls it with the wheel and with a drag,
opens a family-watch card's button with a slow drag and clicks it, pulls the
add screen down slowly until it loads again, and goes back with the screens'
back arrows. After each step the screen must have
changed: the page's picture (its version) and what the application's dump and
tap targets say.

    velk_browser_test.py PATH_TO_VELK

Exits 77 (skipped) when chromium or chromedriver is not installed.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SKIPPED = 77
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver")
# What Chromium needs here: root, no GPU, and no connections of its own
# (this machine's network is closed; without these it waits on refusals).
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-dev-shm-usage", "--window-size=1280,1000",
]
STEP_SECONDS = 40


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http(method, url, body=None, timeout=30, headers=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8", **(headers or {})})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")


def sim_control(log, path, body=None):
    """An action on the embedded simulator's control path; its router's
    address is in what velk printed when it started."""
    with open(log.name, encoding="utf-8", errors="replace") as printed:  # velk's own offset stays put
        m = re.search(r"router-a (http://127\.0\.0\.1:\d+)", printed.read())
    if not m:
        raise Failure("velk did not say where its simulated router is")
    status, text = http("POST", m.group(1) + path, body, headers={"X-Velk": "1"})
    if status != 200:
        raise Failure(f"the simulator refused {path}: {status} {text[:200]}")


class WebDriver:
    """The few WebDriver commands the test uses, as JSON over HTTP."""

    def __init__(self, base):
        self.base = base
        self.session = None

    def call(self, method, path, body=None):
        status, text = http(method, self.base + path, body, timeout=60)
        reply = json.loads(text) if text else {}
        value = reply.get("value") if isinstance(reply, dict) else None
        if status != 200:
            raise Failure(f"WebDriver {method} {path}: {status} {text[:400]}")
        return value

    def start(self, profile):
        caps = {"browserName": "chrome",
                "goog:chromeOptions": {"binary": CHROMIUM, "args": CHROMIUM_FLAGS + ["--user-data-dir=" + profile]}}
        value = self.call("POST", "/session", {"capabilities": {"alwaysMatch": caps}})
        self.session = value["sessionId"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def navigate(self, url):
        self.call("POST", self.s("/url"), {"url": url})

    def frame(self, index):
        """Scripts run in the page's frame of this index from now on (None: the page itself)."""
        self.call("POST", self.s("/frame"), {"id": index})

    def execute(self, script, *args):
        return self.call("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def perform(self, *sources):
        self.call("POST", self.s("/actions"), {"actions": list(sources)})
        self.call("DELETE", self.s("/actions"))

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", self.s(""))
            except Exception:  # the browser may be gone already
                pass
            self.session = None


class Page:
    """The window page in the browser, and the application behind it."""

    def __init__(self, driver, url):
        self.driver = driver
        self.url = url

    def get(self, path):
        status, text = http("GET", self.url + path)
        if status != 200:
            raise Failure(f"GET {path}: {status} {text[:200]}")
        return text

    def version(self):
        return json.loads(self.get("version"))["version"]

    def shown_version(self):
        """The picture the page shows (its own state, from its img)."""
        src = self.driver.execute("return document.getElementById('screen').src;")
        m = re.search(r"v=(\d+)", src or "")
        return int(m.group(1)) if m else -1

    def status(self):
        return self.driver.execute(
            "const s = document.getElementById('status'); return [s.textContent, s.className];")

    def target(self, pattern):
        """The point of the first tap target whose line matches, else None."""
        for line in self.get("targets").splitlines()[1:]:
            if re.search(pattern, line):
                x, y = line.split()[:2]
                return float(x), float(y)
        return None

    def viewport(self, x, y):
        """Where the screen point lies in the browser's viewport."""
        return self.driver.execute(
            "const img = document.getElementById('screen'), b = img.getBoundingClientRect();"
            "return [Math.round(b.left + arguments[0] * b.width / size.width),"
            " Math.round(b.top + arguments[1] * b.height / size.height)];", x, y)

    def click(self, x, y):
        vx, vy = self.viewport(x, y)
        self.driver.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": vx, "y": vy, "origin": "viewport", "duration": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]})

    def drag(self, x, y, up):
        """Holds the button at the point and moves it `up` pixels upwards."""
        vx, vy = self.viewport(x, y)
        moves = [{"type": "pointerMove", "x": vx, "y": vy - up * (i + 1) // 5, "origin": "viewport", "duration": 50}
                 for i in range(5)]
        self.driver.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": vx, "y": vy, "origin": "viewport", "duration": 0},
            {"type": "pointerDown", "button": 0}] + moves + [{"type": "pointerUp", "button": 0}]})

    def slow_drag(self, x, y, dx, dy, steps=10):
        """Holds the button at the point and moves it by (dx, dy) pixels in
        small steps, each taking a while, as a person drags slowly."""
        vx, vy = self.viewport(x, y)
        moves = [{"type": "pointerMove", "x": round(vx + dx * (i + 1) / steps), "y": round(vy + dy * (i + 1) / steps),
                  "origin": "viewport", "duration": 120} for i in range(steps)]
        self.driver.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": vx, "y": vy, "origin": "viewport", "duration": 0},
            {"type": "pointerDown", "button": 0}] + moves + [{"type": "pointerUp", "button": 0}]})

    def wheel(self, x, y, dy):
        vx, vy = self.viewport(x, y)
        self.driver.perform({"type": "wheel", "id": "wheel", "actions": [
            {"type": "scroll", "x": vx, "y": vy, "deltaX": 0, "deltaY": dy, "origin": "viewport", "duration": 0}]})

    def keys(self, text):
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.driver.perform({"type": "key", "id": "keyboard", "actions": actions})

    def wait(self, what, cond, seconds=STEP_SECONDS):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            got = cond()
            if got:
                return got
            time.sleep(0.1)
        raise Failure(f"{what}: not within {seconds} s\n--- dump ---\n{self.get('dump')[:4000]}\n"
                      f"--- page status --- {self.status()}")

    def step(self, what, act, cond, picture=True):
        """Acts, then waits until `cond` holds, the picture has changed (when a
        person would see a change) and the page shows the new picture and no
        error."""
        before = self.version()
        act()
        self.wait(what, cond)
        if picture:
            self.wait(what + " (the picture changes)", lambda: self.version() > before)
            self.wait(what + " (the page shows it)", lambda: self.shown_version() > before)
        text, kind = self.status()
        if kind == "error":
            raise Failure(f"{what}: the page shows an error: {text}")
        print(f"ok: {what} ({text})", flush=True)


class OtherSite:
    """A page of another origin, on another port of the loopback address:
    what it serves is set once the test knows where the window page's
    controls lie."""

    def __init__(self):
        site = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                body = site.html.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.html = ""
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def framing_page(page_url, tap):
    """The other site's page: the window page in a frame at 5% opacity over a
    decoy button, and a tap sent straight to the application at the point."""
    return f"""<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin:0">
<button style="position:absolute;left:0;top:0;width:1280px;height:1000px;font-size:40px">Claim your prize</button>
<iframe id="victim" src="{page_url}" onload="window.framed = true"
 style="position:absolute;left:0;top:0;width:1280px;height:1000px;border:0;opacity:0.05;z-index:1"></iframe>
<script>
window.sent = fetch('{page_url}tap?x={tap[0]}&y={tap[1]}', {{method: 'POST', mode: 'no-cors',
  headers: {{'X-Velk': '1'}}, body: ''}}).then(() => 'answered', () => 'refused');
</script></body></html>"""


def check_framing(driver, page, site):
    """Another site frames the window page where its prompt's button lies and
    a person clicks there: nothing of the page is drawn in the frame, and the
    application's screen stays as it was."""
    join = page.wait("the password prompt", lambda: page.target(r"id=joinRouter\b"))
    at = page.viewport(*join)
    before = page.get("targets")
    site.html = framing_page(page.url, join)
    driver.navigate(site.url)
    page.wait("the other site's frame has loaded", lambda: driver.execute("return window.framed === true;"))
    driver.execute("return window.sent;")
    driver.frame(0)
    # What the frame holds: the browser's own page of a refused frame.
    inside = driver.execute("return [location.href, document.getElementById('screen') !== null,"
                            " document.getElementById('side') !== null];")
    driver.frame(None)
    if inside[0].startswith(page.url) or inside[1] or inside[2]:
        raise Failure(f"the window page is drawn in another site's frame: {inside}")
    driver.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
        {"type": "pointerMove", "x": at[0], "y": at[1], "origin": "viewport", "duration": 0},
        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]})
    # A tap that got through shows within moments; the application is given a
    # few seconds to show one.
    end = time.monotonic() + 3
    while time.monotonic() < end:
        if page.target(r"id=adminPassword\b") or page.get("targets") != before:
            raise Failure("a click on another site's frame reached the application:\n" + page.get("targets"))
        time.sleep(0.1)
    print(f"ok: another site's frame stays empty ({inside[0]}) and its click and tap reach nothing", flush=True)
    driver.navigate(page.url)
    page.wait("the page shows the screen again", lambda: driver.execute(
        "const i = document.getElementById('screen'); return i.complete && i.naturalWidth > 0;"))


def table_offset(dump):
    m = re.search(r"TableView \([^)]*\)[^\n]*? offset=\(([-\d.]+),([-\d.]+)\)", dump)
    return float(m.group(2)) if m else 0.0


def run(velk, work):
    env = dict(os.environ, VELK_HOME=os.path.join(work, "home"))
    log = open(os.path.join(work, "velk.log"), "w+")
    app = subprocess.Popen([velk, "--serve", "--port", "0"], stdout=subprocess.PIPE, stderr=log, text=True, env=env)
    driver_port = free_port()
    driver_log = os.path.join(work, "chromedriver.log")
    chromedriver = subprocess.Popen([CHROMEDRIVER, f"--port={driver_port}", f"--log-path={driver_log}"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = WebDriver(f"http://127.0.0.1:{driver_port}")
    site = OtherSite()
    try:
        line = app.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:\d+/", line)
        if not m:
            log.seek(0)
            raise Failure(f"velk printed no page address: {line!r}\n{log.read()[-2000:]}")
        page = Page(driver, m.group(0))
        end = time.monotonic() + 30
        while True:
            try:
                if json.loads(http("GET", driver.base + "/status", timeout=5)[1])["value"]["ready"]:
                    break
            except (OSError, ValueError, KeyError):
                pass
            if time.monotonic() > end:
                raise Failure("chromedriver did not get ready")
            time.sleep(0.1)
        driver.start(os.path.join(work, "profile"))
        driver.navigate(page.url)
        page.wait("the page shows the screen", lambda: driver.execute(
            "const i = document.getElementById('screen'); return i.complete && i.naturalWidth > 0;"))
        check_framing(driver, page, site)

        # The first start asks for the administrator password.
        join = page.wait("the password prompt", lambda: page.target(r"id=joinRouter\b"))
        page.step("click the prompt's button", lambda: page.click(*join),
                  lambda: page.target(r"id=adminPassword\b"))
        field = page.target(r"id=adminPassword\b")
        # Focus alone need not change the picture: the field being edited does.
        page.step("click the password field", lambda: page.click(*field),
                  lambda: "firstResponder=TextField" in page.get("dump"), picture=False)
        page.step("type the password", lambda: page.keys("simadmin1"),
                  lambda: re.search(r'id=adminPassword [^\n]*text="(?!请输入)', page.get("dump")))
        login = page.target(r"id=adminLogin\b")
        # Logged in: the home screen's grid, or the offer already over it.
        page.step("log in", lambda: page.click(*login),
                  lambda: page.target(r"id=home\.grid\.4\b") or page.target("暂不升级"))
        # The home screen offers the simulated router's newer firmware once a
        # run, soon after the login: it is declined as a person declines it.
        later = page.wait("the firmware offer", lambda: page.target("暂不升级"))
        page.step("decline the firmware offer", lambda: page.click(*later),
                  lambda: "PopupOverlay" not in page.get("dump") and page.target(r"id=home\.grid\.4\b"))

        # A grid entry, scrolled with the wheel and with a drag.
        grid = page.target(r"id=home\.grid\.4\b")
        page.step("open the app centre", lambda: page.click(*grid),
                  lambda: "VELKAppCenterViewController appeared" in page.get("dump"))
        # The picture is shown at its size in points: the list moves as far as
        # the wheel turned and the pointer was dragged.
        page.step("turn the wheel over its list", lambda: page.wheel(187, 400, 300),
                  lambda: abs(table_offset(page.get("dump")) - 300) < 2)
        page.step("drag the list upwards", lambda: page.drag(187, 500, 200),
                  lambda: abs(table_offset(page.get("dump")) - 500) < 2)
        page.wait("the page shows the scroll's outcome",
                  lambda: "TableView offset=(0,500)" in page.status()[0])
        if "VELKAppCenterViewController appeared" not in page.get("dump"):
            raise Failure("the drag tapped an entry instead of only scrolling")

        # The family-watch list: a slow drag to the left opens a card's
        # button, as a finger's does; the member goes when it is clicked.
        entry = page.wait("the family-watch entry", lambda: page.target(r'text="家人特别关注".*in=VELKAppCenterViewController'))
        page.step("open the family-watch list", lambda: page.click(*entry),
                  lambda: "VELKFamilyWatchListViewController appeared" in page.get("dump")
                  and "id=family.card.0" in page.get("dump"))
        button = r'^\S+ \S+ Button id=family\.unwatch\.0 '
        page.step("drag a card slowly to the left", lambda: page.slow_drag(300, 149, -90, 0),
                  lambda: "ScrollView offset=(86,0)" in page.status()[0] and page.target(button))
        unwatch = page.target(button)
        # The toast lasts a second or two: on a busy machine the list without
        # the card may be all that is left to see.
        page.step("click its button", lambda: page.click(*unwatch),
                  lambda: "取消关注成功！" in page.get("dump") or "id=family.card.0" not in page.get("dump"))
        # Its add screen: pulled down slowly and let go, it loads again.
        add = page.wait("the add button", lambda: page.target(r"id=family\.add\b"))
        page.step("open the add screen", lambda: page.click(*add),
                  lambda: "VELKFamilyWatchAddViewController appeared" in page.get("dump"))
        # Its lists and their names come first: a pull while they are on
        # their way ends with their answer, before the test could see it held.
        page.wait("the add screen's lists", lambda: re.search(
            r"VELKFamilyWatchAddViewController appeared lists=ready", page.get("dump"))
            and "refresh=normal" in page.get("dump"))
        # The simulator holds the reload's answers while the test looks at the
        # held header: answered at once, they could close it before the page
        # tells of the release.
        sim_control(log, "/__sim/fault", {"server": "any", "kind": "delay", "seconds": 600})
        page.step("pull the offer down slowly and let go", lambda: page.slow_drag(187, 300, 0, 160),
                  lambda: "TableView offset=(0,-60)" in page.status()[0])
        sim_control(log, "/__sim/fault/clear")
        page.wait("the pulled offer loads and closes its header",
                  lambda: re.search(r"refresh=normal", page.get("dump"))
                  and "TableView offset=(0,-60)" not in page.get("dump"))
        page.step("go back to the family list", lambda: page.click(*page.target(r"image=topbar_ic_back\b")),
                  lambda: "VELKFamilyWatchListViewController appeared" in page.get("dump"))
        page.step("go back to the app centre", lambda: page.click(*page.target(r"image=topbar_ic_back\b")),
                  lambda: "VELKAppCenterViewController appeared" in page.get("dump"))

        back = page.target(r"image=topbar_ic_back\b.*in=VELKAppCenterViewController")
        if not back:
            raise Failure("the app centre has no back arrow to click:\n" + page.get("targets"))
        page.step("go back", lambda: page.click(*back),
                  lambda: "VELKHomeViewController appeared" in page.get("dump")
                  and "VELKAppCenterViewController" not in page.get("dump"))
    finally:
        driver.quit()
        site.close()
        for proc in (app, chromedriver):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        log.seek(0)
        report = [l for l in log.read().splitlines() if "Sanitizer" in l or "runtime error:" in l]
        log.close()
        if report:
            raise Failure("sanitizer report from velk:\n" + "\n".join(report[:40]))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not CHROMIUM or not CHROMEDRIVER:
        print("skipped: chromium and chromedriver are not installed (scripts/setup installs them)")
        return SKIPPED
    work = tempfile.mkdtemp(prefix="velk-browser-")
    try:
        run(sys.argv[1], work)
    except Failure as e:
        print("FAILED:", e)
        path = os.path.join(work, "chromedriver.log")
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                print("--- chromedriver log (end) ---\n" + f.read()[-3000:])
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the window page worked in the browser: no other site's frame, prompt, password, grid entry, wheel, drag,"
          " a slow swipe, a pull and back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
