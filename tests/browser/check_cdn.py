#!/usr/bin/env python3
"""Copies a page whose stylesheet comes from another host, and judges the copy
in a browser.

usage: check_cdn.py --program PAGEGATHERER [--chromium PATH] [--keep DIR]

The site is served on 127.0.0.1, its "CDN" on 127.0.0.2 (both loopback on
Linux), and a second CDN on 127.0.0.2 on another port. The page's stylesheet
is the CDN's; that stylesheet imports a second one, loads a web font, has a
background image on its own host and one on the site. Both CDNs serve a
different image at the same path. The program copies the site with
--diff-root, and then:
  1. the copy holds every file, each host's below a folder of its own
     (named with its port), and every address was asked for once;
  2. headless Chromium opens the saved page from disk with the network
     blocked: nothing fails or goes to the network, the web font is loaded
     (document.fonts) and used, the background images show, and the two
     images of the same path are the two hosts' own.
Exits 0 when all of it holds; otherwise prints each failure and exits 1.
Standard library only.
"""

import argparse
import collections
import http.server
import os
import pathlib
import shutil
import struct
import sys
import tempfile
import threading
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_copy import Browser, CdpError, Failures, PageChecker, copy_files, run_copy  # noqa: E402

OWN_FILES = {"project.cfg", "pagegatherer.log"}
FONT_FAMILY = "CdnFace"


# ----------------------------------------------------------- the fixture

def png(width, height, rgb):
    """A solid PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(f">{len(data) // 4}I", data)) & 0xFFFFFFFF


def truetype_font(family):
    """A small TrueType font that browsers accept: one square glyph for "A"."""
    glyph = struct.pack(">hhhhhHH", 1, 100, 0, 900, 700, 3, 0)  # one contour, no instructions
    glyph += bytes([1, 1, 1, 1])                                 # four on-curve points
    glyph += struct.pack(">hhhh", 100, 0, 800, 0)                # x deltas
    glyph += struct.pack(">hhhh", 0, 700, 0, -700)               # y deltas
    glyph += b"\0" * (-len(glyph) % 4)
    names = {1: family, 2: "Regular", 3: family + "-1", 4: family, 5: "Version 1.0", 6: family}
    records, strings = b"", b""
    for name_id, text in names.items():
        raw = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(raw), len(strings))
        strings += raw
    tables = {
        b"OS/2": struct.pack(">HhHHHhhhhhhhhhhh10sIIII4sHHHhhhHHIIhhHHH", 3, 500, 400, 5, 0,
                             650, 700, 0, 140, 650, 700, 0, 480, 50, 250, 0, b"\0" * 10,
                             1, 0, 0, 0, b"NONE", 0x40, 0x41, 0x41, 800, -200, 0, 1000, 200,
                             1, 0, 500, 700, 0, 0x41, 1),
        b"cmap": struct.pack(">HHHHI", 0, 1, 3, 1, 12) +
                 struct.pack(">HHHHHHH", 4, 32, 0, 4, 4, 1, 0) +
                 struct.pack(">HHHHHhhHH", 0x41, 0xFFFF, 0, 0x41, 0xFFFF, 1 - 0x41, 1, 0, 0),
        b"glyf": glyph,
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0x000B,
                             1000, 0, 0, 100, 0, 900, 700, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 1000, 0, 0, 900,
                             1, 0, 0, 0, 0, 0, 0, 0, 2),
        b"hmtx": struct.pack(">HhHh", 500, 0, 1000, 100),
        b"loca": struct.pack(">HHH", 0, 0, len(glyph) // 2),
        b"maxp": struct.pack(">I14H", 0x10000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"name": struct.pack(">HHH", 0, len(names), 6 + len(records)) + records + strings,
        b"post": struct.pack(">IIhhIIIII", 0x30000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    count = len(tables)
    search = 1 << (count.bit_length() - 1)
    directory = struct.pack(">IHHHH", 0x10000, count, search * 16, search.bit_length() - 1,
                            count * 16 - search * 16)
    offset = len(directory) + 16 * count
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(directory + body)
    # head's checkSumAdjustment makes the whole font sum to the magic value.
    head_at = offset + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in sorted(tables)
                           if t < b"head")
    struct.pack_into(">I", font, head_at + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


class Host:
    """One server of declared files, logging each request."""

    def __init__(self, address):
        self.files = {}
        self.lock = threading.Lock()
        self.log = collections.Counter()
        self.browsing = False
        self.browse_requests = []
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with host.lock:
                    (host.browse_requests.append(self.path) if host.browsing
                     else host.log.update([self.path]))
                ctype, body = host.files.get(self.path.split("?", 1)[0], (None, b"not here\n"))
                self.send_response(200 if ctype else 404)
                self.send_header("Content-Type", ctype or "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((address, 0), Handler)
        self.server.daemon_threads = True
        self.origin = f"http://{address}:{self.server.server_address[1]}"
        # The copy names another host's folder as it names the site's.
        self.folder = f"{address}_{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def build(site, cdn, mirror):
    """The three hosts' files; returns {local name in the copy: served bytes}
    for the files saved as served."""
    images = {
        "bg": png(4, 4, (200, 30, 30)), "more": png(4, 4, (30, 200, 30)),
        "home": png(4, 4, (30, 30, 200)), "cdn": png(3, 3, (10, 10, 10)),
        "mirror": png(5, 5, (250, 250, 10)),
    }
    font = truetype_font(FONT_FAMILY)
    site.files["/"] = ("text/html; charset=utf-8", (
        f'<!doctype html><html><head><title>CDN</title>'
        f'<link rel="stylesheet" href="{cdn.origin}/css/site.css"></head><body>'
        f'<p><span class="face" id="face">AAAA</span></p>'
        f'<div class="bg" id="bg" style="width:40px;height:40px"></div>'
        f'<div class="more" id="more" style="width:40px;height:40px"></div>'
        f'<div class="home" id="home" style="width:40px;height:40px"></div>'
        f'<img id="cdn" src="{cdn.origin}/img/a.png">'
        f'<img id="mirror" src="{mirror.origin}/img/a.png">'
        f'</body></html>').encode())
    site.files["/img/home.png"] = ("image/png", images["home"])
    cdn.files["/css/site.css"] = ("text/css", (
        '@import url("more.css");\n'
        f'@font-face {{ font-family: "{FONT_FAMILY}"; '
        'src: url("../fonts/face.ttf") format("truetype"); }\n'
        f'.face {{ font-family: "{FONT_FAMILY}", monospace; font-size: 40px; }}\n'
        '.bg { background-image: url(/img/bg.png); }\n'
        f'.home {{ background-image: url({site.origin}/img/home.png); }}\n').encode())
    cdn.files["/css/more.css"] = ("text/css", b".more { background-image: url('../img/more.png'); }\n")
    cdn.files["/fonts/face.ttf"] = ("font/ttf", font)
    cdn.files["/img/bg.png"] = ("image/png", images["bg"])
    cdn.files["/img/more.png"] = ("image/png", images["more"])
    cdn.files["/img/a.png"] = ("image/png", images["cdn"])
    mirror.files["/img/a.png"] = ("image/png", images["mirror"])
    return {
        "img/home.png": images["home"],
        f"{cdn.folder}/fonts/face.ttf": font,
        f"{cdn.folder}/img/bg.png": images["bg"],
        f"{cdn.folder}/img/more.png": images["more"],
        f"{cdn.folder}/img/a.png": images["cdn"],
        f"{mirror.folder}/img/a.png": images["mirror"],
    }


# ------------------------------------------------------------- the checks

def check_files(copy, as_served, cdn, failures):
    found = copy_files(copy)
    rewritten = {"index.htm", f"{cdn.folder}/css/site.css", f"{cdn.folder}/css/more.css"}
    for local in sorted(set(as_served) | rewritten):
        if local not in found:
            failures.add("missing file", local, "not in the copy")
    for local in sorted(found - set(as_served) - rewritten - OWN_FILES):
        failures.add("unexpected file", local, "not expected in the copy")
    for local, data in as_served.items():
        if local in found and pathlib.Path(copy, local).read_bytes() != data:
            failures.add("changed bytes", local, "not the bytes served")


def check_requests(hosts, failures):
    for name, host in hosts:
        for path in host.files:
            n = host.log.get(path, 0)
            if n != 1:
                failures.add("requests", f"{name} {path}", f"{n} requests, not 1")
        for path in sorted(set(host.log) - set(host.files) - {"/robots.txt"}):
            failures.add("unexpected request", f"{name} {path}", f"{host.log[path]} request(s)")
        for path in host.browse_requests:
            failures.add("browser reached the server", name, path)


FONT_PROBE = r"""
(async () => {
  const out = {};
  try { await document.fonts.load('40px "%FAMILY%"', 'A'); } catch (e) { out.loadError = String(e); }
  await document.fonts.ready;
  out.faces = [...document.fonts].map((f) => f.family.replace(/"/g, "") + ":" + f.status);
  out.check = document.fonts.check('40px "%FAMILY%"', 'A');
  // The glyph is a wide square: text in the face is as wide as its size
  // times the count; the monospace fallback would be narrower.
  out.textWidth = document.getElementById("face").getBoundingClientRect().width;
  const shown = (src) => new Promise((done) => {
    if (!src) return done(0);
    const image = new Image();
    image.onload = () => done(image.naturalWidth);
    image.onerror = () => done(0);
    image.src = src;
  });
  out.backgrounds = {};
  for (const id of ["bg", "more", "home"]) {
    const m = /url\("?(.*?)"?\)/.exec(getComputedStyle(document.getElementById(id)).backgroundImage);
    const src = m ? m[1] : "";
    out.backgrounds[id] = {src, width: await shown(src)};
  }
  out.images = {};
  for (const id of ["cdn", "mirror"]) {
    const image = document.getElementById(id);
    out.images[id] = {src: image.src, width: image.complete ? image.naturalWidth : 0};
  }
  return out;
})()
""".replace("%FAMILY%", FONT_FAMILY)


def check_in_browser(chromium, copy, work, failures):
    profile = os.path.join(work, "chromium-profile")
    os.makedirs(profile)
    browser = Browser(chromium, profile, os.path.join(work, "chromium.log"))
    copy_url = pathlib.Path(os.path.realpath(copy)).as_uri() + "/"
    try:
        checker = PageChecker(browser, copy, failures)
        checker.check_page("index.htm")
        probe = browser.call("Runtime.evaluate", {"expression": FONT_PROBE, "awaitPromise": True,
                                                  "returnByValue": True}, session=checker.session)
        if "exceptionDetails" in probe:
            failures.add("probe failed", "index.htm", str(probe["exceptionDetails"])[:300])
            return
        info = probe["result"]["value"]
        if f"{FONT_FAMILY}:loaded" not in info["faces"] or not info["check"]:
            failures.add("web font not loaded", "index.htm",
                         f"faces {info['faces']}, check {info['check']}, {info.get('loadError', '')}")
        if info["textWidth"] < 4 * 40 - 1:
            failures.add("web font not used", "index.htm", f"text {info['textWidth']} px wide")
        for what, found in list(info["backgrounds"].items()) + list(info["images"].items()):
            if not found["src"].startswith(copy_url) or found["width"] == 0:
                failures.add("image not shown", what, f"{found['src']} ({found['width']} px)")
        # Same path, two hosts: each its own image (3 and 5 pixels wide).
        widths = (info["images"]["cdn"]["width"], info["images"]["mirror"]["width"])
        if widths != (3, 5):
            failures.add("images of two ports", "index.htm", f"widths {widths}, not (3, 5)")
    except (CdpError, OSError) as e:
        failures.add("browser", "chromium", f"{e}; its output is in {work}/chromium.log")
    finally:
        browser.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the pagegatherer program")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--keep", metavar="DIR", help="work in DIR (made new) and leave it there")
    args = parser.parse_args()
    for path, what in ((args.program, "program"), (args.chromium, "chromium")):
        if not os.access(path, os.X_OK):
            sys.exit(f"no {what} at {path}")
    if args.keep:
        os.makedirs(args.keep)
        work = os.path.abspath(args.keep)
    else:
        work = tempfile.mkdtemp(prefix="pg-cdn-")
    failures = Failures()
    site, cdn, mirror = Host("127.0.0.1"), Host("127.0.0.2"), Host("127.0.0.2")
    hosts = (("site", site), ("cdn", cdn), ("mirror", mirror))
    try:
        as_served = build(site, cdn, mirror)
        copied = run_copy(args.program, site.origin + "/", work, failures, ["--diff-root"])
        for _, host in hosts:
            with host.lock:
                host.browsing = True
        if copied:
            copy = os.path.join(copied[0], site.folder)
            if not os.path.isdir(copy):
                failures.add("program", "copy", f"no folder {site.folder}")
            else:
                check_files(copy, as_served, cdn, failures)
                check_in_browser(args.chromium, copy, work, failures)
        check_requests(hosts, failures)
    finally:
        for _, host in hosts:
            host.close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures.report():
        print("copy with another host's stylesheet: all checks passed")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
