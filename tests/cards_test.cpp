// The ten text cards: their texts, pens and fades, the layout of every line, and real frames of
// the picture program at their times.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "font_outline.h"
#include "glsl_harness.h"
#include "resources.h"

namespace {

using fontblob::Record;

// One row of the expected table, which the tests compare with the shader's own arrays. The number
// k counts from 1, while the shader arrays count from 0, so card 1 is read at index 0.
struct Card {
    int k;
    std::string text;
    // Where the pen starts, in picture units: the picture is 1 high, and x runs from -0.5 at the
    // left edge.
    float pen;
    // The card stands at half strength at both of these times, not at zero: card 1 (1 to 5) is
    // expected at 0.5 at time 1, at 1 at time 3 and at 0.5 again at time 5.
    float fadeStart, fadeEnd;
    float peak;  // the time of full strength
};

// Kept in order of k, so that cards[0] is card 1 and cards[7] is card 8. Each peak is the midpoint
// of its fade, such as 13 for 12 to 14.
const std::vector<Card> cards = {
    {1, "Hello, Saltmere 4", -0.25f, 1, 5, 3},         {2, "Kolmarr came here", -0.35f, 12, 14, 13},
    {3, "to party with you", -0.3f, 16, 18, 17},       {4, "Code :: Ozu & Fy", -0.3f, 51, 53, 52},
    {5, "GFX :: Ozu & Rik", -0.3f, 55, 57, 56},        {6, "SFX :: Fy", -0.1f, 59, 61, 60},
    {7, "Feat. Di Varno", -0.2f, 63, 65, 64},          {8, "Santa hats are tipped", -0.45f, 97, 99, 98},
    {9, "For Plonkor & Zub", -0.35f, 101, 103, 102},   {10, "Oskellado & mofu", -0.35f, 105, 107, 106},
};

// Measured from the middle of the picture as a share of its height: at 1080 rows the band is rows
// 432 to 647.
constexpr float bandHalfHeight = 0.1f;
constexpr float baseline = -0.05f;
// The sideways allowance for a glyph's movement around its place at rest; layout() leaves it out,
// and the whole-line test adds it back.
constexpr float wobble = 0.02f;

// Decoded on the first call and kept for the whole run, so the references layout() takes from it
// stay valid.
const std::vector<Record>& records() {
    static const std::vector<Record> all = fontblob::glyphs(fontblob::values());
    return all;
}

// Where one glyph of a line lies at rest (no wobble), in picture units.
struct PlacedGlyph {
    char code;
    double left, right, bottom, top;
};

// The pen walk of the cards: each glyph moves the pen by its box width plus 0.01, a space by
// 0.02 x size plus 0.01.
std::vector<PlacedGlyph> layout(const Card& card) {
    // Turns font units into picture units at the size of the cards.
    const double scale = fontblob::cardSize / fontblob::unitsPerScale;
    std::vector<PlacedGlyph> placed;
    double pen = card.pen;
    for (char code : card.text) {
        const Record& g = fontblob::glyph(records(), code);
        if (code == ' ') {
            // A space has no outline and so no box width to advance by. It is not placed either,
            // so no test looks for ink there.
            pen += 0.02 * fontblob::cardSize + 0.01;
            continue;
        }
        // The box starts at dx, not at the pen itself. With dx 0.005 and a width of 0.04 in
        // picture units, a pen at 0 gives a box from 0.005 to 0.045.
        placed.push_back({code, pen + g.dx() * scale, pen + (g.dx() + g.maxX()) * scale, baseline + g.dy() * scale,
                          baseline + (g.dy() + g.maxY()) * scale});
        // The advance leaves dx out: in that example the next pen is 0.05, not 0.055. Adding dx
        // here would shift every later glyph away from the place the tests expect.
        pen += g.maxX() * scale + 0.01;
    }
    return placed;
}

TEST(CardData, TextsPensAndFadesAreTheCardsOwn) {
    // The w component picks the question: 0 asks for the character at index x, anything else for
    // the data of card x. The card's end is the start of the next one, so the last card also reads
    // cardstart[10]. Both fade times travel in one float, 12 and 14 as 12014; the largest, 105107,
    // is still exact in a float.
    const char* const entry = R"(
vec4 evaluate(vec4 a)
{
    int i = int(a.x);
    if(a.w == 0.) return vec4(cardtext[i]);
    return vec4(cardstart[i], cardstart[i + 1], cardpen[i], 0.) + vec4(0., 0., 0., cardfade[i].x * 1000. + cardfade[i].y);
}
)";
    const unsigned program = harness::compile(
        harness::filesThrough("picture", "cards"), entry);
    std::vector<harness::Vec4> inputs;
    for (const Card& card : cards) inputs.push_back({float(card.k - 1), 0, 0, 1});
    const std::vector<harness::Vec4> perCard = harness::evaluate(program, inputs);
    for (std::size_t c = 0; c < cards.size(); ++c) {
        const Card& card = cards[c];
        // A half-open range into the text shared by all cards: end is the first character of the
        // following card.
        const int start = int(perCard[c][0]), end = int(perCard[c][1]);
        EXPECT_EQ(end - start, int(card.text.size())) << "card " << card.k;
        // Compared without tolerance, since the shader only hands back a stored constant.
        EXPECT_EQ(perCard[c][2], card.pen) << "card " << card.k;
        EXPECT_EQ(perCard[c][3], card.fadeStart * 1000 + card.fadeEnd) << "card " << card.k;
        std::vector<harness::Vec4> characters;
        // A w of 0 switches the same program to returning character codes, one for each input.
        for (int i = start; i < end; ++i) characters.push_back({float(i), 0, 0, 0});
        std::string text;
        for (const harness::Vec4& ch : harness::evaluate(program, characters)) text += char(int(ch[0]));
        EXPECT_EQ(text, card.text) << "card " << card.k;
    }
}

TEST(CardLayout, EveryLineLiesInsideThePictureAndTheBandAtRest) {
    // The right edge of a 16:9 picture: 1.778 heights wide, starting at -0.5, so it ends at about
    // 1.278.
    const double right = 1920.0 / 1080.0 - 0.5;
    for (const Card& card : cards) {
        // The font table starts at code 32, and layout() looks up each character in it. Where char
        // is signed, a byte above 127 is negative and stops here too.
        for (char code : card.text) ASSERT_GE(code, 32) << "card " << card.k;
        for (const PlacedGlyph& g : layout(card)) {
            SCOPED_TRACE("card " + std::to_string(card.k) + " glyph " + g.code);
            EXPECT_GE(g.left, -0.5);
            EXPECT_LE(g.right, right);
            // Strict, like the comparison in inBand(), so that no glyph at rest touches the edge
            // of the band.
            EXPECT_GT(g.bottom, -bandHalfHeight);
            EXPECT_LT(g.top, bandHalfHeight);
        }
    }
}

// Frames of the real picture program, and of the same program with the cards left out, which
// is the post pass over black at the same time.
class CardFrames : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The empty macro turns each later textcard call into nothing. It has to follow the cards
        // source, whose own text must stay as it is, and precede the sources that make the calls.
        noCards = harness::compileText(harness::joined(harness::filesThrough("picture", "cards")) +
                                       "\n#define textcard(uv, k)\n" +
                                       harness::joined(harness::filesAfter("picture", "cards")));
    }
    static harness::Image frame(unsigned program, int width, int height, float time) {
        return harness::renderFrame(program, width, height, {time, 0.0f, 0.0f});
    }
    static bool inBand(const harness::Image& image, int y) {
        // Uses the centre of the pixel row. The band is symmetric about the middle, so it does not
        // matter whether row 0 is at the top or the bottom.
        return std::abs((y + 0.5) / image.height - 0.5) < bandHalfHeight;
    }
    // The number of pixels outside the band that differ from the post pass over black.
    static int changedOutsideBand(const harness::Image& card, const harness::Image& black) {
        int changed = 0;
        for (int y = 0; y < card.height; ++y) {
            if (inBand(card, y)) continue;
            // Red, green and blue must match exactly; a pixel counts once however many of them
            // differ.
            for (int x = 0; x < card.width; ++x)
                changed += !std::equal(card.pixel(x, y), card.pixel(x, y) + 3, black.pixel(x, y));
        }
        return changed;
    }
    static float brightestRedInBand(const harness::Image& image) {
        float red = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; inBand(image, y) && x < image.width; ++x) red = std::max(red, image.pixel(x, y)[0]);
        return red;
    }
    // Compiled once before the first test of the suite and shared by all of them.
    static unsigned noCards;
};
unsigned CardFrames::noCards = 0;

TEST_F(CardFrames, FadeInAndOutWithNothingOutsideTheBandButThePostPass) {
    // At 1080 rows the centre of a dot is fully covered, so its red shows the fade itself; a
    // narrow picture still holds the first letters.
    struct Case {
        float time;
        float strength;
    };
    // The first three times cover card 1; 11 lies in the gap before card 2, and 13 is the peak of
    // card 2.
    for (const Case& c : {Case{1, 0.5f}, Case{3, 1}, Case{5, 0.5f}, Case{11, 0}, Case{13, 1}}) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        // At this shape x runs from -0.5 to about -0.056, so a pen at -0.25 falls at pixel 270 of
        // 480.
        const harness::Image card = frame(harness::pictureProgram(), 480, 1080, c.time);
        const harness::Image black = frame(noCards, 480, 1080, c.time);
        EXPECT_EQ(changedOutsideBand(card, black), 0);
        EXPECT_FLOAT_EQ(brightestRedInBand(card), c.strength);
        // With no card showing, the band itself must match too, so the whole picture is compared.
        if (c.strength == 0) {
            EXPECT_EQ(card.rgba, black.rgba);
        }
    }
}

TEST_F(CardFrames, EveryCardAtFullStrengthDrawsItsWholeLine) {
    // With DRIFT_REVIEW set the frames are drawn at the show's size and kept as review images.
    const bool review = std::getenv("DRIFT_REVIEW") != nullptr;
    const std::string reviewDir = std::string(DRIFT_SOURCE_DIR) + "/review/cards";
    if (review) std::filesystem::create_directories(reviewDir);
    for (const Card& card : cards) {
        SCOPED_TRACE("card " + std::to_string(card.k));
        const harness::Image image = review ? frame(harness::pictureProgram(), 1920, 1080, card.peak)
                                            : frame(harness::pictureProgram(), 960, 540, card.peak);
        if (review) harness::writePng(image, reviewDir + "/card" + std::to_string(card.k) + ".png");

        // Columns with outline or dots in the band.
        std::vector<bool> lit(image.width, false);
        // Folds the band's rows into one flag per column: a column is lit if any of its pixels
        // there has red above 0.5.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; inBand(image, y) && x < image.width; ++x) lit[x] = lit[x] || image.pixel(x, y)[0] > 0.5f;
        // The inverse of a pixel centre's position, u = (x + 0.5) / height - 0.5. At 540 rows, u =
        // -0.25 gives 134.5, which rounds to column 135. The clamp lets callers pass 2.0 for "up
        // to the right edge".
        const auto column = [&](double u) { return std::clamp(int(std::lround((u + 0.5) * image.height - 0.5)), 0, image.width - 1); };
        // Both end columns are included, hence the + 1; from must not exceed to.
        const auto litBetween = [&](double from, double to) {
            return std::any_of(lit.begin() + column(from), lit.begin() + column(to) + 1, [](bool b) { return b; });
        };
        const std::vector<PlacedGlyph> line = layout(card);
        // The wobble plus a small margin for the drawn edge: 0.025 in all, or 13.5 pixels at 540
        // rows.
        const double reach = wobble + 0.005;
        EXPECT_FALSE(litBetween(-0.5, line.front().left - reach)) << "something left of the line";
        EXPECT_FALSE(litBetween(line.back().right + reach, 2.0)) << "something right of the line";
        for (const PlacedGlyph& g : line) {
            // Looks only at a narrow strip, about 2.7 pixels to each side at 540 rows, so that ink
            // from a neighbour does not stand in for a missing glyph.
            const double middle = 0.5 * (g.left + g.right);
            EXPECT_TRUE(litBetween(middle - 0.005, middle + 0.005)) << "nothing drawn at the middle of " << g.code;
        }
    }
}

TEST_F(CardFrames, LeavingFarGlyphsUnmeasuredChangesNoPixel) {
    // Must match the shader source character for character; rewording that line there means
    // changing it here.
    const std::string cull = "if(glyphnear(bound, code))";
    std::string plain = pictureSource;
    // An assertion, because replace() throws when given npos as its position.
    ASSERT_NE(plain.find(cull), std::string::npos);
    // Without the condition, the statement it guarded runs for every glyph.
    plain.replace(plain.find(cull), cull.size(), "");
    const unsigned everyGlyph = harness::compileText(plain);
    // Card 8 has the longest text and the leftmost pen of the ten.
    for (const Card& card : {cards[0], cards[7]}) {
        SCOPED_TRACE("card " + std::to_string(card.k));
        const harness::Image culled = frame(harness::pictureProgram(), 960, 540, card.peak);
        const harness::Image measured = frame(everyGlyph, 960, 540, card.peak);
        EXPECT_EQ(culled.rgba, measured.rgba);
    }
}

}  // namespace
