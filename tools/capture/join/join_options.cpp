/*
 * Reads the words after the program name in any order into the output, the segment names and the
 * quiet flag. The first bad word ends the reading, and its message is the one reported.
 */
#include "join/join_options.h"

#include "common/report.h"

namespace {

std::string joinArgument(int argc, const char* const* argv, int& i, JoinOptions& options) {
    const std::string word = argv[i];
    if (word == "--quiet") {
        options.quiet = true;
        return {};
    }
    if (word == "--join") {
        if (!options.output.empty()) return "--join is given twice";
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return "--join needs a value";
        // Takes the next word even if it starts with a dash, and moves the caller's `i` past it so
        // that it is not read as a segment.
        options.output = argv[++i];
        return {};
    }
    if (word.size() > 1 && word[0] == '-')
        return "--join takes only the segment files and --quiet, got " + quotedArgument(word);
    if (word.empty()) return "--join needs segment files, got an empty name";
    options.segments.push_back(word);
    return {};
}

}  // namespace

ParsedJoin parseJoinOptions(int argc, const char* const* argv) {
    ParsedJoin parsed;
    for (int i = 1; i < argc && parsed.error.empty(); ++i) parsed.error = joinArgument(argc, argv, i, parsed.options);
    if (parsed.error.empty() && parsed.options.segments.empty())
        parsed.error = "--join needs the segment files after the output";
    return parsed;
}
