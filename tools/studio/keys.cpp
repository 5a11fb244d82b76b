/*
 * Maps key presses to studio commands and holds the text that describes the keys. The two tables
 * are separate: the switch decides what a key does, while the list from keyHelp only describes it,
 * so a key added or moved in one has to be changed in the other by hand.
 */
#include "keys.h"

// Shift matters for Left and Right alone: Right asks for one second forward, Shift with Right for
// ten. The studio's state plays no part here, so Comma and Period give their frame steps during
// play too, and Studio::apply drops them there.
std::optional<StudioCommand> commandOfKey(const StudioKeyPress& press) {
    switch (press.key) {
        case StudioKey::Space: return StudioCommand::PauseOrResume;
        case StudioKey::Left: return press.shift ? StudioCommand::TenSecondsBack : StudioCommand::SecondBack;
        case StudioKey::Right: return press.shift ? StudioCommand::TenSecondsForward : StudioCommand::SecondForward;
        case StudioKey::Comma: return StudioCommand::FrameBack;
        case StudioKey::Period: return StudioCommand::FrameForward;
        case StudioKey::PageUp: return StudioCommand::PreviousRow;
        case StudioKey::PageDown: return StudioCommand::NextRow;
        case StudioKey::Home: return StudioCommand::Start;
        case StudioKey::L: return StudioCommand::LoopRow;
        case StudioKey::I: return StudioCommand::LoopIn;
        case StudioKey::O: return StudioCommand::LoopOut;
        case StudioKey::One: return StudioCommand::SpeedWhole;
        case StudioKey::Two: return StudioCommand::SpeedHalf;
        case StudioKey::Four: return StudioCommand::SpeedQuarter;
        case StudioKey::F1:
        case StudioKey::Question: return StudioCommand::KeyMap;
        case StudioKey::Tab: return StudioCommand::Controls;
        case StudioKey::F12: return StudioCommand::Snapshot;
        case StudioKey::Escape: return StudioCommand::End;
    }
    // A key with no case above ends here, and the studio's loop ignores the press.
    return std::nullopt;
}

const std::vector<KeyHelp>& keyHelp() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<KeyHelp> help = {
        {"Space", "pause and resume (paused: the picture holds and the music is silent)"},
        {"Left / Right", "seek 1 s back / forward; with Shift 10 s"},
        {", / .", "paused: the frame before / after, at drift-capture's frame times i / 60 s"},
        {"Page Up", "the start of the current row, or of the previous one within a row's first second"},
        {"Page Down", "the start of the next row"},
        {"Home", "the start"},
        {"L", "loop the current schedule row; with a loop on, loop off"},
        {"I / O", "the loop's in / out at the playhead"},
        {"1 / 2 / 4", "speed 1, 1/2, 1/4 (below 1 the music is silent)"},
        {"F1 or ?", "this key map"},
        {"Tab", "hide or show the controls"},
        {"F12", "write the frame at the render size as a PNG named by its time"},
        {"Escape", "end"},
    };
    return help;
}
