// The steps of vexlor-batch: parsed from the command line, then run against one workbench.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/workbench.h"
#include "platform/headless/headless_platform.h"

namespace vx {

struct BatchOptions {
    ScreenSize screen;
    AppOptions app;
    std::vector<std::string> stepTexts;
};

// Options and OBJECT; false on anything unknown or malformed.
bool parseBatchOptions(const std::vector<std::string>& args, BatchOptions& options);

enum class StepKind {
    Key, Button, Click, RightClick, Drag, RightDrag, Frame, Angles, Png, Screen, Stats, Buttons,
    Open, Append, Texture, Save, Off, Export, Bench, Undo, Redo,
};

struct Step {
    StepKind kind;
    std::string text;         // a path or a directory
    std::vector<long> numbers;  // coordinates, counts, ids, the key code
};

std::optional<Step> parseStep(const std::string& text);
// A virtual-key code from a key name; nothing for an unknown name.
std::optional<uint32_t> parseKeyName(const std::string& name);

// What the steps of one run share.
struct BatchRun {
    bool frameDrawn = false;  // a pass of the frame loop has run
};

// Runs one step; a non-zero result ends the run with that exit code. An image step before any frame
// draws one first, so that it shows what the window would show, not a buffer never drawn.
int runStep(Workbench& bench, HeadlessPlatform& platform, BatchRun& run, const Step& step);

}  // namespace vx
