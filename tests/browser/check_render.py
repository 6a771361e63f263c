#!/usr/bin/env python3
"""Copies the script-built test site with pagegatherer's render mode and
judges the copy as a visitor would.

usage: check_render.py --program PAGEGATHERER [--chromium PATH] [--crash] [--keep DIR]

The site in render_site/ (plus item pages and, for --crash, twenty plain
pages that the server makes) is served on 127.0.0.1 by a server of this
script, which logs every request with its User-Agent. Its pages build their
navigation, images, lists, views and text with scripts. Checks:
  with --render: every request came from the program, none from its
    browser, and none twice; no saved page holds a script; headless
    Chromium opens every saved page from disk with the network blocked and
    finds each page's marker texts and images, and every link that names a
    page by its marker leads to a file of the copy that shows it;
  with --keep-scripts: the saved page holds its scripts;
  with the render option off: the run succeeds, the copy holds exactly the
    files it holds without rendering, and no text built by script;
  --crash instead: the chromium processes that the program started are
    killed while it copies; the run still ends well and saves every page.
Exits 0 when all of it holds; otherwise prints each failure, and exits 1.
Standard library only.
"""

import argparse
import http.server
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
# The DevTools driver and the per-page checks (every load from disk, every
# link and page part in the copy, no request to the network, every image
# shown) are the offline copy test's own.
from check_copy import Browser, CdpError, Failures, PageChecker, copy_files, normal_target  # noqa: E402

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
}
OWN_FILES = {"project.cfg", "pagegatherer.log"}

ITEMS = range(1, 8)
CRASH_PAGES = range(1, 21)

# Each page of the site by the marker its <h1> shows: whether a script
# builds that heading, the further markers it shows (all built by script),
# how many images it shows at least, and how many links with data-to (the
# marker of the page they lead to) it holds at least.
PAGES = {
    "MARK-HOME": (False, ["MARK-NAV-LINK-A", "MARK-NAV-LINK-B"], 0, 7),
    "MARK-NAV-A": (False, [], 1, 0),
    "MARK-NAV-B": (False, [], 1, 0),
    "MARK-LAZY": (False, ["MARK-LAZY-SEEN"], 2, 0),
    "MARK-LIST": (False, [f"MARK-ITEM-LINK-{n}" for n in ITEMS if n > 1] + ["MARK-LIST-END"],
                  0, len(ITEMS)),
    **{f"MARK-ITEM-{n}": (False, [], 1, 0) for n in ITEMS},
    "MARK-LATE": (False, ["MARK-LATE-TEXT"], 1, 0),
    "MARK-APP-HOME": (True, [], 0, 3),
    "MARK-APP-ONE": (True, [], 1, 3),
    "MARK-APP-TWO": (True, [], 1, 3),
    "MARK-BLOB": (True, ["MARK-BLOB-ITEM"], 1, 0),
}
BUILT_MARKERS = sorted({m for own, (built, more, _, _) in PAGES.items()
                        for m in ([own] if built else []) + more})

# What the copy holds when nothing is rendered: the pages and images that
# static links and tags name (data-src included).
NOT_RENDERED = {
    "index.htm", "lazy.html", "list.html", "late.html", "blob.html", "app/index.htm",
    "item/1.html", "img/item.png", "img/lazy1.png", "img/lazy2.png",
}
# What the crash run must save: its pages, rendered or as fetched.
CRASH_FILES = {"crash/index.htm", "img/item.png"} | {f"crash/{n:02}.html" for n in CRASH_PAGES}

ITEM_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Item {n}</title></head>
<body><h1>MARK-ITEM-{n}</h1><img src="/img/item.png" alt="item"></body></html>
"""
CRASH_INDEX = """<!doctype html>
<html><head><meta charset="utf-8"><title>Many pages</title></head>
<body><h1>MARK-CRASH</h1>{links}</body></html>
"""
CRASH_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Page {n:02}</title></head>
<body><h1>MARK-CRASH-{n:02}</h1><p id="late"></p><img src="../img/item.png" alt="item">
<script>setTimeout(() => {{ document.getElementById("late").textContent = "built"; }}, 100);</script>
</body></html>
"""


# ---------------------------------------------------------------- the server

class Site:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.log = []  # (phase, normal target, user agent, status)
        self.phase = "on"
        self.delay = 0.0  # seconds before each crash page's answer

    def lookup(self, target):
        path = target.split("?", 1)[0]
        missing = (404, "text/plain", b"not here\n")
        page = CONTENT_TYPES[".html"]
        m = re.fullmatch(r"/item/(\d+)\.html", path)
        if m and int(m.group(1)) in ITEMS:
            return 200, page, ITEM_PAGE.format(n=int(m.group(1))).encode()
        if path == "/crash/":
            links = "".join(f'<a href="{n:02}.html">page {n:02}</a>\n' for n in CRASH_PAGES)
            return 200, page, CRASH_INDEX.format(links=links).encode()
        m = re.fullmatch(r"/crash/(\d\d)\.html", path)
        if m and int(m.group(1)) in CRASH_PAGES:
            time.sleep(self.delay)
            return 200, page, CRASH_PAGE.format(n=int(m.group(1))).encode()
        # One shell answers every address of the app; its router shows the view.
        if path in ("/app/", "/app/one", "/app/two"):
            path = "/app/index.html"
        elif path.startswith("/app/"):
            return missing
        elif path == "/":
            path = "/index.html"
        parts = path[1:].split("/")
        file = os.path.join(self.root, *parts)
        if any(p in ("", ".", "..") for p in parts) or not os.path.isfile(file):
            return missing
        ctype = CONTENT_TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
        with open(file, "rb") as f:
            return 200, ctype, f.read()


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        site = self.server.site
        target = normal_target(self.path)
        status, ctype, body = site.lookup(target)
        with site.lock:
            site.log.append((site.phase, target, self.headers.get("User-Agent", ""), status))
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle(self):
        # A killed browser may leave a request half read or half answered.
        try:
            super().handle()
        except ConnectionError:
            pass

    def log_message(self, *args):
        pass


def start_server(site):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SiteHandler)
    server.daemon_threads = True
    server.site = site
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ---------------------------------------------------------------- the runs

def chromium_children(pid):
    """The chromium processes below pid, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
            with open(f"/proc/{entry}/comm", "rb") as f:
                comm = f.read().strip()
        except OSError:
            continue
        # The command name is in parentheses and may hold blanks.
        ppid = int(stat[stat.rindex(b")") + 2:].split()[1])
        parents[int(entry)] = (ppid, comm)

    def below(p):
        while p > 1 and p in parents:
            p = parents[p][0]
            if p == pid:
                return True
        return False

    return [p for p, (_, comm) in parents.items() if comm.startswith(b"chromium") and below(p)]


class Killer(threading.Thread):
    """Kills the program's chromium processes each time the server has
    answered as many crash pages as the next of the rounds names."""

    def __init__(self, proc, site, rounds):
        super().__init__(daemon=True)
        self.proc, self.site, self.rounds = proc, site, list(rounds)
        self.killed = []  # pids, all rounds

    def run(self):
        while self.rounds and self.proc.poll() is None:
            with self.site.lock:
                served = sum(1 for r in self.site.log if r[1].startswith("/crash/") and r[1] != "/crash/")
            if served >= self.rounds[0]:
                pids = chromium_children(self.proc.pid)
                if pids:
                    for p in pids:
                        try:
                            os.kill(p, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    self.killed += pids
                    self.rounds.pop(0)
            time.sleep(0.05)


def run_copy(program, url, work, name, options, failures, site=None, kill_rounds=()):
    """Runs the program into work/name/out; the copy's folder, or None."""
    home = os.path.join(work, name, "home")
    out = os.path.join(work, name, "out")
    os.makedirs(os.path.join(home, "config"))
    os.makedirs(out)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               QT_QPA_PLATFORM="offscreen")
    cmd = [program, "--console", "--fresh", "--no-view", *options, url]
    proc = subprocess.Popen(cmd, cwd=out, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    killer = None
    if kill_rounds:
        killer = Killer(proc, site, kill_rounds)
        killer.start()
    try:
        output, _ = proc.communicate(timeout=150)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        failures.add("program", name, "did not finish within 150 s")
        return None, killer
    if proc.returncode != 0:
        tail = output.decode("utf-8", "replace")[-2000:]
        failures.add("program", name, f"exit status {proc.returncode}; output ends:\n{tail}")
    folder = os.path.join(out, url.split("/")[2].replace(":", "_"))
    if not os.path.isdir(folder):
        if proc.returncode == 0:
            failures.add("program", name, f"no folder {os.path.basename(folder)} in {os.listdir(out)}")
        return None, killer
    return folder, killer


# ------------------------------------------------------------- the checks

def check_requests(site, phase, failures):
    asked = {}  # target -> the User-Agents of its requests
    for ph, target, agent, _ in site.log:
        if ph == phase:
            asked.setdefault(target, []).append(agent)
    for target, agents in sorted(asked.items()):
        if phase == "browse":
            failures.add("the copy's pages reached the server", target, f"{len(agents)} request(s)")
            continue
        for agent in sorted(set(agents)):
            if "HeadlessChrome" in agent or "Mozilla" in agent:
                failures.add("request from the browser", target, f"User-Agent {agent!r}")
            elif not agent.startswith("Pagegatherer/"):
                failures.add("request not from the program", target, f"User-Agent {agent!r}")
        if len(agents) > 1:
            failures.add(f"requested more than once ({phase} run)", target, f"{len(agents)} requests")


def saved_pages(copy):
    return sorted(f for f in copy_files(copy) if f.endswith((".htm", ".html")))


SCRIPT_TAG = re.compile(rb"<script\b([^>]*)>", re.I)
JSON_TYPE = re.compile(rb"""\btype\s*=\s*["']?application/json\b""", re.I)


def check_scripts(copy, failures):
    for local in saved_pages(copy):
        text = pathlib.Path(copy, local).read_bytes()
        for m in SCRIPT_TAG.finditer(text):
            if not JSON_TYPE.search(m.group(1)):
                failures.add("script kept", local, m.group(0).decode("utf-8", "replace"))


# The shown page: its heading, its text, its images, and the links that
# name the page they lead to.
SHOWN = r"""
(() => ({
  h1: document.querySelector("h1")?.textContent.trim() ?? "",
  text: document.body.innerText,
  images: [...document.images].filter((i) => i.complete && i.naturalWidth > 0).length,
  links: [...document.querySelectorAll("a[data-to]")].map((a) => ({to: a.dataset.to, url: a.href})),
}))()
"""


def check_rendered(chromium, copy, work, failures):
    pages = saved_pages(copy)
    shown = {}  # file -> what SHOWN returned
    profile = os.path.join(work, "chromium-profile")
    os.makedirs(profile)
    browser = Browser(chromium, profile, os.path.join(work, "chromium.log"))
    try:
        checker = PageChecker(browser, copy, failures)
        for local in pages:
            checker.check_page(local)
            probe = browser.call("Runtime.evaluate", {"expression": SHOWN, "returnByValue": True},
                                 session=checker.session)
            if "exceptionDetails" in probe:
                failures.add("probe failed", local, str(probe["exceptionDetails"])[:200])
                continue
            shown[os.path.realpath(os.path.join(copy, local))] = (local, probe["result"]["value"])
    except (CdpError, OSError) as e:
        failures.add("browser", "chromium", f"{e}; its output is in {work}/chromium.log")
        return
    finally:
        browser.close()

    by_marker = {}
    for local, info in shown.values():
        by_marker.setdefault(info["h1"], []).append((local, info))
    for own, (_, more, images, links) in PAGES.items():
        found = by_marker.get(own)
        if not found:
            failures.add("no saved page shows", own, "as its heading")
            continue
        for local, info in found:
            for marker in more:
                if marker not in info["text"]:
                    failures.add("marker not shown", local, marker)
            if info["images"] < images:
                failures.add("images not shown", local, f"{info['images']} shown, {images} wanted")
            if len(info["links"]) < links:
                failures.add("links missing", local, f"{len(info['links'])} found, {links} wanted")
            for link in info["links"]:
                target = checker.file_of(link["url"])
                if not target:
                    failures.add("link to no file of the copy", local, f"{link['to']}: {link['url']}")
                elif target not in shown:
                    failures.add("link to no page", local, f"{link['to']}: {link['url']}")
                elif shown[target][1]["h1"] != link["to"]:
                    failures.add("link leads elsewhere", local,
                                 f"{link['to']}: {shown[target][0]} shows {shown[target][1]['h1']!r}")
    print(f"opened {len(pages)} saved pages in Chromium")


def check_not_rendered(copy, failures):
    found = copy_files(copy) - OWN_FILES
    for local in sorted(NOT_RENDERED - found):
        failures.add("missing file (render off)", local, "")
    for local in sorted(found - NOT_RENDERED):
        failures.add("unexpected file (render off)", local, "")
    for local in saved_pages(copy):
        # Outside tags: a data-to attribute names a built heading.
        text = re.sub(r"<[^>]*>", "", pathlib.Path(copy, local).read_text("utf-8", "replace"))
        for marker in BUILT_MARKERS:
            if marker in text:
                failures.add("built text without rendering", local, marker)


# -------------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the pagegatherer program")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--crash", action="store_true",
                        help="kill the program's chromium while it copies, instead")
    parser.add_argument("--off", default="--no-render",
                        help="the option for a run without rendering (may be empty)")
    parser.add_argument("--keep", metavar="DIR", help="work in DIR (made new) and leave it there")
    args = parser.parse_args()
    for path, what in ((args.program, "program"), (args.chromium, "chromium")):
        if not os.access(path, os.X_OK):
            sys.exit(f"no {what} at {path}")
    program = os.path.abspath(args.program)

    failures = Failures()
    if args.keep:
        os.makedirs(args.keep)
        work = os.path.abspath(args.keep)
    else:
        work = tempfile.mkdtemp(prefix="pg-render-")
    site = Site(str(HERE / "render_site"))
    server = start_server(site)
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    render = ["--render", "--chromium", args.chromium]
    try:
        if args.crash:
            site.delay = 0.1
            copy, killer = run_copy(program, origin + "/crash/", work, "crash", render,
                                    failures, site, kill_rounds=(3, 10))
            if not killer.killed:
                failures.add("crash", "chromium", "the program started no chromium to kill")
            if copy:
                found = copy_files(copy)
                for local in sorted(CRASH_FILES - found):
                    failures.add("missing file after a crash", local, "")
                print(f"killed {len(killer.killed)} chromium processes; copied {len(found)} files")
        else:
            copy, _ = run_copy(program, origin + "/", work, "on", render, failures)
            check_requests(site, "on", failures)
            if copy:
                check_scripts(copy, failures)
                site.phase = "browse"
                check_rendered(args.chromium, copy, work, failures)
                check_requests(site, "browse", failures)

            site.phase = "keep"
            kept, _ = run_copy(program, origin + "/blob.html", work, "keep",
                               render + ["--keep-scripts", "--max-count", "1"], failures)
            if kept and os.path.isfile(os.path.join(kept, "blob.html")):
                scripts = SCRIPT_TAG.findall(pathlib.Path(kept, "blob.html").read_bytes())
                if not any(not JSON_TYPE.search(attrs) for attrs in scripts):
                    failures.add("scripts not kept", "blob.html", "with --keep-scripts")
            elif kept:
                failures.add("missing file", "blob.html", "with --keep-scripts")

            check_requests(site, "keep", failures)

            site.phase = "off"
            plain, _ = run_copy(program, origin + "/", work, "off",
                                [args.off] if args.off else [], failures)
            check_requests(site, "off", failures)
            if plain:
                check_not_rendered(plain, failures)
    finally:
        server.shutdown()
        server.server_close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures.report():
        print("render mode: all checks passed")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
