/*
 * Shows progress banners and failure boxes through the platform.
 */
#include "app/workbench.h"
#include "panel/banner.h"

namespace vx {

WorkbenchReporter::WorkbenchReporter(Platform& platform, const Geometry& geometry)
    : platform_(platform), geometry_(geometry), banner_(Block<uint32_t>::allocate(kBannerWidth * kBannerHeight * 4)) {}

void WorkbenchReporter::showProgress(const char* text) {
    // Workers may report at the same time and share one banner image, so drawing and presenting it
    // stay under one lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!banner_) return;
    drawProgressBanner(banner_, text);
    platform_.present(banner_.data(), kBannerWidth, kBannerHeight, 5, 5);
}

void WorkbenchReporter::clearProgress() {
    platform_.fillBackground(0, 0, geometry_.renderWidth, 30);
}

void WorkbenchReporter::reportFailure(const char* text) { platform_.messageBox(text, MessageIcon::Error); }

}  // namespace vx
