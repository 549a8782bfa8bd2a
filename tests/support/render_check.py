#!/usr/bin/python3
"""Renders two recordings of the same dialogue in a terminal emulator that,
like xterm, never moves back across a line wrap: one too wide for any line to
wrap, one at the width under test. Each bell (a key that changes nothing)
is a moment to compare: the narrow screen must show the same line, prompt and
field, over as many rows as it takes, with the cursor at the same place in it.

usage: render_check.py WIDE_RECORDING WIDE_COLUMNS NARROW_RECORDING COLUMNS
Prints "ok N" for N moments compared, or the first difference, and exits 1.

usage: render_check.py --rows RECORDING COLUMNS
Prints the screen as it stands at the end, row by row, up to its last text."""
import math
import sys

import pyte

ROWS = 200


class Recorder(pyte.Screen):
    def __init__(self, columns, at_bell):
        super().__init__(columns, ROWS)
        self.at_bell = at_bell

    def bell(self, *args):
        self.at_bell(self)


def row(screen, y):
    """One row's text, without building the whole display at every moment."""
    line = screen.buffer[y]
    return "".join(line[x].data for x in range(screen.columns))


def render(path, columns, at_bell):
    screen = Recorder(columns, at_bell)
    with open(path, "rb") as f:
        pyte.ByteStream(screen).feed(f.read())
    return screen


def show_rows(path, columns):
    screen = render(path, columns, lambda s: None)
    rows = [row(screen, y).rstrip() for y in range(ROWS)]
    while rows and not rows[-1]:
        rows.pop()
    print("\n".join(rows))
    return 0


def main():
    if sys.argv[1] == "--rows":
        return show_rows(sys.argv[2], int(sys.argv[3]))
    wide_path, wide_columns, narrow_path, columns = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    expected = []
    render(wide_path, wide_columns,
           lambda s: expected.append((row(s, s.cursor.y).rstrip(), s.cursor.x)))

    failures = []
    seen = [0]

    def compare(s):
        k = seen[0]
        seen[0] += 1
        if failures or k >= len(expected):
            return
        line, offset = expected[k]
        x, y = s.cursor.x, s.cursor.y
        rows_up, rest = divmod(offset - x, columns)
        first = y - rows_up
        if rest != 0 or first < 0:
            failures.append(f"moment {k}: cursor at row {y} column {x}, but {offset} into {line!r}")
            return
        count = max(1, math.ceil(max(len(line), offset) / columns))
        shown = "".join(row(s, r) for r in range(first, min(first + count, ROWS))).rstrip()
        below = row(s, first + count) if first + count < ROWS else ""
        if shown != line or below.strip():
            failures.append(f"moment {k}: shows {shown!r} then {below.rstrip()!r} for {line!r}")

    render(narrow_path, columns, compare)
    if seen[0] != len(expected):
        failures.append(f"{seen[0]} moments at {columns} columns, {len(expected)} without wraps")
    if failures:
        print(failures[0])
        return 1
    print(f"ok {len(expected)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
