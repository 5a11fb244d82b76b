// The song arrays exactly as the sound program holds them, read back from shaders/sound/score.glsl,
// and the arrangement of the loop that they must follow.
#pragma once

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Takes the song's constants out of the GLSL score as text, so that tests work from the numbers
// the sound program itself uses. readScoreArrays loads the text once and passes it to intArray and
// floatArray, which convert the items that arrayValues cuts out. The notes of all tracks lie end
// to end in three parallel vectors, with trackoffsets marking where each track begins. The
// arrangement table does not come from that text; listed looks tracks up in it.
struct ScoreArrays {
    std::vector<int> trackoffsets;
    std::vector<int> trackinstrument;
    std::vector<float> trackvolume;
    std::vector<int> trackoctave;
    std::vector<int> notenumbers;
    std::vector<float> notestart;
    std::vector<float> noteend;

    int first(int track) const { return trackoffsets[track]; }
    // Needs one offset past the last track: offsets 0, 232, 241 give track 1 its 9 notes from
    // index 232.
    int count(int track) const { return trackoffsets[track + 1] - trackoffsets[track]; }
};

// Binary mode keeps the bytes as they are for the comparison with the generator. A file that does
// not open gives an empty string, on which arrayValues throws.
inline std::string scoreFileText() {
    std::ifstream file(std::string(DRIFT_SOURCE_DIR) + "/shaders/sound/score.glsl", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The comma-separated values between "const type name[n] = type[n](" and ");", comments dropped.
inline std::vector<std::string> arrayValues(const std::string& text, const std::string& name) {
    // npos is the largest size_t, so min keeps whichever declaration was found.
    std::size_t declared = std::string::npos;
    for (const char* type : {"const int ", "const float "})
        declared = std::min(declared, text.find(type + name + "["));
    if (declared == std::string::npos) throw std::runtime_error("no array " + name);
    const std::size_t open = text.find('(', declared);
    const std::size_t close = text.find(");", open);
    std::istringstream body(text.substr(open + 1, close - open - 1));
    // Comments go before the split, since a comma in one would add an item.
    std::string line, values;
    while (std::getline(body, line)) values += line.substr(0, line.find("//")) + " ";
    std::vector<std::string> result;
    std::istringstream items(values);
    std::string item;
    while (std::getline(items, item, ',')) result.push_back(item);
    return result;
}

inline std::vector<int> intArray(const std::string& text, const std::string& name) {
    std::vector<int> result;
    for (const std::string& value : arrayValues(text, name)) result.push_back(std::stoi(value));
    return result;
}

inline std::vector<float> floatArray(const std::string& text, const std::string& name) {
    std::vector<float> result;
    for (const std::string& value : arrayValues(text, name)) result.push_back(std::stof(value));
    return result;
}

inline ScoreArrays readScoreArrays() {
    const std::string text = scoreFileText();
    return {intArray(text, "trackoffsets"), intArray(text, "trackinstrument"), floatArray(text, "trackvolume"),
            intArray(text, "trackoctave"),  intArray(text, "notenumbers"),     floatArray(text, "notestart"),
            floatArray(text, "noteend")};
}

// Which tracks sound in each section of the loop, in beats.
struct Section {
    float from;
    float to;
    std::set<int> tracks;
};

inline const std::vector<Section> arrangement = {
    {0, 14, {1, 2, 3, 6}},  {14, 16, {0, 1, 2, 3, 6}}, {16, 22, {0, 4, 7}},
    {22, 24, {0, 4, 7, 8}}, {24, 40, {0, 5, 7}},       {40, 72, {0, 4, 5, 6, 7, 8}},
};

// Sections include from and exclude to: track 3 is listed at 15.875 but not at 16, and from 72 on
// no track is.
inline bool listed(int track, float beat) {
    for (const Section& s : arrangement)
        if (beat >= s.from && beat < s.to) return s.tracks.count(track) > 0;
    return false;
}
