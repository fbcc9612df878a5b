"""Reads a run journal as an operator's tools would and prints each entry.

Each line must be valid UTF-8, end with a line feed (no CR) and hold one JSON object
with exactly the journal's fields, each of its type. The entry is printed as
compact JSON with sorted keys and ASCII escapes; its time (which must be
RFC 3339 with an offset and lie within the last ten minutes, so the offset
must be right) becomes "<time>", its duration "<duration>". A line that
fails prints "error: line N: ..." instead.
"""

import datetime
import json
import re
import sys

FIELDS = {
    "time": str, "terminal": (str, type(None)), "type": (str, type(None)), "file": (str, type(None)),
    "check": bool, "duration_s": (int, float), "exit_code": int, "exit_class": str,
    "first_failure": (str, type(None)), "bookings": dict, "log_lines_lost": int,
}
BOOKINGS = {
    "read": int, "inserted": int, "existing": int, "refused": dict, "faulty": int, "canteen": int,
    "not_attempted": int, "incomplete": dict,
}
TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")


def problems(entry):
    if not isinstance(entry, dict):
        return "not an object"
    if set(entry) != set(FIELDS):
        return "fields %s" % sorted(entry)
    for name, kind in FIELDS.items():
        if not isinstance(entry[name], kind) or (kind is int and isinstance(entry[name], bool)):
            return "%s is %r" % (name, entry[name])
    if set(entry["bookings"]) != set(BOOKINGS):
        return "bookings fields %s" % sorted(entry["bookings"])
    for name, kind in BOOKINGS.items():
        if not isinstance(entry["bookings"][name], kind):
            return "bookings.%s is %r" % (name, entry["bookings"][name])
    if not TIME.fullmatch(entry["time"]):
        return "time %r" % entry["time"]
    end = datetime.datetime.fromisoformat(entry["time"].replace("Z", "+00:00"))
    age = (datetime.datetime.now(datetime.timezone.utc) - end).total_seconds()
    if not -2 <= age <= 600:
        return "time %r is %d s from now" % (entry["time"], age)
    if not 0 <= entry["duration_s"] < 600:
        return "duration_s %r" % entry["duration_s"]
    return None


def main(path):
    with open(path, "rb") as journal:
        data = journal.read()
    if data and not data.endswith(b"\n"):
        print("error: the last line has no line feed")
    for number, raw in enumerate(data.split(b"\n")[:-1], 1):
        if raw.endswith(b"\r"):
            print("error: line %d ends with CR LF" % number)
            continue
        try:
            entry = json.loads(raw.decode("utf-8"))
        except ValueError as error:
            print("error: line %d: %s" % (number, error))
            continue
        problem = problems(entry)
        if problem:
            print("error: line %d: %s" % (number, problem))
            continue
        entry["time"] = "<time>"
        entry["duration_s"] = "<duration>"
        print(json.dumps(entry, sort_keys=True, ensure_ascii=True, separators=(",", ":")))


if __name__ == "__main__":
    main(sys.argv[1])
