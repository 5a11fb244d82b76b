/*
 * Runs the studio's window loop: each pass takes input, polls the shader files, draws the show's
 * frame into an off-screen target, renders some of a pending music reload, then scales the target
 * into the window with the controls on top. The player gives the time while playing and heldTime
 * gives it while paused or scrubbing, and the picture, the loop and the order of reloaded blocks
 * all follow that time. The player is shared with the audio device's thread, so calls that move it
 * hold the audio lock. A reload replaces the picture or the music only once the new text has
 * compiled.
 */
#include "studio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core.h"
#include "lib/png_file.h"
#include "offscreen/program_link.h"
#include "offscreen/show_frame.h"
#include "platform.h"
#include "platform/studio_window.h"
#include "records.h"

namespace {

constexpr double framePeriod = 1.0 / 60.0;
constexpr double reportPeriod = 1.0;
constexpr int bytesPerFrame = 4;
// Above this many pixels a processor rasteriser draws too slowly for the keys to feel immediate.
constexpr long responsivePixels = 960L * 540L;
// Sound drawn between two frames of a reload: the blocks under the playhead get most of the time,
// so that the new music is heard in seconds whatever the picture costs; the rest share it.
constexpr double playheadBlocksBudget = 0.25;
constexpr double otherBlocksBudget = 0.03;
constexpr std::size_t playheadBlocks = 2;
// The panel shows this many lines of a compiler's messages.
constexpr std::size_t panelLogLines = 8;

std::int64_t sampleOf(double time) {
    // Rounded rather than cut, so that a time computed as n / rate gives sample n again even when
    // the division left it a hair below.
    return std::llround(time * settings.sampleRate);
}

std::size_t blockBytes() {
    return static_cast<std::size_t>(settings.blockSize) * bytesPerFrame;
}

int identityLine(int line) {
    return line;
}

// "3", "3-5", "0, 7-9, 12": the blocks whose bytes differ.
std::string describeBlocks(std::vector<int> blocks) {
    // Blocks are listed in the order they were drawn, which starts at the playhead and wraps
    // round. Without the sort, 7, 8, 0 would not read "0, 7-8".
    std::sort(blocks.begin(), blocks.end());
    std::string text;
    for (std::size_t i = 0; i < blocks.size();) {
        std::size_t last = i;
        while (last + 1 < blocks.size() && blocks[last + 1] == blocks[last] + 1) ++last;
        if (!text.empty()) text += ", ";
        text += std::to_string(blocks[i]);
        if (last > i) text.append("-").append(std::to_string(blocks[last]));
        i = last + 1;
    }
    return text;
}

void printProblem(const std::string& text) {
    // Standard output is flushed first so that a problem appears after the lines printed before it
    // when both streams go to the same terminal.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

// File times are kept on this clock, so a save's age can be had by subtraction.
double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The snapshot's file in the current folder, named by the time; a later snapshot at the same
// time gets a number and keeps the earlier one.
std::string snapshotPath(double time) {
    char name[64];
    // Zero-padded to ten characters, so that names sort by time: 12.5 s gives
    // "drift-studio-012.500000s".
    std::snprintf(name, sizeof name, "drift-studio-%010.6fs", time);
    std::filesystem::path path = std::filesystem::current_path() / (std::string(name) + ".png");
    for (int copy = 2; std::filesystem::exists(path); ++copy)
        path = std::filesystem::current_path() / (std::string(name) + "-" + std::to_string(copy) + ".png");
    return path.string();
}

void warnIfSlow() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (isSoftwareRenderer(renderer) && static_cast<long>(settings.renderWidth) * settings.renderHeight > responsivePixels)
        std::printf("drift-studio: the picture is drawn on the processor (%s); --size 960x540 keeps the studio "
                    "responsive\n",
                    renderer);
}

// The core's font upload says the texture's width on standard output, which is the show's line,
// not the studio's.
void uploadFontTextureQuietly() {
    // Text still buffered has to leave before the descriptor changes, or it would go to /dev/null
    // too. The flush after the upload is needed for the opposite reason: the core's line must be
    // gone before the real output is put back.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    uploadFontTexture();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// The silent word 16384 in both channels of every frame.
void fillWithSilence(std::vector<std::uint8_t>& frames) {
    // Each word is stored low byte first, as the player reads it, so 16384 becomes the bytes 0 and
    // 64. Zeroed memory would not be silence, as it holds the word 0.
    for (std::size_t at = 0; at + 1 < frames.size(); at += 2) {
        frames[at] = silentWord & 0xFF;
        frames[at + 1] = silentWord >> 8;
    }
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string speedName(double speed) {
    if (speed == 1.0) return "1";
    return "1/" + std::to_string(static_cast<int>(std::lround(1.0 / speed)));
}

}  // namespace

// The built-in schedule serves until a picture's text has been read, so clamping, rows and loops
// work even when the files never compile.
Studio::Studio(const StudioOptions& chosen)
    : options(chosen),
      schedule(builtInSchedule()),
      player(settings.sampleRate),
      pictureWatch(programFilePaths(chosen.shadersDir, pictureFiles)),
      soundWatch(programFilePaths(chosen.shadersDir, soundFiles)),
      placePath(placeFilePath(chosen.shadersDir)) {}

// --- The transport ---------------------------------------------------------------------------

double Studio::time() const {
    // While held, the time is heldTime, not the player's position, so the picture stays on one
    // exact time. Otherwise the player is read under the lock, because the device's thread changes
    // its position while filling a buffer.
    if (paused || scrubbing) return heldTime;
    studioLockAudio();
    const double seconds = player.seconds(platformClockSeconds());
    studioUnlockAudio();
    return seconds;
}

void Studio::seek(double target) {
    // Stored even during play, so that the clamped target serves the player and the loop below
    // alike. The lock is released before setLoop, which takes it again itself.
    heldTime = clampToShow(schedule, target);
    studioLockAudio();
    player.seek(sampleOf(heldTime), platformClockSeconds());
    studioUnlockAudio();
    if (loop && loopFollowsRow) setLoop(rowSpan(schedule, heldTime), true);
    redraw = true;
}

// The picture holds at the time it shows, and the music resumes from that time's sample.
void Studio::pause() {
    // Has to come before `paused` is set, because from then on time() returns heldTime and the old
    // value would be kept.
    heldTime = clampToShow(schedule, time());
    paused = true;
    studioLockAudio();
    player.setPaused(true, platformClockSeconds());
    // The player's own position is that of the next frame to write, up to a buffer ahead of what
    // is heard. This moves it back to the held time once the fade out is done.
    player.seek(sampleOf(heldTime), platformClockSeconds());
    studioUnlockAudio();
    redraw = true;
}

void Studio::resume() {
    paused = false;
    studioLockAudio();
    player.setPaused(false, platformClockSeconds());
    studioUnlockAudio();
}

void Studio::setSpeed(double speed) {
    studioLockAudio();
    player.setSpeed(speed, platformClockSeconds());
    studioUnlockAudio();
}

void Studio::setLoop(std::optional<LoopSpan> span, bool followsRow) {
    // An empty or reversed span is ignored and the loop in force stays; only a span of nullopt
    // turns looping off.
    if (span && span->out <= span->in) return;
    loop = span;
    // A loop that follows its row is set again by each seek and each picture reload; one with its
    // own in and out points stays where it was put.
    loopFollowsRow = span && followsRow;
    std::optional<LoopFrames> frames;
    if (span) frames = LoopFrames{sampleOf(span->in), sampleOf(span->out)};
    studioLockAudio();
    player.setLoop(frames);
    studioUnlockAudio();
}

void Studio::toggleLoop() {
    if (loop) setLoop(std::nullopt, false);
    else setLoop(rowSpan(schedule, time()), true);
}

// Played into the show's end, it pauses there. (A loop wraps in the player, at its out sample.)
void Studio::stopAtShowEnd() {
    // Once paused, this returns at once, so the show's end is handled a single time. The seek
    // after the pause puts the picture and the player on the end itself, since play may have run
    // past it by part of a frame.
    if (paused || time() < showEnd(schedule)) return;
    pause();
    seek(showEnd(schedule));
}

void Studio::apply(StudioCommand command) {
    // Read once, so that a relative seek counts from the time at the key press: at 12.5 s,
    // SecondBack asks for 11.5 s. Targets before the start or past the end are left to the clamp
    // in seek.
    const double now = time();
    switch (command) {
        case StudioCommand::PauseOrResume: paused ? resume() : pause(); break;
        case StudioCommand::SecondBack: seek(now - 1.0); break;
        case StudioCommand::SecondForward: seek(now + 1.0); break;
        case StudioCommand::TenSecondsBack: seek(now - 10.0); break;
        case StudioCommand::TenSecondsForward: seek(now + 10.0); break;
        // A frame step means something only on a held picture; during play it is dropped.
        case StudioCommand::FrameBack: if (paused) seek(frameStep(now, -1)); break;
        case StudioCommand::FrameForward: if (paused) seek(frameStep(now, 1)); break;
        case StudioCommand::PreviousRow: seek(previousRowStart(schedule, now)); break;
        case StudioCommand::NextRow: seek(nextRowStart(schedule, now)); break;
        case StudioCommand::Start: seek(0.0); break;
        case StudioCommand::LoopRow: toggleLoop(); break;
        case StudioCommand::LoopIn: setLoop(withLoopIn(schedule, loop, now), false); break;
        case StudioCommand::LoopOut: setLoop(withLoopOut(schedule, loop, now), false); break;
        case StudioCommand::SpeedWhole: setSpeed(1.0); break;
        case StudioCommand::SpeedHalf: setSpeed(0.5); break;
        case StudioCommand::SpeedQuarter: setSpeed(0.25); break;
        case StudioCommand::KeyMap: keyMapShown = !keyMapShown; break;
        case StudioCommand::Controls: controlsShown = !controlsShown; break;
        // The snapshot is written at the end of drawFrame, which returns early when the time has
        // not moved, so a paused picture has to be drawn again to get there.
        case StudioCommand::Snapshot: snapshotWanted = redraw = true; break;
        case StudioCommand::End: end();
    }
}

// A drag on the timeline holds the music while the picture follows it; its release plays on if
// the studio was playing.
void Studio::applyControls(const ControlsAsk& ask) {
    if (ask.scrubbing && !scrubbing) {
        // Noted before pause() sets `paused`, or the release would find the studio paused and
        // never play on.
        resumeAfterScrub = !paused;
        if (!paused) pause();
        scrubbing = true;
    }
    // Handled between the start and the end of a drag, so a seek that comes with the release lands
    // before the music resumes.
    if (ask.seek) seek(*ask.seek);
    if (!ask.scrubbing && scrubbing) {
        scrubbing = false;
        if (resumeAfterScrub) resume();
    }
    if (ask.loop) setLoop(ask.loop, false);
    for (const StudioCommand command : ask.commands) apply(command);
}

// The place kept for the next start, then the exit.
void Studio::end() {
    std::string problem;
    // A place that cannot be written is reported but does not hold up the exit.
    if (!placePath.empty() && !writePlace(placePath, {time(), loop, player.speed(), paused}, problem))
        printProblem("drift-studio: " + problem);
    platformExit(0);
}

// --- Start-up --------------------------------------------------------------------------------

// The render target: a texture of the render size, as the off-screen surface is for drift-capture.
void Studio::openTarget() {
    gl.glGenFramebuffers(1, &target);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    platformStoreTargetTexture(settings.renderWidth, settings.renderHeight);
    // The texture has no mipmaps, which the default minifying filter would ask for when it is
    // sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Fetched by name here and used by showInWindow for every frame, so this must run before the
    // loop starts.
    blitFramebuffer = reinterpret_cast<PfnBlitFramebuffer>(platformProcAddress("glBlitFramebuffer"));
}

// The picture from the files; a tree that does not compile starts black, with its errors shown.
void Studio::startPicture() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, pictureFiles, problem);
    if (!program) {
        reportProblem(pictureProblem, "picture: " + problem + "; drawing black until the files are back");
        return;
    }
    usePicture(*program, "does not compile; drawing black until a save compiles");
}

// The music from the files; a text that does not compile starts silent, with its errors shown.
void Studio::precomputeMusic() {
    // Sized once for the whole run. The core's run state and the audio device are both given the
    // address of this buffer, so it must not be resized later; reloads copy blocks into it in
    // place.
    playing.assign(soundBufferBytes(), 0);
    fillWithSilence(playing);
    runState.sampleBuffer = playing.data();
    runState.sampleFrameCount = static_cast<std::int32_t>(playing.size() / bytesPerFrame);
    const auto started = platformClockSeconds();
    beginSoundReload();
    // Nothing is pending when the text could not be read or compiled, and the buffer stays silent.
    // Otherwise the steps are repeated, because stepSoundReload cuts even this huge budget to 0.03
    // s after the second block, so one call may not finish the music.
    if (!soundReload) return;
    while (soundReload) stepSoundReload(1e9);
    std::printf("sound: %d blocks precomputed in %.2f s\n", soundBlockCount(), platformClockSeconds() - started);
}

// Where the last run on these files was, unless the command line says where to start.
void Studio::restorePlace() {
    const auto place = options.startsFresh || placePath.empty() ? std::nullopt : readPlace(placePath);
    paused = options.paused;
    heldTime = clampToShow(schedule, options.startTime);
    // A kept place overrides the start time and paused state from the options. Its loop comes back
    // as a plain span that no longer follows a row.
    if (place) {
        paused = place->paused;
        heldTime = clampToShow(schedule, place->time);
        setSpeed(place->speed);
        setLoop(place->loop, false);
        std::printf("drift-studio: where the last run on these files was (%s)\n", placePath.c_str());
    }
    // The player is still paused from its construction, so this sets its position directly, and a
    // resume then fades in from there.
    seek(heldTime);
    if (!paused) resume();
}

// Without an audio device nothing fills buffers: the player runs on the clock instead.
void Studio::runClockWithoutDevice(double now) {
    if (audioOpen) return;
    // Only whole frames are played, and clockRunUntil moves by just those, so the fraction carries
    // over: 738.6 frames due plays 738 and leaves 0.6 for the next pass. Setting it to `now` would
    // lose that part every time. A negative span counts as zero, since the count is unsigned.
    const auto frames = static_cast<std::size_t>(std::max(0.0, (now - clockRunUntil) * settings.sampleRate));
    if (frames == 0) return;
    player.fill(nullptr, frames, now);
    clockRunUntil += static_cast<double>(frames) / settings.sampleRate;
}

// --- Reloads ---------------------------------------------------------------------------------

void Studio::reportProblem(std::optional<std::string>& slot, const std::string& text) {
    // The text stays in its slot, and so in the panel and the title, until a later good reload
    // clears it; standard error gets it once.
    slot = text;
    printProblem("drift-studio: " + text);
}

// The schedule read from the text and the current row's copy built; on failure the last good
// program and schedule stay.
bool Studio::usePicture(const JoinedProgram& program, const char* failedWhat) {
    const std::string frameFile = programFilePaths(options.shadersDir, pictureFiles).back();
    const ScheduleReading reading = readSchedule(program.text, frameFile);
    if (!reading.schedule) {
        reportProblem(pictureProblem, std::string("picture: the saved schedule cannot be read; ") +
                                          (rows ? "drawing with the last program that compiled" : "drawing black") +
                                          ":\n" + reading.error);
        return false;
    }
    // Only the copy for the row at the current time is compiled here, with the row taken from the
    // new schedule, whose rows may have moved.
    const int row = rowAtTime(*reading.schedule, time());
    const ProgramLink built = compileAndLinkFragment(rowProgramSource(program.text, row));
    if (!built.ok()) {
        reportProblem(pictureProblem, std::string("picture: the saved text ") + failedWhat + ":\n" +
                                          mapCompilerLog(built.log, program, pictureLineOfRowLine));
        return false;
    }
    // Both the schedule and the program are good from here on. Each failure above returns before
    // anything in use has been replaced.
    pictureProblem.reset();
    schedule = *reading.schedule;
    // Collected before emplace destroys the object that lists them, and released only when the new
    // program is in place.
    const std::vector<GLuint> replaced = rows ? rows->builtPrograms() : std::vector<GLuint>{};
    const GLuint replacedFallback = fallbackProgram;
    fallbackProgram = built.program;
    rows.emplace(built.program, program.text, schedule);
    rows->adopt(row, built.program);
    for (const GLuint old : replaced) releaseProgram(old);
    releaseProgram(replacedFallback);
    if (loop && loopFollowsRow) setLoop(rowSpan(schedule, time()), true);
    redraw = true;
    return true;
}

void Studio::reloadPicture() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, pictureFiles, problem);
    if (!program) {
        reportProblem(pictureProblem, "picture: " + problem + "; drawing with the last good text");
        return;
    }
    // Compiling blocks the loop, so the title is set beforehand; report puts the status line back
    // afterwards.
    studioSetTitle(statusLine() + " | compiling the picture");
    const double started = platformClockSeconds();
    const char* failedWhat = rows ? "does not compile; drawing with the last program that compiled"
                                  : "does not compile; drawing black until a save compiles";
    if (!usePicture(*program, failedWhat)) return;
    // Set only after success, so that reportSaveOnScreen measures saves that really reach the
    // window.
    pictureSaved = pictureWatch.lastSaved();
    std::printf("picture: reloaded, row %d compiled in %.2f s\n", rowAtTime(schedule, time()),
                platformClockSeconds() - started);
}

// A program file deleted or unreadable says so while it is missing; the last good text goes on.
void Studio::reportMissingFiles() {
    // Compared with the name seen on the last pass, so a file that stays away is reported once and
    // not sixty times a second. If a different file goes missing next, that is reported too.
    if (pictureWatch.missing() != pictureMissing && !pictureWatch.missing().empty())
        reportProblem(pictureProblem, "picture: cannot read " + pictureWatch.missing() +
                                          "; drawing with the last good text until it is back");
    if (soundWatch.missing() != soundMissing && !soundWatch.missing().empty())
        reportProblem(soundProblem,
                      "sound: cannot read " + soundWatch.missing() + "; playing the last good music until it is back");
    pictureMissing = pictureWatch.missing();
    soundMissing = soundWatch.missing();
}

void Studio::beginSoundReload() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, soundFiles, problem);
    // A failure from here returns without touching soundReload, so a reload already under way goes
    // on with its earlier text.
    const std::string playsOn =
        musicCompiled ? "the music plays on unchanged" : "playing silence until a save compiles";
    if (!program) {
        reportProblem(soundProblem, "sound: " + problem + "; " + playsOn);
        return;
    }
    const ProgramLink built = compileAndLinkFragment(program->text);
    if (!built.ok()) {
        reportProblem(soundProblem, "sound: the saved text does not compile; " + playsOn + ":\n" +
                                        mapCompilerLog(built.log, *program, identityLine));
        return;
    }
    soundProblem.reset();
    // Blocks the older reload has already swapped in stay in the buffer, and the new one goes
    // through all blocks again, so none of them is left from the overtaken text.
    if (soundReload) releaseProgram(soundReload->program);  // a reload under way, overtaken by this save
    SoundReload reload;
    reload.program = built.program;
    reload.block.resize(blockBytes());
    const std::int32_t blocks = soundBlockCount();
    // The playhead can lie past the last block when the show outlasts the music, hence the clamp.
    const std::int32_t under = std::clamp<std::int32_t>(
        static_cast<std::int32_t>(sampleOf(time()) / settings.blockSize), 0, blocks - 1);
    // Starts under the playhead and wraps round: with 5 blocks and the playhead in block 3, the
    // order is 3, 4, 0, 1, 2.
    for (std::int32_t i = 0; i < blocks; ++i) reload.order.push_back((under + i) % blocks);
    reload.saved = soundWatch.lastSaved();
    soundReload = std::move(reload);
    if (musicCompiled) std::printf("sound: precomputing the saved music, from block %d under the playhead\n", under);
    musicCompiled = true;
}

// Strips of the reload's blocks for about `budgetSeconds`, each block swapped into the playing
// buffer as soon as it is whole; at least one strip.
void Studio::stepSoundReload(double budgetSeconds) {
    if (!soundReload) return;
    const double started = platformClockSeconds();
    // Set up anew on each call, because the picture and the controls are drawn between calls and
    // leave other programs and targets bound.
    runState.soundProgram = soundReload->program;
    gl.glUseProgram(soundReload->program);
    lookUpSoundUniforms();
    bindSoundBlockTarget();
    do {
        const std::int32_t block = soundReload->order[soundReload->done];
        renderSoundStripInto(block, soundReload->strip, soundReload->block.data());
        // In a do-while loop, `continue` goes to the condition, so the budget is checked after
        // every strip and not just after whole blocks. The strip count is kept in soundReload, and
        // the next call picks up there.
        if (++soundReload->strip < soundStripsPerBlock()) continue;
        swapInBlock(block);
        // Leaves before the loop could read an entry past the end of `order`.
        if (soundReload->done == soundReload->order.size()) break;
        if (soundReload->done == playheadBlocks) budgetSeconds = std::min(budgetSeconds, otherBlocksBudget);
    } while (platformClockSeconds() - started < budgetSeconds);
    endSoundBlocks();
    if (soundReload->done == soundReload->order.size()) finishSoundReload();
}

void Studio::swapInBlock(std::int32_t block) {
    SoundReload& reload = *soundReload;
    std::uint8_t* place = playing.data() + static_cast<std::size_t>(block) * blockBytes();
    // An equal block is neither copied nor listed as changed, so after a small edit the device's
    // lock is taken only for blocks that differ.
    if (std::memcmp(place, reload.block.data(), blockBytes()) != 0) {
        reload.changed.push_back(block);
        // The device's thread may be reading these bytes; without the lock it could play a mix of
        // old and new words.
        studioLockAudio();
        std::memcpy(place, reload.block.data(), blockBytes());
        studioUnlockAudio();
        ticks = LiveTicks{};  // the level meter replayed over the new words
        redraw = true;
    }
    ++reload.done;
    reload.strip = 0;
    // The playhead moves while blocks are drawn, so it is looked up again for each one. The first
    // block found under it marks the moment the new music can be heard.
    const bool underPlayhead = sampleOf(time()) / settings.blockSize == block;
    if (reload.heard || !underPlayhead) return;
    reload.heard = true;
    if (running)
        std::printf("sound: the saved music plays %.3f s after the save\n", wallClockSeconds() - reload.saved);
}

void Studio::finishSoundReload() {
    // Moved out and reset first: an empty soundReload is what ends the loop in precomputeMusic and
    // tells later steps that there is nothing to do.
    const SoundReload reload = std::move(*soundReload);
    soundReload.reset();
    releaseProgram(reload.program);  // needed only while the blocks are drawn
    runState.soundProgram = 0;
    if (!running) return;  // the start's precompute
    // No block was under the playhead when it was swapped in, so the time is given now, when the
    // whole buffer is new.
    if (!reload.heard) std::printf("sound: the saved music plays %.3f s after the save\n", wallClockSeconds() - reload.saved);
    if (reload.changed.empty()) std::printf("sound: reloaded, no block changed\n");
    else
        std::printf("sound: reloaded, block%s %s of %d changed; playing the new music from %.2f s\n",
                    reload.changed.size() == 1 ? "" : "s", describeBlocks(reload.changed).c_str(), soundBlockCount(),
                    time());
}

// --- Frames ----------------------------------------------------------------------------------

// The show's frame at the time, or black while no picture has compiled.
void Studio::drawFrame() {
    const double now = time();
    // While paused the time stands still, and nothing is drawn unless something set `redraw`.
    if (!redraw && now == drawnTime) return;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    const double started = platformClockSeconds();
    if (rows) {
        drawShowFrame(*rows, ticks, now);
    } else {
        glViewport(0, 0, settings.renderWidth, settings.renderHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Waits for the drawing to finish, so that the milliseconds measure the work and not just the
    // queuing of commands.
    glFinish();
    frameMilliseconds = (platformClockSeconds() - started) * 1000.0;
    shownScale = levelScale();
    shownBeats = runState.beatCounter;
    drawnTime = now;
    redraw = false;
    // Comes after drawnTime is set, because the snapshot takes its name from it.
    if (snapshotWanted) writeSnapshot();
}

// The render target scaled to fit the window, letterboxed.
void Studio::showInWindow() {
    int width = 0, height = 0;
    studioDrawableSize(width, height);
    // The smaller ratio keeps the whole picture visible: 1920x1080 in a 1280x1024 window gives
    // 2/3, so 1280x720 with bars of 152 pixels above and below.
    const double scale = std::min(static_cast<double>(width) / settings.renderWidth,
                                  static_cast<double>(height) / settings.renderHeight);
    const int shownWidth = static_cast<int>(std::lround(settings.renderWidth * scale));
    const int shownHeight = static_cast<int>(std::lround(settings.renderHeight * scale));
    const int left = (width - shownWidth) / 2, bottom = (height - shownHeight) / 2;
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    blitFramebuffer(0, 0, settings.renderWidth, settings.renderHeight, left, bottom, left + shownWidth,
                    bottom + shownHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glFinish();  // so that the controls' time is their own
}

std::vector<std::string> Studio::panelLines() const {
    std::vector<std::string> lines;
    for (const auto* problem : {&pictureProblem, &soundProblem}) {
        if (!*problem) continue;
        std::istringstream text(**problem);
        std::size_t count = 0;
        // The limit counts the heading as well, so each problem gives at most nine lines: its
        // heading and eight of the log.
        for (std::string line; std::getline(text, line) && count <= panelLogLines; ++count) lines.push_back(line);
    }
    return lines;
}

// The controls over the picture in the window, after the frame, so the frame stays the show's.
void Studio::showControls() {
    const double started = platformClockSeconds();
    studioBeginControls();
    ControlsView view;
    view.schedule = &schedule;
    // The time of the drawn picture, not the current one, so that the timeline agrees with what is
    // on screen.
    view.time = drawnTime;
    view.musicEnd = static_cast<double>(runState.sampleFrameCount) / settings.sampleRate;
    view.loop = loop;
    view.speed = player.speed();
    view.paused = paused;
    view.problems = panelLines();
    view.keyMap = keyMapShown;
    // Problems bring the controls up even when they are hidden, so a failed save cannot go unseen.
    const ControlsAsk ask = controlsShown || !view.problems.empty() ? buildControls(view) : ControlsAsk{};
    studioDrawControls();
    glFinish();
    controlsMilliseconds = (platformClockSeconds() - started) * 1000.0;
    platformSwapBuffers();
    // Applied after the swap, so what the controls ask for shows in the next frame.
    applyControls(ask);
}

// The frame just drawn, at the render size, named by its time; the time in full so that
// drift-capture --at draws the same frame.
void Studio::writeSnapshot() {
    // Cleared before writing, so that a failed write is reported once and not tried again on each
    // drawn frame.
    snapshotWanted = false;
    const Picture picture = pictureOf(readRenderTarget());
    const std::string path = snapshotPath(drawnTime);
    std::string problem;
    if (!writePngFile(path, picture.width, picture.height, 3, picture.rgb.data(), &problem)) {
        printProblem("drift-studio: cannot write " + path + ": " + problem);
        return;
    }
    // Seventeen significant digits give back exactly the same double when read.
    std::printf("snapshot: %s at %.17g s (drift-capture --size %dx%d --at %.17g)\n", path.c_str(), drawnTime,
                settings.renderWidth, settings.renderHeight, drawnTime);
}

std::string Studio::statusLine() const {
    // Row, scale and beats belong to the last drawn frame, so the line describes the picture on
    // screen even if the time has since moved on.
    const int row = rowAtTime(schedule, drawnTime);
    char line[256];
    std::snprintf(line, sizeof line, "%.2f s | row %d %s | iScale %.3f | iNBeats %.0f | frame %.1f ms", drawnTime, row,
                  schedule.row(row).shows.c_str(), shownScale, shownBeats, frameMilliseconds);
    std::string text = line;
    if (controlsShown) {
        std::snprintf(line, sizeof line, " | controls %.2f ms", controlsMilliseconds);
        text += line;
    }
    if (paused) text += " | paused at frame " + std::to_string(captureFrameAt(drawnTime));
    if (player.speed() != 1.0) text += " | speed " + speedName(player.speed());
    if (loop) {
        std::snprintf(line, sizeof line, " | looping %.2f-%.2f s", loop->in, loop->out);
        text += line;
        if (loopFollowsRow) text += " (row " + std::to_string(rowAtTime(schedule, loop->in)) + ")";
    }
    if (pictureProblem) text += " | " + firstLine(*pictureProblem);
    if (soundProblem) text += " | " + firstLine(*soundProblem);
    if (soundReload && running)
        text += " | sound block " + std::to_string(soundReload->done) + "/" + std::to_string(soundBlockCount());
    return text + " | drift-studio";
}

// How long after the save its picture was swapped onto the screen.
void Studio::reportSaveOnScreen() {
    // Zero means no reload is waiting to be timed, so each save is reported once, after the swap
    // that showed it.
    if (pictureSaved > 0.0) std::printf("picture: on screen %.3f s after the save\n", wallClockSeconds() - pictureSaved);
    pictureSaved = 0.0;
}

void Studio::report(double now) {
    const std::string line = statusLine();
    // The title is set only when its text differs, while the same line is printed at most once a
    // second.
    if (line != lastTitle) studioSetTitle(line);
    lastTitle = line;
    if (now - lastReport < reportPeriod) return;
    lastReport = now;
    std::printf("%s\n", line.c_str());
}

int Studio::run() {
    // The order matters: the size is set before the target is made, the context is opened before
    // any shader compiles, and the music buffer is filled before the device gets it.
    settings.renderWidth = options.width;
    settings.renderHeight = options.height;
    studioChooseWindow(options.fullscreen);
    studioSetAudioSource(&player);
    openShowContext(nullptr);
    warnIfSlow();
    studioSetTitle("precomputing the music | drift-studio");
    precomputeMusic();
    uploadFontTextureQuietly();
    openTarget();
    startPicture();
    runState.startTime = 0.0;
    audioOpen = platformStartAudio(playing.data(), playing.size());
    // Set after the precompute; otherwise, without a device, the seconds it took would be played
    // through in the first pass.
    clockRunUntil = platformClockSeconds();
    restorePlace();
    running = true;
    std::printf("%s\n", studioKeyLine().c_str());
    for (;;) {
        const double frameStart = platformClockSeconds();
        const StudioInput input = studioTakeInput();
        if (input.closeRequested) end();
        for (const StudioKeyPress& press : input.keys)
            if (const auto command = commandOfKey(press)) apply(*command);
        if (pictureWatch.changed(frameStart)) reloadPicture();
        if (soundWatch.changed(frameStart)) beginSoundReload();
        reportMissingFiles();
        runClockWithoutDevice(frameStart);
        stopAtShowEnd();
        drawFrame();
        // Until two blocks are done a pass may spend 0.25 s on sound, which slows the picture for
        // a moment; after that 0.03 s.
        stepSoundReload(soundReload && soundReload->done < playheadBlocks ? playheadBlocksBudget : otherBlocksBudget);
        showInWindow();
        showControls();
        reportSaveOnScreen();
        report(frameStart);
        // Sleeps only for what is left of 1/60 s. A pass that took longer goes straight on, and
        // the lost time is not made up.
        const double left = framePeriod - (platformClockSeconds() - frameStart);
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
}
