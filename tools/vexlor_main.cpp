// vexlor [OBJECT]: the workbench in a desktop window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "platform/sdl/sdl_platform.h"

namespace {

// Turns the command line into options, makes sure a display is there, and hands control to the app
// loop. Arguments are handled before the platform is created, so help, version and usage errors
// work without a display. The exit code is 2 for a bad argument and 1 for no display; otherwise it
// is what runApp returns.
constexpr const char* kUsage =
    "usage: vexlor [OBJECT]\n"
    "  OBJECT     a 3DS, ASC, OBJ, PLY, STL, OFF or glTF (.gltf, .glb) file to open;\n"
    "             without it the program asks for one\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
    vx::AppOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::puts("vexlor 0.1.0");
            return 0;
        }
        // A lone "-" counts as an object path, not an option.
        bool option = arg[0] == '-' && arg[1] != '\0';
        // Arguments are taken left to right, so a second path fails here even if --help follows
        // it.
        if (option || options.objectPath) {
            std::fprintf(stderr, "vexlor: unexpected argument '%s'\n%s", arg, kUsage);
            return 2;
        }
        options.objectPath = std::string(arg);
    }
    vx::SdlPlatform platform;
    if (!platform.hasDisplay()) {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY is reported like an unset one.
        if (display == nullptr || display[0] == '\0')
            std::fputs("vexlor: cannot open a display: DISPLAY is not set.\n", stderr);
        else
            std::fprintf(stderr, "vexlor: cannot open a display: no X server answers at DISPLAY=%s.\n", display);
        std::fputs("Without a display, vexlor-batch renders to image files, for example\n"
                   "  vexlor-batch OBJECT frame png:frame.png\n"
                   "and `make run` renders the sample object to out/sample.png.\n",
                   stderr);
        return 1;
    }
    return vx::runApp(platform, options);
}
