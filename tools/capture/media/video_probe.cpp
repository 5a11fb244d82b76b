/*
 * Runs ffprobe once on a file and picks the values out of its key=value lines by name, so the
 * order in which they are printed does not matter. The frame rate stays a fraction in text, which
 * isFrameRate compares in whole numbers.
 */
#include "media/video_probe.h"

#include <vector>

#include "lib/child_process.h"
#include "lib/numbers.h"
#include "media/mp4_command.h"

namespace {

// The value of `key=` on a line of ffprobe's output, or empty.
std::string probedValue(const std::string& probed, const std::string& key) {
    // Compared at the start of a line and with the '=', so "width" does not match
    // "coded_width=1920".
    const std::string start = key + "=";
    std::size_t line = 0;
    while (line < probed.size()) {
        std::size_t end = probed.find('\n', line);
        if (end == std::string::npos) end = probed.size();
        if (probed.compare(line, start.size(), start) == 0)
            return probed.substr(line + start.size(), end - line - start.size());
        line = end + 1;
    }
    return {};
}

}  // namespace

std::optional<ProbedVideo> probeVideo(const std::string& file) {
    const std::optional<std::string> probed =
        runForOutput({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=nb_read_packets,codec_name,pix_fmt,width,height,r_frame_rate:format_tags=comment", "-of",
                      "default=noprint_wrappers=1", ffmpegFile(file)});
    if (!probed) return std::nullopt;
    ProbedVideo video;
    // A missing or unreadable number becomes 0, so a file that ffprobe reads but that has no video
    // stream still gives a result, with 0 packets.
    video.packets = parseCount(probedValue(*probed, "nb_read_packets")).value_or(0);
    video.codec = probedValue(*probed, "codec_name");
    video.pixelFormat = probedValue(*probed, "pix_fmt");
    video.width = parseCount(probedValue(*probed, "width")).value_or(0);
    video.height = parseCount(probedValue(*probed, "height")).value_or(0);
    video.frameRate = probedValue(*probed, "r_frame_rate");
    video.comment = probedValue(*probed, "TAG:comment");
    return video;
}

// Multiplied out so that nothing is rounded: at 30 fps "60/2" passes, as 60 is 30 * 2, and
// "30000/1001" fails against 30030. The test of the denominator keeps "0/0" from passing.
bool isFrameRate(const std::string& rate, int fps) {
    const auto fraction = parseCountPair(rate, '/');
    return fraction && fraction->second > 0 && fraction->first == static_cast<long>(fps) * fraction->second;
}
