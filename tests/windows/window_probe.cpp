// drift-window-probe: looks at the show's windows from another process in the same Windows
// session (under Wine: the same prefix), for the Windows end-to-end test.
//   drift-window-probe window CLASS TITLE SECONDS
//     waits for a top-level window of that class and title, prints its rectangle as
//     "rect LEFT TOP RIGHT BOTTOM", then waits until its thread answers messages (the show's
//     message loop runs) and prints "responsive", then the class and title of the active window
//     (the one that gets the keys) as "active CLASS | TITLE".
//   drift-window-probe box CAPTION SECONDS
//     waits for a message box with that caption, prints the text of each of its controls as
//     "text: ..." and the screen position of the middle of its OK button as "ok X Y".
//   drift-window-probe audio-devices
//     prints the number of wave output devices.
// Exit code 0 when everything was found in time, 1 otherwise, 2 on a bad command line.

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* messageBoxClass = "#32770";
constexpr DWORD pollMs = 100;
// A frame of the show can take seconds on a loaded machine; the message is answered between frames.
constexpr UINT answerLimitMs = 60000;

HWND waitForWindow(const char* windowClass, const char* title, DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end) {
        if (HWND found = FindWindowA(windowClass, title)) return found;
        Sleep(pollMs);
    }
    return nullptr;
}

bool waitUntilResponsive(HWND window, DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, answerLimitMs, &result)) return true;
        Sleep(pollMs);
    }
    return false;
}

BOOL CALLBACK printControlText(HWND control, LPARAM) {
    char text[1024] = {};
    GetWindowTextA(control, text, sizeof text);
    std::printf("text: %s\n", text);
    return TRUE;
}

void printActiveWindow() {
    char windowClass[256] = {};
    char title[256] = {};
    const HWND active = GetForegroundWindow();
    GetClassNameA(active, windowClass, sizeof windowClass);
    GetWindowTextA(active, title, sizeof title);
    std::printf("active %s | %s\n", windowClass, title);
}

int probeWindow(const char* windowClass, const char* title, DWORD limitMs) {
    const HWND window = waitForWindow(windowClass, title, limitMs);
    if (!window) return 1;
    RECT rect = {};
    GetWindowRect(window, &rect);
    std::printf("rect %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    std::fflush(stdout);
    if (!waitUntilResponsive(window, limitMs)) return 1;
    std::printf("responsive\n");
    printActiveWindow();
    return 0;
}

int probeBox(const char* caption, DWORD limitMs) {
    const HWND box = waitForWindow(messageBoxClass, caption, limitMs);
    if (!box) return 1;
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (!IsWindowVisible(box) && GetTickCount64() < end) Sleep(pollMs);
    EnumChildWindows(box, printControlText, 0);
    RECT button = {};
    if (!GetWindowRect(GetDlgItem(box, IDOK), &button)) return 1;
    std::printf("ok %ld %ld\n", (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "window") == 0)
        return probeWindow(argv[2], argv[3], static_cast<DWORD>(1000 * std::atoi(argv[4])));
    if (argc == 4 && std::strcmp(argv[1], "box") == 0)
        return probeBox(argv[2], static_cast<DWORD>(1000 * std::atoi(argv[3])));
    if (argc == 2 && std::strcmp(argv[1], "audio-devices") == 0) {
        std::printf("%u\n", waveOutGetNumDevs());
        return 0;
    }
    std::fprintf(stderr,
                 "usage: drift-window-probe window CLASS TITLE SECONDS | box CAPTION SECONDS | audio-devices\n");
    return 2;
}
