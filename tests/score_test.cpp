// The song arrays: the generator reproduces the committed file, and the arrays hold the track
// table, the data properties the sequencer's search relies on, the given rows, the arrangement
// and the harmony.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "score_arrays.h"

namespace {

constexpr int trackCount = 9;
constexpr float loopLength = 72.0f;

struct Note {
    int number;
    float start;
    float end;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "(" << n.number << ", " << n.start << ", " << n.end << ")";
}

class ScoreTest : public testing::Test {
protected:
    static void SetUpTestSuite() { score = new ScoreArrays(readScoreArrays()); }
    static void TearDownTestSuite() { delete score; }

    static std::vector<Note> notes(int track) {
        std::vector<Note> result;
        for (int i = score->first(track); i < score->first(track) + score->count(track); ++i)
            result.push_back({score->notenumbers[i], score->notestart[i], score->noteend[i]});
        return result;
    }

    static ScoreArrays* score;
};

ScoreArrays* ScoreTest::score = nullptr;

std::string generatedText() {
    const std::string command = "python3 " + std::string(DRIFT_SOURCE_DIR) + "/tools/score/gen_score.py -";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return text;
}

TEST(ScoreFile, GeneratorReproducesTheCommittedFile) {
    const std::string committed = scoreFileText();
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(generatedText() == committed) << "shaders/sound/score.glsl differs from tools/score/gen_score.py's output";
}

TEST_F(ScoreTest, TrackSettings) {
    EXPECT_EQ(score->trackoffsets, (std::vector<int>{0, 232, 241, 253, 350, 375, 555, 704, 979, 1036}));
    EXPECT_EQ(score->trackinstrument, (std::vector<int>{4, 3, 3, 9, 3, 82, 20, 6, 7}));
    EXPECT_EQ(score->trackvolume, (std::vector<float>{1, 0.8f, 0.8f, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(score->trackoctave, (std::vector<int>{0, 0, 0, 0, -1, 0, -1, 0, 0}));
    EXPECT_EQ(score->notenumbers.size(), 1036u);
    EXPECT_EQ(score->notestart.size(), 1036u);
    EXPECT_EQ(score->noteend.size(), 1036u);
}

struct Figures {
    float firstStart;
    float lastEnd;
    int lowest;
    int highest;
    std::map<float, int> lengths;
    std::map<int, int> voices;  // drum tracks only
};

TEST_F(ScoreTest, TrackTableFigures) {
    const Figures table[trackCount] = {
        {14, 71.875f, 41, 73, {{0.125f, 216}, {0.25f, 16}}, {}},
        {0.125f, 16, 36, 46, {{1.875f, 6}, {1, 3}}, {}},
        {0.25f, 16, 50, 65, {{1, 6}, {1.875f, 2}, {0.875f, 2}, {1.75f, 1}, {0.75f, 1}}, {}},
        {0, 16.125f, 9, 9, {{0.125f, 97}}, {{9, 97}}},
        {16, 72, 54, 77, {{1.5f, 12}, {1, 6}, {2, 5}, {0.5f, 2}}, {}},
        {24, 72, 13, 36, {{0.25f, 180}}, {}},
        {0, 72.25f, 13, 27, {{0.5f, 32}, {0.25f, 117}}, {}},
        {16, 72, 6, 9, {{0.125f, 224}, {0.25f, 43}, {0.5f, 8}}, {{6, 96}, {7, 25}, {8, 27}, {9, 127}}},
        {22, 71.875f, 6, 9, {{0.125f, 54}, {0.25f, 3}}, {{7, 55}, {6, 1}, {9, 1}}},
    };
    for (int track = 0; track < trackCount; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const std::vector<Note> all = notes(track);
        const Figures& expected = table[track];
        Figures found{all.front().start, all.back().end, all.front().number, all.front().number, {}, {}};
        for (const Note& n : all) {
            found.lowest = std::min(found.lowest, n.number);
            found.highest = std::max(found.highest, n.number);
            ++found.lengths[n.end - n.start];
            if (!expected.voices.empty()) ++found.voices[n.number];
        }
        EXPECT_EQ(found.firstStart, expected.firstStart);
        EXPECT_EQ(found.lastEnd, expected.lastEnd);
        EXPECT_EQ(found.lowest, expected.lowest);
        EXPECT_EQ(found.highest, expected.highest);
        EXPECT_EQ(found.lengths, expected.lengths);
        EXPECT_EQ(found.voices, expected.voices);
    }
}

TEST_F(ScoreTest, NotesAreOrderedOnAnEighthBeatGrid) {
    for (int track = 0; track < trackCount; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const std::vector<Note> all = notes(track);
        for (std::size_t j = 0; j < all.size(); ++j) {
            const Note& n = all[j];
            EXPECT_LT(n.start, n.end) << "note " << j;
            for (float time : {n.start, n.end}) {
                EXPECT_EQ(std::fmod(time, 0.125f), 0.0f) << "note " << j << " at " << time;
                EXPECT_GE(time, 0.0f);
                EXPECT_LE(time, 72.25f);
            }
            if (j + 1 == all.size()) continue;
            EXPECT_LT(n.start, all[j + 1].start) << "note " << j;
            EXPECT_LE(n.end, all[j + 1].start) << "note " << j;
        }
    }
}

// Track 0 from beat 14: the figure every 4 beats (fourth note 53 in the first statement), the
// run from 60 to 64, then the figure again in its old phase up to the loop's end.
TEST_F(ScoreTest, ArpeggioFollowsItsRule) {
    const int figure[16] = {56, 56, 55, 52, 44, 56, 60, 55, 56, 55, 52, 44, 56, 55, 60, 53};
    const int run[16] = {41, 44, 48, 49, 53, 60, 55, 49, 48, 49, 53, 56, 60, 61, 67, 73};
    std::vector<Note> expected;
    for (int quarter = 0; 14 + quarter / 4.0f < loopLength; ++quarter) {
        const float start = 14 + quarter / 4.0f;
        if (start >= 60 && start < 64)
            expected.push_back({run[quarter - 4 * (60 - 14)], start, start + 0.25f});
        else
            expected.push_back({quarter == 3 ? 53 : figure[quarter % 16], start, start + 0.125f});
    }
    const std::vector<Note> arpeggio = notes(0);
    EXPECT_EQ(arpeggio, expected);
    const std::vector<Note> opening = {{56, 14, 14.125f}, {56, 14.25f, 14.375f}, {55, 14.5f, 14.625f},
                                       {53, 14.75f, 14.875f}, {44, 15, 15.125f}, {56, 15.25f, 15.375f},
                                       {60, 15.5f, 15.625f}, {55, 15.75f, 15.875f}};
    EXPECT_EQ(std::vector<Note>(arpeggio.begin(), arpeggio.begin() + 8), opening);
}

TEST_F(ScoreTest, GivenRowsVerbatim) {
    EXPECT_EQ(notes(1), (std::vector<Note>{{43, 0.125f, 2}, {36, 2.125f, 4}, {46, 4.125f, 6}, {41, 7, 8},
                                           {43, 8.125f, 10}, {36, 10.125f, 12}, {46, 12.125f, 14},
                                           {39, 14, 15}, {41, 15, 16}}));

    std::vector<Note> bursts;
    for (int beat = 0; beat < 16; ++beat)
        for (float offset : {0.0f, 0.25f, 0.375f, 0.5f, 0.75f, 0.875f}) bursts.push_back({9, beat + offset, beat + offset + 0.125f});
    bursts.push_back({9, 16, 16.125f});
    EXPECT_EQ(notes(3), bursts);

    const int bassFigure[16] = {24, 24, 24, 24, 20, 20, 20, 20, 27, 27, 27, 27, 22, 22, 17, 17};
    const std::vector<Note> bass = notes(6);
    for (int j = 0; j < 32; ++j) EXPECT_EQ(bass[j], (Note{bassFigure[j % 16], j / 2.0f, j / 2.0f + 0.5f})) << j;
    EXPECT_EQ(bass[bass.size() - 2], (Note{16, 71.75f, 72}));
    EXPECT_EQ(bass.back(), (Note{16, 72, 72.25f}));

    std::vector<Note> kit;
    for (int n = 16; n <= 23; ++n) kit.push_back({6, float(n), n + 0.5f});
    for (const Note& n : std::vector<Note>{{6, 24, 24.25f}, {8, 24.25f, 24.5f}, {8, 24.75f, 24.875f}, {9, 24.875f, 25},
                                           {7, 25, 25.25f}, {6, 25.25f, 25.5f}, {7, 25.5f, 25.75f}, {8, 25.75f, 26}})
        kit.push_back(n);
    const std::vector<Note> drums = notes(7);
    EXPECT_EQ(std::vector<Note>(drums.begin(), drums.begin() + 16), kit);
}

// A note sounds only where the table lists its track, throughout its length; one that starts on
// the closing downbeat of its track's last section may ring for an eighth beat (track 3's burst on
// 16); one that starts at the loop's length never sounds. Every listed track starts notes in its
// sections.
TEST_F(ScoreTest, TracksSoundOnlyInTheirSections) {
    for (int track = 0; track < trackCount; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        std::set<std::size_t> sectionsStarted;
        for (const Note& n : notes(track)) {
            if (n.start >= loopLength) continue;
            const bool closingDownbeat = !listed(track, n.start) && listed(track, n.start - 0.125f) &&
                                         n.end - n.start <= 0.125f;
            for (float beat = n.start; beat < n.end; beat += 0.125f)
                EXPECT_TRUE(listed(track, beat) || closingDownbeat) << n << " sounds at " << beat;
            for (std::size_t s = 0; s < arrangement.size() && !closingDownbeat; ++s)
                if (n.start >= arrangement[s].from && n.start < arrangement[s].to) sectionsStarted.insert(s);
        }
        for (std::size_t s = 0; s < arrangement.size(); ++s)
            EXPECT_EQ(sectionsStarted.count(s) > 0, arrangement[s].tracks.count(track) > 0) << "section " << s;
    }
}

// The harmony: the intro's 8-beat cycle C, Ab, Eb, Bb, F minor (beats 2, 2, 2, 1, 1) that the
// given rows fix; from 16 the cycle F minor with the major seventh, Ab augmented, C7, F minor, C7
// (2, 2, 2, 1, 1), with F minor, Ab augmented and four beats of Db major seventh in its place from
// 56, and C7 held for three beats before the closing F minor from 64.
struct Chord {
    int root;
    std::set<int> tones;  // pitch classes, C = 0
    bool dominant;
};

Chord chordAt(float beat) {
    const Chord c{0, {0, 4, 7}, true}, aflat{8, {8, 0, 3}, false}, eflat{3, {3, 7, 10}, false},
        bflat{10, {10, 2, 5}, false}, fminor{5, {5, 8, 0}, false}, fminormajor7{5, {5, 8, 0, 4}, false},
        aflataugmented{8, {8, 0, 4}, false}, c7{0, {0, 4, 7, 10}, true}, dflatmajor7{1, {1, 5, 8, 0}, false};
    const float inCycle = std::fmod(beat, 8.0f);
    if (beat < 16) {
        if (inCycle < 2) return c;
        if (inCycle < 4) return aflat;
        if (inCycle < 6) return eflat;
        return inCycle < 7 ? bflat : fminor;
    }
    if (inCycle < 2) return fminormajor7;
    if (inCycle < 4) return aflataugmented;
    if (beat >= 60 && beat < 64) return dflatmajor7;
    if (inCycle < 6) return c7;
    if (beat >= 64) return inCycle < 7 ? c7 : fminor;
    return inCycle < 7 ? fminor : c7;
}

TEST_F(ScoreTest, BassLinesPlayChordTones) {
    for (int track : {5, 6}) {
        SCOPED_TRACE("track " + std::to_string(track));
        for (const Note& n : notes(track)) {
            const int pitch = n.number % 12;
            if (n.start >= 71.75f) {
                EXPECT_EQ(pitch, 4) << n << ": the leading tone E back into the loop";
                continue;
            }
            EXPECT_TRUE(chordAt(n.start).tones.count(pitch)) << n;
        }
    }
}

TEST_F(ScoreTest, LeadNotesOnTheBeatAreChordTones) {
    int onBeat = 0;
    for (const Note& n : notes(4)) {
        if (n.start != std::floor(n.start)) continue;
        ++onBeat;
        EXPECT_TRUE(chordAt(n.start).tones.count(n.number % 12)) << n;
    }
    EXPECT_GE(onBeat, 12);
}

// A note as the sequencer sounds it: the octave shift applied, track 0's notes from the fourth on
// ringing one beat past their written ends, every note of a track cut at the track's last
// written end, none starting on the loop's length.
std::vector<Note> soundingNotes(const std::vector<Note>& written, int octave, bool extraBeat) {
    std::vector<Note> result;
    for (std::size_t j = 0; j < written.size(); ++j) {
        const Note& n = written[j];
        if (n.start >= loopLength) continue;
        const float end = n.end + (extraBeat && j >= 3 ? 1.0f : 0.0f);
        result.push_back({n.number + 12 * octave, n.start, std::min(end, written.back().end)});
    }
    return result;
}

// What an upper voice's note does against the bass notes sounding with it, counted on the
// eighth-beat grid that every start and end lies on: how long it stands a minor second (or ninth)
// above some bass note, and whether it stands a tritone above a bass note on the chord's root,
// the dominant's excepted.
struct AgainstTheBass {
    float semitoneBeats = 0;
    bool tritoneOnTheRoot = false;
};

AgainstTheBass againstTheBass(const Note& upper, const std::vector<Note>& bass) {
    AgainstTheBass found;
    for (float slot = upper.start; slot < upper.end; slot += 0.125f) {
        bool semitone = false;
        for (const Note& b : bass) {
            if (slot < b.start || slot >= b.end) continue;
            const int interval = ((upper.number - b.number) % 12 + 12) % 12;
            const Chord chord = chordAt(slot);
            semitone = semitone || interval == 1;
            found.tritoneOnTheRoot = found.tritoneOnTheRoot ||
                                     (interval == 6 && b.number % 12 == chord.root && !chord.dominant);
        }
        if (semitone) found.semitoneBeats += 0.125f;
    }
    return found;
}

constexpr float longestSemitone = 0.25f;

// The measure on small cases: E over E-flat (beat 28, under Ab augmented in our harmony), G over
// D-flat under the run, F-sharp over the dominant's C.
TEST(AgainstTheBass, MeasuresSemitonesAndTritonesOnTheRoot) {
    struct Case {
        const char* name;
        Note upper;
        std::vector<Note> bass;
        float semitoneBeats;
        bool tritoneOnTheRoot;
    };
    const Case cases[] = {
        {"E over two E-flats", {52, 28.5f, 29.625f}, {{15, 28.75f, 29}, {15, 29, 29.25f}}, 0.5f, false},
        {"E over one E-flat and a rest", {52, 28.5f, 29.625f}, {{15, 28.75f, 29}, {20, 29.5f, 29.75f}}, 0.25f, false},
        {"two basses on E-flat at once", {64, 28.5f, 29}, {{15, 28.75f, 29}, {27, 28.75f, 29}}, 0.25f, false},
        {"G over the root D-flat", {55, 61.5f, 62.75f}, {{13, 62, 62.25f}}, 0, true},
        {"G over D-flat, no longer the root", {55, 65, 65.5f}, {{13, 65, 65.25f}}, 0, false},
        {"F-sharp over the dominant's root", {54, 20, 21}, {{24, 20, 20.5f}}, 0, false},
        {"an octave, a fifth, a major seventh", {60, 16, 17}, {{24, 16, 16.25f}, {17, 16.25f, 16.5f}, {13, 16.5f, 17}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgainstTheBass found = againstTheBass(c.upper, c.bass);
        EXPECT_EQ(found.semitoneBeats, c.semitoneBeats);
        EXPECT_EQ(found.tritoneOnTheRoot, c.tritoneOnTheRoot);
    }
}

// From beat 16 the arpeggio and the lead sit in the harmony that the bass lines spell: no note
// stands a minor second above the bass for more than a quarter beat, none a tritone above the
// chord's root except over the dominant.
TEST_F(ScoreTest, ArpeggioAndLeadFitTheBass) {
    std::vector<Note> bass;
    for (int track : {5, 6})
        for (const Note& n : soundingNotes(notes(track), score->trackoctave[track], false)) bass.push_back(n);
    for (int track : {0, 4}) {
        SCOPED_TRACE("track " + std::to_string(track));
        int checked = 0;
        for (const Note& n : soundingNotes(notes(track), score->trackoctave[track], track == 0)) {
            if (n.start < 16) continue;
            ++checked;
            const AgainstTheBass found = againstTheBass(n, bass);
            EXPECT_LE(found.semitoneBeats, longestSemitone) << n << " a semitone above the bass";
            EXPECT_FALSE(found.tritoneOnTheRoot) << n << " a tritone above the root";
        }
        EXPECT_GT(checked, 0);
    }
}

}  // namespace
