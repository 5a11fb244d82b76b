#include "studio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core.h"
#include "platform.h"
#include "lib/png_file.h"
#include "records.h"
#include "offscreen/row_programs.h"
#include "lib/schedule_rows.h"
#include "studio_gl.h"
#include "transport.h"

namespace {

constexpr double framePeriod = 1.0 / 60.0;
constexpr double reportPeriod = 1.0;
constexpr int bytesPerFrame = 4;
// Above this many pixels a processor rasteriser draws too slowly for the keys to feel immediate.
constexpr long responsivePixels = 960L * 540L;

std::int64_t sampleOf(double time) {
    return std::llround(time * settings.sampleRate);
}

int identityLine(int line) {
    return line;
}

// "3", "3-5", "0, 7-9, 12": the blocks whose bytes differ.
std::string describeBlocks(const std::vector<int>& blocks) {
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

std::vector<int> changedBlocks(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    const std::size_t blockBytes = static_cast<std::size_t>(settings.blockSize) * bytesPerFrame;
    std::vector<int> changed;
    for (std::size_t block = 0; block * blockBytes < after.size(); ++block)
        if (std::memcmp(before.data() + block * blockBytes, after.data() + block * blockBytes, blockBytes) != 0)
            changed.push_back(static_cast<int>(block));
    return changed;
}

void printProblem(const std::string& text) {
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The snapshot's file in the current folder, named by the time; a later snapshot at the same
// time gets a number and keeps the earlier one.
std::string snapshotPath(double time) {
    char name[64];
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

}  // namespace

Studio::Studio(const StudioOptions& chosen)
    : options(chosen),
      pictureWatch(programFilePaths(chosen.shadersDir, pictureFiles)),
      soundWatch(programFilePaths(chosen.shadersDir, soundFiles)) {}

// --- The transport ---------------------------------------------------------------------------

double Studio::time() const {
    return paused ? heldTime : studioAudioSeconds();
}

void Studio::seek(double target) {
    heldTime = clampToShow(target);
    studioAudioSeek(sampleOf(heldTime));
    if (loopRow) loopRow = rowAtTime(heldTime);
    redraw = true;
}

// The picture holds at the time it shows, and the music resumes from that time's sample.
void Studio::pause() {
    heldTime = clampToShow(studioAudioSeconds());
    paused = true;
    studioAudioSetPaused(true);
    studioAudioSeek(sampleOf(heldTime));
    redraw = true;
}

void Studio::resume() {
    paused = false;
    studioAudioSetPaused(false);
}

void Studio::toggleLoop() {
    if (loopRow) loopRow.reset();
    else loopRow = rowAtTime(time());
}

// Playing on: at the looped row's end back to its start; at the show's end, paused there.
void Studio::followEndAndLoop() {
    if (paused) return;
    const double now = time();
    if (loopRow && now >= rowEnd(*loopRow)) {
        seek(rowStart(*loopRow));
    } else if (now >= showEnd) {
        pause();
        seek(showEnd);
    }
}

void Studio::apply(StudioCommand command) {
    switch (command) {
        case StudioCommand::PauseOrResume: paused ? resume() : pause(); break;
        case StudioCommand::SecondBack: seek(time() - 1.0); break;
        case StudioCommand::SecondForward: seek(time() + 1.0); break;
        case StudioCommand::TenSecondsBack: seek(time() - 10.0); break;
        case StudioCommand::TenSecondsForward: seek(time() + 10.0); break;
        case StudioCommand::PreviousRow: seek(previousRowStart(time())); break;
        case StudioCommand::NextRow: seek(nextRowStart(time())); break;
        case StudioCommand::Start: seek(0.0); break;
        case StudioCommand::LoopRow: toggleLoop(); break;
        case StudioCommand::Snapshot: snapshotWanted = redraw = true; break;
        case StudioCommand::End: platformExit(0);
    }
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
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    blitFramebuffer = reinterpret_cast<PfnBlitFramebuffer>(platformProcAddress("glBlitFramebuffer"));
}

// The first row's copy of the picture program; without one there is nothing to draw.
bool Studio::preparePicture() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, pictureFiles, problem);
    if (!program) {
        printProblem("drift-studio: " + problem + "\n");
        return false;
    }
    const int row = rowAtTime(heldTime);
    const CompiledProgram compiled = compileRowProgram(program->text, row);
    if (compiled.program == 0) {
        printProblem("drift-studio: the picture program does not compile:\n" +
                     mapCompilerLog(compiled.log, *program, pictureLineOfRowLine));
        return false;
    }
    useRowPrograms(compiled.program, program->text, row);
    return true;
}

void Studio::precomputeMusic() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, soundFiles, problem);
    const CompiledProgram compiled = program ? compileFragmentProgram(program->text) : CompiledProgram{};
    if (compiled.program == 0) {
        printProblem("drift-studio: " + (program ? "the sound program does not compile:\n" +
                                                       mapCompilerLog(compiled.log, *program, identityLine)
                                                 : problem + "\n"));
        platformExit(1);
    }
    const auto started = platformClockSeconds();
    reloadProgram = compiled.program;
    next.assign(soundBufferBytes(), 0);
    for (reloadBlock = 0; reloadBlock >= 0;) stepSoundReload();
    std::printf("sound: %d blocks precomputed in %.2f s\n", soundBlockCount(), platformClockSeconds() - started);
}

// The rows' copies of a new text, starting with the one compiled for `row`, which also draws any
// row whose own copy does not compile; the copies of the text before are deleted.
void Studio::useRowPrograms(GLuint compiled, const std::string& text, int row) {
    const std::vector<GLuint> replaced = rows ? rows->builtPrograms() : std::vector<GLuint>{};
    const GLuint replacedFallback = fallbackProgram;
    fallbackProgram = compiled;
    rows.emplace(compiled, text);
    rows->adopt(row, compiled);
    for (const GLuint program : replaced) releaseProgram(program);
    releaseProgram(replacedFallback);
}

// --- Reloads ---------------------------------------------------------------------------------

void Studio::reloadPicture() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, pictureFiles, problem);
    if (!program) {
        printProblem("drift-studio: picture: " + problem + "\n");
        return;
    }
    const int row = rowAtTime(time());
    studioSetTitle(statusLine() + " | compiling the picture");
    const double started = platformClockSeconds();
    const CompiledProgram compiled = compileRowProgram(program->text, row);
    if (compiled.program == 0) {
        pictureFailed = true;
        printProblem("drift-studio: picture: the saved text does not compile; drawing with the last program that "
                     "compiled:\n" +
                     mapCompilerLog(compiled.log, *program, pictureLineOfRowLine));
        return;
    }
    pictureFailed = false;
    useRowPrograms(compiled.program, program->text, row);
    redraw = true;
    pictureSaved = pictureWatch.lastSaved();
    std::printf("picture: reloaded, row %d compiled in %.2f s\n", row, platformClockSeconds() - started);
}

void Studio::beginSoundReload() {
    std::string problem;
    const auto program = readProgram(options.shadersDir, soundFiles, problem);
    if (!program) {
        printProblem("drift-studio: sound: " + problem + "\n");
        return;
    }
    const CompiledProgram compiled = compileFragmentProgram(program->text);
    if (compiled.program == 0) {
        printProblem("drift-studio: sound: the saved text does not compile; the music plays on unchanged:\n" +
                     mapCompilerLog(compiled.log, *program, identityLine));
        return;
    }
    if (reloadBlock >= 0) releaseProgram(reloadProgram);  // a reload under way, overtaken by this save
    reloadProgram = compiled.program;
    next.assign(soundBufferBytes(), 0);
    reloadBlock = 0;
    soundSaved = soundWatch.lastSaved();
    std::printf("sound: precomputing the saved music, one block per frame\n");
}

// One block into the second buffer, while the device plays from the first.
void Studio::stepSoundReload() {
    if (reloadBlock < 0) return;
    runState.soundProgram = reloadProgram;
    gl.glUseProgram(reloadProgram);
    lookUpSoundUniforms();
    bindSoundBlockTarget();
    renderSoundBlockInto(reloadBlock, next.data());
    endSoundBlocks();
    if (++reloadBlock == soundBlockCount()) finishSoundReload();
}

// The new buffer in place at the current time, and the level meter replayed over it.
void Studio::finishSoundReload() {
    reloadBlock = -1;
    const bool first = playing.empty();
    const std::vector<int> changed = first ? std::vector<int>{} : changedBlocks(playing, next);
    studioAudioSwapFrames(next.data(), next.size() / bytesPerFrame);
    std::swap(playing, next);
    releaseProgram(reloadProgram);  // needed only while the blocks are drawn
    runState.sampleBuffer = playing.data();
    runState.sampleFrameCount = static_cast<std::int32_t>(playing.size() / bytesPerFrame);
    ticks = LiveTicks{};
    redraw = true;
    if (first) return;
    std::printf("sound: the saved music plays %.3f s after the save\n", wallClockSeconds() - soundSaved);
    if (changed.empty()) std::printf("sound: reloaded, no block changed\n");
    else
        std::printf("sound: reloaded, block%s %s of %d changed; playing the new music from %.2f s\n",
                    changed.size() == 1 ? "" : "s", describeBlocks(changed).c_str(), soundBlockCount(), time());
}

// --- Frames ----------------------------------------------------------------------------------

void Studio::drawFrame() {
    const double now = time();
    if (!redraw && now == drawnTime) return;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    const double started = platformClockSeconds();
    drawShowFrame(*rows, ticks, now);
    glFinish();
    frameMilliseconds = (platformClockSeconds() - started) * 1000.0;
    shownScale = levelScale();
    shownBeats = runState.beatCounter;
    drawnTime = now;
    redraw = false;
    if (snapshotWanted) writeSnapshot();
}

// The render target scaled to fit the window, letterboxed.
void Studio::showInWindow() {
    int width = 0, height = 0;
    studioDrawableSize(width, height);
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
    platformSwapBuffers();
}

// The frame just drawn, at the render size, named by its time; the time in full so that
// drift-capture --at draws the same frame.
void Studio::writeSnapshot() {
    snapshotWanted = false;
    const Picture picture = pictureOf(readRenderTarget());
    const std::string path = snapshotPath(drawnTime);
    std::string problem;
    if (!writePngFile(path, picture.width, picture.height, 3, picture.rgb.data(), &problem)) {
        printProblem("drift-studio: cannot write " + path + ": " + problem + "\n");
        return;
    }
    std::printf("snapshot: %s at %.17g s (drift-capture --size %dx%d --at %.17g)\n", path.c_str(), drawnTime,
                settings.renderWidth, settings.renderHeight, drawnTime);
}

std::string Studio::statusLine() const {
    const int row = rowAtTime(drawnTime);
    char line[256];
    std::snprintf(line, sizeof line, "%.2f s | row %d %s | iScale %.3f | iNBeats %.0f | frame %.1f ms", drawnTime, row,
                  scheduleRowContents[static_cast<std::size_t>(row - 1)], shownScale, shownBeats, frameMilliseconds);
    std::string text = line;
    if (paused) text += " | paused";
    if (loopRow) text += " | looping row " + std::to_string(*loopRow);
    if (pictureFailed) text += " | the saved picture failed to compile: showing the last that did";
    if (reloadBlock >= 0)
        text += " | sound block " + std::to_string(reloadBlock) + "/" + std::to_string(soundBlockCount());
    return text + " | drift-studio";
}

// How long after the save its picture was swapped onto the screen, or its music into the device.
void Studio::reportSaveOnScreen() {
    if (pictureSaved > 0.0) std::printf("picture: on screen %.3f s after the save\n", wallClockSeconds() - pictureSaved);
    pictureSaved = 0.0;
}

void Studio::report(double now) {
    const std::string line = statusLine();
    if (line != lastTitle) studioSetTitle(line);
    lastTitle = line;
    if (now - lastReport < reportPeriod) return;
    lastReport = now;
    std::printf("%s\n", line.c_str());
}

int Studio::run() {
    settings.renderWidth = options.width;
    settings.renderHeight = options.height;
    studioChooseWindow(options.fullscreen);
    openShowContext(nullptr);
    warnIfSlow();
    studioSetTitle("precomputing the music | drift-studio");
    precomputeMusic();
    uploadFontTexture();
    heldTime = clampToShow(options.startTime);
    if (!preparePicture()) return 1;
    openTarget();
    runState.startTime = 0.0;
    paused = options.paused;
    studioAudioSetPaused(paused);
    seek(heldTime);
    platformStartAudio(playing.data(), playing.size());
    std::printf("%s\n", studioKeyLine());
    for (;;) {
        const double frameStart = platformClockSeconds();
        for (const StudioCommand command : studioTakeCommands()) apply(command);
        if (pictureWatch.changed(frameStart)) reloadPicture();
        if (soundWatch.changed(frameStart)) beginSoundReload();
        followEndAndLoop();
        drawFrame();
        stepSoundReload();
        showInWindow();
        reportSaveOnScreen();
        report(frameStart);
        const double left = framePeriod - (platformClockSeconds() - frameStart);
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
}
