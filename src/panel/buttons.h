// The table of on-screen buttons: every user setting is a button state.
#pragma once
#include <cstdint>

namespace vx {

// Command ids of the buttons (there is no id 49).
enum ButtonId : uint16_t {
    kRotary = 1, kMotionBlur = 2, kZoomIn = 3, kZoomOut = 4, kTexMapping = 5, kRandomLight = 6,
    kDrawModel = 7, kBumps = 8, kTexture = 9, kSaveObject = 10, kRunStop = 11, kCulling = 12,
    kDoDisplacement = 13, kDoTriangulation = 14, kCurrentObject = 15, kRandomShadow = 16,
    kEditMesh = 17, kSetTriangulationArea = 18, kSetTriangulationColour = 19, kDisplacementFactor = 20,
    kBezierSurface = 21, kApproxTolerance = 22, kBezierEdit = 23, kTexDisplacementMode = 24,
    kSpeed = 25, kRemoveUnusedVertices = 26, kLongPipe = 27, kPipeSegments = 28, kPipeCurveKind = 29,
    kPipeQuality = 30, kNextModelEdit = 31, kRemoveRedundantVertices = 32, kDrawNormals = 33,
    kNormalCare = 34, kRemoveInsideFaces = 35, kMarkCollidedEdges = 36, kSearchChunks = 37,
    kSmoothInsideEdges = 38, kClipFaces = 39, kInvertChunk = 40, kCropFront = 41, kDeleteChunk = 42,
    kRayShadows = 43, kTessellateInsideVertices = 44, kMarkInsideVertices = 45,
    kRemoveInsideVertexFaces = 46, kRemoveDeadFaces = 47, kRemoveCracks = 48, kShowChunks = 50,
};

inline constexpr int kButtonCount = 49;

struct PanelButton {
    int16_t flag;              // 1 while the left button is held on it
    uint16_t x1, y1, x2, y2;   // x1 <= x < x2, y1 <= y < y2 in panel image coordinates
    char label[11];            // 10 characters, space padded, zero-terminated
    uint8_t stateCount;        // 255: one-shot command, state not shown
    uint8_t state;
    const char (*stateLabels)[5];  // stateCount labels of 4 characters, or nullptr
    uint16_t id;
    uint16_t key1, key2;       // virtual-key codes, 0 = none
};

struct ButtonTable {
    PanelButton buttons[kButtonCount];
    uint16_t pendingCommand = 0;
};

// The table with its initial states.
ButtonTable makeButtonTable();
// The button with this id (ids are unique); nullptr for an unknown id.
PanelButton* findButton(ButtonTable& table, uint16_t id);
const PanelButton* findButton(const ButtonTable& table, uint16_t id);
uint8_t buttonState(const ButtonTable& table, uint16_t id);
// Sets the state as given, without range check: the ray-cast pass parks "dr. model" at 100 for one frame.
void setButtonState(ButtonTable& table, uint16_t id, uint8_t state);
// state + 1, wrapping at stateCount; records the id as the pending command.
void advanceButton(ButtonTable& table, PanelButton& button);
// The first button in table order with this hot key, or nullptr.
// Key 0 (none) never matches.
PanelButton* findButtonByKey(ButtonTable& table, uint32_t key);
// The first button in table order whose rectangle holds the panel point (x1 <= x < x2, y1 <= y < y2).
PanelButton* findButtonAt(ButtonTable& table, int32_t x, int32_t y);

// The draw mode is the state of "dr. model".
inline int drawMode(const ButtonTable& table) { return buttonState(table, kDrawModel); }

}  // namespace vx
