/*
 * Saves and reloads the studio's position as a small text file of key and value lines.
 * placeFilePath derives the file's name from a hash of the shaders folder, and its result is the
 * path that readPlace and writePlace take. writePlace replaces the file by a rename, and readPlace
 * returns either a complete place or nothing.
 */
#include "studio_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/numbers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* stateFolderName = "drift-studio";

// FNV-1a: a name for the folder that stays the same from run to run.
std::uint64_t stableHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// An empty variable counts as unset. With neither variable usable the path is empty, which
// placeFilePath passes on as an empty string.
fs::path stateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return fs::path(state);
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "state";
    return {};
}

// Takes the next word off the caller's stream, so two calls in a row read a loop's in and then its
// out.
std::optional<double> numberAfter(std::istringstream& line) {
    std::string word;
    if (!(line >> word)) return std::nullopt;
    return parseDecimal(word);
}

}  // namespace

std::string placeFilePath(const std::string& shadersDir) {
    const fs::path folder = stateFolder();
    if (folder.empty()) return {};
    std::error_code error;
    // Resolves different spellings of one folder to the same text, hence the same hash, even where
    // the folder does not exist yet. If that fails, the path is hashed as given.
    const fs::path canonical = fs::weakly_canonical(shadersDir, error);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.place",
                  static_cast<unsigned long long>(stableHash(error ? shadersDir : canonical.string())));
    return (folder / stateFolderName / name).string();
}

std::optional<StudioPlace> readPlace(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    StudioPlace place;
    bool timeRead = false;
    for (std::string text; std::getline(file, text);) {
        std::istringstream line(text);
        std::string key;
        line >> key;
        if (key == "time") {
            const auto time = numberAfter(line);
            if (!time) return std::nullopt;
            place.time = *time;
            timeRead = true;
        } else if (key == "speed") {
            const auto speed = numberAfter(line);
            // One bad value rejects the whole file: a speed of 0 or 1.5 does, while 1 is accepted.
            if (!speed || *speed <= 0.0 || *speed > 1.0) return std::nullopt;
            place.speed = *speed;
        } else if (key == "paused") {
            const auto paused = numberAfter(line);
            if (!paused) return std::nullopt;
            place.paused = *paused != 0.0;
        } else if (key == "loop") {
            const auto in = numberAfter(line);
            const auto out = numberAfter(line);
            if (!in || !out || *out <= *in) return std::nullopt;
            place.loop = LoopSpan{*in, *out};
        }
    }
    // Only the time is required; other absent keys keep StudioPlace's defaults, and unknown keys
    // are skipped.
    if (!timeRead) return std::nullopt;
    return place;
}

bool writePlace(const std::string& path, const StudioPlace& place, std::string& problem) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    // Written beside the target and then renamed over it, so a failed write leaves the previous
    // place intact.
    const std::string partial = path + ".new";
    {
        std::ofstream file(partial, std::ios::trunc);
        file << "time " << exactDecimal(place.time) << "\n";
        if (place.loop) file << "loop " << exactDecimal(place.loop->in) << " " << exactDecimal(place.loop->out) << "\n";
        file << "speed " << exactDecimal(place.speed) << "\n";
        file << "paused " << (place.paused ? 1 : 0) << "\n";
        // Flushing brings out buffered write errors. A failed open shows here too, including one
        // caused by a folder that could not be created above.
        if (!file.flush()) {
            problem = "cannot write " + partial;
            return false;
        }
    }
    fs::rename(partial, path, error);
    if (error) problem = "cannot rename " + partial + " to " + path + ": " + error.message();
    return !error;
}
