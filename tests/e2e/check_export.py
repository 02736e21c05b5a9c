#!/usr/bin/env python3
"""Reads zorvik-ads' JSON and CSV exports back with the standard json and csv modules
and compares every field of every ad with the expected ads (a JSON file).

    check_export.py EXPECTED.json EXPORT.json EXPORT.csv
"""
import csv
import json
import sys


def from_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        raw = f.read()
    # RFC 4180: every record ends with CR LF.
    if raw and not raw.endswith("\r\n"):
        raise SystemExit("CSV does not end with CR LF")
    rows = list(csv.DictReader(raw.splitlines(keepends=True)))
    ads = []
    for r in rows:
        if r["anonymous"] not in ("true", "false"):
            raise SystemExit("CSV anonymous is %r" % r["anonymous"])
        ads.append({
            "category": int(r["category"]),
            "category_name": r["category_name"],
            "number": int(r["number"]),
            "date": r["date"] or None,
            "date_number": int(r["date_number"]),
            "poster": r["poster"],
            "anonymous": r["anonymous"] == "true",
            "heading": r["heading"],
            "lines": [r["line%d" % k] for k in range(1, 6)],
        })
    return ads


def compare(kind, got, want):
    if len(got) != len(want):
        raise SystemExit("%s: %d ads, expected %d" % (kind, len(got), len(want)))
    for i, (g, w) in enumerate(zip(got, want)):
        if set(g) != set(w):
            raise SystemExit("%s ad %d: fields %s, expected %s" % (kind, i, sorted(g), sorted(w)))
        for k in w:
            if g[k] != w[k] or type(g[k]) is not type(w[k]):
                raise SystemExit("%s ad %d field %s: %r, expected %r" % (kind, i, k, g[k], w[k]))


def main():
    expected_path, json_path, csv_path = sys.argv[1:4]
    with open(expected_path, encoding="utf-8") as f:
        want = json.load(f)
    with open(json_path, encoding="utf-8") as f:
        compare("JSON", json.load(f), want)
    compare("CSV", from_csv(csv_path), want)
    print("%d ads equal in JSON and CSV" % len(want))


main()
