// vexlor-batch: the workbench without a window, driven by steps, for scripts, tests and benchmarks.
#include <cstdio>
#include <string>
#include <vector>

#include "app/workbench.h"
#include "platform/headless/headless_platform.h"
#include "steps.h"

namespace {

constexpr const char* kUsage =
    "usage: vexlor-batch [--screen WxH | --render WxH] [--threads N] OBJECT [STEP ...]\n"
    "  OBJECT  a 3DS, ASC, OBJ, PLY, STL, OFF or glTF (.gltf, .glb) file, builtin:heart,\n"
    "          builtin:tetra, builtin:teapot, builtin:teacup or builtin:teaspoon\n"
    "  STEP    key:K  button:ID  click:X,Y  rclick:X,Y  drag:X1,Y1,X2,Y2[,STEPS]  rdrag:...\n"
    "          frame[:N]  angles:Y,X,Z  png:PATH  screen:PATH  stats  buttons\n"
    "          open:PATH  append:PATH  texture:PATH  save:DIR  off:PATH  export:PATH\n"
    "          bench:N  undo  redo\n";

// Wrong usage prints to stderr and gives 2, while --help prints the same text to stdout and gives
// 0.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vx;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    BatchOptions options;
    if (!parseBatchOptions(args, options)) return usage();
    std::vector<Step> steps;
    // All steps are parsed before the workbench starts, so a misspelt last step stops the run
    // before earlier ones have written any file.
    for (const std::string& text : options.stepTexts) {
        std::optional<Step> step = parseStep(text);
        if (!step) {
            std::fprintf(stderr, "vexlor-batch: unknown step '%s'\n", text.c_str());
            return usage();
        }
        steps.push_back(*step);
    }

    // Declared before the bench, which is started on it, so that it is destroyed after the bench.
    HeadlessPlatform platform(options.screen);
    int exitCode = 0;
    WorkbenchPtr bench = startWorkbench(platform, options.app, &exitCode);
    // No bench with exit code 0 still counts as a failure and gives 1.
    if (!bench) return exitCode == 0 ? 1 : exitCode;
    // Shared by all steps: it carries from one to the next whether a frame has been drawn.
    BatchRun run;
    for (const Step& step : steps) {
        int code = runStep(*bench, platform, run, step);
        // The first failing step ends the run and its code becomes the exit code.
        if (code != 0) return code;
    }
    return 0;
}
