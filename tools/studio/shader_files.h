// The program files as drift-studio reads them from a folder: joined in the build's order (the
// one list in CMakeLists.txt, as shader_order.h), with a map from each line of the joined text
// back to its file and line, so that a compiler's messages point into the files.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProgramFiles {
    const char* folder;  // under the shaders folder: "sound" or "picture"
    std::vector<std::string> names;
};

extern const ProgramFiles soundFiles;
extern const ProgramFiles pictureFiles;

// DIR/<folder>/<name>.glsl for each file, in the join order.
std::vector<std::string> programFilePaths(const std::string& dir, const ProgramFiles& program);

struct FileLine {
    std::string path;
    int line = 0;
};

struct JoinedProgram {
    std::string text;
    struct Part {
        std::string path;
        std::size_t offset;  // where the file's text starts in the joined text
    };
    std::vector<Part> parts;

    // The file and line of a line of the joined text (counted from 1).
    std::optional<FileLine> locate(int joinedLine) const;
};

// The files read and joined, or nothing with the reason in `problem` (a file missing or unreadable,
// as while an editor deletes and creates it).
std::optional<JoinedProgram> readProgram(const std::string& dir, const ProgramFiles& program, std::string& problem);

// The compiler's log with every "0:LINE(COLUMN):" (Mesa) or "0(LINE) :" (other drivers) at the
// start of a line rewritten as "FILE:LINE:COLUMN:" under the shaders folder. `joinedLineOf` turns a
// line of the compiled text into a line of the joined text (0: a line the tool added itself).
std::string mapCompilerLog(const std::string& log, const JoinedProgram& program,
                           const std::function<int(int)>& joinedLineOf);
