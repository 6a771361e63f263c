#!/usr/bin/env python3
"""Reads the --json output of a run (the file given) with a real JSON parser
and prints each object as one tab-separated line, for a test to compare:
  fetch NUMBER ADDRESS OUTCOME STATUS BYTES FILE REASON   (null for None)
  summary KEY=VALUE...                                    (keys sorted)
"seconds" varies from run to run: only its type is printed. Anything that is
not one JSON object per line, with exactly the expected keys and types,
ends the script with status 1 and the reason on standard error."""
import json
import sys

FETCH_KEYS = {"number", "address", "outcome", "status", "bytes", "file"}
SUMMARY_KEYS = {"saved", "skipped", "failed", "cancelled", "queued", "bytes", "seconds",
                "folder", "exit_status"}


def fail(why):
    sys.stderr.write(why + "\n")
    sys.exit(1)


def text(value):
    return "null" if value is None else str(value)


def main():
    data = open(sys.argv[1], "rb").read()
    if not data.endswith(b"\n"):
        fail("the output does not end with a line end")
    out = []
    for raw in data[:-1].split(b"\n"):
        try:
            obj = json.loads(raw.decode("utf-8", errors="strict"))
        except (UnicodeDecodeError, ValueError) as e:
            fail("not a JSON line: %r (%s)" % (raw, e))
        if not isinstance(obj, dict):
            fail("not an object: %r" % raw)
        if "summary" in obj:
            s = obj["summary"]
            if set(obj) != {"summary"} or set(s) != SUMMARY_KEYS:
                fail("summary keys: %r" % raw)
            if not isinstance(s["seconds"], (int, float)):
                fail("seconds: %r" % raw)
            s["seconds"] = "number"
            out.append("\t".join(["summary"] + ["%s=%s" % (k, text(s[k])) for k in sorted(s)]))
            continue
        keys = set(obj)
        if not (FETCH_KEYS <= keys <= FETCH_KEYS | {"reason"}):
            fail("fetch keys: %r" % raw)
        if not all(isinstance(obj[k], int) for k in ("number", "bytes")):
            fail("numbers: %r" % raw)
        if not (obj["status"] is None or isinstance(obj["status"], int)):
            fail("status: %r" % raw)
        out.append("\t".join(["fetch"] + [text(obj[k]) for k in
                                          ("number", "address", "outcome", "status", "bytes",
                                           "file")] + [obj.get("reason", "")]))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


main()
