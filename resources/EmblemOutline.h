#pragma once

// The Tovir emblem (the flame-shaped body and its stem) as two closed outlines in a 64 x 64 square: the
// editor's header and background draw it, and the installer makes the program's icon from it. Free of the
// framework, so that every program can take it.
namespace tovir::emblem
{
struct Point
{
    float x, y;
};

inline constexpr float designSize = 64.0f;

inline constexpr Point body[] = { { 32, 1 }, { 49, 11 }, { 58, 31 }, { 49, 58 }, { 38, 50 }, { 36, 31 },
                                  { 48, 26 }, { 36, 24 }, { 32, 14 }, { 28, 24 }, { 16, 26 }, { 28, 31 },
                                  { 26, 50 }, { 15, 58 }, { 6, 31 }, { 15, 11 } };

inline constexpr Point stem[] = { { 30, 34 }, { 34, 34 }, { 36, 56 }, { 32, 63 }, { 28, 56 } };
} // namespace tovir::emblem
