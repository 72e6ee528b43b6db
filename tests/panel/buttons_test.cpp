/*
 * Compares the panel's button table with a hand-written copy and runs the functions that look up,
 * press and hit-test its buttons. Every test builds its own table, so a state changed in one
 * cannot reach another. Lookups by id, by key and by point give a pointer into that table, or null
 * when nothing matches, so a press made through the pointer shows in later queries on the same
 * table. A press advances the button's state, wrapping at its state count, and records its id as
 * the pending command; setting a state directly records nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "panel/buttons.h"

namespace vx {
namespace {

// Folds a button's state labels into one string so that an expected row needs a single literal.
// The null check has to come first because the loop indexes the array, and the separator is left
// out after the last label.
std::string joinedStateLabels(const PanelButton& b) {
    if (!b.stateLabels) return "";
    std::string s;
    for (int i = 0; i < b.stateCount; ++i) s += std::string(b.stateLabels[i]) + (i + 1 < b.stateCount ? "|" : "");
    return s;
}

// The right and bottom edges are not listed because the test derives them from x1 and y1.
struct Expected {
    uint16_t id;
    const char* label;
    uint16_t x1, y1;
    uint8_t stateCount;
    const char* stateLabels;  // joined with '|', "" for none shown
    uint8_t state;
    // key2 is 0 for a button with one key. The hot-key test looks up key 0 and expects no button,
    // so this filler must not count as a match.
    uint16_t key1, key2;
};

// The table in its order: labels as stored with their padding.
const Expected kExpected[kButtonCount] = {
    {1, "rotary    ", 2, 2, 4, "y   |x   |z   |cust", 0, 0x7B, 0},
    {2, "mot. blur ", 2, 22, 2, "on  |off ", 1, 0x70, 0},
    {3, "zoom in   ", 2, 42, 2, "", 0, 0x72, 0x6B},
    {4, "zoom out  ", 2, 62, 2, "", 0, 0x73, 0x6D},
    {5, "tex. mapp.", 2, 82, 4, "p.xy|p.xz|p.yz|sph.", 0, 0x74, 0},
    {6, "ran. light", 2, 102, 2, "", 0, 0x09, 0},
    {7, "dr. model ", 2, 122, 22, "", 18, 0x20, 0},
    {8, "bumps     ", 2, 142, 2, "rand|tex ", 0, 0x75, 0},
    {9, "texture   ", 2, 162, 3, "str.|xor |none", 0, 0x76, 0},
    {10, "save obj. ", 2, 182, 2, "", 0, 0x77, 0},
    {11, "run / stop", 2, 202, 2, "stop|run ", 1, 0x7A, 0},
    {12, "culling   ", 2, 222, 2, "on  |off ", 1, 0x78, 0},
    {13, "do displ. ", 130, 2, 2, "", 0, 'D', 0},
    {14, "do triang.", 130, 22, 2, "", 0, 'T', 0},
    {15, "cur object", 130, 42, 3, "file|hrt |tetr", 0, 0x71, 0},
    {16, "rand. shd.", 130, 62, 255, "", 0, 'U', 0},
    {17, "edit mesh.", 130, 82, 4, "off |vert|face|edge", 0, 'V', 0},
    {18, "set t.area", 130, 102, 2, "on  |off ", 1, 'W', 0},
    {19, "set t. col", 130, 122, 2, "whit|blck", 0, 'C', 0},
    {20, "dsp factor", 130, 142, 4, "1   |2   |3   |4   ", 0, 'F', 0},
    {21, "bezier sr.", 130, 162, 4, "off |pot |cup |spoo", 0, 'B', 0},
    {22, "set ap tol", 130, 182, 7, "1   |2   |3   |4   |5   |6   |7   ", 1, 'A', 0},
    {23, "b.der.edit", 130, 202, 2, "on  |off ", 1, 'E', 0},
    {24, "t&d wh|pos", 130, 222, 2, "whol|posi", 0, 'F', 0},
    {25, "speed     ", 258, 2, 2, "idle|full", 0, 'S', 0},
    {26, "Rm unu ver", 258, 22, 2, "", 0, 'H', 0},
    {27, "Long pipe ", 258, 42, 3, "off |edit|calc", 0, 'P', 0},
    {28, "Lp segs cn", 258, 62, 4, " 2  | 4  | 8  | 11 ", 2, 'I', 0},
    {29, "Lp Bez/Bsp", 258, 82, 2, "Bezr|Bspl", 0, 'I', 0},
    {30, "Lp quality", 258, 102, 4, "1   |2   |3   |4   ", 0, 'I', 0},
    {31, "NextM edit", 258, 122, 2, "on  |off ", 1, 0x16, 'H'},
    {32, "Rm red ver", 258, 142, 255, "", 0, 'Q', 0},
    {33, "Draw norm.", 258, 162, 3, "off |tri.|vert", 0, 'O', 0},
    {34, "Norm. care", 258, 182, 2, "off |on  ", 0, 'R', 0},
    {35, "Rm ins fac", 258, 202, 255, "", 0, 0xEE, 0},
    {36, "Ma Coll Ed", 258, 222, 2, "off |on  ", 0, 0x1E, 0},
    {37, "Srch Chunk", 2, 242, 2, "off |on  ", 0, 0x1E, 0},
    {38, "Sm ins edg", 2, 262, 2, "", 0, 0x1E, 0},
    {39, "Clip faces", 2, 282, 2, "", 0, 0x1E, 0},
    {40, "Invert chn", 2, 302, 2, "off |on  ", 0, 0x1E, 0},
    {41, "Crop front", 2, 322, 255, "", 0, 0x1E, 0},
    {42, "Del. chunk", 2, 342, 3, "off |del.|calc", 0, 0x1E, 0},
    {43, "Ray shdows", 2, 362, 2, "off |on  ", 0, 0x1E, 0},
    {44, "Tes TIV IE", 2, 382, 255, "", 0, 0x1E, 0},
    {45, "Mark in vr", 2, 402, 2, "off |on  ", 0, 0x1E, 0},
    {46, "Rm TIV NIE", 2, 422, 255, "", 0, 0x1E, 0},
    {47, "Rm dead tr", 130, 242, 255, "", 0, 0x1E, 0},
    {48, "Rm cracks ", 130, 262, 255, "", 0, 0x1E, 0},
    {50, "Show chunk", 130, 302, 2, "off |on  ", 0, 0x1E, 0},
};

// The left edge picks the column: 2 gives 85, 130 gives 212, and 258, the one other value in the
// table, gives 340. The widths are 83, 82 and 82, so adding a constant to x1 would not do.
uint16_t rightEdge(uint16_t x1) { return x1 == 2 ? 85 : x1 == 130 ? 212 : 340; }

// Both tables are walked by index, so a row in the wrong place fails even if its content is right.
// Order matters because the key search takes the first match.
TEST(ButtonTable, HoldsTheButtonsInTableOrderWithTheirInitialStates) {
    const ButtonTable t = makeButtonTable();
    EXPECT_EQ(t.pendingCommand, 0);
    for (int i = 0; i < kButtonCount; ++i) {
        const PanelButton& b = t.buttons[i];
        const Expected& e = kExpected[i];
        SCOPED_TRACE("button " + std::to_string(e.id));
        EXPECT_EQ(b.id, e.id);
        EXPECT_EQ(b.flag, 0);
        EXPECT_STREQ(b.label, e.label);
        // Ten characters fill indexes 0 to 9, which puts the terminator at index 10.
        EXPECT_EQ(b.label[10], 0);
        EXPECT_EQ(b.x1, e.x1);
        EXPECT_EQ(b.y1, e.y1);
        EXPECT_EQ(b.x2, rightEdge(e.x1));
        // Rows start 20 apart: a button at y1 = 2 ends at 20, and the next one starts at 22.
        EXPECT_EQ(b.y2, e.y1 + 18);
        EXPECT_EQ(b.stateCount, e.stateCount);
        EXPECT_EQ(joinedStateLabels(b), e.stateLabels);
        EXPECT_EQ(b.state, e.state);
        EXPECT_EQ(b.key1, e.key1);
        EXPECT_EQ(b.key2, e.key2);
    }
}

// The set drops duplicates, so its size equals the button count only if no id repeats. It is also
// sorted, so its two ends are the lowest and the highest id.
TEST(ButtonTable, IdsAreUniqueAndSkip49) {
    const ButtonTable t = makeButtonTable();
    std::set<uint16_t> ids;
    for (const PanelButton& b : t.buttons) ids.insert(b.id);
    EXPECT_EQ(ids.size(), size_t(kButtonCount));
    EXPECT_EQ(ids.count(49), 0u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 50);
    EXPECT_EQ(findButton(t, 49), nullptr);
    EXPECT_EQ(findButton(t, 0), nullptr);
    for (uint16_t id : ids) EXPECT_EQ(findButton(t, id)->id, id);
}

// The panel image tests read labels back as ten cells and state labels as four, so padding must
// not be trimmed.
TEST(ButtonTable, LabelsAreTenCharactersAndStateLabelsFour) {
    const ButtonTable t = makeButtonTable();
    for (const PanelButton& b : t.buttons) {
        EXPECT_EQ(std::strlen(b.label), 10u) << b.id;
        if (!b.stateLabels) continue;
        for (int i = 0; i < b.stateCount; ++i) EXPECT_EQ(std::strlen(b.stateLabels[i]), 4u) << b.id;
    }
    EXPECT_STREQ(findButton(t, kTexDisplacementMode)->label, "t&d wh|pos");
    const PanelButton& segments = *findButton(t, kPipeSegments);
    // The initial state 2 picks the third of \" 2  \", \" 4  \", \" 8  \" and \" 11 \".
    EXPECT_STREQ(segments.stateLabels[segments.state], " 8  ");
}

// Compares array pointers, not text. The first two groups stay apart because their order differs:
// state 0 means on in the motion blur set and off in the normal care set.
TEST(ButtonTable, SharedStateLabelSetsAreStoredOnce) {
    const ButtonTable t = makeButtonTable();
    auto labels = [&](uint16_t id) { return findButton(t, id)->stateLabels; };
    for (uint16_t id : {kCulling, kSetTriangulationArea, kBezierEdit, kNextModelEdit}) EXPECT_EQ(labels(id), labels(kMotionBlur));
    for (uint16_t id : {kMarkCollidedEdges, kSearchChunks, kRayShadows, kShowChunks}) EXPECT_EQ(labels(id), labels(kNormalCare));
    // Seven states use this array in full, while the two four-state buttons use its first four
    // entries, each reading no further than its own count.
    EXPECT_EQ(labels(kApproxTolerance), labels(kDisplacementFactor));
    EXPECT_EQ(labels(kPipeQuality), labels(kDisplacementFactor));
}

TEST(ButtonTable, StateLookupAndDirectSetting) {
    ButtonTable t = makeButtonTable();
    EXPECT_EQ(drawMode(t), 18);
    EXPECT_EQ(buttonState(t, kApproxTolerance), 1);
    setButtonState(t, kDrawModel, 100);  // parked for the ray-cast pass: not clamped
    EXPECT_EQ(drawMode(t), 100);
    setButtonState(t, 49, 3);  // unknown ids are ignored
    // An unknown id reads as 0, which a caller cannot tell from a real state 0.
    EXPECT_EQ(buttonState(t, 49), 0);
    EXPECT_EQ(t.pendingCommand, 0);
}

// The key is 32 bits wide so that 0x10049 can be tried: its low 16 bits are 'I', and it must still
// find nothing.
struct KeyCase {
    uint32_t key;
    uint16_t id;  // 0: no button
};

// Several buttons share a key and the earliest row wins: 'I' belongs to ids 28, 29 and 30 and
// finds 28. All rows from id 36 on carry 0x1E, so that key reaches only the first of them.
TEST(ButtonTable, HotKeysFindTheFirstButtonInTableOrder) {
    ButtonTable t = makeButtonTable();
    const KeyCase cases[] = {
        {'I', kPipeSegments}, {'F', kDisplacementFactor}, {'H', kRemoveUnusedVertices},
        {0x20, kDrawModel},   {0x6B, kZoomIn},            {0x6D, kZoomOut},
        {0x72, kZoomIn},      {0x16, kNextModelEdit},     {0x1E, kMarkCollidedEdges},
        {0xEE, kRemoveInsideFaces}, {0x7B, kRotary},      {'N', 0}, {'M', 0}, {'X', 0}, {0x1B, 0}, {0, 0},
        {0x10049, 0},  // only the exact code matches
    };
    for (const KeyCase& c : cases) {
        const PanelButton* b = findButtonByKey(t, c.key);
        EXPECT_EQ(b ? b->id : 0, c.id) << "key 0x" << std::hex << c.key;
    }
}

TEST(ButtonTable, KeyIAdvancesOnlyTheSegmentCount) {
    ButtonTable t = makeButtonTable();
    for (int i = 0; i < 5; ++i) advanceButton(t, *findButtonByKey(t, 'I'));
    EXPECT_EQ(buttonState(t, kPipeSegments), 3);  // 2 + 5 wraps at 4
    EXPECT_EQ(buttonState(t, kPipeCurveKind), 0);
    EXPECT_EQ(buttonState(t, kPipeQuality), 0);
    EXPECT_EQ(t.pendingCommand, kPipeSegments);
}

// A full cycle takes as many presses as there are states, wherever it starts, so the mode ends
// where it began.
TEST(ButtonTable, SpaceCyclesTheDrawModeBackAfter22Presses) {
    ButtonTable t = makeButtonTable();
    PanelButton& mode = *findButtonByKey(t, 0x20);
    for (int i = 1; i <= 22; ++i) {
        advanceButton(t, mode);
        EXPECT_EQ(drawMode(t), (18 + i) % 22) << "press " << i;  // 21 after 3 presses, then 0
    }
    EXPECT_EQ(drawMode(t), 18);
    EXPECT_EQ(t.pendingCommand, kDrawModel);
}

// A count of 255 without labels turns the state into a plain press counter. 300 presses cross the
// wrap: press 254 gives 254, press 255 gives 0 and press 300 gives 45.
TEST(ButtonTable, OneShotButtonRecordsItsCommandOnEveryPress) {
    ButtonTable t = makeButtonTable();
    PanelButton& shadow = *findButton(t, kRandomShadow);
    for (int i = 1; i <= 300; ++i) {
        // Cleared before each press; otherwise the first recorded command would satisfy all later
        // checks.
        t.pendingCommand = 0;
        advanceButton(t, shadow);
        ASSERT_EQ(t.pendingCommand, kRandomShadow) << "press " << i;
        ASSERT_EQ(shadow.state, i % 255) << "press " << i;
    }
}

// The step compares with the count and does not take a remainder: 101 % 22 would be 13, but the
// expected state is 0.
TEST(ButtonTable, AStateParkedPastTheCountWrapsToZero) {
    ButtonTable t = makeButtonTable();
    setButtonState(t, kDrawModel, 100);
    advanceButton(t, *findButton(t, kDrawModel));
    EXPECT_EQ(drawMode(t), 0);
}

struct PointCase {
    int32_t x, y;
    uint16_t id;
};

// The left and top edges belong to a button, the right and bottom ones do not: the first button
// covers x 2 to 84 and y 2 to 19. Rows 20 and 21 lie between two buttons, and (130, 282) falls in
// the gap left by the unused id 49.
TEST(ButtonTable, HitTestUsesHalfOpenRectangles) {
    ButtonTable t = makeButtonTable();
    const PointCase cases[] = {
        {2, 2, kRotary},     {84, 19, kRotary},   {85, 10, 0},  {1, 10, 0},   {10, 20, 0}, {10, 21, 0},
        {10, 22, kMotionBlur}, {130, 2, kDoDisplacement}, {211, 239, kTexDisplacementMode},
        {339, 239, kMarkCollidedEdges}, {130, 302, kShowChunks}, {130, 282, 0}, {84, 439, kRemoveInsideVertexFaces},
        {84, 440, 0}, {-5, -5, 0},
    };
    for (const PointCase& c : cases) {
        const PanelButton* b = findButtonAt(t, c.x, c.y);
        EXPECT_EQ(b ? b->id : 0, c.id) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace vx
