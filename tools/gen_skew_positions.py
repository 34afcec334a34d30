#!/usr/bin/env python3
# tools/gen_skew_positions.py: writes imageprep/skew_tables.inc, the sampling positions of the skew
# detector's windows (pairs of thousandths of the sampling range, x then y).
#
# The first four pairs are fixed. The other 124 pairs follow the two-dimensional additive
# recurrence x_n = frac(0.5 + n / g), y_n = frac(0.5 + n / g^2) with g the plastic number
# (the real root of g^3 = g + 1). It is a low-discrepancy sequence: any run of consecutive pairs
# spreads evenly over the square, so a page that stops early after a few windows has still looked
# at all of its parts. Each coordinate maps to 1 + floor(999 * v), i.e. 1 .. 999.
#
# Usage: python3 tools/gen_skew_positions.py > imageprep/skew_tables.inc
import math

FIXED = [866, 914, 234, 316, 207, 252, 539, 378]
ENTRIES = 256


def plastic():
    g = 1.3
    for _ in range(60):
        g = g - (g ** 3 - g - 1) / (3 * g * g - 1)
    return g


def main():
    g = plastic()
    a1, a2 = 1.0 / g, 1.0 / (g * g)
    vals = list(FIXED)
    n = 1
    while len(vals) < ENTRIES:
        for a in (a1, a2):
            v = math.fmod(0.5 + n * a, 1.0)
            vals.append(1 + min(998, int(math.floor(999 * v))))
        n += 1
    print("// imageprep/skew_tables.inc: generated, do not edit.")
    print("// Made by: python3 tools/gen_skew_positions.py > imageprep/skew_tables.inc")
    print("// 256 sampling positions in thousandths, read in pairs (x, y); see the generator.")
    for i in range(0, ENTRIES, 16):
        print("    " + ", ".join("%3d" % v for v in vals[i:i + 16]) + ",")


if __name__ == "__main__":
    main()
