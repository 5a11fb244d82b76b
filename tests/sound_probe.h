// Evaluates GLSL float expressions over the sound program's own files: one program per distinct
// set of expressions, compiled once and evaluated on a whole table in one draw.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "glsl_harness.h"

namespace probe {

// The sound program's files up to the drum voices, in the program's order.
inline const std::vector<std::string> voices = harness::filesThrough("sound", "drums");

// The synthesiser alone, for the tests of its building blocks.
inline const std::vector<std::string> synth = harness::filesThrough("sound", "synth");

inline unsigned cachedProgram(const std::vector<std::string>& files, const std::string& entry) {
    static std::map<std::pair<std::vector<std::string>, std::string>, unsigned> programs;
    const auto key = std::make_pair(files, entry);
    auto found = programs.find(key);
    if (found == programs.end()) found = programs.emplace(key, harness::compile(files, entry)).first;
    return found->second;
}

// The first components; NaN for every input when the program did not build (the harness has
// already reported why), so that each comparison fails instead of reading past the end.
inline std::vector<float> firstComponents(const std::vector<harness::Vec4>& results, std::size_t count) {
    if (results.size() != count) return std::vector<float>(count, std::nanf(""));
    std::vector<float> values;
    for (const harness::Vec4& r : results) values.push_back(r[0]);
    return values;
}

// The value of `expression`, a float expression of the input vec4 `a`, for each input.
inline std::vector<float> evaluate(const std::vector<std::string>& files, const std::string& expression,
                                   const std::vector<harness::Vec4>& inputs) {
    const std::string entry = "vec4 evaluate(vec4 a) { return vec4(" + expression + "); }\n";
    return firstComponents(harness::evaluate(cachedProgram(files, entry), inputs), inputs.size());
}

// A float as a GLSL literal that reads back as the same float.
inline std::string literal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".";
    return s;
}

// One expression of a.x, a.y and a.z at one input.
struct Case {
    std::string expression;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A table of cases with different expressions, evaluated in one draw: a.w picks the expression.
inline std::vector<float> evaluate(const std::vector<std::string>& files, const std::vector<Case>& cases) {
    std::vector<std::string> expressions;
    std::vector<harness::Vec4> inputs;
    for (const Case& c : cases) {
        std::size_t index = 0;
        while (index < expressions.size() && expressions[index] != c.expression) ++index;
        if (index == expressions.size()) expressions.push_back(c.expression);
        inputs.push_back({c.x, c.y, c.z, static_cast<float>(index)});
    }
    std::string entry = "vec4 evaluate(vec4 a)\n{\n    int k = int(a.w);\n";
    for (std::size_t i = 0; i < expressions.size(); ++i)
        entry += "    if (k == " + std::to_string(i) + ") return vec4(" + expressions[i] + ");\n";
    entry += "    return vec4(0.);\n}\n";
    return firstComponents(harness::evaluate(cachedProgram(files, entry), inputs), inputs.size());
}

}  // namespace probe
