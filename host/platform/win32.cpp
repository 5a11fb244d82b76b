// Windows platform: console, popup window over the monitor, legacy WGL context, SetTimer ticks
// through the GetMessageA loop, waveOut playback of the whole buffer. The process raises the
// system timer resolution to 1 ms while it runs, since a stock desktop's 15.625 ms clock tick
// would round every 16 ms timer up to about 31 ms. Fatal start-up errors also go into a message
// box, because the console closes with the process. The DPI declaration is in the embedded
// manifest (assets/windows/), so the window covers the monitor in physical pixels.

#include <windows.h>

#include <cstdio>
#include <string>

#include "../core.h"
#include "../facts.h"
#include "../fatal.h"
#include "../platform.h"
#include "../records.h"

namespace {

constexpr UINT_PTR timerId = 1;
constexpr UINT timerResolutionMs = 1;

HWND window = nullptr;
HDC deviceContext = nullptr;
HWAVEOUT waveDevice = nullptr;
WAVEHDR waveHeader = {};
LARGE_INTEGER clockFrequency = {};
bool timerResolutionRaised = false;

// A close request ends the show as Escape does; left to the default handling it would destroy the
// window and leave the process running without one.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Escape arrives as WM_SYSKEYDOWN when the window is active but holds no keyboard focus.
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && wParam == VK_ESCAPE) platformExit(0);
    if (message == WM_CLOSE) platformExit(0);
    if (message == WM_TIMER) {
        deviceContext = GetDC(hwnd);
        handleTimerTick();
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void registerWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClassRecord = {};
    windowClassRecord.cbSize = sizeof(WNDCLASSEXA);
    windowClassRecord.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClassRecord.lpfnWndProc = windowProc;
    windowClassRecord.hInstance = instance;
    windowClassRecord.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    windowClassRecord.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClassRecord.lpszClassName = windowClass;
    RegisterClassExA(&windowClassRecord);
}

RECT monitorRectangle() {
    MONITORINFO info = {};
    info.cbSize = sizeof(MONITORINFO);
    GetMonitorInfoA(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcMonitor;
}

void setPixelFormat() {
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int index = ChoosePixelFormat(deviceContext, &format);
    if (index == 0 || !SetPixelFormat(deviceContext, index, &format))
        fatal(Fatal::NoGlContext, "no double-buffered RGBA pixel format");
}

}  // namespace

// Under Wine the console's window comes from another process that may still be starting when
// AllocConsole returns; shown after the show's window, it would stay the active window and take
// every key. Asking for the console's window waits until it is there, as it is on Windows.
void platformOpenConsole() {
    AllocConsole();
    GetConsoleWindow();
    std::freopen("CONIN$", "r", stdin);
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

void platformOpenWindow(void* instance) {
    const auto module = static_cast<HINSTANCE>(instance);
    registerWindowClass(module);
    const RECT monitor = monitorRectangle();
    window = CreateWindowExA(0, windowClass, windowTitle, WS_POPUP | WS_VISIBLE, monitor.left, monitor.top,
                             monitor.right - monitor.left, monitor.bottom - monitor.top, nullptr, nullptr, module,
                             nullptr);
    if (!window) fatal(Fatal::NoWindow, "CreateWindowExA failed");
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    deviceContext = GetDC(window);
    setPixelFormat();
    const HGLRC context = wglCreateContext(deviceContext);
    if (!context || !wglMakeCurrent(deviceContext, context)) fatal(Fatal::NoGlContext, "wglCreateContext failed");
}

// wglGetProcAddress answers 1, 2, 3 or -1 instead of null on some drivers.
void* platformProcAddress(const char* name) {
    const auto address = reinterpret_cast<INT_PTR>(wglGetProcAddress(name));
    if (address >= -1 && address <= 3) return nullptr;
    return reinterpret_cast<void*>(address);
}

void platformSwapBuffers() {
    SwapBuffers(deviceContext);
}

void platformArmTimer() {
    timerResolutionRaised = timeBeginPeriod(timerResolutionMs) == TIMERR_NOERROR;
    SetTimer(window, timerId, tickMilliseconds, nullptr);
}

int platformRunMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

void* platformAllocZeroed(std::size_t bytes) {
    return GlobalAlloc(GMEM_ZEROINIT, bytes);
}

void platformFree(void* block) {
    GlobalFree(block);
}

double platformClockSeconds() {
    if (clockFrequency.QuadPart == 0) QueryPerformanceFrequency(&clockFrequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(clockFrequency.QuadPart);
}

void platformExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (timerResolutionRaised) timeEndPeriod(timerResolutionMs);
    ExitProcess(static_cast<UINT>(code));
}

// The full-screen window goes first: it would cover the box, and its ticks must not run while the
// box waits for the user.
void platformShowFatal(const char* line) {
    if (window) {
        wglMakeCurrent(nullptr, nullptr);
        DestroyWindow(window);
        window = nullptr;
    }
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    MessageBoxA(nullptr, text.c_str(), windowTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool platformStartAudio(void* frames, std::size_t bytes) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(settings.channelCount);
    format.nSamplesPerSec = static_cast<DWORD>(settings.sampleRate);
    format.nAvgBytesPerSec = static_cast<DWORD>(settings.channelCount * settings.sampleRate * 2);
    format.nBlockAlign = static_cast<WORD>(settings.channelCount * 2);
    format.wBitsPerSample = 16;
    if (waveOutOpen(&waveDevice, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        std::printf("no audio device: the show runs silently\n");
        return false;
    }
    waveHeader.lpData = static_cast<LPSTR>(frames);
    waveHeader.dwBufferLength = static_cast<DWORD>(bytes);
    waveOutPrepareHeader(waveDevice, &waveHeader, sizeof(WAVEHDR));
    waveOutWrite(waveDevice, &waveHeader, sizeof(WAVEHDR));
    return true;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    return runDemo(instance, previousInstance, commandLine, showCommand);
}
