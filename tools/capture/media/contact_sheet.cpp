/*
 * Builds a sheet in three steps that share one SheetLayout: contactSheetLayout works out every
 * rectangle, blankSheet makes a filled picture of that size, and placeTile copies one tile in and
 * paints its time below. Nothing is scaled or clipped, so tiles must have the size the layout was
 * made for, and the index must be below its tile count.
 */
#include "media/contact_sheet.h"

#include <algorithm>

#include "media/tile_label.h"

namespace {

constexpr int tileWidthPerLabelScale = 120;
constexpr std::uint8_t groundColour[3] = {32, 32, 32};
constexpr std::uint8_t labelColour[3] = {230, 230, 230};

int labelPadding(int scale) {
    return 2 * scale;
}

int gapWidth(int scale) {
    return 2 * scale;
}

}  // namespace

SheetLayout contactSheetLayout(int tileWidth, int tileHeight, int tileCount) {
    SheetLayout layout;
    // Labels grow with the tiles: 320 pixels of width give scale 2, and anything under 240 gives
    // 1, the least.
    const int scale = std::max(1, tileWidth / tileWidthPerLabelScale);
    const int labelHeight = glyphRows * scale + 2 * labelPadding(scale);
    const int gap = gapWidth(scale);
    const int columns = std::min(sheetColumns, tileCount);
    // Rounds up, so a part-filled last row counts: 8 tiles make 2 rows.
    const int rows = (tileCount + sheetColumns - 1) / sheetColumns;
    layout.labelScale = scale;
    // One gap more than there are columns, for both outer edges: 8 tiles of width 320 take 6 * 320
    // + 7 * 4 = 1948 pixels.
    layout.width = columns * tileWidth + (columns + 1) * gap;
    layout.height = rows * (tileHeight + labelHeight) + (rows + 1) * gap;
    for (int index = 0; index < tileCount; ++index) {
        const int x = gap + (index % sheetColumns) * (tileWidth + gap);
        const int y = gap + (index / sheetColumns) * (tileHeight + labelHeight + gap);
        layout.tiles.push_back({x, y, tileWidth, tileHeight});
        layout.labels.push_back({x, y + tileHeight, tileWidth, labelHeight});
    }
    return layout;
}

Picture blankSheet(const SheetLayout& layout) {
    Picture sheet;
    sheet.width = layout.width;
    sheet.height = layout.height;
    sheet.rgb.resize(static_cast<std::size_t>(sheet.width) * sheet.height * 3);
    // Rows follow each other without padding, so the byte's position modulo 3 is its colour
    // channel.
    for (std::size_t i = 0; i < sheet.rgb.size(); ++i) sheet.rgb[i] = groundColour[i % 3];
    return sheet;
}

void placeTile(Picture& sheet, const SheetLayout& layout, int index, const Picture& tile, double time) {
    const Rect& place = layout.tiles[static_cast<std::size_t>(index)];
    const std::size_t rowBytes = static_cast<std::size_t>(tile.width) * 3;
    // Copied row by row because the sheet's rows are longer than the tile's.
    for (int y = 0; y < tile.height; ++y)
        std::copy_n(&tile.rgb[y * rowBytes], rowBytes,
                    &sheet.rgb[(static_cast<std::size_t>(place.y + y) * sheet.width + place.x) * 3]);
    const Rect& strip = layout.labels[static_cast<std::size_t>(index)];
    const std::string text = timeLabel(time);
    const int scale = layout.labelScale;
    const int x = strip.x + (strip.width - labelWidth(text, scale)) / 2;
    paintLabel(sheet, x, strip.y + labelPadding(scale), scale, text, labelColour);
}
