/*
 * Sends PNGs and sound through one path, writeAll, which opens the output, writes each chunk and
 * publishes only if nothing failed. The callers differ in the kind of place they write to and in
 * the message: writeScratchWave returns the bare reason, the others add the path.
 */
#include "media/frame_files.h"

#include <functional>

#include "common/output_file.h"
#include "common/report.h"
#include "lib/png_file.h"

namespace {

// Writes the bytes that `fill` hands over into the output and publishes it; the system's reason
// when that fails, or empty once it is under its final name.
std::string writeAll(const std::string& path, OutputPlace place, const std::function<void(const WaveChunkSink&)>& fill) {
    OutputFile output(path, place);
    std::string reason = output.open();
    if (reason.empty())
        fill([&](const std::vector<std::uint8_t>& bytes) {
            // The reason outlives the callback and holds back the publishing after a failed write;
            // the false result tells the producer of the chunks that one failed.
            reason = output.write(bytes.data(), bytes.size());
            return reason.empty();
        });
    return reason.empty() ? output.publish() : reason;
}

std::string writePng(const std::string& path, OutputPlace place, const std::vector<std::uint8_t>& png) {
    // A PNG is a single chunk, so the result of `put` can be ignored: writeAll still sees the
    // reason.
    const std::string reason = writeAll(path, place, [&](const WaveChunkSink& put) { put(png); });
    return reason.empty() ? "" : cannotWrite(path, reason);
}

}  // namespace

std::string writePicturePng(const std::string& path, const Picture& picture) {
    std::string reason;
    // An empty result means that the encoding failed; no output has been opened by then.
    const std::vector<std::uint8_t> png = encodePng(picture.width, picture.height, 3, picture.rgb.data(), &reason);
    return png.empty() ? cannotWrite(path, reason) : writePng(path, OutputPlace::Named, png);
}

std::string writeFramePng(const std::string& path, const std::vector<std::uint8_t>& png) {
    return writePng(path, OutputPlace::FolderEntry, png);
}

std::string writeSoundtrack(const std::string& path, SoundtrackWords words) {
    const std::string reason =
        writeAll(path, OutputPlace::Named, [&](const WaveChunkSink& put) { streamWave(words, wholeSoundtrack(), put); });
    return reason.empty() ? "" : cannotWrite(path, reason);
}

std::string writeScratchWave(const std::string& path, SoundtrackWords words, SoundSpan span) {
    return writeAll(path, OutputPlace::Scratch, [&](const WaveChunkSink& put) { streamWave(words, span, put); });
}
