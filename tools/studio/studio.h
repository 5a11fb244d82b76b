// The studio's session: the transport (pause, seeks, row loop) over the audio-led clock, the
// frame at each time drawn as drift-capture draws it, the program files reloaded as they are
// saved, and the frame's snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_watch.h"
#include "gl.h"
#include "shader_files.h"
#include "offscreen/show_frame.h"
#include "studio_options.h"
#include "studio_gl.h"
#include "studio_platform.h"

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
    void toggleLoop();
    void followEndAndLoop();
    void apply(StudioCommand command);

    // Start-up.
    void openTarget();
    bool preparePicture();
    void useRowPrograms(GLuint compiled, const std::string& text, int row);
    void precomputeMusic();

    // Reloads.
    void reloadPicture();
    void beginSoundReload();
    void stepSoundReload();
    void finishSoundReload();

    // Frames and what is shown.
    void drawFrame();
    void showInWindow();
    void writeSnapshot();
    std::string statusLine() const;
    void report(double now);
    void reportSaveOnScreen();

    StudioOptions options;
    bool paused = false;
    double heldTime = 0.0;
    std::optional<int> loopRow;

    GLuint target = 0;
    PfnBlitFramebuffer blitFramebuffer = nullptr;
    std::optional<RowPrograms> rows;
    GLuint fallbackProgram = 0;  // the copy the last reload compiled, for rows whose own does not
    LiveTicks ticks;
    double drawnTime = -1.0;
    bool redraw = true;
    bool snapshotWanted = false;
    double frameMilliseconds = 0.0;
    float shownScale = 0.0f;
    float shownBeats = 0.0f;

    FileWatch pictureWatch;
    FileWatch soundWatch;
    bool pictureFailed = false;
    // The wall-clock time of the save whose picture or music has yet to reach the screen or the
    // device; 0 when none.
    double pictureSaved = 0.0;
    double soundSaved = 0.0;

    std::vector<std::uint8_t> playing;
    std::vector<std::uint8_t> next;
    GLuint reloadProgram = 0;
    std::int32_t reloadBlock = -1;  // the next block of a sound reload; -1: none under way

    double lastReport = -1.0;
    std::string lastTitle;
};
