"""The score of DRIFT: nine tracks over one 72-beat loop, written as phrases and patterns.

Harmony, in F minor with its raised seventh (E natural). The intro plays an 8-beat cycle of
C (2 beats), Ab (2), Eb (2), Bb (1), F minor (1) twice. From beat 16 the chords are those the
arpeggio's tones Ab, G, E, C and F sit in: a cycle of F minor with the major seventh (2), Ab
augmented (2), C7, the dominant with Ab as its flat thirteenth (2), F minor (1) and C7 (1), five
times; at 56 a turn of F minor, Ab augmented and four beats of Db major seventh (G as its raised
eleventh) under the run; a last cycle from 64 that holds the dominant for three beats and ends
on F minor, whose bass slips from F to E at 71.75 to lead back into the loop's C.

Notation:
- Note names: C Db D Eb E F Gb G Ab A Bb B and an octave; note number = 12 * (octave - 1) + pitch
  class, so C1 = 0 (32.70 Hz), A4 = 45 (440 Hz). Melodic notes are written before the track's
  octave shift.
- A phrase is a string of "name:beats" tokens; "r:beats" is a rest.
- A chord is a root name and a quality: "" major, "m" minor, "m(maj7)" minor with the major
  seventh, "+" augmented, "7" dominant seventh, "maj7" major seventh.
- A bass pattern is a string of degree tokens, one per step, laid over the chords of the harmony
  ("|" between chords): R the chord's root in the track's register, 3, 5 and 7 the chord's third,
  fifth and seventh above it, -3, -5 and -7 the same an octave lower, 8 the octave above, -8 the
  octave below, L the semitone below the root, "." a rest.
- A drum pattern is a string of 1/8-beat slots: K kick (6), S snare (7), H hat (8), N noise
  burst (9); "-" holds the note before it one slot longer, "." is a rest.
"""

from dataclasses import dataclass, field

LOOP = 72
EIGHTH = 0.125

PITCH_CLASSES = {"C": 0, "Db": 1, "D": 2, "Eb": 3, "E": 4, "F": 5, "Gb": 6, "G": 7, "Ab": 8,
                 "A": 9, "Bb": 10, "B": 11}
QUALITIES = {"": (4, 7, None), "m": (3, 7, None), "m(maj7)": (3, 7, 11), "+": (4, 8, None),
             "7": (4, 7, 10), "maj7": (4, 7, 11)}  # third, fifth and seventh above the root
DRUM_VOICES = {"K": 6, "S": 7, "H": 8, "N": 9}

INTRO_CYCLE = [("C", 2), ("Ab", 2), ("Eb", 2), ("Bb", 1), ("Fm", 1)]
CYCLE = [("Fm(maj7)", 2), ("Ab+", 2), ("C7", 2), ("Fm", 1), ("C7", 1)]
TURN = [("Fm(maj7)", 2), ("Ab+", 2), ("Dbmaj7", 4)]
LAST = [("Fm(maj7)", 2), ("Ab+", 2), ("C7", 2), ("C7", 1), ("Fm", 1)]


@dataclass
class Track:
    name: str
    instrument: int
    volume: float
    octave: int
    notes: list = field(default_factory=list)  # (note number, start, end) in beats


def note(name):
    pitch = name.rstrip("0123456789")
    return 12 * (int(name[len(pitch):]) - 1) + PITCH_CLASSES[pitch]


def root(chord):
    return chord[:2] if chord[1:2] == "b" else chord[:1]


def degree(chord, token):
    """The semitones from the chord's root to the tone that a bass token names."""
    third, fifth, seventh = QUALITIES[chord[len(root(chord)):]]
    steps = {"R": 0, "3": third, "5": fifth, "7": seventh, "8": 12, "-8": -12, "L": -1}
    for tone in "357":
        steps["-" + tone] = None if steps[tone] is None else steps[tone] - 12
    assert steps[token] is not None, (chord, token)
    return steps[token]


def harmony():
    """(chord, start, beats) for the whole loop."""
    chords, start = [], 0
    for cycle in [INTRO_CYCLE] * 2 + [CYCLE] * 5 + [TURN, LAST]:
        for chord, beats in cycle:
            chords.append((chord, start, beats))
            start += beats
    assert start == LOOP
    return chords


def phrase(start, text):
    notes, at = [], start
    for token in text.split():
        name, beats = token.split(":")
        if name != "r":
            notes.append((note(name), at, at + float(beats)))
        at += float(beats)
    return notes


def bassline(start, step, roots, text):
    """Lays a degree pattern over the chords from `start`, one chord per "|" group."""
    chords = [c for c in harmony() if c[1] >= start]
    notes, at = [], start
    for (chord, chordstart, beats), group in zip(chords, text.split("|")):
        tokens = group.split()
        assert at == chordstart and len(tokens) * step == beats, (chord, chordstart, group)
        for token in tokens:
            if token != ".":
                notes.append((note(roots[root(chord)]) + degree(chord, token), at, at + step))
            at += step
    return notes


def drums(start, pattern):
    notes, slot = [], 0
    while slot < len(pattern):
        symbol, length = pattern[slot], 1
        while slot + length < len(pattern) and pattern[slot + length] == "-":
            length += 1
        if symbol in DRUM_VOICES:
            at = start + slot * EIGHTH
            notes.append((DRUM_VOICES[symbol], at, at + length * EIGHTH))
        slot += length
    return notes


def basslines(step, roots, patterns):
    """Bass patterns by their start beats."""
    return [n for start, text in patterns for n in bassline(start, step, roots, text)]


def drumbars(start, bars, patterns):
    """Consecutive 2-beat bars, each named by its pattern."""
    notes = []
    for index, name in enumerate(bars.split()):
        notes += drums(start + 2 * index, patterns[name])
    return notes


# Track 0: the arpeggio of instrument 4, a 4-beat figure of eighth-beat notes every quarter beat.
ARPEGGIO = "Ab5 Ab5 G5 E5 Ab4 Ab5 C6 G5 Ab5 G5 E5 Ab4 Ab5 G5 C6 F5".split()
ARPEGGIO_FIRST_FOURTH = "F5"  # the first statement's fourth note
ARPEGGIO_START = 14
RUN = "F4 Ab4 C5 Db5 F5 C6 G5 Db5 C5 Db5 F5 Ab5 C6 Db6 G6 Db7".split()  # Db major seventh
RUN_START = 60


def arpeggio():
    """The figure from beat 14 to the loop's end, the run taking its place from 60 to 64.

    Counting quarter-beat steps from beat 14 keeps the figure's phase across the run, so it
    resumes at 64 with its second half; the loop ends after the first half of the statement at 70.
    """
    notes = []
    for step in range(4 * ARPEGGIO_START, 4 * LOOP):
        beat = step / 4
        if RUN_START <= beat < RUN_START + 4:
            notes.append((note(RUN[step - 4 * RUN_START]), beat, beat + 0.25))
            continue
        index = step - 4 * ARPEGGIO_START
        name = ARPEGGIO_FIRST_FOURTH if index == 3 else ARPEGGIO[index % 16]
        notes.append((note(name), beat, beat + EIGHTH))
    return notes


# Tracks 1 and 2: the intro's two voices of instrument 3. Track 1 holds one long note through
# each chord, entering just after the change. Track 2 answers above it: the chromatic line E-Eb over C and
# Ab, G, D as the third of Bb; then a climb to the top F, falling by fourths onto the fifths of
# Eb and F, clear of the arpeggio's F that rings under the last beat.
INTRO_LOW = ("r:.125 G4:1.875 r:.125 C4:1.875 r:.125 Bb4:1.875 r:1 F4:1 "
             "r:.125 G4:1.875 r:.125 C4:1.875 r:.125 Bb4:1.875 Eb4:1 F4:1")
INTRO_HIGH = ("r:.25 E5:1.75 r:.125 Eb5:1.875 r:.125 G5:1.875 D5:1 r:1.25 "
              "G5:.75 C6:1 r:.125 C6:.875 Eb6:1 r:.125 Eb6:.875 Bb5:1 F6:1 C6:1")

# Track 3: noise bursts at 0, 1/4, 3/8, 1/2, 3/4 and 7/8 of every beat of the intro, and one on 16.
INTRO_NOISE = "N.NNN.NN" * 16 + "N"

# Track 4: the lead of instrument 3, one octave down, mostly in a 1.5 + 1.5 + 1 rhythm. It leans
# on C, Bb and D, which no tone of the arpeggio rubs against, and takes E only away from the
# arpeggio's F. An arch over the cycle at 16 that peaks on E, the dominant's third, and comes down
# through its ninth to its seventh. From 40 a fall through F minor with the major seventh into the
# low register, where Bb and Gb enclose the Ab of beat 48, the dominant's seventh resolving onto
# the tonic's third; from there it climbs through Ab augmented, begins the turn on E again, now
# rising, peaks on the top F over Db major seventh and falls, as the run does, by Db-C onto the C
# of F minor; a short close ends on C over the bass's last E.
LEAD = {
    16: "C7:1.5 Ab6:1.5 C7:1 E7:1.5 D7:1.5 Bb6:1",
    40: "E6:1.5 C6:1.5 Ab5:1 Bb5:2 r:1 Bb5:.5 Gb5:.5",
    48: "Ab5:1.5 C6:1.5 E6:1 Bb6:2 C7:2",
    56: "E6:1.5 Ab6:1.5 C7:1 F7:2 Db7:2",
    64: "C7:1.5 Bb6:1.5 r:4 C6:1",
}

# Track 5: the crushed FM bass of instrument 82, quarter-beat notes bouncing between root, octave
# and the chord's fifth or third. Over C7 its third and seventh stand in for the fifth G, which
# would rub against the arpeggio's ringing Ab; under the run its Db falls only where the
# arpeggio's G is silent, F and Ab carry the rest. The one-beat chords take a breath, and the
# last F slips to E.
FM_ROOTS = {"C": "C3", "Ab": "Ab2", "F": "F2", "Db": "Db2"}
FM_PULSE = "R R 5 R 8 R 5 R | R R 3 R 8 R 5 R | R R 3 R 8 R 7 R | R R 5 . | R R 3 ."
FM_LEAP = "R 8 R 5 R 8 5 R | R 8 R 3 R 8 5 R | R 8 R 7 R 8 3 R | R 5 8 . | R 7 8 ."
FM_TURN = "R R 5 R 8 R 5 R | R 8 R 3 R 8 5 R | 3 3 5 3 R R 5 3 5 5 3 . R . 5 3"
FM_LAST = "R R 3 R 8 R 5 R | R 8 R 3 R 8 5 R | R R 3 R 8 R 7 R | R R 7 . | R R . L"
FM_BASS = [(24, FM_PULSE), (32, FM_PULSE), (40, FM_LEAP), (48, FM_LEAP), (56, FM_TURN), (64, FM_LAST)]

# Track 6: the additive bass of instrument 20, one octave down. The intro's half-beat figure on
# the roots, then from 40 a quarter-beat pulse on the roots and the chords' other tones, chosen
# as track 5's are, with a breath after each downbeat pair, E at the end, and the last E on beat
# 72 itself, where the loop wraps first.
SUB_ROOTS = {"C": "C3", "Ab": "Ab2", "Eb": "Eb3", "Bb": "Bb2", "F": "F2", "Db": "Db2"}
SUB_INTRO = "R R R R | R R R R | R R R R | R R | R R"
SUB_PULSE = "R R . R R 5 R R | R R . R 3 R R -5 | R R . R -3 R R -7 | R R 3 R | R R -7 R"
SUB_TURN = "R R . R R 5 R R | R R . R 3 R R -5 | 3 3 . 5 R R 5 3 5 3 5 R R 8 5 3"
SUB_LAST = "R R . R R 5 R R | R R . R 3 R R -5 | R R . R -3 R R -7 | R R -7 R | R R 5 L"
SUB_OPENING = [(0, SUB_INTRO), (8, SUB_INTRO)]  # in half-beat steps
SUB_BASS = [(40, SUB_PULSE), (48, SUB_PULSE), (56, SUB_TURN), (64, SUB_LAST)]  # in quarter-beat steps
SUB_WRAP = "E2"

# Track 7: the kit. Half-beat kicks on every beat from 16; from 24 a breakbeat in 2-beat bars
# (the grid is a sixteenth at double time), with the snare on the bar's second beat.
KIT_BARS = {
    "intro": "K-H-..HNS-K-S-H-",   # the first bar at 24
    "groove": "K-NN.KNHS.NNK.N.",
    "push": "K-NN.KNHS.KNK-N.",    # an extra kick before the second beat
    "answer": "K-NN.KN.S-.NK-NH",  # the hat as a pickup
    "sparse": "K-N..KN.S-.NK.NH",
    "return": "K-..HKNHS-.NK.N.",  # back after the run, hats on the gaps
    "fill": "K-NNKNH.SNKNKKNN",    # kicks doubled into the next section
    "roll": "K-N.KNH.S-KNKNKK",    # a kick roll into the run
    "close": "K-N.KNH.S-.NKNK-",   # the loop's last bar
}
KIT_FROM_24 = ("intro groove push groove sparse groove push fill "
               "groove push groove fill groove push answer fill groove roll groove fill "
               "return push answer close")

# Track 8: snare fills into the sections, with three accents: a kick on 40, a snare on 60 (the
# run) and a noise burst on 64.
FILLS = {
    22: "S...S.S.S.SSSSSS",
    40: "K-",
    46: "..S.S...S.S.SSSS",
    54: "S...S...S.S.SSSS",
    58: "........S.SSSSSS",
    60: "S-",
    62: "S.S.S.S.SSSSSSSS",
    64: "N-",
    70: "S...S.S.S.SSSSS.",
}


def tracks():
    lead = [n for start, text in LEAD.items() for n in phrase(start, text)]
    fills = [n for start, pattern in FILLS.items() for n in drums(start, pattern)]
    fm = basslines(0.25, FM_ROOTS, FM_BASS)
    sub = (basslines(0.5, SUB_ROOTS, SUB_OPENING) + basslines(0.25, SUB_ROOTS, SUB_BASS)
           + [(note(SUB_WRAP), LOOP, LOOP + 0.25)])
    kit = drums(16, "K---...." * 8) + drumbars(24, KIT_FROM_24, KIT_BARS)
    return [
        Track("arpeggio", 4, 1.0, 0, arpeggio()),
        Track("intro low", 3, 0.8, 0, phrase(0, INTRO_LOW)),
        Track("intro high", 3, 0.8, 0, phrase(0, INTRO_HIGH)),
        Track("intro noise", 9, 1.0, 0, drums(0, INTRO_NOISE)),
        Track("lead", 3, 1.0, -1, lead),
        Track("fm bass", 82, 1.0, 0, fm),
        Track("sub bass", 20, 1.0, -1, sub),
        Track("kit", 6, 1.0, 0, kit),
        Track("fills", 7, 1.0, 0, fills),
    ]
