// The sequencer and mixer through the GLSL harness, on the real score: the halving searches
// against the described linear scans, the notes each track plays at its edge cases against sums
// of the real instrument and drum voices, and the mix of the switched modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "glsl_harness.h"
#include "score_arrays.h"

namespace {

// Runs lists of input vectors through small GLSL evaluate functions compiled with the sound
// program, and judges the returned vectors here. The search test and the note tests have the
// shader return the sequencer's answer beside a plainer calculation of the same thing, so the two
// can be compared point by point. The mix test instead builds its expectation from the outputs of
// the single tracks. All tests share the score loaded by the fixture and the compiled programs
// kept by program().
constexpr float beatsPerSecond = 77.5f / 60.0f;
constexpr int trackCount = 9;

const std::vector<std::string> soundFiles = harness::filesThrough("sound", "sequencer");

// The scans exactly as described: N is the first j with h before the next note's start, G the
// first j with h at most its end plus track 0's extra beat from its fourth note on.
const char* const linearScans = R"(
int linearlast(int first, int count, float h)
{
    for (int j = 0; j <= count - 2; j++)
        if (h < notestart[first + j + 1]) return j;
    return count - 1;
}
int linearfirst(int y, int first, int count, float h)
{
    for (int j = 0; j <= count - 2; j++)
        if (h <= noteend[first + j] + (y == 0 && j > 2 ? 1. : 0.)) return j;
    return count - 1;
}
vec4 evaluate(vec4 a)
{
    int y = int(a.x);
    int first = trackoffsets[y], count = trackoffsets[y + 1] - first;
    return vec4(laststarted(first, count, a.y), linearlast(first, count, a.y),
                firstunfinished(y, first, count, a.y), linearfirst(y, first, count, a.y));
}
)";

// For the programs of one track (DEBUG_ONLY_TRACK = y): x is t; y is h, or below 0 for the
// song's own h of t; z..w are the global indices of the notes the case expects (none when w < z).
// Returns the mix (song(t), or mixdown at the given h), the expected mix of those notes alone and
// their plain sum.
const char* const describedNotes = R"(
float describednote(int i, float t, float h)
{
    const int y = DEBUG_ONLY_TRACK;
    int n = notenumbers[i], id = trackinstrument[y];
    float on = notestart[i], off = noteend[i] + (y == 0 ? 1. : 0.);
    if (id < 5 || id > 11) return trackvolume[y] * instrument(t, h, on, off, n + 12 * trackoctave[y], id);
    float t1 = h * secperbeat, t0 = on * secperbeat;
    float voice = n == 6 ? drumkick(t1, t0, 80) * ramp(off - h) : n == 7 ? drumsnare(t1, t0, 100)
                : n == 8 ? drumhat(t1, t0, 100) : n == 9 ? drumnoise(t1, t0, 100) : 0.;
    return trackvolume[y] * voice;
}
vec4 evaluate(vec4 a)
{
    float t = a.x, h = a.y < 0. ? mod(beatspersec * t, 72.) : a.y;
    float sum = 0.;
    for (int i = int(a.z); i <= int(a.w); i++) sum += describednote(i, t, h);
    return vec4(a.y < 0. ? song(t) : mixdown(t, h), clamp(.5 * .4 * sum, -1., 1.), sum, h);
}
)";

// All four components carry the same mix, so a test reads component 0; x is the time in seconds
// and y the beat.
const char* const mixAtBeat = "vec4 evaluate(vec4 a) { return vec4(mixdown(a.x, a.y)); }\n";

// Track -1, used for the mixes, matches none of the tracks 0 to 8.
std::string switches(int track, bool drums = false, bool melo = false) {
    return "#define DEBUG_ONLY_TRACK " + std::to_string(track) + "\n#define DEBUG_ONLY_DRUMS " +
           (drums ? "true" : "false") + "\n#define DEBUG_ONLY_MELO " + (melo ? "true" : "false");
}

// Compiles each pair of switches and entry once and keeps it for the whole run, so tests that
// share a track program reuse it. The sound files are not in the key because they are the same for
// every program.
unsigned program(const std::string& entry, const std::string& defines) {
    static std::map<std::string, unsigned> programs;
    const std::string key = defines + entry;
    if (!programs.count(key)) programs[key] = harness::compile(soundFiles, entry, defines);
    return programs[key];
}

// Each track needs its own program, since describednote takes the track from DEBUG_ONLY_TRACK at
// compile time.
unsigned trackProgram(int track) {
    return program(describedNotes, switches(track));
}

// The score is read once before the first test of the suite and freed after the last. The pointer
// is null until then, so noteAt can be called only from within a test, not while globals are being
// initialized.
class SequencerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { score = new ScoreArrays(readScoreArrays()); }
    static void TearDownTestSuite() { delete score; }

    // The global index of track's note that starts at `beat`.
    static int noteAt(int track, float beat) {
        // Exact comparison works because note starts are multiples of an eighth beat, which a
        // float holds exactly. A beat without a note fails the test but lets it go on with -1.
        for (int i = score->first(track); i < score->first(track) + score->count(track); ++i)
            if (score->notestart[i] == beat) return i;
        ADD_FAILURE() << "track " << track << " has no note at " << beat;
        return -1;
    }

    static ScoreArrays* score;
};

ScoreArrays* SequencerTest::score = nullptr;

// The value with the floats directly below and above it. The two scans treat equality differently,
// h < start against h <= end, so a wrong comparison shows only at these points.
std::vector<float> neighbours(float value) {
    return {std::nextafter(value, -1e9f), value, std::nextafter(value, 1e9f)};
}

TEST_F(SequencerTest, HalvingSearchesFindTheLinearScansNotes) {
    // Each input holds the track in x and the beat in y; the rest is unused.
    std::vector<harness::Vec4> inputs;
    for (int track = 0; track < trackCount; ++track) {
        // The end plus one beat is where track 0's lengthened notes stop. It is tried on the other
        // tracks too, where it must make no difference between search and scan.
        for (int i = score->first(track); i < score->first(track) + score->count(track); ++i)
            for (float boundary : {score->notestart[i], score->noteend[i], score->noteend[i] + 1.0f})
                for (float h : neighbours(boundary)) inputs.push_back({float(track), h, 0, 0});
        // An even sweep of 256 points a beat, shifted by half a step so that no point falls on the
        // eighth-beat grid: the first is 1/512, the next 3/512. The exact boundaries are covered
        // above.
        for (int k = 0; k < 72 * 256; ++k) inputs.push_back({float(track), k / 256.0f + 1.0f / 512.0f, 0, 0});
        inputs.push_back({float(track), std::nextafter(72.0f, 0.0f), 0, 0});
    }
    // No switches are set: the searches take the track's first index and count as arguments.
    const auto results = harness::evaluate(program(linearScans, ""), inputs);
    ASSERT_EQ(results.size(), inputs.size());
    int differing = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const harness::Vec4& r = results[k];
        // The results are small whole numbers held in floats, so they can be compared exactly.
        if (r[0] == r[1] && r[2] == r[3]) continue;
        // Only the first ten differences are printed, but the counting goes on, so the final check
        // reports the full number.
        if (++differing <= 10)
            ADD_FAILURE() << "track " << inputs[k][0] << " at h = " << inputs[k][1] << ": N " << r[0] << " (linear "
                          << r[1] << "), G " << r[2] << " (linear " << r[3] << ")";
    }
    EXPECT_EQ(differing, 0);

    // Track 6's last note starts at 72, the loop's length, so a search below 72 must stop before
    // it. With 149 notes its index is 148, and N may reach 147 at most. The filter on h leaves out
    // the boundary inputs at 72 and beyond.
    const int lastOfTrack6 = score->count(6) - 1;
    for (std::size_t k = 0; k < inputs.size(); ++k)
        if (inputs[k][0] == 6 && inputs[k][1] < 72) {
            EXPECT_LT(results[k][0], lastOfTrack6) << "h = " << inputs[k][1];
        }
}

// One point in the song and the run of notes that should sound there. Either h or time places it:
// with h at 0 or above, time is ignored and worked out from h; with h below 0, the shader derives
// the beat from time, which also tests song() and its wrap.
struct Case {
    const char* what;
    int track;
    float h;  // below 0: evaluate song(t) at t = time
    float time;
    int first;  // global indices of the notes expected to sound; none when last < first
    int last;
    bool audible;  // whether those notes give a value other than 0
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.what << " (track " << c.track << ", h " << c.h << ", t " << c.time << ")";
}

// Gathers the cases of each track into one batch for that track's program, then checks the mix
// against the sum of exactly the expected notes. A note missing from the mix, or one too many,
// shows as a difference.
void expectCasesPlayTheirNotes(const std::vector<Case>& cases, const ScoreArrays* score) {
    for (int track = 0; track < trackCount; ++track) {
        std::vector<harness::Vec4> inputs;
        // Runs parallel to inputs, so that result k can be traced back to its case. The pointers
        // stay valid because the cases vector is not changed here.
        std::vector<const Case*> ofTrack;
        for (const Case& c : cases) {
            if (c.track != track) continue;
            // Catches an index from another track, and also the -1 of a failed noteAt when both
            // ends have it.
            if (c.last >= c.first) {
                EXPECT_TRUE(c.first >= score->first(track) && c.last < score->first(track + 1)) << c;
            }
            // A given beat is turned into the matching time of the first pass, since the voices
            // take both: beat 15.5 is 12 seconds.
            const float t = c.h < 0 ? c.time : c.h / beatsPerSecond;
            inputs.push_back({t, c.h, float(c.first), float(c.last)});
            ofTrack.push_back(&c);
        }
        if (inputs.empty()) continue;
        const auto results = harness::evaluate(trackProgram(track), inputs);
        // An ASSERT leaves only this function, not the calling test; it keeps the indexing below
        // in range.
        ASSERT_EQ(results.size(), inputs.size());
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            SCOPED_TRACE(testing::Message() << *ofTrack[k]);
            EXPECT_NEAR(results[k][0], results[k][1], 1e-6f);
            // Without this, two silent sides would agree and the case would prove nothing. It
            // looks at the plain sum, before scaling and clamping.
            if (ofTrack[k]->audible) {
                EXPECT_NE(results[k][2], 0.0f) << "the expected notes are silent there";
            }
            // With no notes expected the mix must be exactly 0, which is stricter than the
            // tolerance above.
            if (ofTrack[k]->last < ofTrack[k]->first) {
                EXPECT_EQ(results[k][0], 0.0f);
            }
        }
    }
}

// As the last index with first at 0, this makes the shader's loop run zero times.
constexpr int none = -1;

TEST_F(SequencerTest, TrackZeroPlaysItsLengthenedNotes) {
    // Only from the fourth note on does the search allow the extra beat. At 16.0 the note at 14.75
    // is over (14.875 + 1 = 15.875), while the one at 15 lasts to 16.125, so indices 4 to 8 sound.
    // At 61.25 the run's note at 60 is just at its end (60.25 + 1), which makes six. Past 71.875,
    // the track's last written end, everything is cut. Plain numbers serve as global indices
    // because track 0 begins at offset 0.
    const std::vector<Case> cases = {
        {"first note at its written end", 0, 14.125f, 0, 0, 0, true},
        {"first note stopped, second not started", 0, 14.2f, 0, 0, none, false},
        {"second note alone, enveloped to its lengthened end", 0, 14.3f, 0, 1, 1, true},
        {"third note stopped at once", 0, 14.65f, 0, 0, none, false},
        {"fourth and fifth notes", 0, 15.0f, 0, 3, 4, true},
        {"indices 4 to 8", 0, 16.0f, 0, 4, 8, true},
        {"five notes ringing", 0, 41.0f, 0, noteAt(0, 40.0f), noteAt(0, 41.0f), true},
        {"six at once, in the run", 0, 61.25f, 0, noteAt(0, 60.0f), noteAt(0, 61.25f), true},
        {"the last written end", 0, 71.875f, 0, 227, 231, true},
        {"past the last written end, while its notes ring", 0, 71.9f, 0, 0, none, false},
        {"just before the wrap", 0, std::nextafter(72.0f, 0.0f), 0, 0, none, false},
    };
    expectCasesPlayTheirNotes(cases, score);
}

TEST_F(SequencerTest, BoundariesGapsAndTheLoopsEnds) {
    // The length of a beat in seconds, about 0.774, for cases that give a time instead of a beat.
    const float beat = 1.0f / beatsPerSecond;
    // A note counts at both its start and its end, so at beat 25 the burst that ends there and the
    // snare that starts there are both expected. At t = 0 the starting notes are expected but
    // still have the value 0, hence audible is false. Beat 72.3 wraps to 0.3 and must play the
    // first bass note, not the one written at 72.
    const std::vector<Case> cases = {
        {"a noise burst ending where a snare starts", 7, 25.0f, 0, noteAt(7, 24.875f), noteAt(7, 25.0f), true},
        {"a snare ending where the next starts", 8, 23.5f, 0, noteAt(8, 23.375f), noteAt(8, 23.5f), true},
        {"between two notes", 1, 6.5f, 0, 0, none, false},
        {"just after an end, before the next start", 1, 2.0625f, 0, 0, none, false},
        {"between two hats", 7, 24.6f, 0, 0, none, false},
        {"the last note before the one at 72", 6, 71.9f, 0, noteAt(6, 71.75f), noteAt(6, 71.75f), true},
        {"t = 0: a noise burst starts", 3, -1, 0, noteAt(3, 0), noteAt(3, 0), false},
        {"t = 0: bass note 24 starts", 6, -1, 0, noteAt(6, 0), noteAt(6, 0), false},
        {"t = 0: track 1 waits", 1, -1, 0, 0, none, false},
        {"t = 0: track 2 waits", 2, -1, 0, 0, none, false},
        {"the first noise burst", 3, -1, 0.1f * beat, noteAt(3, 0), noteAt(3, 0), true},
        {"the first bass note", 6, -1, 0.1f * beat, noteAt(6, 0), noteAt(6, 0), true},
        {"track 1 before 0.125", 1, -1, 0.1f * beat, 0, none, false},
        {"track 1 from 0.125", 1, -1, 0.2f * beat, noteAt(1, 0.125f), noteAt(1, 0.125f), true},
        {"track 2 before 0.25", 2, -1, 0.2f * beat, 0, none, false},
        {"track 2 from 0.25", 2, -1, 0.3f * beat, noteAt(2, 0.25f), noteAt(2, 0.25f), true},
        {"the second pass's first bass note", 6, -1, 72.3f * beat, noteAt(6, 0), noteAt(6, 0), true},
    };
    expectCasesPlayTheirNotes(cases, score);
}

// Each track alone gives clamp(0.2 × its sum); from those the full mix and the two switched modes
// follow: only the switched modes carry the 0.99.
TEST_F(SequencerTest, SwitchedModesAndTheFullMix) {
    // Tracks 3, 7 and 8 have the instruments 9, 6 and 7, in the range 5 to 11 that describednote
    // sends to the drum voices.
    const bool drumTrack[trackCount] = {false, false, false, true, false, false, false, true, true};
    std::vector<harness::Vec4> inputs;
    for (float h : {0.3f, 5.3f, 15.1f, 16.2f, 22.6f, 25.1f, 33.7f, 41.3f, 47.9f, 50.05f, 60.1f, 62.8f, 66.6f, 71.8f})
        inputs.push_back({h / beatsPerSecond, h, 0, none});
    // Indexed by track, then by input. Only component 0, the sequencer's own output, is used; the
    // empty note range leaves the described sum at 0.
    std::vector<std::vector<harness::Vec4>> alone;
    for (int track = 0; track < trackCount; ++track) alone.push_back(harness::evaluate(trackProgram(track), inputs));
    const auto full = harness::evaluate(program(mixAtBeat, switches(-1)), inputs);
    const auto drums = harness::evaluate(program(mixAtBeat, switches(-1, true)), inputs);
    const auto melo = harness::evaluate(program(mixAtBeat, switches(-1, false, true)), inputs);
    const auto both = harness::evaluate(program(mixAtBeat, switches(-1, true, true)), inputs);
    ASSERT_EQ(full.size(), inputs.size());
    int drumPoints = 0, meloPoints = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE("h = " + std::to_string(inputs[k][1]));
        float all = 0, drumSum = 0, meloSum = 0;
        for (int track = 0; track < trackCount; ++track) {
            const float value = alone[track][k][0];
            // A clamped track would no longer show its true share, and the sums below would be
            // wrong, so the test stops here.
            ASSERT_LT(std::fabs(value), 1.0f) << "track " << track << " is clamped here";
            all += value;
            (drumTrack[track] ? drumSum : meloSum) += value;
        }
        EXPECT_NEAR(full[k][0], std::clamp(all, -1.0f, 1.0f), 1e-5f);
        // The single outputs already carry the factor 0.2, so doubling gives the switched modes'
        // 0.4 before the clamp. A drumSum of 0.3 gives 0.99 × 0.6 = 0.594, and one of 0.6 is
        // clamped to 1 and gives 0.99.
        EXPECT_NEAR(drums[k][0], 0.99f * std::clamp(2 * drumSum, -1.0f, 1.0f), 1e-5f);
        EXPECT_NEAR(melo[k][0], 0.99f * std::clamp(2 * meloSum, -1.0f, 1.0f), 1e-5f);
        // With both switches on, the drums win; the outputs must match exactly.
        EXPECT_EQ(both[k][0], drums[k][0]);
        drumPoints += std::fabs(drumSum) > 0.01f;
        meloPoints += std::fabs(meloSum) > 0.01f;
    }
    // At least 8 of the 14 points must be clearly audible in each group, so that the comparisons
    // do not pass on silence.
    EXPECT_GE(drumPoints, 8);
    EXPECT_GE(meloPoints, 8);
}

}  // namespace
