/*
 * Checks an 8 by 16 glyph table and the routine that draws text from it. inkAt turns a glyph bit
 * into ink by inverting it, since a zero bit is ink, and both groups of tests build on that
 * reading. The glyph tests settle which characters have ink and which way round a cell lies. The
 * drawText tests then look at whole small images, so a stray write shows up as well as a missing
 * one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "raster/glyph_font.h"
#include "raster/text.h"

namespace vx {
namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
// Differs from both 0 and white, so an untouched pixel cannot pass for ink or for a cleared one.
constexpr uint32_t kPaper = 0x12345678;

bool inkAt(uint8_t c, int row, int column) { return !((glyphRow(c, row) >> column) & 1); }

TEST(GlyphFont, PrintableCharactersHaveInkAndSpaceIsBlank) {
    for (int c = 0x21; c <= 0x7E; ++c) {
        int ink = 0;
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k) ink += inkAt(uint8_t(c), r, k);
        EXPECT_GT(ink, 0) << "character 0x" << std::hex << c;
    }
    for (int r = 0; r < 16; ++r) EXPECT_EQ(glyphRow(' ', r), 0xFF) << "row " << r;
}

TEST(GlyphFont, CharactersOutsidePrintableAsciiAreBlank) {
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x20 && c <= 0x7E) continue;
        for (int r = 0; r < 16; ++r) ASSERT_EQ(glyphRow(uint8_t(c), r), 0xFF) << "character " << c;
    }
}

TEST(GlyphFont, GlyphRowByteComesFromItsSheetCell) {
    // The cells of a sheet row run right to left: 'A' (0x41) is the last-but-one byte of its sheet row.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(glyphRow('A', r), kGlyphFont[4 * 256 + r * 16 + 14]);
}

// Bit k is column k from the left and row 0 the top: '/' leans right, '\' leans left, '_' sits low.
int firstInkColumn(uint8_t c, int row) {
    for (int k = 0; k < 8; ++k)
        if (inkAt(c, row, k)) return k;
    // A blank row gives -1, which the orientation loops take as a sign to try the next row.
    return -1;
}

int inkRows(uint8_t c, int from, int to) {
    int n = 0;
    for (int r = from; r < to; ++r) n += glyphRow(c, r) != 0xFF;
    return n;
}

TEST(GlyphFont, OrientationMatchesTheSheetLayout) {
    int top = -1, bottom = -1;
    for (int r = 0; r < 16 && top < 0; ++r) top = firstInkColumn('/', r);
    for (int r = 15; r >= 0 && bottom < 0; --r) bottom = firstInkColumn('/', r);
    // top is the column of the highest ink and bottom that of the lowest, so a mirrored or
    // upside-down cell reverses the comparison.
    EXPECT_GT(top, bottom);
    top = bottom = -1;
    for (int r = 0; r < 16 && top < 0; ++r) top = firstInkColumn('\\', r);
    for (int r = 15; r >= 0 && bottom < 0; --r) bottom = firstInkColumn('\\', r);
    EXPECT_LT(top, bottom);
    EXPECT_EQ(inkRows('_', 0, 8), 0);
    EXPECT_GT(inkRows('_', 8, 16), 0);
    EXPECT_GT(inkRows('\'', 0, 8), 0);
    EXPECT_EQ(inkRows('\'', 8, 16), 0);
}

struct Image {
    int width = 40, height = 24;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(40) * 24, kPaper);
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

TEST(DrawText, InkPixelsAreExactlyTheZeroBitsAndTheRestIsUntouched) {
    Image img;
    drawText(img.pixels.data(), img.width, 3, 4, "Ag");
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int cx = x - 3, cy = y - 4;
            bool ink = false;
            // Two cells side by side: x = 11 gives cx = 8, which is column 0 of 'g'.
            if (cy >= 0 && cy < 16 && cx >= 0 && cx < 16) ink = inkAt(cx < 8 ? 'A' : 'g', cy, cx % 8);
            ASSERT_EQ(img.at(x, y), ink ? kWhite : kPaper) << x << "," << y;
        }
}

TEST(DrawText, BlankCharactersAdvanceWithoutDrawing) {
    Image img;
    // The space, 0x01 and 0x80 fill columns 0 to 23, so the bar must match one drawn alone at x =
    // 24.
    drawText(img.pixels.data(), img.width, 0, 0, " \x01\x80|");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(img.at(x, y), kPaper) << x << "," << y;
    Image bar;
    drawText(bar.pixels.data(), bar.width, 24, 0, "|");
    EXPECT_EQ(img.pixels, bar.pixels);
}

TEST(DrawText, EmptyTextDrawsNothing) {
    Image img;
    drawText(img.pixels.data(), img.width, 0, 0, "");
    for (uint32_t p : img.pixels) ASSERT_EQ(p, kPaper);
}

}  // namespace
}  // namespace vx
