/*
 * Builds the table of buttons from constant rows and looks buttons up by id, hot key or point with
 * linear scans that return the first match in table order. Settings live in the `state` of each
 * record, so readers elsewhere need only an id. advanceButton changes a state and also leaves the
 * id in `pendingCommand`; setButtonState changes the state alone. The pending command is a single
 * slot, so a second advance before it is read replaces the first.
 */
#include "panel/buttons.h"

#include <cstring>

namespace vx {

namespace {

using StateLabel = char[5];

// State label sets; buttons with the same texts share one set.
constexpr StateLabel kRotaryLabels[] = {"y   ", "x   ", "z   ", "cust"};
// State 0 means on here, the reverse of kOffOn below. Motion blur uses this set and starts in
// state 1, so it shows "off ". Swapping the two sets would change the label but not the state
// value.
constexpr StateLabel kOnOff[] = {"on  ", "off "};
constexpr StateLabel kOffOn[] = {"off ", "on  "};
// The label is the state plus one: the approximation tolerance starts in state 1 and shows "2   ".
// Rows with a count of 4 use only the first four entries.
constexpr StateLabel kDigits[] = {"1   ", "2   ", "3   ", "4   ", "5   ", "6   ", "7   "};
constexpr StateLabel kTexMappingLabels[] = {"p.xy", "p.xz", "p.yz", "sph."};
constexpr StateLabel kBumpLabels[] = {"rand", "tex "};
constexpr StateLabel kTextureLabels[] = {"str.", "xor ", "none"};
constexpr StateLabel kRunStopLabels[] = {"stop", "run "};
constexpr StateLabel kObjectLabels[] = {"file", "hrt ", "tetr"};
constexpr StateLabel kEditMeshLabels[] = {"off ", "vert", "face", "edge"};
constexpr StateLabel kColourLabels[] = {"whit", "blck"};
constexpr StateLabel kBezierLabels[] = {"off ", "pot ", "cup ", "spoo"};
constexpr StateLabel kDisplacementModeLabels[] = {"whol", "posi"};
constexpr StateLabel kSpeedLabels[] = {"idle", "full"};
constexpr StateLabel kLongPipeLabels[] = {"off ", "edit", "calc"};
// Labels are not the state values: the initial state 2 of the segment button shows " 8  ".
constexpr StateLabel kSegmentLabels[] = {" 2  ", " 4  ", " 8  ", " 11 "};
constexpr StateLabel kCurveLabels[] = {"Bezr", "Bspl"};
constexpr StateLabel kNormalLabels[] = {"off ", "tri.", "vert"};
constexpr StateLabel kDeleteChunkLabels[] = {"off ", "del.", "calc"};

// advanceButton treats this as an ordinary count, so the state of such a button climbs with each
// press up to 254 and then returns to 0. The rows using it have no state labels.
constexpr uint8_t kOneShot = 255;
// Marks an unused key slot; findButtonByKey refuses key 0, so these slots never match.
constexpr uint16_t kNoKey = 0;
// Left and right frame edges by column. The state label is drawn from x1 + 93, which is 95 in the
// first column, past the frame's edge at 85. It therefore lies outside the rectangle findButtonAt
// tests, in the gap before the next column at 130.
constexpr uint16_t kColumnX[3] = {2, 130, 258};
constexpr uint16_t kColumnX2[3] = {85, 212, 340};

// The constant part of a button; makeButtonTable derives the rectangle from `column` and `y1`.
struct ButtonRow {
    uint16_t id;
    const char* label;  // exactly 10 characters as stored
    int column;         // 0, 1, 2
    uint16_t y1;
    uint8_t stateCount;
    // Needs at least `stateCount` entries, because the panel drawing indexes it with any state
    // below that count.
    const StateLabel* stateLabels;  // nullptr: state not shown
    uint8_t state;
    uint16_t key1, key2;
};

// Table order matters: hot keys are matched and the panel is drawn in this order.
constexpr ButtonRow kButtonRows[kButtonCount] = {
    {kRotary, "rotary    ", 0, 2, 4, kRotaryLabels, 0, 0x7B, kNoKey},
    {kMotionBlur, "mot. blur ", 0, 22, 2, kOnOff, 1, 0x70, kNoKey},
    {kZoomIn, "zoom in   ", 0, 42, 2, nullptr, 0, 0x72, 0x6B},
    {kZoomOut, "zoom out  ", 0, 62, 2, nullptr, 0, 0x73, 0x6D},
    {kTexMapping, "tex. mapp.", 0, 82, 4, kTexMappingLabels, 0, 0x74, kNoKey},
    {kRandomLight, "ran. light", 0, 102, 2, nullptr, 0, 0x09, kNoKey},
    {kDrawModel, "dr. model ", 0, 122, 22, nullptr, 18, 0x20, kNoKey},
    {kBumps, "bumps     ", 0, 142, 2, kBumpLabels, 0, 0x75, kNoKey},
    {kTexture, "texture   ", 0, 162, 3, kTextureLabels, 0, 0x76, kNoKey},
    {kSaveObject, "save obj. ", 0, 182, 2, nullptr, 0, 0x77, kNoKey},
    {kRunStop, "run / stop", 0, 202, 2, kRunStopLabels, 1, 0x7A, kNoKey},
    {kCulling, "culling   ", 0, 222, 2, kOnOff, 1, 0x78, kNoKey},
    {kDoDisplacement, "do displ. ", 1, 2, 2, nullptr, 0, 'D', kNoKey},
    {kDoTriangulation, "do triang.", 1, 22, 2, nullptr, 0, 'T', kNoKey},
    {kCurrentObject, "cur object", 1, 42, 3, kObjectLabels, 0, 0x71, kNoKey},
    {kRandomShadow, "rand. shd.", 1, 62, kOneShot, nullptr, 0, 'U', kNoKey},
    {kEditMesh, "edit mesh.", 1, 82, 4, kEditMeshLabels, 0, 'V', kNoKey},
    {kSetTriangulationArea, "set t.area", 1, 102, 2, kOnOff, 1, 'W', kNoKey},
    {kSetTriangulationColour, "set t. col", 1, 122, 2, kColourLabels, 0, 'C', kNoKey},
    {kDisplacementFactor, "dsp factor", 1, 142, 4, kDigits, 0, 'F', kNoKey},
    {kBezierSurface, "bezier sr.", 1, 162, 4, kBezierLabels, 0, 'B', kNoKey},
    {kApproxTolerance, "set ap tol", 1, 182, 7, kDigits, 1, 'A', kNoKey},
    {kBezierEdit, "b.der.edit", 1, 202, 2, kOnOff, 1, 'E', kNoKey},
    {kTexDisplacementMode, "t&d wh|pos", 1, 222, 2, kDisplacementModeLabels, 0, 'F', kNoKey},
    {kSpeed, "speed     ", 2, 2, 2, kSpeedLabels, 0, 'S', kNoKey},
    {kRemoveUnusedVertices, "Rm unu ver", 2, 22, 2, nullptr, 0, 'H', kNoKey},
    {kLongPipe, "Long pipe ", 2, 42, 3, kLongPipeLabels, 0, 'P', kNoKey},
    {kPipeSegments, "Lp segs cn", 2, 62, 4, kSegmentLabels, 2, 'I', kNoKey},
    {kPipeCurveKind, "Lp Bez/Bsp", 2, 82, 2, kCurveLabels, 0, 'I', kNoKey},
    {kPipeQuality, "Lp quality", 2, 102, 4, kDigits, 0, 'I', kNoKey},
    {kNextModelEdit, "NextM edit", 2, 122, 2, kOnOff, 1, 0x16, 'H'},
    {kRemoveRedundantVertices, "Rm red ver", 2, 142, kOneShot, nullptr, 0, 'Q', kNoKey},
    {kDrawNormals, "Draw norm.", 2, 162, 3, kNormalLabels, 0, 'O', kNoKey},
    {kNormalCare, "Norm. care", 2, 182, 2, kOffOn, 0, 'R', kNoKey},
    {kRemoveInsideFaces, "Rm ins fac", 2, 202, kOneShot, nullptr, 0, 0xEE, kNoKey},
    {kMarkCollidedEdges, "Ma Coll Ed", 2, 222, 2, kOffOn, 0, 0x1E, kNoKey},
    {kSearchChunks, "Srch Chunk", 0, 242, 2, kOffOn, 0, 0x1E, kNoKey},
    {kSmoothInsideEdges, "Sm ins edg", 0, 262, 2, nullptr, 0, 0x1E, kNoKey},
    {kClipFaces, "Clip faces", 0, 282, 2, nullptr, 0, 0x1E, kNoKey},
    {kInvertChunk, "Invert chn", 0, 302, 2, kOffOn, 0, 0x1E, kNoKey},
    {kCropFront, "Crop front", 0, 322, kOneShot, nullptr, 0, 0x1E, kNoKey},
    {kDeleteChunk, "Del. chunk", 0, 342, 3, kDeleteChunkLabels, 0, 0x1E, kNoKey},
    {kRayShadows, "Ray shdows", 0, 362, 2, kOffOn, 0, 0x1E, kNoKey},
    {kTessellateInsideVertices, "Tes TIV IE", 0, 382, kOneShot, nullptr, 0, 0x1E, kNoKey},
    {kMarkInsideVertices, "Mark in vr", 0, 402, 2, kOffOn, 0, 0x1E, kNoKey},
    {kRemoveInsideVertexFaces, "Rm TIV NIE", 0, 422, kOneShot, nullptr, 0, 0x1E, kNoKey},
    {kRemoveDeadFaces, "Rm dead tr", 1, 242, kOneShot, nullptr, 0, 0x1E, kNoKey},
    {kRemoveCracks, "Rm cracks ", 1, 262, kOneShot, nullptr, 0, 0x1E, kNoKey},
    {kShowChunks, "Show chunk", 1, 302, 2, kOffOn, 0, 0x1E, kNoKey},
};

// Serves both the const and the mutable lookup. The button type cannot be deduced from the
// arguments, so callers name both types.
template <class Table, class Button>
Button* findIn(Table& table, uint16_t id) {
    for (Button& b : table.buttons)
        if (b.id == id) return &b;
    return nullptr;
}

}  // namespace

ButtonTable makeButtonTable() {
    ButtonTable table{};
    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonRow& s = kButtonRows[i];
        PanelButton& b = table.buttons[i];
        b.flag = 0;
        b.x1 = kColumnX[s.column];
        b.x2 = kColumnX2[s.column];
        b.y1 = s.y1;
        // Rows are 20 apart and frames 18 high: a button at 22 ends at 40 and the next starts at
        // 42.
        b.y2 = static_cast<uint16_t>(s.y1 + 18);
        // Clearing all 11 bytes first supplies the terminator, as the copy below leaves it out. A
        // row label must not exceed 10 characters, or it would overwrite that last zero.
        std::memset(b.label, 0, sizeof b.label);
        std::memcpy(b.label, s.label, std::strlen(s.label));
        b.stateCount = s.stateCount;
        b.state = s.state;
        // Only the pointer is copied; the label sets are static constants, so copies of the table
        // can share them.
        b.stateLabels = s.stateLabels;
        b.id = s.id;
        b.key1 = s.key1;
        b.key2 = s.key2;
    }
    // Button ids start at 1, so 0 means no command is waiting.
    table.pendingCommand = 0;
    return table;
}

PanelButton* findButton(ButtonTable& table, uint16_t id) { return findIn<ButtonTable, PanelButton>(table, id); }

const PanelButton* findButton(const ButtonTable& table, uint16_t id) {
    return findIn<const ButtonTable, const PanelButton>(table, id);
}

// An unknown id gives 0, which a caller cannot tell from a button in state 0.
uint8_t buttonState(const ButtonTable& table, uint16_t id) {
    const PanelButton* b = findButton(table, id);
    return b ? b->state : 0;
}

// An unknown id is ignored, and no command is recorded.
void setButtonState(ButtonTable& table, uint16_t id, uint8_t state) {
    if (PanelButton* b = findButton(table, id)) b->state = state;
}

void advanceButton(ButtonTable& table, PanelButton& button) {
    // A state set directly past the count (the ray-cast pass parks the draw mode at 100) also wraps to 0.
    const unsigned next = unsigned(button.state) + 1;
    // The sum is formed in unsigned, so state 255 gives 256 and wraps by the comparison, not by
    // overflow. The draw mode has 22 states and starts at 18, so four presses give 19, 20, 21 and
    // 0.
    button.state = next >= button.stateCount ? 0 : uint8_t(next);
    table.pendingCommand = button.id;
}

// Several rows share a key, and only the earliest answers to it: 'I' reaches the segment count,
// not the curve kind or quality below it. Moving a row can therefore change what a key does.
PanelButton* findButtonByKey(ButtonTable& table, uint32_t key) {
    if (key == 0) return nullptr;
    for (PanelButton& b : table.buttons)
        if (b.key1 == key || b.key2 == key) return &b;
    return nullptr;
}

// The 16-bit edges are promoted to int, so negative coordinates compare correctly and match
// nothing. Points between frames, such as y = 20 or 21 in the first column, give nullptr.
PanelButton* findButtonAt(ButtonTable& table, int32_t x, int32_t y) {
    for (PanelButton& b : table.buttons)
        if (b.x1 <= x && x < b.x2 && b.y1 <= y && y < b.y2) return &b;
    return nullptr;
}

}  // namespace vx
