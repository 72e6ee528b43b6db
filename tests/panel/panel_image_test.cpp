/*
 * Renders the button panel and its scroll bar into memory and checks them by pixel and by glyph.
 * Drawing takes the button states from the table and the thumb position from a scroll offset,
 * while a separate function turns an offset into the first panel row to show. A key press joins
 * the steps: it finds the button, advances it and redraws, and it still changes the table when
 * there are no images to draw into.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel_image.h"
#include "text_reader.h"

namespace vx {
namespace {

constexpr uint32_t kGreen = 0x0000FF00;

class PanelImageTest : public testing::Test {
protected:
    ButtonTable table = makeButtonTable();
    PanelImages images = makePanelImages();

    uint32_t panelAt(int x, int y) const { return images.panel[size_t(y) * kPanelWidth + x]; }
    uint32_t barAt(int x, int y) const { return images.scrollBar[size_t(y) * kScrollBarWidth + x]; }
    // The label's cells begin on the frame's top row. The reader treats every colour but white as
    // background, so the green line does not disturb the match.
    std::string label(const PanelButton& b) const { return test::readText(images.panel.data(), kPanelWidth, b.x1 + 3, b.y1, 10); }
    // x1 + 93 lies to the right of the frame, whose right edge is at most x1 + 83.
    std::string state(const PanelButton& b) const { return test::readText(images.panel.data(), kPanelWidth, b.x1 + 93, b.y1, 4); }
    bool blank(int x, int y, int w, int h) const {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c)
                if (panelAt(c, r) != 0) return false;
        return true;
    }
};

TEST_F(PanelImageTest, ShowsEveryLabelAndTheCurrentStateLabel) {
    // Stops here if the images could not be made, since the checks below index the panel directly.
    ASSERT_FALSE(images.panel.empty());
    drawPanel(images, table, 0);
    for (const PanelButton& b : table.buttons) {
        SCOPED_TRACE("button " + std::to_string(b.id));
        EXPECT_EQ(label(b), b.label);
        if (b.stateLabels)
            EXPECT_EQ(state(b), b.stateLabels[b.state]);
        else
            EXPECT_TRUE(blank(b.x1 + 93, b.y1, 32, 16));
    }
    EXPECT_EQ(state(*findButton(table, kPipeSegments)), " 8  ");
}

// The frame includes the x2 column and the y2 row, although the hit test leaves both out. The
// first loop stops before x2 because the second one covers the corners.
TEST_F(PanelImageTest, FramesEachButtonInGreen) {
    drawPanel(images, table, 0);
    for (const PanelButton& b : table.buttons) {
        SCOPED_TRACE("button " + std::to_string(b.id));
        for (int x = b.x1; x < b.x2; ++x) {
            EXPECT_EQ(panelAt(x, b.y1), kGreen);
            EXPECT_EQ(panelAt(x, b.y2), kGreen);
        }
        for (int y = b.y1; y <= b.y2; ++y) {
            EXPECT_EQ(panelAt(b.x1, y), kGreen);
            EXPECT_EQ(panelAt(b.x2, y), kGreen);
        }
        EXPECT_EQ(panelAt(b.x2 + 1, b.y1 + 1), 0u);
    }
    EXPECT_EQ(panelAt(0, 0), 0u);
    EXPECT_EQ(panelAt(399, 449), 0u);
}

TEST_F(PanelImageTest, RedrawShowsTheAdvancedState) {
    // No separate draw call follows: the new label shows that the key press itself redraws.
    EXPECT_TRUE(pressKey(images, table, 'I', 0));
    EXPECT_EQ(state(*findButton(table, kPipeSegments)), " 11 ");
    EXPECT_EQ(state(*findButton(table, kPipeCurveKind)), "Bezr");
    EXPECT_EQ(table.pendingCommand, kPipeSegments);
}

TEST_F(PanelImageTest, KeyWithoutButtonLeavesThePanelUntouched) {
    // A pattern that a redraw would overwrite, so one changed pixel gives it away.
    for (size_t i = 0; i < images.panel.capacity(); ++i) images.panel[i] = 0x01020304;
    EXPECT_FALSE(pressKey(images, table, 'N', 0));
    for (size_t i = 0; i < images.panel.capacity(); ++i) ASSERT_EQ(images.panel[i], 0x01020304u);
    EXPECT_EQ(table.pendingCommand, 0);
}

// The button has four labels, so state 9 must not be used as an index into them.
TEST_F(PanelImageTest, StateOutsideTheLabelSetShowsNoStateLabel) {
    setButtonState(table, kRotary, 9);
    drawPanel(images, table, 0);
    const PanelButton& b = *findButton(table, kRotary);
    EXPECT_TRUE(blank(b.x1 + 93, b.y1, 32, 16));
    EXPECT_EQ(label(b), "rotary    ");
}

TEST_F(PanelImageTest, PressMarkIsInsetAndGoneAfterRedraw) {
    drawPanel(images, table, 0);
    PanelButton& b = *findButton(table, kDoTriangulation);
    markButtonPressed(images, b);
    EXPECT_EQ(b.flag, 1);
    EXPECT_EQ(panelAt(b.x1 + 2, b.y2 - 2), kGreen);
    EXPECT_EQ(panelAt(b.x2 - 2, b.y1 + 2), kGreen);
    // The test clears the flag itself, so it does not show what a redraw does with a flag still
    // set.
    b.flag = 0;
    drawPanel(images, table, 0);
    EXPECT_EQ(panelAt(b.x1 + 2, b.y2 - 2), 0u);
}

struct ThumbCase {
    uint32_t offset;
    int top, bottom;
};

// The thumb starts 5 rows below the clamped offset and ends 20 rows further down. Offsets are
// clamped to 0 to 220: 100 gives rows 105 to 125, and 250 gives 225 to 245.
TEST_F(PanelImageTest, ScrollThumbFollowsTheOffset) {
    const ThumbCase cases[] = {
        {0, 5, 25}, {200, 205, 225}, {100, 105, 125}, {250, 225, 245}, {400, 225, 245},
        {0xFFFF, 5, 25},   // -1 as a 16-bit value clamps to 0
        {0x10000, 5, 25},  // only the low 16 bits count
    };
    for (const ThumbCase& c : cases) {
        drawPanel(images, table, c.offset);
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        for (int y = 0; y < kScrollBarHeight; ++y)
            for (int x = 0; x < kScrollBarWidth; ++x) {
                // Only the outline is green: columns 5 and 15 and the two end rows between them.
                // The inside and the rest of the bar must be 0.
                const bool edge = y >= c.top && y <= c.bottom && (x == 5 || x == 15 || ((y == c.top || y == c.bottom) && x > 5 && x < 15));
                ASSERT_EQ(barAt(x, y), edge ? kGreen : 0u) << x << "," << y;
            }
    }
}

// Positions hold y in the high 16 bits and x in the low ones. The result is the second argument
// minus the first plus the third, shifted down by 16. In the last case y is equal and x drops from
// 9 to 3, so the sum wraps to 0xFFFFFFFA and its high half is 0xFFFF.
TEST(PanelScroll, OffsetIsTheHighHalfOfTheWrappedSum) {
    EXPECT_EQ(panelScrollOffset(0, 0, 0), 0u);
    EXPECT_EQ(panelScrollOffset((10u << 16) | 5, (110u << 16) | 7, 0), 100u);
    EXPECT_EQ(panelScrollOffset(100u << 16, 50u << 16, 120u << 16), 70u);  // dragging back up
    EXPECT_EQ(panelScrollOffset((10u << 16) | 9, (10u << 16) | 3, 0), 0xFFFFu);  // x moved left: borrow
}

// Offsets above 200 are held at 200, and 0xFFFF counts as such a large value here. The pointer
// moves by whole pixels, hence the factor of the panel width.
TEST(PanelScroll, VisibleRowsStayInsideThePanel) {
    PanelImages images = makePanelImages();
    EXPECT_EQ(visiblePanelRows(images, 0), images.panel.data());
    EXPECT_EQ(visiblePanelRows(images, 200), images.panel.data() + 200 * kPanelWidth);
    EXPECT_EQ(visiblePanelRows(images, 0xFFFF), images.panel.data() + 200 * kPanelWidth);
}

// Default-made images hold no memory. Drawing must skip them, yet the key press still reports
// success and moves the draw mode from 18 to 19.
TEST(PanelScroll, MissingImagesAreNotDrawn) {
    PanelImages none;
    ButtonTable table = makeButtonTable();
    drawPanel(none, table, 0);
    EXPECT_EQ(visiblePanelRows(none, 0), nullptr);
    EXPECT_TRUE(pressKey(none, table, 0x20, 0));
    EXPECT_EQ(drawMode(table), 19);
}

}  // namespace
}  // namespace vx
