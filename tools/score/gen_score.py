#!/usr/bin/env python3
"""Writes the score of score.py as the sound program's GLSL arrays.

Usage: gen_score.py [OUTPUT]   OUTPUT defaults to shaders/sound/score.glsl; "-" is standard output.
"""

import os
import sys

sys.dont_write_bytecode = True  # keeps the source folder clean when the tests run this
import score  # noqa: E402

LINE_WIDTH = 100
DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shaders", "sound",
                              "score.glsl")


def glslfloat(value):
    text = repr(float(value))
    if text.endswith(".0"):
        text = text[:-1]
    if text.startswith("0.") and len(text) > 2:
        text = text[1:]
    return text


def wrapped(values, last=True, indent="    "):
    """Comma-separated lines of at most LINE_WIDTH characters; a comma follows unless `last`."""
    pieces = [value + "," for value in values]
    if last:
        pieces[-1] = values[-1]
    lines, line = [], ""
    for piece in pieces:
        if line and len(indent) + len(line) + 1 + len(piece) > LINE_WIDTH:
            lines.append(indent + line)
            line = ""
        line = piece if not line else line + " " + piece
    return lines + [indent + line]


def array(kind, name, values):
    return [f"const {kind} {name}[{len(values)}] = {kind}[{len(values)}]("] + wrapped(values) + [");"]


def trackarray(kind, name, tracks, column, format):
    """One array over the notes of all tracks, a block of lines per track."""
    count = sum(len(t.notes) for t in tracks)
    lines = [f"const {kind} {name}[{count}] = {kind}[{count}]("]
    for index, track in enumerate(tracks):
        lines.append(f"    // {index}: {track.name}")
        lines += wrapped([format(n[column]) for n in track.notes], last=index == len(tracks) - 1)
    return lines + [");"]


def glsl(tracks):
    offsets = [0]
    for track in tracks:
        offsets.append(offsets[-1] + len(track.notes))
    lines = [
        "// The song data, written by tools/score/gen_score.py from tools/score/score.py: edit the",
        "// score there and regenerate. Track Y owns the notes trackoffsets[Y] to trackoffsets[Y + 1] - 1;",
        "// starts and ends are in beats within the loop, note numbers are before the octave shift.",
        f"const int tracks = {len(tracks)};",
    ]
    lines += array("int", "trackoffsets", [str(o) for o in offsets])
    lines += array("int", "trackinstrument", [str(t.instrument) for t in tracks])
    lines += array("float", "trackvolume", [glslfloat(t.volume) for t in tracks])
    lines += array("int", "trackoctave", [str(t.octave) for t in tracks])
    lines += trackarray("int", "notenumbers", tracks, 0, str)
    lines += trackarray("float", "notestart", tracks, 1, glslfloat)
    lines += trackarray("float", "noteend", tracks, 2, glslfloat)
    return "\n".join(lines) + "\n"


def main(argv):
    output = argv[1] if len(argv) > 1 else DEFAULT_OUTPUT
    text = glsl(score.tracks())
    if output == "-":
        sys.stdout.write(text)
    else:
        with open(output, "w", newline="\n") as file:
            file.write(text)


if __name__ == "__main__":
    main(sys.argv)
