// The workbench as the front-ends see it: start-up, one pass of the frame loop, the whole run.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vx {

struct Workbench;

enum class BuiltinObject { None, Heart, Tetrahedron, Teapot, Teacup, Teaspoon };

struct AppOptions {
    std::optional<std::string> objectPath;  // skips the start-up dialog
    BuiltinObject builtin = BuiltinObject::None;  // starts on a built-in shape instead of a file
    unsigned threads = 0;                   // pool size; 0 = one per processor
    int renderWidth = 0, renderHeight = 0;  // non-zero: render size set directly (width a multiple of 4)
};

struct WorkbenchDeleter {
    void operator()(Workbench* w) const;
};
using WorkbenchPtr = std::unique_ptr<Workbench, WorkbenchDeleter>;

// Start-up. Null when the program must end; *exitCode then holds its code.
WorkbenchPtr startWorkbench(Platform& platform, const AppOptions& options, int* exitCode);
// One pass of the frame loop; false once the quit message has ended the loop (*exitCode set).
bool runFramePass(Workbench& bench, Platform& platform, int* exitCode);
// Start-up, then passes until quit; returns the exit code.
int runApp(Platform& platform, const AppOptions& options);

}  // namespace vx
