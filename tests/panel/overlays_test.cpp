/*
 * Draws the mesh statistics, the progress banner and the next-model editor into memory images and
 * reads the pixels back. Texts are recognised glyph by glyph, so the tests state what a viewer
 * would read, and blank areas are checked for zero pixels. In the editor image the top byte of a
 * marker's pixels holds the marker's number, so the drawn image doubles as the map for clicks and
 * has to be drawn before a click is looked up.
 */
#include <gtest/gtest.h>

#include <string>

#include "panel/banner.h"
#include "panel/next_model_editor.h"
#include "panel/statistics.h"
#include "text_reader.h"

namespace vx {
namespace {

class StatisticsTest : public testing::Test {
protected:
    Block<uint32_t> image = Block<uint32_t>::allocate(size_t(kStatisticsWidth) * kStatisticsHeight * 4);
    StatisticsValues values;

    // The option flags and the remaining counts keep their defaults, which the first test relies
    // on when it expects no optional lines.
    StatisticsTest() {
        values.edgeCount = 36;
        values.faceCount = 1234567;
        // The largest 32-bit value, which a signed conversion would print as -1.
        values.vertexCount = 4294967295u;
    }
    std::string text(int x, int y, int n) const { return test::readText(image.data(), kStatisticsWidth, x, y, n); }
    // Compares whole pixels including the top byte. The rectangle is not clipped, so it must lie
    // inside the image.
    bool blank(int x, int y, int w, int h) const {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                if (image[size_t(r) * kStatisticsWidth + c] != 0) return false;
        return true;
    }
};

TEST_F(StatisticsTest, ShowsTheMeshSizesAlways) {
    for (size_t i = 0; i < image.capacity(); ++i) image[i] = 0x00123456;  // the old image is cleared
    drawStatistics(image, values);
    EXPECT_EQ(text(5, 2, 13), "Unique edges:");
    // The space read after the digits shows that the number ends there.
    EXPECT_EQ(text(5, 19, 3), "36 ");
    EXPECT_EQ(text(5, 36, 6), "Faces:");
    EXPECT_EQ(text(5, 53, 8), "1234567 ");
    EXPECT_EQ(text(5, 70, 9), "Vertices:");
    EXPECT_EQ(text(5, 87, 10), "4294967295");
    EXPECT_TRUE(blank(0, 104, 400, 36));   // no collided-edge line
    EXPECT_TRUE(blank(200, 0, 200, 104));  // no chunk or inside-vertex lines
}

// Two of the counts are 0 and their lines still appear, so a set flag is enough to show a line.
TEST_F(StatisticsTest, OptionalLinesFollowTheirButtons) {
    values.collidedEdgesOn = true;
    values.collidedEdgeCount = 7;
    values.insideVerticesOn = true;
    values.insideVertexCount = 0;
    values.searchChunksOn = true;
    values.chunkCount = 0;
    drawStatistics(image, values);
    EXPECT_EQ(text(5, 104, 15), "Collided edges:");
    EXPECT_EQ(text(5, 121, 2), "7 ");
    EXPECT_EQ(text(200, 0, 23), "Separate chunks number:");
    EXPECT_EQ(text(200, 18, 2), "0 ");
    EXPECT_EQ(text(200, 34, 23), "Inside vertices number:");
    EXPECT_EQ(text(200, 51, 2), "0 ");
}

// The search flag stays off here, so a count other than 0 is enough to show the line. With both
// off and 0, as in the first test, it is absent.
TEST_F(StatisticsTest, ChunkLineStaysWhileAChunkCountIsLeft) {
    values.chunkCount = 3;
    drawStatistics(image, values);
    EXPECT_EQ(text(200, 0, 23), "Separate chunks number:");
    EXPECT_EQ(text(200, 18, 2), "3 ");
}

// Each count has a different value, so two swapped fields would show up.
TEST(Statistics, ValuesComeFromTheMeshAndTheButtons) {
    Mesh mesh;
    mesh.vertexCount = 8;
    mesh.faceCount = 12;
    mesh.edgeCount = 18;
    mesh.chunkCount = 2;
    mesh.collidedEdgeCount = 4;
    mesh.insideVertexCount = 1;
    ButtonTable table = makeButtonTable();
    StatisticsValues v = statisticsValues(mesh, table);
    EXPECT_EQ(v.vertexCount, 8u);
    EXPECT_EQ(v.faceCount, 12u);
    EXPECT_EQ(v.edgeCount, 18u);
    EXPECT_EQ(v.chunkCount, 2u);
    EXPECT_EQ(v.collidedEdgeCount, 4u);
    EXPECT_EQ(v.insideVertexCount, 1u);
    EXPECT_FALSE(v.collidedEdgesOn || v.searchChunksOn || v.insideVerticesOn);
    for (uint16_t id : {kMarkCollidedEdges, kSearchChunks, kMarkInsideVertices}) setButtonState(table, id, 1);
    // The values are a snapshot and have to be taken again after a button changes.
    v = statisticsValues(mesh, table);
    EXPECT_TRUE(v.collidedEdgesOn && v.searchChunksOn && v.insideVerticesOn);
}

// The block is far too small for the image, so the size must be checked before the first write.
// The comparison also needs a new block to start out as zeros.
TEST(Statistics, TooSmallImageIsLeftAlone) {
    Block<uint32_t> small = Block<uint32_t>::allocate(64);
    drawStatistics(small, StatisticsValues{});
    for (size_t i = 0; i < small.capacity(); ++i) EXPECT_EQ(small[i], 0u);
}

class BannerTest : public testing::Test {
protected:
    Block<uint32_t> banner = Block<uint32_t>::allocate(size_t(kBannerWidth) * kBannerHeight * 4);
    // The rectangle excludes x1 and y1, and any pixel other than 0 counts as ink.
    bool inkOutside(int x0, int y0, int x1, int y1) const {
        for (int y = 0; y < kBannerHeight; ++y)
            for (int x = 0; x < kBannerWidth; ++x)
                if ((x < x0 || x >= x1 || y < y0 || y >= y1) && banner[size_t(y) * kBannerWidth + x] != 0) return true;
        return false;
    }
};

TEST_F(BannerTest, ShowsTheTextAtFiveFiveOnBlack) {
    drawProgressBanner(banner, "Teslating triangles with inner vertices ..");
    EXPECT_EQ(test::readText(banner.data(), kBannerWidth, 5, 5, 42), "Teslating triangles with inner vertices ..");
    // 42 characters of 8 pixels span x 5 to 340, and a glyph's 16 rows span y 5 to 20.
    EXPECT_FALSE(inkOutside(5, 5, 5 + 42 * 8, 21));
    drawProgressBanner(banner, "Chunks detecting ..");  // a new text replaces the old one
    // The text has 19 characters and 20 are read: the last cell must be blank where the longer
    // text stood.
    EXPECT_EQ(test::readText(banner.data(), kBannerWidth, 5, 5, 20), "Chunks detecting .. ");
    EXPECT_FALSE(inkOutside(5, 5, 5 + 19 * 8, 21));
}

TEST_F(BannerTest, OverlongTextIsCutAtTheLineEnd) {
    const std::string text(100, 'W');
    drawProgressBanner(banner, text.c_str());
    EXPECT_EQ(test::readText(banner.data(), kBannerWidth, 5, 5, kBannerMaxChars), text.substr(0, kBannerMaxChars));
    EXPECT_FALSE(inkOutside(5, 5, 5 + kBannerMaxChars * 8, 21));
}

class EditorTest : public testing::Test {
protected:
    Block<uint32_t> image = Block<uint32_t>::allocate(size_t(kEditorWidth) * kEditorHeight * 4);
    uint32_t at(int x, int y) const { return image[size_t(y) * kEditorWidth + x]; }
    // Every pixel of the 5 x 5 square left of (x, y) holds value, and its border pixels do not.
    void expectMarker(int x, int y, uint32_t value) const {
        for (int r = y - 2; r <= y + 2; ++r)
            for (int c = x - 5; c <= x - 1; ++c) EXPECT_EQ(at(c, r), value) << c << "," << r;
        // At x = 400 the index would run into the next row, so the right neighbour is checked only
        // inside the image.
        if (x < 400) {
            EXPECT_NE(at(x, y), value);
        }
        // A marker at x = 5 touches the left border and has no left neighbour. The rows above and
        // below need no such guard, because clamping keeps y between 5 and 395.
        if (x - 6 >= 0) {
            EXPECT_NE(at(x - 6, y), value);
        }
        EXPECT_NE(at(x - 3, y - 3), value);
        EXPECT_NE(at(x - 3, y + 3), value);
    }
};

TEST_F(EditorTest, InitialMarkersAndTheClampedRotationMarker) {
    drawNextModelEditor(image, NextModelEditorValues{});
    expectMarker(200, 200, 0x0100FFFF);
    expectMarker(5, 200, 0x02FF00FF);
    expectMarker(390, 200, 0x03FFFF00);
    expectMarker(395, 5, 0x04FF0F0F);  // (400, -10) clamps to (395, 5): columns 390..394, rows 3..7
    EXPECT_EQ(at(0, 0), kEditorBackground);
    EXPECT_EQ(at(399, 399), kEditorBackground);
}

// Markers 3 and 4 share the square at (390, 5), and its pixels must carry tag 4, so a click there
// finds the rotation marker.
TEST_F(EditorTest, LaterMarkersCoverEarlierOnes) {
    NextModelEditorValues v;
    v.offsetX = 390;  // marker 1 right under marker 3
    v.offsetY = 200;
    v.scale = -300;   // clamps to row 5
    v.rotationX = 390;
    v.rotationY = 5;  // marker 4 on top of the moved marker 3
    drawNextModelEditor(image, v);
    expectMarker(390, 200, 0x0100FFFF);
    expectMarker(390, 5, 0x04FF0F0F);
}

// The first click hits the middle of a marker, the next three hit corners: marker 2 covers columns
// 0 to 4 and rows 198 to 202, so (0, 198) still belongs to it.
TEST_F(EditorTest, ClickFindsTheMarkerTagOrNothing) {
    drawNextModelEditor(image, NextModelEditorValues{});
    EXPECT_EQ(nextModelMarkerAt(image, 197, 200), 1);
    EXPECT_EQ(nextModelMarkerAt(image, 0, 198), 2);
    EXPECT_EQ(nextModelMarkerAt(image, 389, 202), 3);
    EXPECT_EQ(nextModelMarkerAt(image, 394, 3), 4);
    EXPECT_EQ(at(100, 100) >> 24, 0xFFu);
    EXPECT_EQ(nextModelMarkerAt(image, 100, 100), 0);  // background tag 0xFF
    EXPECT_EQ(nextModelMarkerAt(image, -1, 200), 0);
    // Without a range check this would read column 0 of row 201, which belongs to marker 2, and
    // return 2.
    EXPECT_EQ(nextModelMarkerAt(image, 400, 200), 0);
    EXPECT_EQ(nextModelMarkerAt(image, 200, 400), 0);
}

// Covers both ends of the clamp. Taken as unsigned, 65000 would end up at 395 and not at 5.
TEST_F(EditorTest, LargeUnsignedValuesClampAsNegative) {
    NextModelEditorValues v;
    v.offsetX = 65000;  // -536 as a 16-bit value
    v.offsetY = 1000;
    drawNextModelEditor(image, v);
    expectMarker(5, 395, 0x0100FFFF);
}

}  // namespace
}  // namespace vx
