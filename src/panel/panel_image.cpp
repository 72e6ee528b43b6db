/*
 * Renders the button table and scroll bar into two memory images and picks the rows of the panel
 * to show. drawPanel rebuilds both from the table, so a changed state becomes visible only after
 * the next call; pressKey does both in that order. Each image is checked separately before use, so
 * one can be drawn without the other.
 */
#include "panel/panel_image.h"

#include <algorithm>
#include <cstring>

#include "base/fill.h"
#include "raster/line.h"
#include "raster/text.h"

namespace vx {

namespace {

constexpr uint32_t kPanelPixels = uint32_t(kPanelWidth) * kPanelHeight;
constexpr uint32_t kScrollBarPixels = uint32_t(kScrollBarWidth) * kScrollBarHeight;

bool hasPanel(const PanelImages& images) { return images.panel.capacity() >= kPanelPixels; }
bool hasScrollBar(const PanelImages& images) { return images.scrollBar.capacity() >= kScrollBarPixels; }

void drawButton(uint32_t* panel, const PanelButton& b) {
    drawRectangle(panel, kPanelWidth, kPanelHeight, kPanelGreen, b.x1, b.y1, b.x2, b.y2);
    // At most 10 characters, whatever the record holds.
    char label[sizeof b.label];
    std::memcpy(label, b.label, sizeof label);
    label[sizeof label - 1] = 0;
    drawText(panel, kPanelWidth, b.x1 + 3, b.y1, label);
    // A state outside the label set (set directly, like the parked draw mode) shows no label.
    if (b.stateLabels && b.state < b.stateCount)
        drawText(panel, kPanelWidth, b.x1 + 93, b.y1, b.stateLabels[b.state]);
}

void drawScrollThumb(uint32_t* bar, uint32_t scrollOffset) {
    // The thumb is 20 high and stops at the bottom: offset 100 puts it at 105..125, and from 220
    // on it stays at 225..245.
    const int32_t t = std::clamp<int32_t>(static_cast<int16_t>(scrollOffset & 0xFFFF), 0, 250);
    drawRectangle(bar, kScrollBarWidth, kScrollBarHeight, kPanelGreen, 5, std::min(5 + t, 225), 15,
                  std::min(25 + t, 245));
}

}  // namespace

PanelImages makePanelImages() {
    PanelImages images;
    images.panel = Block<uint32_t>::allocate(size_t(kPanelPixels) * 4);
    images.scrollBar = Block<uint32_t>::allocate(size_t(kScrollBarPixels) * 4);
    return images;
}

uint32_t panelScrollOffset(uint32_t start, uint32_t current, uint32_t base) {
    // The subtraction covers the whole packed value, so x can borrow from y: from (50, 100) to
    // (40, 130) with base 0 gives 29, not 30.
    return (current - start + base) >> 16;
}

void drawPanel(PanelImages& images, const ButtonTable& table, uint32_t scrollOffset) {
    if (hasPanel(images)) {
        fillBuffer(images.panel.data(), kPanelPixels, 0);
        for (const PanelButton& b : table.buttons) drawButton(images.panel.data(), b);
    }
    if (hasScrollBar(images)) {
        fillBuffer(images.scrollBar.data(), kScrollBarPixels, 0);
        drawScrollThumb(images.scrollBar.data(), scrollOffset);
    }
}

// The inset frame stays in the image until drawPanel clears it. The flag is set even when there is
// no panel to draw on.
void markButtonPressed(PanelImages& images, PanelButton& button) {
    if (hasPanel(images))
        drawRectangle(images.panel.data(), kPanelWidth, kPanelHeight, kPanelGreen, button.x1 + 2, button.y1 + 2,
                      button.x2 - 2, button.y2 - 2);
    button.flag = 1;
}

bool pressKey(PanelImages& images, ButtonTable& table, uint32_t key, uint32_t scrollOffset) {
    PanelButton* b = findButtonByKey(table, key);
    if (!b) return false;
    // Has to precede the redraw, or the panel would show the old state label.
    advanceButton(table, *b);
    drawPanel(images, table, scrollOffset);
    return true;
}

const uint32_t* visiblePanelRows(const PanelImages& images, uint32_t scrollOffset) {
    if (!hasPanel(images)) return nullptr;
    // The last possible first row is 450 - 250 = 200, so an offset of 230 shows rows 200 to 449.
    const uint32_t first = std::min<uint32_t>(scrollOffset, kPanelHeight - kPanelVisibleRows);
    return images.panel.data() + size_t(first) * kPanelWidth;
}

}  // namespace vx
