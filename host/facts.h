// The facts every platform shares: the period of the show's ticks and the names its window goes by.
#pragma once

inline constexpr int tickMilliseconds = 16;
inline constexpr double tickSeconds = tickMilliseconds / 1000.0;

inline constexpr const char* windowClass = "Kolmarr Demo Window";
inline constexpr const char* windowTitle = ":: Ozu^Fy/Kolmarr :: DRIFT - CARRY ON ::";
