#!/usr/bin/env python3
"""Writes tests/geo/geodsolve_reference.txt: locator pairs with their great-circle distance and
initial bearing on the sphere of radius 6371 km, computed by GeographicLib's GeodSolve (Debian
package geographiclib-tools), an implementation independent of ours.

Positions are the south-west corners of the subsquares (LL appended to 4-character locators),
with latitude positive north; GeodSolve takes longitude positive EAST, the table and the
locator code count it positive west.

Run once from the source tree: python3 scripts/make_geodsolve_reference.py
"""
import random
import subprocess
import sys
from pathlib import Path

FIELD = "ABCDEFGHIJKLMNOPQR"
SUB = "ABCDEFGHIJKLMNOPQRSTUVWX"


def position(loc):
    """(lat, lon west) of a well-formed 4- or 6-character locator."""
    if len(loc) == 4:
        loc += "LL"
    lon_east_of_180 = (ord(loc[0]) - 65) * 20 + (ord(loc[2]) - 48) * 2 + (ord(loc[4]) - 65) * 5 / 60
    lat_north_of_pole = (ord(loc[1]) - 65) * 10 + (ord(loc[3]) - 48) + (ord(loc[5]) - 65) * 2.5 / 60
    return lat_north_of_pole - 90, 180 - lon_east_of_180


def locator_of(lat_units, lon_units):
    """The locator of a south-west corner in subsquare units (1/24 deg north of the south pole,
    1/12 deg east of 180 W)."""
    lat_units %= 180 * 24
    lon_units %= 360 * 12
    la, lo = divmod(lat_units, 24), divmod(lon_units, 12)
    return (FIELD[lo[0] // 20] + FIELD[la[0] // 10] + str((lo[0] % 20) // 2) + str(la[0] % 10) +
            SUB[(lo[0] % 2) * 12 + lo[1]] + SUB[la[1]])


def units(loc):
    lat, lon_west = position(loc)
    return round((lat + 90) * 24), round((180 - lon_west) * 12)


def random_locator(rng, lat_range=(0, 180 * 24 - 1), lon_range=(0, 360 * 12 - 1)):
    return locator_of(rng.randint(*lat_range), rng.randint(*lon_range))


def main():
    rng = random.Random(20261222)
    pairs = []
    # Across the globe.
    for _ in range(90):
        pairs.append((random_locator(rng), random_locator(rng)))
    # Southern hemisphere to southern, and south to north.
    for _ in range(20):
        pairs.append((random_locator(rng, (1, 90 * 24 - 1)), random_locator(rng, (1, 90 * 24 - 1))))
    for _ in range(10):
        pairs.append((random_locator(rng, (1, 90 * 24 - 1)), random_locator(rng, (90 * 24, 180 * 24 - 1))))
    # Short: neighbouring subsquares and squares, a few kilometres.
    for _ in range(40):
        la, lo = rng.randint(1, 180 * 24 - 40), rng.randint(0, 360 * 12 - 1)
        a = locator_of(la, lo)
        b = locator_of(la + rng.randint(-3, 3), lo + rng.randint(-3, 3))
        if a != b:
            pairs.append((a, b))
    # Across the date line (fields A and R).
    for _ in range(25):
        la1, la2 = rng.randint(1, 180 * 24 - 1), rng.randint(1, 180 * 24 - 1)
        pairs.append((locator_of(la1, rng.randint(0, 60)), locator_of(la2, rng.randint(360 * 12 - 60, 360 * 12 - 1))))
    # Nearly opposite: one to five subsquares off the antipode.
    for _ in range(10):
        la, lo = rng.randint(24, 180 * 24 - 24), rng.randint(0, 360 * 12 - 1)
        a = locator_of(la, lo)
        b = locator_of(180 * 24 - la + rng.randint(1, 5), lo + 180 * 12 + rng.randint(-5, 5))
        pairs.append((a, b))
    # Near the poles (the last rows; the south pole itself has no longitude and is left out).
    for _ in range(10):
        pairs.append((locator_of(rng.choice([1, 2, 180 * 24 - 1, 180 * 24 - 2]), rng.randint(0, 4319)),
                      random_locator(rng)))
    # 4-character locators (square centres, LL).
    for _ in range(20):
        pairs.append((random_locator(rng)[:4], random_locator(rng)[:4]))

    lines = []
    for own, other in pairs:
        for loc in (own, other):
            if len(loc) == 6:
                assert locator_of(*units(loc)) == loc, loc
        (lat1, lonw1), (lat2, lonw2) = position(own), position(other)
        lines.append((own, other, lat1, lonw1, lat2, lonw2))
    geod_in = "".join(f"{l[2]!r} {-l[3]!r} {l[4]!r} {-l[5]!r}\n" for l in lines)
    out = subprocess.run(["GeodSolve", "-i", "-e", "6371000", "0", "-p", "9"], input=geod_in,
                         capture_output=True, text=True, check=True).stdout.split("\n")
    target = Path(__file__).resolve().parent.parent / "tests" / "geo" / "geodsolve_reference.txt"
    with open(target, "w") as f:
        f.write("# OWN OTHER DISTANCE_KM BEARING_DEG, from GeodSolve -i -e 6371000 0 -p 9 on the\n"
                "# south-west corners of the subsquares; made by scripts/make_geodsolve_reference.py\n")
        for l, row in zip(lines, out):
            azi1, _azi2, s12 = (float(v) for v in row.split())
            f.write(f"{l[0]} {l[1]} {s12 / 1000:.9f} {azi1 % 360:.12f}\n")
    print(f"{len(lines)} pairs written to {target}", file=sys.stderr)


if __name__ == "__main__":
    main()
