#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads an export of the store's places the way other programs do and compares it with what the
test expected.

    check_export.py gpx|geojson|csv EXPORT EXPECTED

EXPECTED has one line per place the export must carry, in order: tab-separated fields, each the
hex of its UTF-8 bytes: cell, latitude, longitude, range, cell note, the name of the cell's place
(empty for none), then the path and the note of each photo. Empty latitude, longitude or range mean none. Prints what differs and exits 1, or
exits 0. GPX is parsed here; its schema is checked by xmllint.
"""
import csv
import json
import sys
import urllib.parse
import xml.etree.ElementTree as ET


def text(hexed):
    return bytes.fromhex(hexed).decode("utf-8", errors="replace")


def read_expected(path):
    places = []
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines():
            raw = line.split("\t")
            fields = [text(x) for x in raw]
            photos = [(bytes.fromhex(raw[i]), fields[i + 1]) for i in range(6, len(raw), 2)]
            places.append(dict(cell=fields[0], lat=fields[1], lon=fields[2], range=fields[3],
                               note=fields[4], place=fields[5], photos=photos))
    return places


problems = []


def same(what, got, wanted):
    if got != wanted:
        problems.append(f"{what}: got {got!r}, expected {wanted!r}")


def same_number(what, got, wanted):
    if wanted == "":
        same(what, got, None)
    elif not isinstance(got, (int, float)) or isinstance(got, bool) or float(got) != float(wanted):
        problems.append(f"{what}: got {got!r}, expected {wanted}")


def check_gpx(path, expected):
    ns = "{http://www.topografix.com/GPX/1/1}"
    root = ET.parse(path).getroot()
    same("root", root.tag, ns + "gpx")
    wpts = root.findall(ns + "wpt")
    same("waypoints", len(wpts), len(expected))
    for i, (w, e) in enumerate(zip(wpts, expected)):
        same_number(f"wpt {i} lat", float(w.get("lat")), e["lat"])
        same_number(f"wpt {i} lon", float(w.get("lon")), e["lon"])
        same(f"wpt {i} name", w.findtext(ns + "name"), e["cell"])
        same(f"wpt {i} desc", w.findtext(ns + "desc"), e["note"] or None)
        links = w.findall(ns + "link")
        same(f"wpt {i} links", len(links), len(e["photos"]))
        for k, (link, (photo, note)) in enumerate(zip(links, e["photos"])):
            href = link.get("href")
            if not href.startswith("file:///"):
                problems.append(f"wpt {i} link {k}: {href!r} is no file URI")
                continue
            same(f"wpt {i} link {k} path", urllib.parse.unquote_to_bytes(href[len("file://"):]), photo)
            same(f"wpt {i} link {k} text", link.findtext(ns + "text"), note or None)
        same(f"wpt {i} type", w.findtext(ns + "type"), e["place"] or None)


def no_constants(name):
    raise ValueError(f"{name} is not JSON")


def check_geojson(path, expected):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f, parse_constant=no_constants)
    same("type", doc.get("type"), "FeatureCollection")
    features = doc.get("features")
    same("features", len(features), len(expected))
    for i, (f, e) in enumerate(zip(features, expected)):
        same(f"feature {i} type", f.get("type"), "Feature")
        geometry = f.get("geometry")
        same(f"feature {i} geometry type", geometry.get("type"), "Point")
        coordinates = geometry.get("coordinates")
        same(f"feature {i} positions", len(coordinates), 2)
        same_number(f"feature {i} longitude", coordinates[0], e["lon"])
        same_number(f"feature {i} latitude", coordinates[1], e["lat"])
        p = f.get("properties")
        same(f"feature {i} properties", sorted(p), ["cell", "note", "photos", "place", "range"])
        same(f"feature {i} cell", p["cell"], e["cell"])
        same(f"feature {i} place", p["place"], e["place"] or None)
        same(f"feature {i} note", p["note"], e["note"])
        same_number(f"feature {i} range", p["range"], e["range"])
        same(f"feature {i} photos", p["photos"],
             [{"path": path.decode("utf-8", errors="replace"), "note": note} for path, note in e["photos"]])


def text_cell(value):
    """A text field as a spreadsheet must read it: never a formula."""
    return "'" + value if value[:1] in ("=", "+", "-", "@", "\t", "\r") else value


def check_csv(path, expected):
    with open(path, "rb") as f:
        raw = f.read()
    if raw and not raw.endswith(b"\r\n"):
        problems.append("the last row does not end in CR LF")
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    pairs = max([len(e["photos"]) for e in expected] + [0])
    header = ["cell", "latitude", "longitude", "range", "note", "place"]
    for n in range(1, pairs + 1):
        header += [f"photo {n}", f"photo {n} note"]
    same("header", rows[0], header)
    same("rows", len(rows) - 1, len(expected))
    for i, (row, e) in enumerate(zip(rows[1:], expected)):
        same(f"row {i} fields", len(row), len(header))
        wanted = [text_cell(e["cell"]), e["lat"], e["lon"], e["range"], text_cell(e["note"]),
                  text_cell(e["place"])]
        for photo, note in e["photos"]:
            wanted += [text_cell(photo.decode("utf-8", errors="replace")), text_cell(note)]
        wanted += [""] * (len(header) - len(wanted))
        for k in (1, 2):
            if row[k] and wanted[k] and float(row[k]) == float(wanted[k]):
                row[k] = wanted[k]
        same(f"row {i}", row, wanted)


def main():
    kind, path, expected_path = sys.argv[1:4]
    expected = read_expected(expected_path)
    try:
        {"gpx": check_gpx, "geojson": check_geojson, "csv": check_csv}[kind](path, expected)
    except Exception as e:  # a file the other programs would refuse
        problems.append(f"{kind} unreadable: {type(e).__name__}: {e}")
    for p in problems:
        print(p)
    return 1 if problems else 0


sys.exit(main())
