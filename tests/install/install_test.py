#!/usr/bin/env python3
"""What an installation holds, checked from a real install and a real package.

usage: install_test.py tree  --build DIR --version V [--window ON|OFF]
       install_test.py deb   --build DIR --version V [--window ON|OFF]
       install_test.py links --build DIR

tree:  `cmake --install` into a temporary prefix: every expected file is
       there, the desktop entry and the AppStream file validate clean, and
       the installed program answers --version and finds its installed help.
deb:   `cpack -G DEB` makes the package; its file list is the same set of
       files under /usr, and its control fields name the libraries it needs.
links: no program of a build without the window links Qt Gui or Widgets.
Exits 0 when all of it holds; otherwise prints each failure and exits 1.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def expected_files(window):
    files = ["bin/pagegatherer",
             "share/pagegatherer/help/Pagegatherer.html",
             "share/man/man1/pagegatherer.1",
             "share/bash-completion/completions/pagegatherer"]
    if window:
        files += ["share/applications/pagegatherer.desktop",
                  "share/metainfo/io.github.pagegatherer.Pagegatherer.metainfo.xml",
                  "share/icons/hicolor/scalable/apps/pagegatherer.svg"]
        files += [f"share/icons/hicolor/{n}x{n}/apps/pagegatherer.png"
                  for n in (16, 22, 24, 32, 48, 64, 128, 256)]
    return files


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def check_tree(args, window):
    with tempfile.TemporaryDirectory(prefix="pg-install-") as temp:
        prefix = pathlib.Path(temp) / "prefix"
        done = run(["cmake", "--install", args.build, "--prefix", str(prefix)])
        if done.returncode != 0:
            fail("cmake --install failed:\n" + done.stdout + done.stderr)
            return
        present = {str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file()}
        for name in expected_files(window):
            if name not in present:
                fail(f"{name} is not installed")
        if "bin/help/Pagegatherer.html" in present:
            fail("the help is installed beside the program, not under share/")

        if window:
            for tool in (["desktop-file-validate",
                          str(prefix / "share/applications/pagegatherer.desktop")],
                         ["appstreamcli", "validate", "--no-net", str(
                             prefix / "share/metainfo/io.github.pagegatherer.Pagegatherer.metainfo.xml")]):
                done = run(tool)
                # desktop-file-validate is silent when clean; appstreamcli
                # prints one line of success and nothing else.
                noise = [line for line in (done.stdout + done.stderr).splitlines()
                         if line.strip() and "Validation was successful" not in line]
                if done.returncode != 0 or noise:
                    fail(f"{tool[0]} is not clean:\n" + done.stdout + done.stderr)

        program = prefix / "bin/pagegatherer"
        environment = dict(os.environ, XDG_CONFIG_HOME=str(pathlib.Path(temp) / "config"))
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        version = run([str(program), "--version"], env=environment, cwd=temp)
        if version.stdout != f"pagegatherer {args.version}\n":
            fail(f"the installed --version says {version.stdout!r}")
        page = (prefix / "share/pagegatherer/help/Pagegatherer.html").resolve()
        for form in (["--help"], ["--console", "--help"]):
            usage = run([str(program)] + form, env=environment, cwd=temp).stdout
            if f"The manual: {page}\n" not in usage:
                fail(f"the installed program's {' '.join(form)} does not name {page}:\n{usage}")
        print(f"{len(present)} files installed into {prefix}")


def check_deb(args, window):
    if not shutil.which("dpkg-deb"):
        print("SKIP: dpkg-deb is missing, no package can be made or read")
        return
    with tempfile.TemporaryDirectory(prefix="pg-deb-") as temp:
        done = run(["cpack", "-G", "DEB", "--config",
                    str(pathlib.Path(args.build) / "CPackConfig.cmake"), "-B", temp])
        packages = list(pathlib.Path(temp).glob("pagegatherer_*.deb"))
        if done.returncode != 0 or len(packages) != 1:
            fail("cpack -G DEB made no package:\n" + done.stdout + done.stderr)
            return
        package = packages[0]
        listing = run(["dpkg-deb", "-c", str(package)]).stdout
        # "-rwxr-xr-x root/root 12345 2026-01-01 00:00 ./usr/bin/pagegatherer"
        files = {line.split()[-1].removeprefix("./usr/") for line in listing.splitlines()
                 if line.startswith("-")}
        for name in expected_files(window):
            if name not in files:
                fail(f"{name} is not in the package {package.name}")
        owner = {line.split()[1] for line in listing.splitlines() if line.strip()}
        if owner != {"root/root"}:
            fail(f"the package's files belong to {owner}, not root/root")

        def field(name):
            return run(["dpkg-deb", "-f", str(package), name]).stdout.strip()

        if field("Package") != "pagegatherer":
            fail(f"the package is named {field('Package')!r}")
        if field("Version") != args.version:
            fail(f"the package's version is {field('Version')!r}")
        depends = field("Depends")
        needed = ["libqt6core6", "libcurl4", "libstdc++6", "libc6"]
        if window:
            needed += ["libqt6widgets6", "libqt6gui6"]
        for library in needed:
            if library not in depends:
                fail(f"Depends lacks {library}: {depends!r}")
        for name in ("Section", "Maintainer", "Description"):
            if not field(name):
                fail(f"the package has no {name}")
        print(f"{package.name}: {len(files)} files; Depends: {depends}")


def check_links(args):
    programs = []
    for root, dirs, names in os.walk(args.build):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "_CPack_Packages")]
        for name in names:
            path = os.path.join(root, name)
            if not os.access(path, os.X_OK) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    programs.append(path)
    if not any(p.endswith("/pagegatherer") for p in programs):
        fail("no pagegatherer program in " + args.build)
    for program in programs:
        libraries = run(["ldd", program]).stdout
        for library in ("libQt6Widgets", "libQt6Gui"):
            if library in libraries:
                fail(f"{program} links {library}")
    print(f"{len(programs)} programs checked")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["tree", "deb", "links"])
    parser.add_argument("--build", required=True)
    parser.add_argument("--version")
    parser.add_argument("--window", default="ON")
    args = parser.parse_args()
    window = args.window.upper() in ("ON", "1", "TRUE", "YES")
    {"tree": lambda: check_tree(args, window),
     "deb": lambda: check_deb(args, window),
     "links": lambda: check_links(args)}[args.mode]()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
