#!/usr/bin/env python3
"""Copies the test site with pagegatherer and judges the copy as a visitor would.

usage: check_copy.py --program PAGEGATHERER [--chromium PATH] [--keep DIR]

The site in site/ is served on 127.0.0.1 by a server of this script, which
answers with exact content types and counts every request. The program copies
it into a temporary folder, and then:
  1. the copy holds exactly the files named in expected.txt;
  2. files other than pages and stylesheets hold the served bytes; pages and
     stylesheets differ from the served bytes only inside attribute values
     and CSS url() / @import values;
  3. every address was requested once, and none that expected.txt lacks;
  4. headless Chromium opens every saved page from disk with the network
     blocked: no load fails, nothing goes to the network, every image shows
     and every link and page part names a file of the copy.
Exits 0 when all of it holds; otherwise prints each failure and a count by
kind, and exits 1. Standard library only.
"""

import argparse
import bisect
import collections
import difflib
import fcntl
import http.server
import json
import os
import pathlib
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent

# What the server answers for each extension; an address with no extension
# and a server script are pages, as on a real site.
CONTENT_TYPES = {
    "": "text/html; charset=utf-8",
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".php": "text/html; charset=utf-8",
    ".css": "text/css",
    ".js": "text/javascript",
    ".png": "image/png",
    ".gif": "image/gif",
    ".webp": "image/webp",
    ".ico": "image/x-icon",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
    ".pdf": "application/pdf",
    ".wav": "audio/wav",
    ".mp4": "video/mp4",
    ".webm": "video/webm",
    ".vtt": "text/vtt",
}

# Files the program keeps in the copy's folder for itself.
OWN_FILES = {"project.cfg", "pagegatherer.log"}
# Requests that are no fault although the site has no such file.
ALLOWED_EXTRA_REQUESTS = {"/robots.txt"}
# Text in the site that only looks like a link; asking for it is a fault of
# its own kind.
NOT_LINKS = {"/nowhere.html", "/commented.html", "/decoy.html"}

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--mute-audio", "--remote-debugging-pipe",
    # Parts that must pass a cross-origin check (text tracks, for one) fail
    # it on a file: page otherwise, whatever the copy holds.
    "--allow-file-access-from-files",
    # Network.setBlockedURLs stops a page's parts but not the loading of a
    # frame or a page; those meet a dead proxy (loopback included) and no
    # name resolution.
    "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
    "--host-resolver-rules=MAP * ~NOTFOUND",
]
BLOCKED_PATTERNS = ["http://*", "https://*", "ws://*", "wss://*", "ftp://*"]
LOCAL_SCHEMES = {"file", "data", "about", "blob", "javascript", "mailto"}


class Failures:
    def __init__(self):
        self.items = []

    def add(self, kind, where, what):
        self.items.append((kind, where, what))

    def report(self):
        for kind, where, what in self.items:
            print(f"FAIL {kind}: {where}: {what}")
        counts = collections.Counter(kind for kind, _, _ in self.items)
        if counts:
            print("\nFailures by kind:")
            for kind, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
                print(f"  {n:4}  {kind}")
        return not self.items


def normal_target(target):
    """The request target with its path's %XX escapes decoded; the query stays
    as sent, since escaping changes what a query means to a server."""
    path, sep, query = target.partition("?")
    path = urllib.parse.unquote_to_bytes(path).decode("utf-8", "surrogateescape")
    return path + sep + query


def fs_name(text):
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


# ---------------------------------------------------------------- the server

class Site:
    """The fixture as a server sees it, and a log of what was asked."""

    def __init__(self, root):
        self.root = root
        self.origin = b""
        self.lock = threading.Lock()
        self.log = []  # (phase, method, normal target, status)
        self.phase = "copy"

    def lookup(self, target):
        path = target.split("?", 1)[0]
        missing = (404, "text/plain", b"not here\n")
        if not path.startswith("/"):
            return missing
        rel = path[1:]
        if rel == "" or rel.endswith("/"):
            rel += "index.html"
        parts = rel.split("/")
        if any(p in ("", ".", "..") for p in parts):
            return missing
        file = os.path.join(self.root, *parts)
        if not os.path.isfile(file):
            return missing
        ctype = CONTENT_TYPES.get(os.path.splitext(parts[-1])[1].lower(), "application/octet-stream")
        with open(file, "rb") as f:
            body = f.read()
        # Absolute links in the site name the server's own address.
        if ctype.startswith(("text/html", "text/css")):
            body = body.replace(b"@@ORIGIN@@", self.origin)
        return 200, ctype, body

    def record(self, method, target, status):
        with self.lock:
            self.log.append((self.phase, method, target, status))


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        site = self.server.site
        target = normal_target(self.path)
        status, ctype, body = site.lookup(target)
        site.record(self.command, target, status)
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_server(site):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SiteHandler)
    server.daemon_threads = True
    server.site = site
    site.origin = f"http://127.0.0.1:{server.server_address[1]}".encode()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# ------------------------------------------------------------- the manifest

def read_manifest(path):
    """[(normal target, local name)] in file order."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            target, tab, local = line.partition("\t")
            if not tab or not local:
                sys.exit(f"{path}:{n}: want 'address<TAB>file', got {line!r}")
            entries.append((normal_target(target), local))
    locals_ = [local for _, local in entries]
    targets = [t for t, _ in entries]
    if len(set(locals_)) != len(locals_) or len(set(targets)) != len(targets):
        sys.exit(f"{path}: an address or a file is listed twice")
    return entries


# ------------------------------------------------------ checks on the files

def copy_files(folder):
    found = set()
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            found.add(os.path.relpath(os.path.join(dirpath, name), folder).replace(os.sep, "/"))
    return found


def check_file_set(entries, copy, site, failures):
    expected = {local: target for target, local in entries}
    found = copy_files(copy)
    asked = {t for phase, _, t, _ in site.log if phase == "copy"}
    for local in sorted(set(expected) - found):
        note = "" if expected[local] in asked else ", never requested"
        failures.add("missing file", local, f"for {expected[local]}{note}")
    for local in sorted(found - set(expected) - OWN_FILES):
        failures.add("unexpected file", fs_name(local), "not in expected.txt")
    return found


TAG = re.compile(rb"<([A-Za-z][A-Za-z0-9-]*)((?:\"[^\"]*\"|'[^']*'|[^'\">])*)>")
ATTR_VALUE = re.compile(rb"=\s*(\"[^\"]*\"|'[^']*'|[^\s\"'>]+)")
CSS_VALUE = re.compile(
    rb"url\(\s*(\"[^\"]*\"|'[^']*'|[^)]*?)\s*\)|@import\s+(\"[^\"]*\"|'[^']*')", re.I)


def css_value_spans(text, start=0, end=None):
    spans = []
    for m in CSS_VALUE.finditer(text, start, len(text) if end is None else end):
        group = 1 if m.group(1) is not None else 2
        spans.append(m.span(group))
    return spans


def html_value_spans(text):
    """Where the served page holds attribute values and CSS addresses: the
    only places a copier may change. Comments and script text hold none."""
    spans = []
    pos = 0
    while True:
        lt = text.find(b"<", pos)
        if lt < 0:
            return spans
        if text.startswith(b"<!--", lt):
            end = text.find(b"-->", lt + 4)
            pos = len(text) if end < 0 else end + 3
            continue
        m = TAG.match(text, lt)
        if not m:
            pos = lt + 1
            continue
        spans += [v.span(1) for v in ATTR_VALUE.finditer(text, m.start(2), m.end(2))]
        pos = m.end()
        name = m.group(1).lower()
        if name in (b"script", b"style"):
            close = re.compile(rb"</" + name, re.I).search(text, pos)
            end = close.start() if close else len(text)
            if name == b"style":
                spans += css_value_spans(text, pos, end)
            pos = end


def excerpt(data, start, end, room=30):
    a, b = max(0, start - room), min(len(data), end + room)
    return data[a:b].decode("utf-8", "replace").replace("\n", "\\n")


def check_bytes(entries, found, site, copy, failures):
    for target, local in entries:
        if local not in found:
            continue
        status, ctype, served = site.lookup(target)
        if status != 200:
            continue
        with open(os.path.join(copy, local), "rb") as f:
            saved = f.read()
        if saved == served:
            continue
        if ctype.startswith("text/html"):
            spans = html_value_spans(served)
        elif ctype.startswith("text/css"):
            spans = css_value_spans(served)
        else:
            failures.add("changed bytes", local,
                         f"{len(saved)} bytes saved, {len(served)} served, not the same")
            continue
        spans.sort()
        starts = [s for s, _ in spans]
        matcher = difflib.SequenceMatcher(None, served, saved, autojunk=False)
        for op, i1, i2, j1, j2 in matcher.get_opcodes():
            if op == "equal":
                continue
            k = bisect.bisect_right(starts, i1) - 1
            if k >= 0 and spans[k][0] <= i1 and i2 <= spans[k][1]:
                continue
            failures.add("changed outside a value", local,
                         f"served '{excerpt(served, i1, i2)}' became "
                         f"'{excerpt(saved, j1, j2)}'")


def check_requests(entries, site, failures):
    wanted = {target for target, _ in entries}
    counts = collections.Counter((t for phase, _, t, _ in site.log if phase == "copy"))
    for target, n in sorted(counts.items()):
        if target in NOT_LINKS:
            failures.add("fetched text that is no link", target, f"{n} request(s)")
        elif target not in wanted and target not in ALLOWED_EXTRA_REQUESTS:
            failures.add("unexpected request", fs_name(target), f"{n} request(s), not in expected.txt")
        elif n > 1:
            failures.add("requested more than once", fs_name(target), f"{n} requests")
    for _, method, target, _ in (r for r in site.log if r[0] == "browse"):
        failures.add("browser reached the server", fs_name(target), method)


# ------------------------------------------------------------- the browser

class CdpError(Exception):
    pass


class Browser:
    """Headless Chromium driven over the DevTools protocol on a pipe pair:
    the browser reads commands from its fd 3 and writes answers and events
    to its fd 4, each a JSON text ending in a NUL byte."""

    def __init__(self, chromium, profile, log_path):
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()
        # Above 4, so that moving them to 3 and 4 in the child overwrites neither.
        to_r = self._above(to_r, 10)
        from_w = self._above(from_w, 11)
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            ["bash", "-c", 'exec 3<&"$1" 4>&"$2"; shift 2; exec "$@"', "bash", str(to_r), str(from_w),
             chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "about:blank"],
            pass_fds=(to_r, from_w), stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT, start_new_session=True)
        os.close(to_r)
        os.close(from_w)
        self.out = to_w
        self.inp = from_r
        self.next_id = 0
        self.replies = {}
        self.cond = threading.Condition()
        self.events = queue.Queue()
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    @staticmethod
    def _above(fd, low):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, low)
        os.close(fd)
        return moved

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.inp, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self.cond:
                    self.closed = True
                    self.cond.notify_all()
                self.events.put(None)
                return
            pending += chunk
            *messages, pending = pending.split(b"\0")
            for raw in messages:
                message = json.loads(raw)
                if "id" in message:
                    with self.cond:
                        self.replies[message["id"]] = message
                        self.cond.notify_all()
                else:
                    self.events.put(message)

    def call(self, method, params=None, session=None, timeout=30):
        with self.cond:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.out, data):]
        deadline = time.monotonic() + timeout
        with self.cond:
            while ident not in self.replies:
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    raise CdpError(f"{method}: no answer from the browser")
                self.cond.wait(left)
            reply = self.replies.pop(ident)
        if "error" in reply:
            raise CdpError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except (CdpError, OSError):
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        os.close(self.out)
        self.log.close()


# Everything a page refers to, resolved as the browser resolves it, and the
# images that did not show.
PAGE_PROBE = r"""
(() => {
  const base = document.baseURI;
  const resolve = (v) => { try { return new URL(v, base).href; } catch (e) { return "invalid:" + v; } };
  const refs = [];
  const add = (el, attr, value) =>
    refs.push({where: el.tagName.toLowerCase() + " " + attr, raw: value, url: resolve(value)});
  const cssUrls = /url\(\s*(["']?)(.*?)\1\s*\)|@import\s+(["'])(.*?)\3/g;
  for (const el of document.querySelectorAll("*")) {
    const tag = el.tagName.toLowerCase();
    for (const attr of ["href", "src", "poster", "data", "background"]) {
      if (el.hasAttribute(attr) && !(tag === "base" && attr === "href"))
        add(el, attr, el.getAttribute(attr));
    }
    if (el.hasAttribute("srcset")) {
      for (const candidate of el.getAttribute("srcset").split(",")) {
        const url = candidate.trim().split(/\s+/)[0];
        if (url) add(el, "srcset", url);
      }
    }
    const css = tag === "style" ? el.textContent : (el.getAttribute("style") || "");
    for (const m of css.matchAll(cssUrls)) add(el, tag === "style" ? "url" : "style", m[2] ?? m[4]);
  }
  const badImages = [...document.images]
    .filter((i) => !i.complete || i.naturalWidth === 0)
    .map((i) => i.getAttribute("src"));
  return {href: location.href, refs, badImages};
})()
"""

REFRESH = re.compile(rb"<meta\b[^>]*http-equiv\s*=\s*[\"']?refresh", re.I)
REFRESH_URL = re.compile(rb"content\s*=\s*[\"']?\s*\d+\s*;\s*url\s*=\s*['\"]?([^\"'>\s]+)", re.I)


class PageVisit:
    def __init__(self):
        self.urls = {}
        self.inflight = set()
        self.failed = []
        self.online = []
        self.loads = 0
        self.navigations = []
        self.last_event = time.monotonic()


class PageChecker:
    def __init__(self, browser, copy, failures):
        self.browser = browser
        self.copy = os.path.realpath(copy)
        self.failures = failures
        self.sessions = set()
        self.visit = None
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        self._prepare(self.session)
        browser.call("Page.enable", session=self.session)

    def _prepare(self, session):
        call = self.browser.call
        call("Network.enable", session=session)
        try:
            call("Network.setBlockedURLs", {"urls": BLOCKED_PATTERNS}, session=session)
        except CdpError:
            call("Network.setBlockedURLs",
                 {"urlPatterns": [{"urlPattern": p, "block": True} for p in BLOCKED_PATTERNS]},
                 session=session)
        call("Network.setCacheDisabled", {"cacheDisabled": True}, session=session)
        # Frames of another origin run in targets of their own; they get the
        # same blocking before they run.
        call("Target.setAutoAttach",
             {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}, session=session)
        self.sessions.add(session)

    def _handle(self, event):
        method = event.get("method")
        params = event.get("params", {})
        visit = self.visit
        if method == "Target.attachedToTarget":
            child = params["sessionId"]
            try:
                self._prepare(child)
                self.browser.call("Runtime.runIfWaitingForDebugger", session=child)
            except CdpError:
                pass
            return
        if visit is None:
            return
        visit.last_event = time.monotonic()
        if method == "Network.requestWillBeSent":
            rid, url = params["requestId"], params["request"]["url"]
            visit.urls[rid] = url
            visit.inflight.add(rid)
            if urllib.parse.urlsplit(url).scheme not in LOCAL_SCHEMES:
                visit.online.append(url)
        elif method == "Network.loadingFinished":
            visit.inflight.discard(params["requestId"])
        elif method == "Network.loadingFailed":
            rid = params["requestId"]
            visit.inflight.discard(rid)
            visit.failed.append((visit.urls.get(rid, "?"), params.get("errorText", ""),
                                 params.get("blockedReason"), params.get("canceled", False)))
        elif method == "Page.loadEventFired" and event.get("sessionId") == self.session:
            visit.loads += 1
        elif method == "Page.frameNavigated" and event.get("sessionId") == self.session:
            if not params["frame"].get("parentId"):
                visit.navigations.append(params["frame"]["url"])

    def _pump(self, done, timeout):
        deadline = time.monotonic() + timeout
        while not done():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            try:
                event = self.browser.events.get(timeout=min(left, 0.1))
            except queue.Empty:
                continue
            if event is None:
                raise CdpError("the browser went away")
            self._handle(event)
        return True

    def _settle(self, visit, quiet=0.4, timeout=5):
        self._pump(lambda: not visit.inflight and time.monotonic() - visit.last_event > quiet,
                   timeout)

    def _goto(self, url, visit, timeout=15):
        self.visit = visit
        result = self.browser.call("Page.navigate", {"url": url}, session=self.session)
        if result.get("errorText"):
            return result["errorText"]
        if not self._pump(lambda: visit.loads > 0, timeout):
            return "no load event"
        return None

    def file_of(self, url):
        """The copy's file that a file: URL names, or None."""
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "file":
            return None
        path = urllib.parse.unquote_to_bytes(parts.path).decode("utf-8", "surrogateescape")
        real = os.path.realpath(path)
        if real.startswith(self.copy + os.sep) and os.path.isfile(real):
            return real
        return None

    def check_ref(self, page, where, raw, url):
        scheme = urllib.parse.urlsplit(url).scheme
        if scheme == "file":
            if not self.file_of(url):
                self.failures.add("link to a file the copy lacks", page, f"{where}={raw!r} -> {url}")
        elif scheme not in LOCAL_SCHEMES:
            self.failures.add("link left online", page, f"{where}={raw!r} -> {url}")

    def check_page(self, local):
        page_path = os.path.join(self.copy, local)
        url = pathlib.Path(page_path).as_uri()
        with open(page_path, "rb") as f:
            text = f.read()
        refresh = REFRESH.search(text) is not None
        if refresh:
            m = REFRESH_URL.search(text)
            if not m:
                self.failures.add("refresh without a target", local, "content has no url=")
            else:
                raw = m.group(1).decode("utf-8", "surrogateescape")
                self.check_ref(local, "meta refresh", raw, urllib.parse.urljoin(url, raw))

        blank = PageVisit()
        self._goto("about:blank", blank, timeout=10)
        visit = PageVisit()
        error = self._goto(url, visit)
        if error:
            self.failures.add("page did not load", local, error)
        self._settle(visit)
        if refresh:
            # The refresh replaces the page; what counts is where it lands.
            self._pump(lambda: len(visit.navigations) >= 2 and visit.loads >= 2, 5)
            self._settle(visit)
        self.visit = None

        for failed_url, error_text, blocked, canceled in visit.failed:
            if urllib.parse.urlsplit(failed_url).scheme not in LOCAL_SCHEMES:
                continue  # told below, as a request to the network
            if canceled and self.file_of(failed_url):
                continue  # a media element that stopped reading a file it has
            reason = f" (blocked: {blocked})" if blocked else ""
            self.failures.add("load failed", local, f"{failed_url}: {error_text}{reason}")
        for online_url in visit.online:
            self.failures.add("request to the network", local, online_url)

        probe = self.browser.call("Runtime.evaluate",
                                  {"expression": PAGE_PROBE, "returnByValue": True},
                                  session=self.session)
        if "exceptionDetails" in probe:
            self.failures.add("probe failed", local, str(probe["exceptionDetails"])[:200])
            return
        info = probe["result"]["value"]
        if refresh:
            landed = info["href"]
            if landed == url or not self.file_of(landed):
                self.failures.add("refresh did not reach a file of the copy", local, landed)
            return
        if info["href"] != url:
            self.failures.add("page went elsewhere", local, info["href"])
            return
        for src in info["badImages"]:
            self.failures.add("image not shown", local, repr(src))
        for ref in info["refs"]:
            self.check_ref(local, ref["where"], ref["raw"], ref["url"])


def check_stylesheet_refs(entries, found, site, copy, failures):
    """What a saved stylesheet names must be in the copy too, including what
    the pages never make the browser load (another font format, an unused
    rule)."""
    copy = os.path.realpath(copy)
    for target, local in entries:
        if local not in found or not site.lookup(target)[1].startswith("text/css"):
            continue
        path = os.path.join(copy, local)
        with open(path, "rb") as f:
            text = f.read()
        base = pathlib.Path(path).as_uri()
        for start, end in css_value_spans(text):
            raw = text[start:end].strip(b"\"' ").decode("utf-8", "surrogateescape")
            url = urllib.parse.urljoin(base, raw)
            parts = urllib.parse.urlsplit(url)
            if parts.scheme != "file":
                if parts.scheme not in LOCAL_SCHEMES:
                    failures.add("link left online", local, f"{raw!r} -> {url}")
                continue
            real = os.path.realpath(urllib.parse.unquote_to_bytes(parts.path)
                                    .decode("utf-8", "surrogateescape"))
            if not (real.startswith(copy + os.sep) and os.path.isfile(real)):
                failures.add("link to a file the copy lacks", local, f"url({raw!r}) -> {url}")


def check_in_browser(chromium, entries, found, site, copy, work, failures):
    pages = [local for target, local in entries
             if local in found and site.lookup(target)[1].startswith("text/html")]
    profile = os.path.join(work, "chromium-profile")
    os.makedirs(profile)
    browser = Browser(chromium, profile, os.path.join(work, "chromium.log"))
    try:
        checker = PageChecker(browser, copy, failures)
        for local in pages:
            checker.check_page(local)
    except (CdpError, OSError) as e:
        failures.add("browser", "chromium", f"{e}; its output is in {work}/chromium.log")
    finally:
        browser.close()
    return len(pages)


# -------------------------------------------------------------------- main

def run_copy(program, url, work, failures, extra):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "config"))
    out = os.path.join(work, "out")
    os.makedirs(out)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               QT_QPA_PLATFORM="offscreen")
    cmd = [program, "--console", "--fresh", "--no-view", *extra, url]
    started = time.monotonic()
    try:
        done = subprocess.run(cmd, cwd=out, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    except subprocess.TimeoutExpired:
        failures.add("program", "copy", "did not finish within 120 s")
        return None
    seconds = time.monotonic() - started
    if done.returncode != 0:
        tail = done.stdout.decode("utf-8", "replace")[-2000:]
        failures.add("program", "copy", f"exit status {done.returncode}; output ends:\n{tail}")
    return out, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the pagegatherer program")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--site", default=str(HERE / "site"))
    parser.add_argument("--expected", default=str(HERE / "expected.txt"))
    parser.add_argument("--keep", metavar="DIR",
                        help="work in DIR (made new) and leave it there, copy included")
    parser.add_argument("copy_options", nargs="*", default=["--image", "--others"],
                        help="options for the program after --console --fresh --no-view "
                             "(after --; default: --image --others)")
    args = parser.parse_args()
    for path, what in ((args.program, "program"), (args.chromium, "chromium")):
        if not os.access(path, os.X_OK):
            sys.exit(f"no {what} at {path}")

    entries = read_manifest(args.expected)
    failures = Failures()
    if args.keep:
        os.makedirs(args.keep)
        work = os.path.abspath(args.keep)
    else:
        work = tempfile.mkdtemp(prefix="pg-browser-")
    site = Site(args.site)
    server = start_server(site)
    try:
        url = site.origin.decode() + "/"
        copied = run_copy(args.program, url, work, failures, args.copy_options)
        with site.lock:
            site.phase = "browse"
        if copied:
            out, seconds = copied
            # The server's port is not the scheme's own, so it names the folder too.
            folder = f"127.0.0.1_{server.server_address[1]}"
            copy = os.path.join(out, folder)
            if not os.path.isdir(copy):
                failures.add("program", "copy", f"no folder {folder} in {os.listdir(out)}")
            else:
                found = check_file_set(entries, copy, site, failures)
                check_bytes(entries, found, site, copy, failures)
                check_stylesheet_refs(entries, found, site, copy, failures)
                pages = check_in_browser(args.chromium, entries, found, site, copy, work, failures)
                requests = sum(1 for r in site.log if r[0] == "copy")
                print(f"copied {len(found)} files in {seconds:.1f} s with {requests} requests; "
                      f"opened {pages} pages in Chromium")
        check_requests(entries, site, failures)
    finally:
        server.shutdown()
        server.server_close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures.report():
        print("offline copy: all checks passed")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
