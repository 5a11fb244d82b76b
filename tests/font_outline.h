// Reading the font blob on the processor, for the font and card tests: its values, its glyph
// records and the outline pieces they describe under the TrueType reading (two on-curve points make
// a segment, a control point a quadratic piece, two control points an implied midpoint between).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources.h"

namespace fontblob {

constexpr double unitsPerScale = 65536.0;
constexpr double cardSize = 1.54;

// The blob as the show embeds it, as 16-bit values (padding included).
inline std::vector<int> values() {
    std::vector<int> v(fontBlobSize / 2);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = fontBlob[2 * k] | fontBlob[2 * k + 1] << 8;
    return v;
}

struct Record {
    int code = 0;
    std::size_t start = 0;
    std::size_t size = 0;
    int xSign = 0, xMagnitude = 0, ySign = 0, yMagnitude = 0;
    int n = 0, nBeforeY = 0, nBeforeFlags = 0;
    std::vector<int> x, y, onCurve, contourEnds;

    long dx() const { return (1 - 2 * xSign) * xMagnitude; }
    long dy() const { return (1 - 2 * ySign) * yMagnitude; }
    int first(std::size_t contour) const { return contour == 0 ? 0 : contourEnds[contour - 1] + 1; }
    int maxX() const { return x.empty() ? 0 : *std::max_element(x.begin(), x.end()); }
    int maxY() const { return y.empty() ? 0 : *std::max_element(y.begin(), y.end()); }
};

inline Record readRecord(const std::vector<int>& v, int code, std::size_t r) {
    Record g;
    g.code = code;
    g.start = r;
    g.xSign = v[r];
    g.xMagnitude = v[r + 1];
    g.ySign = v[r + 2];
    g.yMagnitude = v[r + 3];
    g.n = v[r + 4];
    const auto n = static_cast<std::size_t>(g.n);
    g.x.assign(v.begin() + r + 5, v.begin() + r + 5 + n);
    g.nBeforeY = v[r + 5 + n];
    g.y.assign(v.begin() + r + 6 + n, v.begin() + r + 6 + 2 * n);
    g.nBeforeFlags = v[r + 6 + 2 * n];
    g.onCurve.assign(v.begin() + r + 7 + 2 * n, v.begin() + r + 7 + 3 * n);
    const auto m = static_cast<std::size_t>(v[r + 7 + 3 * n]);
    g.contourEnds.assign(v.begin() + r + 8 + 3 * n, v.begin() + r + 8 + 3 * n + m);
    g.size = 8 + 3 * n + m;
    return g;
}

// The glyph records in table order.
inline std::vector<Record> glyphs(const std::vector<int>& v) {
    std::vector<Record> out;
    for (int i = 0; i < v[0]; ++i) out.push_back(readRecord(v, v[1 + 2 * i], static_cast<std::size_t>(v[2 + 2 * i])));
    return out;
}

inline const Record& glyph(const std::vector<Record>& all, int code) {
    return *std::find_if(all.begin(), all.end(), [code](const Record& g) { return g.code == code; });
}

// A point in half font units relative to the glyph box, so that implied midpoints stay whole.
using HalfPoint = std::array<long, 2>;

struct Piece {
    bool straight = true;
    HalfPoint p0{}, p1{}, p2{};
};

inline HalfPoint half(const Record& g, int j) { return {2L * g.x[j], 2L * g.y[j]}; }

inline HalfPoint midpoint(const Record& g, int a, int b) { return {g.x[a] + g.x[b], g.y[a] + g.y[b]}; }

// The segments and quadratic pieces of every contour, closing back to each contour's start.
inline std::vector<Piece> pieces(const Record& g) {
    std::vector<Piece> out;
    for (std::size_t c = 0; c < g.contourEnds.size(); ++c) {
        const int first = g.first(c), last = g.contourEnds[c], count = last - first + 1;
        const auto at = [&](int k) { return first + (k % count + count) % count; };
        for (int k = 0; k < count; ++k) {
            const int j = at(k), prev = at(k - 1), next = at(k + 1);
            if (g.onCurve[j] && g.onCurve[next]) out.push_back({true, half(g, j), {}, half(g, next)});
            if (g.onCurve[j]) continue;
            out.push_back({false, g.onCurve[prev] ? half(g, prev) : midpoint(g, prev, j), half(g, j),
                           g.onCurve[next] ? half(g, next) : midpoint(g, j, next)});
        }
    }
    return out;
}

using Vec2 = std::array<double, 2>;

// A half-unit point of glyph g in picture units from the glyph origin at the given size.
inline Vec2 picture(const Record& g, const HalfPoint& p, double size = cardSize) {
    return {(p[0] / 2.0 + static_cast<double>(g.dx())) / unitsPerScale * size,
            (p[1] / 2.0 + static_cast<double>(g.dy())) / unitsPerScale * size};
}

inline double distance(const Vec2& a, const Vec2& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

inline double segmentDistance(const Vec2& x, const Vec2& a, const Vec2& b) {
    const Vec2 d{b[0] - a[0], b[1] - a[1]};
    const double t = std::clamp(((x[0] - a[0]) * d[0] + (x[1] - a[1]) * d[1]) / (d[0] * d[0] + d[1] * d[1]), 0.0, 1.0);
    return distance(x, {a[0] + t * d[0], a[1] + t * d[1]});
}

// Distance to a quadratic piece by dense sampling, refined by a ternary search around the best
// sample.
inline double curveDistance(const Vec2& x, const Vec2& p0, const Vec2& p1, const Vec2& p2) {
    const auto at = [&](double t) {
        const double s = 1.0 - t;
        return distance(x, {s * s * p0[0] + 2 * s * t * p1[0] + t * t * p2[0], s * s * p0[1] + 2 * s * t * p1[1] + t * t * p2[1]});
    };
    constexpr int samples = 512;
    int best = 0;
    for (int i = 1; i <= samples; ++i)
        if (at(double(i) / samples) < at(double(best) / samples)) best = i;
    double lo = std::max(0.0, (best - 1.0) / samples), hi = std::min(1.0, (best + 1.0) / samples);
    for (int step = 0; step < 100; ++step) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (at(a) < at(b)) hi = b;
        else lo = a;
    }
    return at(0.5 * (lo + hi));
}

// Distance from x (picture units from the glyph origin) to the glyph's outline.
inline double outlineDistance(const Record& g, const Vec2& x, double size = cardSize) {
    double d = 1e9;
    for (const Piece& p : pieces(g)) {
        const Vec2 a = picture(g, p.p0, size), b = picture(g, p.p2, size);
        d = std::min(d, p.straight ? segmentDistance(x, a, b) : curveDistance(x, a, picture(g, p.p1, size), b));
    }
    return d;
}

}  // namespace fontblob
