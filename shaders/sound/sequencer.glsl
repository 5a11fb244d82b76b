// The sequencer and mixer: the notes of every track that sound at the sample's beat position,
// played through the instruments and the drum voices and mixed into one mono value.

const float looplength = 72.;
const float sumscale = .4;
const float balance = .5;
const float extrabeat = 1.;
const int firstdrum = 5, lastdrum = 11;

// Track 0's notes sound one beat past their written end; the search for unfinished notes grants
// that beat only from its fourth note on.
float lengthening(int y)
{
    return y == 0 ? extrabeat : 0.;
}

float searchextra(int y, int j)
{
    return j > 2 ? lengthening(y) : 0.;
}

// The last note whose start is at most h, by halving (the starts increase strictly); h is not
// before the track's first start.
int laststarted(int first, int count, float h)
{
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (h < notestart[first + mid]) hi = mid - 1;
        else lo = mid;
    }
    return lo;
}

// The first note before the last that h has not passed, its search extra included, or else the
// last note, by halving (the ends never decrease, nor do they with track 0's extra).
int firstunfinished(int y, int first, int count, float h)
{
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (h <= noteend[first + mid] + searchextra(y, mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The notes G to N of track y that sound at beat h; none (G > N) when the track is skipped.
ivec2 soundingnotes(int y, float h)
{
    int first = trackoffsets[y], count = trackoffsets[y + 1] - first;
    bool skipped = DEBUG_ONLY_TRACK >= 0 && y != DEBUG_ONLY_TRACK;
    if (skipped || h < notestart[first] || h > noteend[first + count - 1]) return ivec2(1, 0);
    return ivec2(firstunfinished(y, first, count, h), laststarted(first, count, h));
}

bool isdrumtrack(int id)
{
    return id >= firstdrum && id <= lastdrum;
}

// The first track from y on that plays instrument id, or tracks when none does.
int nexttrack(int y, int id)
{
    while (y < tracks && trackinstrument[y] != id) y++;
    return y;
}

// The first drum track from y on, or tracks when none is left.
int nextdrumtrack(int y)
{
    while (y < tracks && !isdrumtrack(trackinstrument[y])) y++;
    return y;
}

// Adds the sounding notes of the tracks that play instrument id, in track order. Called with a
// literal id, the call compiles to that one instrument.
void playinstrument(int id, float t, float h, ivec2 sounding[tracks], inout float melodic)
{
    for (int y = nexttrack(0, id); y < tracks; y = nexttrack(y + 1, id))
        for (int j = sounding[y].x; j <= sounding[y].y; j++) {
            int i = trackoffsets[y] + j;
            float off = noteend[i] + lengthening(y);
            melodic += trackvolume[y] * instrument(t, h, notestart[i], off, notenumbers[i] + 12 * trackoctave[y], id);
        }
}

// The voice that a drum note's number selects, on loop time; the kick fades out over the note's
// last 0.01 beat, the other voices simply stop.
float drumvoice(int n, float h, float on, float off)
{
    float t1 = h * secperbeat, t0 = on * secperbeat;
    if (n == 6) return drumkick(t1, t0, 80) * ramp(off - h);
    if (n == 7) return drumsnare(t1, t0, 100);
    if (n == 8) return drumhat(t1, t0, 100);
    if (n == 9) return drumnoise(t1, t0, 100);
    return 0.;
}

// Adds the sounding notes of the drum tracks, in track order.
void playdrums(float h, ivec2 sounding[tracks], inout float drums)
{
    for (int y = nextdrumtrack(0); y < tracks; y = nextdrumtrack(y + 1))
        for (int j = sounding[y].x; j <= sounding[y].y; j++) {
            int i = trackoffsets[y] + j;
            drums += trackvolume[y] * drumvoice(notenumbers[i], h, notestart[i], noteend[i] + lengthening(y));
        }
}

// The mix at absolute time t (seconds) and beat position h within the loop. The song's four
// instruments each get their own call: a rasteriser without a GPU runs all the code on a sample's
// path whatever the branches, so one call with the track's id as a variable would cost the whole
// bank for every note. In this order the notes still add up track by track (0; 1, 2, 4; 5; 6).
float mixdown(float t, float h)
{
    ivec2 sounding[tracks];
    for (int y = 0; y < tracks; y++) sounding[y] = soundingnotes(y, h);
    float melodic = 0., drums = 0.;
    playinstrument(4, t, h, sounding, melodic);
    playinstrument(3, t, h, sounding, melodic);
    playinstrument(82, t, h, sounding, melodic);
    playinstrument(20, t, h, sounding, melodic);
    playdrums(h, sounding, drums);
    melodic *= sumscale;
    drums *= sumscale;
    if (DEBUG_ONLY_DRUMS) return .99 * clamp(drums, -1., 1.);
    if (DEBUG_ONLY_MELO) return .99 * clamp(melodic, -1., 1.);
    return clamp(balance * melodic + (1. - balance) * drums, -1., 1.);
}

float song(float t)
{
    return mixdown(t, mod(beatspersec * t, looplength));
}
