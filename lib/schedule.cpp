/*
 * Reads the show's timetable out of the picture program's own source text. tokensOf cuts the text
 * into tokens, and ScheduleParser finds the declarations it needs among them by index. The rows
 * are then built in a fixed order: rowend gives their times, rowcard labels those with a text
 * card, and the scene constants name rows that are still black. The first failure stores a message
 * and stops the reading, so a ScheduleReading carries either a schedule or an error. The Schedule
 * methods count rows from 1.
 */
#include "lib/schedule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "records.h"

namespace {

// The scene rows by the constant that names each in the picture program; every other row shows a
// text card or nothing.
struct SceneRow {
    const char* constant;
    const char* shows;
};
// Each constant listed here must be declared in the program, or the whole reading fails.
constexpr std::array<SceneRow, 6> sceneRows = {{{"spiralrow", "spiral scene"},
                                                {"terrainrow", "terrain"},
                                                {"pillarsrow", "cell pillars"},
                                                {"latticerow", "sphere lattice"},
                                                {"wallsrow", "cell walls"},
                                                {"outrorow", "logo outro"}}};
// Also the mark of a row that nothing has claimed yet, which showsOfScenes tests for.
constexpr const char* emptyRow = "black";
// The end of the last row, which has no entry of its own in rowend.
constexpr double showEnd = Settings{}.runLimit;

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isNamePart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// `at` must lie inside the text. A point starts a number only before a digit, so ".5" is one token
// while "v.x" becomes three.
bool isNumberStart(std::string_view text, std::size_t at) {
    const auto digit = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    return digit(at) || (text[at] == '.' && digit(at + 1));
}

// A number token runs on through letters, digits and points, and through the sign of an exponent.
std::size_t numberEnd(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        // "1e-3+2" gives "1e-3": the minus follows an e, the plus follows a 3 and ends the token.
        // The character before is read only at a sign, and a number never starts with one, so the
        // index stays within the token.
        const bool exponentSign = (c == '+' || c == '-') && (text[at - 1] == 'e' || text[at - 1] == 'E');
        if (!isNamePart(c) && c != '.' && !exponentSign) break;
        ++at;
    }
    return at;
}

// Returns `at` itself when no comment starts there.
std::size_t commentEnd(std::string_view text, std::size_t at) {
    if (text.compare(at, 2, "//") == 0) return std::min(text.find('\n', at), text.size());
    if (text.compare(at, 2, "/*") == 0) return std::min(text.find("*/", at + 2), text.size() - 2) + 2;
    return at;
}

// The program's words, numbers and marks, without blanks and comments.
std::vector<std::string_view> tokensOf(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = commentEnd(text, at);
        if (end != at) {
            at = end;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        // Anything but a number or a name is a token of one character, so "==" makes two.
        end = at + 1;
        if (isNumberStart(text, at)) end = numberEnd(text, at);
        else if (isNameStart(text[at])) end = std::find_if_not(text.begin() + at, text.end(), isNamePart) - text.begin();
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// A float constant as GLSL writes it (6, 6., 6.0, .5e1, 6.f), rounded to a float as the program
// holds it, so that a row's end compares with a time as the program compares them.
std::optional<double> floatConstant(std::string_view token) {
    std::string text(token);
    if (!text.empty() && (text.back() == 'f' || text.back() == 'F')) text.pop_back();
    // strtod would also take blanks, signs, "inf" and "nan"; requiring a digit or a point in front
    // refuses them.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || text.find_first_of("xX") != std::string::npos) return std::nullopt;
    // The detour through float matters: 6.1 becomes about 6.0999999.
    return static_cast<double>(static_cast<float>(value));
}

std::optional<int> intConstant(std::string_view token) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // At most six digits, so atoi cannot overflow; a sign is refused as well.
    if (token.empty() || token.size() > 6 || !std::all_of(token.begin(), token.end(), digit)) return std::nullopt;
    return std::atoi(std::string(token).c_str());
}

// Serves a single read(). Its steps return false once fail has stored the message, and the ||
// chains in read() then skip the remaining steps.
class ScheduleParser {
public:
    ScheduleParser(std::string_view text, std::string_view fileName) : tokens(tokensOf(text)), fileName(fileName) {}

    ScheduleReading read() {
        std::vector<std::string_view> ends, cards;
        if (!readArray("float", "rowend", "the row ends", ends) || !readArray("int", "rowcard", "each row's text card", cards))
            return failed();
        readIntConstants();
        Schedule schedule;
        // rowsFromEnds goes first because the other two index the rows it makes, and cards go
        // before scenes so that a card keeps its row.
        if (!rowsFromEnds(ends, schedule) || !showsFromCards(cards, schedule) || !showsOfScenes(schedule))
            return failed();
        return {std::move(schedule), {}};
    }

private:
    bool fail(const std::string& what) {
        error = std::string(fileName) + ": " + what;
        return false;
    }

    ScheduleReading failed() const { return {std::nullopt, error}; }

    bool at(std::size_t i, std::string_view token) const { return i < tokens.size() && tokens[i] == token; }

    // Where `const TYPE NAME` is declared: the index after the name, or 0.
    std::size_t declarationOf(std::string_view type, std::string_view name) const {
        for (std::size_t i = 0; i + 2 < tokens.size(); ++i)
            if (tokens[i] == "const" && tokens[i + 1] == type && tokens[i + 2] == name) return i + 3;
        // 0 can mean "not found", as a real answer is at least 3.
        return 0;
    }

    // `[N]`, or `[]` with the size -1, moving past it; nothing when no size follows.
    std::optional<int> arraySize(std::size_t& i) const {
        // `i` moves only on success: by 2 for "[]", by 3 for "[7]".
        if (!at(i, "[")) return std::nullopt;
        if (at(i + 1, "]")) {
            i += 2;
            return -1;
        }
        const std::optional<int> size = i + 1 < tokens.size() ? intConstant(tokens[i + 1]) : std::nullopt;
        if (!size || !at(i + 2, "]")) return std::nullopt;
        i += 3;
        return size;
    }

    // const TYPE NAME[N] = TYPE[N](a, b, ...); with the entries as written.
    bool readArray(std::string_view type, std::string_view name, const char* meaning, std::vector<std::string_view>& entries) {
        const std::string form = "`const " + std::string(type) + " " + std::string(name) + "[N] = " + std::string(type) +
                                 "[N](...)`";
        std::size_t i = declarationOf(type, name);
        if (i == 0) return fail("found no declaration " + form + " of " + meaning);
        const std::optional<int> declared = arraySize(i);
        if (!declared || !at(i, "=") || !at(i + 1, type)) return fail(std::string(name) + " is not declared as " + form);
        i += 2;
        const std::optional<int> constructed = arraySize(i);
        if (!constructed || !at(i, "(")) return fail(std::string(name) + " is not declared as " + form);
        // Each entry has to be a single token followed by a comma or the closing bracket, so "-1"
        // or "2*3" fails. In "(6., 12.)" the step inside the loop reaches the comma and the loop's
        // own step reaches "12.".
        for (++i; i < tokens.size() && tokens[i] != ")"; ++i) {
            entries.push_back(tokens[i]);
            if (!at(i + 1, ",") && !at(i + 1, ")")) return fail(std::string(name) + " is not a list of constants as " + form);
            if (at(i + 1, ",")) ++i;
        }
        const int count = static_cast<int>(entries.size());
        // Both sizes must match the list, and -1, an omitted size, is passed over. "[7]" with six
        // entries fails.
        for (const int size : {*declared, *constructed})
            if (size >= 0 && size != count)
                return fail(std::string(name) + " is declared with " + std::to_string(size) + " entries but lists " +
                            std::to_string(count));
        return true;
    }

    // Every `const int a = 1, b = 2;` of the program whose value is a plain number, by name.
    void readIntConstants() {
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i] != "const" || tokens[i + 1] != "int") continue;
            // Four tokens make one round: name, "=", value, then "," or ";". An array such as
            // rowcard fails the "=" test at once. A longer expression ends the walk through its
            // declaration, while a single token that is no number is merely left out.
            for (std::size_t j = i + 2; at(j + 1, "=") && (at(j + 3, ",") || at(j + 3, ";")); j += 4) {
                if (const std::optional<int> value = intConstant(tokens[j + 2])) intConstants[tokens[j]] = *value;
                if (at(j + 3, ";")) break;
            }
        }
    }

    bool rowsFromEnds(const std::vector<std::string_view>& ends, Schedule& schedule) {
        double start = 0.0;
        for (const std::string_view token : ends) {
            const std::optional<double> end = floatConstant(token);
            if (!end) return fail("rowend's entry `" + std::string(token) + "` is not a number");
            // Equal ends are refused too, so every row has a length above zero.
            if (*end <= start)
                return fail("rowend's ends must rise from 0, but " + std::string(token) + " follows " + decimal(start));
            schedule.rows.push_back({start, *end, emptyRow});
            start = *end;
        }
        if (start >= showEnd)
            return fail("rowend's last end " + decimal(start) + " is not before the show's end at " + decimal(showEnd));
        // N ends make N + 1 rows: 6 and 12 give 0 to 6, 6 to 12, and 12 to the show's end.
        schedule.rows.push_back({start, showEnd, emptyRow});
        return true;
    }

    bool showsFromCards(const std::vector<std::string_view>& cards, Schedule& schedule) {
        if (cards.size() != schedule.rows.size())
            return fail("rowcard has " + std::to_string(cards.size()) + " entries where rowend makes " +
                        std::to_string(schedule.rows.size()) + " rows");
        for (std::size_t row = 0; row < cards.size(); ++row) {
            const std::optional<int> card = intConstant(cards[row]);
            if (!card) return fail("rowcard's entry `" + std::string(cards[row]) + "` is not a card number");
            // Card 0 leaves the row black, free for a scene.
            if (*card > 0) schedule.rows[row].shows = "text card " + std::to_string(*card);
        }
        return true;
    }

    // A row with a card shows the card, as the program picks the card first.
    bool showsOfScenes(Schedule& schedule) {
        for (const SceneRow& scene : sceneRows) {
            const auto found = intConstants.find(scene.constant);
            if (found == intConstants.end())
                return fail(std::string("found no `const int ") + scene.constant + "`, the row of the " + scene.shows);
            const int row = found->second;
            if (row < 1 || row > schedule.count())
                return fail(std::string(scene.constant) + " is " + std::to_string(row) + ", not a row from 1 to " +
                            std::to_string(schedule.count()));
            ScheduleRow& named = schedule.rows[static_cast<std::size_t>(row - 1)];
            // When two scene constants name the same row, the one listed first in sceneRows keeps
            // it.
            if (named.shows == emptyRow) named.shows = scene.shows;
        }
        return true;
    }

    static std::string decimal(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    // Views into the text given to the constructor, as are the keys of intConstants, so that text
    // must outlive the parser.
    std::vector<std::string_view> tokens;
    std::string_view fileName;
    std::map<std::string_view, int> intConstants;
    std::string error;
};

}  // namespace

int Schedule::count() const {
    return static_cast<int>(rows.size());
}

// An end belongs to the next row: with ends at 6 and 12, t = 6 is in row 2. A time before 0 gives
// row 1, and one past the show's end gives the last row, whose own end is never compared.
int Schedule::rowAt(double t) const {
    int row = 1;
    while (row < count() && t >= rows[static_cast<std::size_t>(row - 1)].end) ++row;
    return row;
}

// at() throws std::out_of_range for a bad number; 0 turns into a huge index and throws too.
const ScheduleRow& Schedule::row(int number) const {
    return rows.at(static_cast<std::size_t>(number - 1));
}

// Gives the first match, or 0, which is no row's number.
int Schedule::rowShowing(std::string_view shows) const {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const ScheduleRow& row) { return row.shows == shows; });
    return found == rows.end() ? 0 : static_cast<int>(found - rows.begin()) + 1;
}

// A row from 6 to 12 gives 9; a bad number throws as in row().
double Schedule::middle(int number) const {
    return (row(number).start + row(number).end) / 2.0;
}

ScheduleReading readSchedule(std::string_view pictureText, std::string_view fileName) {
    return ScheduleParser(pictureText, fileName).read();
}

// Returns only with a schedule; otherwise the message goes to standard error and the process exits
// with 1.
Schedule readScheduleOrExit(std::string_view pictureText, std::string_view fileName) {
    ScheduleReading reading = readSchedule(pictureText, fileName);
    if (reading.schedule) return std::move(*reading.schedule);
    std::fprintf(stderr, "%s\n", reading.error.c_str());
    std::exit(1);
}
