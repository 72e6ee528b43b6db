// The panel image: every button's frame, label and state label, and the scroll bar beside it.
#pragma once
#include <cstdint>

#include "base/block.h"
#include "panel/buttons.h"

namespace vx {

inline constexpr int kPanelWidth = 400;
inline constexpr int kPanelHeight = 450;
inline constexpr int kPanelVisibleRows = 250;
inline constexpr int kScrollBarWidth = 20;
inline constexpr int kScrollBarHeight = 250;
inline constexpr uint32_t kPanelGreen = 0x0000FF00;

struct PanelImages {
    Block<uint32_t> panel;      // kPanelWidth x kPanelHeight
    Block<uint32_t> scrollBar;  // kScrollBarWidth x kScrollBarHeight
};

// Both images, black; empty blocks when memory is short (drawing then does nothing).
PanelImages makePanelImages();

// The first panel row shown: (current - start + base) >> 16 in 32-bit unsigned arithmetic, the three
// values being mouse positions packed as y * 65536 + x and their accumulated difference.
uint32_t panelScrollOffset(uint32_t start, uint32_t current, uint32_t base);

// Redraws both images from scratch: black, then each button's green frame, its label at (x1 + 3, y1) and,
// when shown, its state label at (x1 + 93, y1); then the scroll thumb for the offset. Presenting them
// is the caller's.
void drawPanel(PanelImages& images, const ButtonTable& table, uint32_t scrollOffset);

// A press on a button: the inset frame that marks it and flag 1; the panel is presented without redraw.
void markButtonPressed(PanelImages& images, PanelButton& button);

// A hot key: advances the first button with that key and redraws the panel; false (images untouched)
// when no button has the key.
bool pressKey(PanelImages& images, ButtonTable& table, uint32_t key, uint32_t scrollOffset);

// The first of the kPanelVisibleRows rows to present. The offset is kept to the rows that exist, so a
// presentation never reads past the image.
const uint32_t* visiblePanelRows(const PanelImages& images, uint32_t scrollOffset);

}  // namespace vx
