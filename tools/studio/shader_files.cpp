/*
 * Reads a program's files into one text and turns line numbers of that text back into a file and
 * its line. readProgram notes the offset at which each file starts, locate searches those offsets,
 * and mapCompilerLog uses locate to rewrite a driver's messages.
 */
#include "shader_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "shader_order.h"

const ProgramFiles soundFiles{"sound", {soundShaderFiles.begin(), soundShaderFiles.end()}};
const ProgramFiles pictureFiles{"picture", {pictureShaderFiles.begin(), pictureShaderFiles.end()}};

std::vector<std::string> programFilePaths(const std::string& dir, const ProgramFiles& program) {
    std::vector<std::string> paths;
    for (const std::string& name : program.names) paths.push_back(dir + "/" + program.folder + "/" + name + ".glsl");
    return paths;
}

std::optional<FileLine> JoinedProgram::locate(int joinedLine) const {
    if (joinedLine < 1) return std::nullopt;
    std::size_t offset = 0;
    for (int line = 1; line < joinedLine; ++line) {
        offset = text.find('\n', offset);
        if (offset == std::string::npos) return std::nullopt;
        ++offset;
    }
    // This finds the first part that starts after the offset, so the step back gives the file that
    // holds it. An empty file has the same offset as the next one, and the later of the two is
    // taken.
    auto part = std::upper_bound(parts.begin(), parts.end(), offset,
                                 [](std::size_t at, const Part& p) { return at < p.offset; });
    if (part == parts.begin()) return std::nullopt;
    --part;
    const auto from = text.begin() + static_cast<std::ptrdiff_t>(part->offset);
    const int line = 1 + static_cast<int>(std::count(from, text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    return FileLine{part->path, line};
}

std::optional<JoinedProgram> readProgram(const std::string& dir, const ProgramFiles& program, std::string& problem) {
    JoinedProgram joined;
    for (const std::string& path : programFilePaths(dir, program)) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            problem = "cannot read " + path;
            return std::nullopt;
        }
        joined.parts.push_back({path, joined.text.size()});
        // Nothing is put between files: one without a final newline shares its last line with the
        // first line of the next, and locate names the earlier file.
        joined.text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return joined;
}

std::string mapCompilerLog(const std::string& log, const JoinedProgram& program,
                           const std::function<int(int)>& joinedLineOf) {
    static const std::regex mesa(R"(^\d+:(\d+)\((\d+)\):\s*)");
    static const std::regex other(R"(^\d+\((\d+)\)\s*:\s*)");
    std::istringstream lines(log);
    std::string mapped;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        const bool isMesa = std::regex_search(line, match, mesa);
        if (isMesa || std::regex_search(line, match, other)) {
            const int compiled = std::stoi(match[1].str());
            const auto where = program.locate(joinedLineOf(compiled));
            if (where) {
                const std::string column = isMesa ? match[2].str() + ":" : "";
                line = where->path + ":" + std::to_string(where->line) + ":" + column + " " + match.suffix().str();
            }
        }
        mapped += line + "\n";
    }
    return mapped;
}
