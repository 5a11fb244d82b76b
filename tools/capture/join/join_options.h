// The join command's command line: --join OUT.mp4, the segment files and --quiet, in any order.
#pragma once

#include <string>
#include <vector>

struct JoinOptions {
    std::string output;
    std::vector<std::string> segments;  // as given
    bool quiet = false;
};

struct ParsedJoin {
    JoinOptions options;
    std::string error;  // empty when the command line is good
};

ParsedJoin parseJoinOptions(int argc, const char* const* argv);
