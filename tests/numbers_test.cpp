// The one rule by which the programs read a number from a command line or a record: the whole text
// is the number, in decimal, with no blank around it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/numbers.h"

namespace {

TEST(Numbers, WholeTextsInDecimalOnly) {
    struct Case {
        std::string text;
        std::optional<long> count;
        std::optional<double> decimal;
    };
    // A count takes digits alone, so signs, points and exponents leave only the decimal reading.
    // Overflow refuses the text instead of saturating: 1e999 exceeds a double. Twenty nines exceed
    // a long but fit a double, whose nearest value is 1e20.
    const Case cases[] = {
        {"12", 12, 12.0},
        {"0", 0, 0.0},
        {"5.", std::nullopt, 5.0},
        {".5", std::nullopt, 0.5},
        {"1e2", std::nullopt, 100.0},
        {"-1", std::nullopt, -1.0},
        {"+1", std::nullopt, 1.0},
        {"", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"\t5", std::nullopt, std::nullopt},
        {"5\n", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"0X1p4", std::nullopt, std::nullopt},
        {"5s", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, 1e20},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(parseCount(k.text), k.count) << "'" << k.text << "'";
        EXPECT_EQ(parseDecimal(k.text), k.decimal) << "'" << k.text << "'";
    }
}

TEST(Numbers, PairsAreTwoCountsAroundTheSeparator) {
    using Pair = std::optional<std::pair<long, long>>;
    EXPECT_EQ(parseCountPair("64x36", 'x'), Pair({64, 36}));
    EXPECT_EQ(parseCountPair("2/4", '/'), Pair({2, 4}));
    // Each side must be a count by the rule above, so a missing side, a blank or a second
    // separator refuses the whole text. In 0x10x4 the x can only separate, never mark hexadecimal,
    // and 64/36 lacks the separator asked for.
    for (const char* text : {"64", "64x", "x36", "64x36x2", " 64x36", "64x 36", "0x10x4", "64/36"})
        EXPECT_EQ(parseCountPair(text, 'x'), std::nullopt) << "'" << text << "'";
}

}  // namespace
