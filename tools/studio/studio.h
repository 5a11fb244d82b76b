// The studio's session: the transport (pause, seeks, speeds, loops) over the audio-led clock, the
// frame at each time drawn as drift-capture draws it, the controls over it, the program files
// reloaded as they are saved (the sound strip by strip between frames, starting under the
// playhead), every failure shown, and the place kept for the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "file_watch.h"
#include "gl.h"
#include "keys.h"
#include "lib/schedule.h"
#include "offscreen/row_programs.h"
#include "player.h"
#include "shader_files.h"
#include "studio_gl.h"
#include "studio_options.h"
#include "studio_state.h"
#include "ticks.h"
#include "transport.h"

class Studio {
public:
    explicit Studio(const StudioOptions& options);
    // Opens the window, precomputes the music and runs until Escape or a close request; returns
    // the exit code.
    int run();

private:
    // The transport.
    double time() const;
    void seek(double target);
    void pause();
    void resume();
    void setSpeed(double speed);
    void setLoop(std::optional<LoopSpan> loop, bool followsRow);
    void toggleLoop();
    void stopAtShowEnd();
    void apply(StudioCommand command);
    void applyControls(const ControlsAsk& ask);
    void end();

    // Start-up.
    void openTarget();
    void startPicture();
    void precomputeMusic();
    void restorePlace();
    void runClockWithoutDevice(double now);

    // Reloads.
    void reloadPicture();
    bool usePicture(const JoinedProgram& program, const char* failedWhat);
    void reportMissingFiles();
    void beginSoundReload();
    void stepSoundReload(double budgetSeconds);
    void swapInBlock(std::int32_t block);
    void finishSoundReload();

    // Frames and what is shown.
    void drawFrame();
    void showInWindow();
    void showControls();
    void writeSnapshot();
    std::string statusLine() const;
    void report(double now);
    void reportSaveOnScreen();
    void reportProblem(std::optional<std::string>& slot, const std::string& text);
    std::vector<std::string> panelLines() const;

    StudioOptions options;
    bool running = false;  // past the start-up: reloads are the saves' and say so
    Schedule schedule;
    Player player;
    bool audioOpen = false;
    double clockRunUntil = 0.0;  // without a device: the clock time up to which the player has run
    bool paused = false;
    double heldTime = 0.0;
    std::optional<LoopSpan> loop;
    bool loopFollowsRow = false;  // L's loop: a seek to another row loops that row
    bool scrubbing = false;
    bool resumeAfterScrub = false;

    GLuint target = 0;
    PfnBlitFramebuffer blitFramebuffer = nullptr;
    std::optional<RowPrograms> rows;
    GLuint fallbackProgram = 0;  // the copy the last reload compiled, for rows whose own does not
    LiveTicks ticks;
    double drawnTime = -1.0;
    bool redraw = true;
    bool snapshotWanted = false;
    double frameMilliseconds = 0.0;
    double controlsMilliseconds = 0.0;
    float shownScale = 0.0f;
    float shownBeats = 0.0f;
    bool controlsShown = true;
    bool keyMapShown = false;

    FileWatch pictureWatch;
    FileWatch soundWatch;
    std::string pictureMissing, soundMissing;
    // What failed, as the panel, the title and standard error say it; nothing when all is well.
    std::optional<std::string> pictureProblem;
    std::optional<std::string> soundProblem;
    // The wall-clock time of the save whose picture has yet to reach the screen; 0 when none.
    double pictureSaved = 0.0;

    std::vector<std::uint8_t> playing;
    struct SoundReload {
        GLuint program = 0;
        std::vector<std::int32_t> order;  // the playhead's block and the next first, then the rest
        std::size_t done = 0;             // blocks of `order` swapped in
        int strip = 0;                    // the next strip of order[done]
        std::vector<std::uint8_t> block;  // the block being drawn
        std::vector<int> changed;
        double saved = 0.0;               // the save's wall-clock time
        bool heard = false;               // the block under the playhead is in
    };
    std::optional<SoundReload> soundReload;
    bool musicCompiled = false;  // a sound text has compiled since the start

    std::string placePath;
    double lastReport = -1.0;
    std::string lastTitle;
};
