// The contact sheet: tiles in rows of six on a dark ground, each with its time written under it.
#pragma once

#include <vector>

#include "offscreen/show_session.h"

constexpr int sheetColumns = 6;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SheetLayout {
    int width = 0;
    int height = 0;
    int labelScale = 1;
    std::vector<Rect> tiles;
    std::vector<Rect> labels;  // the strip under each tile
};

SheetLayout contactSheetLayout(int tileWidth, int tileHeight, int tileCount);
Picture blankSheet(const SheetLayout& layout);
void placeTile(Picture& sheet, const SheetLayout& layout, int index, const Picture& tile, double time);
