#!/usr/bin/env python3
"""Counts the clashes of the song arrays from beat 16 on, as the sequencer sounds the notes.

Usage: clashes.py [SCORE_GLSL [SCORE_PY]]   defaults: shaders/sound/score.glsl and the score.py
beside this file, whose harmony() gives the chord roots. Give another revision's pair to compare
(git show REVISION:PATH writes them out). Each count is followed by the notes, as
(note number after the octave shift, start, end as sounding) in beats.

- arpeggio against bass, lead against bass: an upper note whose minor seconds (or ninths, in any
  octave) above the bass notes sounding with it add up to more than a quarter beat; and one that
  sounds a tritone above the chord's root in the bass, except over the dominant, C.
- lead against arpeggio: a pair of notes a semitone apart (in either order, in any octave) that
  sound together for more than a quarter beat.
The arpeggio's notes ring one beat past their written ends from the fourth note on, and its
track falls silent after its last written end; a note that starts on the loop's length never sounds.
"""

import importlib.util
import os
import re
import sys

sys.dont_write_bytecode = True  # keeps the source folder clean

FROM_BEAT = 16
LOOP = 72
ARPEGGIO, LEAD, BASSES = 0, 4, (5, 6)
ARPEGGIO_EXTRA_BEAT_FROM = 3
LONGEST_RUB = 0.25
DOMINANT_ROOT = 0  # C in F minor
PITCH_CLASSES = {"C": 0, "Db": 1, "D": 2, "Eb": 3, "E": 4, "F": 5, "Gb": 6, "G": 7, "Ab": 8,
                 "A": 9, "Bb": 10, "B": 11}
HERE = os.path.dirname(os.path.abspath(__file__))


def arrays(path):
    text = open(path).read()

    def values(name):
        body = re.search(r"const \w+ %s\[\d+\] = \w+\[\d+\]\((.*?)\);" % name, text, re.S).group(1)
        return [float(v) for v in re.sub(r"//[^\n]*", "", body).split(",")]

    names = ("trackoffsets", "trackoctave", "notenumbers", "notestart", "noteend")
    return {name: values(name) for name in names}


def sounding(song, track):
    """(pitch, start, end) of the notes of a track as they sound."""
    first, last = int(song["trackoffsets"][track]), int(song["trackoffsets"][track + 1])
    octave = int(song["trackoctave"][track])
    silent_after = song["noteend"][last - 1]
    notes = []
    for j, i in enumerate(range(first, last)):
        start, end = song["notestart"][i], song["noteend"][i]
        if track == ARPEGGIO and j >= ARPEGGIO_EXTRA_BEAT_FROM:
            end += 1
        if start < LOOP:
            notes.append((int(song["notenumbers"][i]) + 12 * octave, start, min(end, silent_after)))
    return notes


def chord_roots(score_py):
    """(root pitch class, start, end) of every chord of the harmony."""
    found = importlib.util.spec_from_file_location("score_of_revision", score_py)
    score = importlib.util.module_from_spec(found)
    found.loader.exec_module(score)
    roots = []
    for chord, start, beats in score.harmony():
        name = chord[:2] if chord[1:2] == "b" else chord[:1]
        roots.append((PITCH_CLASSES[name], start, start + beats))
    return roots


def overlap(a, b):
    return max(0.0, min(a[2], b[2]) - max(a[1], b[1]))


def union_length(spans):
    total, reach = 0.0, None
    for start, end in sorted(spans):
        if reach is None or start > reach:
            total, reach = total + end - start, end
        elif end > reach:
            total, reach = total + end - reach, end
    return total


def above(upper, lower):
    return (upper[0] - lower[0]) % 12


def semitone_over_bass(note, bass):
    spans = [(max(note[1], b[1]), min(note[2], b[2])) for b in bass
             if overlap(note, b) > 0 and above(note, b) == 1]
    return union_length(spans) > LONGEST_RUB


def tritone_over_root(note, bass, roots):
    for b in bass:
        if overlap(note, b) == 0 or above(note, b) != 6:
            continue
        together = (None, max(note[1], b[1]), min(note[2], b[2]))
        for root in roots:
            if root[0] != DOMINANT_ROOT and root[0] == b[0] % 12 and overlap(together, root) > 0:
                return True
    return False


def from_beat_16(notes):
    return [n for n in notes if n[1] >= FROM_BEAT]


def counts(song, roots):
    arpeggio, lead = from_beat_16(sounding(song, ARPEGGIO)), from_beat_16(sounding(song, LEAD))
    bass = [n for track in BASSES for n in sounding(song, track)]
    result = {}
    for name, upper in (("arpeggio against bass", arpeggio), ("lead against bass", lead)):
        result[name + ", semitones"] = [n for n in upper if semitone_over_bass(n, bass)]
        result[name + ", tritones on the root"] = [n for n in upper
                                                   if tritone_over_root(n, bass, roots)]
    result["lead against arpeggio, semitone pairs"] = [
        (l, a) for l in lead for a in arpeggio
        if (l[0] - a[0]) % 12 in (1, 11) and overlap(l, a) > LONGEST_RUB]
    return result


def main(argv):
    glsl = argv[1] if len(argv) > 1 else os.path.join(HERE, "..", "..", "shaders", "sound",
                                                      "score.glsl")
    score_py = argv[2] if len(argv) > 2 else os.path.join(HERE, "score.py")
    for name, found in counts(arrays(glsl), chord_roots(score_py)).items():
        print(f"{name}: {len(found)}")
        for item in found:
            print(f"    {item}")


if __name__ == "__main__":
    main(sys.argv)
