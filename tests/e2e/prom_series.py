#!/usr/bin/env python3
"""Turns monitoring files into the input_series of a promtool rule test.

    prom_series.py ORIGIN FILE:COUNT [FILE:COUNT ...]

Each FILE is read with the exposition format's own parser and stands for
COUNT scrapes in a row, the files one after another: a series gets the
file's value at each of its scrapes and none ("_") at the scrapes of a file
that lacks it, as a collector shows a file replaced by the next run. Every
sample named *_timestamp_seconds is a time: ORIGIN (seconds since 1970) is
taken from it, so that the test's time 0 is ORIGIN. Prints the series as a
YAML list, one item per series, in the order first met.
"""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families


def label_value(text):
    # PromQL's string escapes: backslash, double quote, line feed.
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def selector(name, labels):
    return name + "{" + ",".join(k + "=" + label_value(v) for k, v in labels.items()) + "}"


def value_text(value):
    return repr(float(value)) if value != int(value) else str(int(value))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    origin = float(argv[1])
    series = {}  # selector -> values, in the order first met
    total = 0
    for argument in argv[2:]:
        path, _, count = argument.rpartition(":")
        count = int(count)
        with open(path, encoding="utf-8") as f:
            families = text_string_to_metric_families(f.read())
            seen = {}
            for family in families:
                for sample in family.samples:
                    if sample.timestamp is not None:
                        sys.exit(path + ": a sample with a time stamp")
                    value = sample.value
                    if sample.name.endswith("_timestamp_seconds"):
                        value -= origin
                    seen[selector(sample.name, sample.labels)] = value
        for key in series:
            series[key].extend([seen[key]] * count if key in seen else ["_"] * count)
        for key, value in seen.items():
            if key not in series:
                series[key] = ["_"] * total + [value] * count
        total += count
    for key, values in series.items():
        text = " ".join(v if v == "_" else value_text(v) for v in values)
        print("- series: " + json.dumps(key))
        print("  values: " + json.dumps(text))


if __name__ == "__main__":
    main(sys.argv)
