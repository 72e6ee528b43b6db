/*
 * Turns the command line into options and steps, and carries out one step at a time on a
 * workbench. Parsing is strict and touches no workbench: text that does not fit gives false or no
 * value, and the caller reports it. runStep relies on this, reading a step's numbers without
 * checking how many there are. Keys and clicks go straight to the event handler, while drags,
 * frames and benchmarks run passes of the frame loop. BatchRun remembers across steps whether any
 * frame was drawn, so that an image step can draw the first one itself.
 */
#include "steps.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/commands.h"
#include "app/presentation.h"
#include "app/undo.h"
#include "app/window_proc.h"
#include "model/file_output.h"
#include "model/mesh_formats.h"
#include "platform/headless/png_writer.h"

namespace vx {

namespace {

// The whole text must be one number: "12x", " 5", "+5" and values too large for a long all fail,
// while "-5" passes.
bool parseLong(const std::string& s, long& out) {
    if (s.empty()) return false;
    int base = 10;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars does not accept a 0x prefix even in base 16, so it is skipped here: "0x1F" is
    // read as "1F" and gives 31. A bare "0x" stays decimal and fails at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    auto [ptr, ec] = std::from_chars(begin, end, out, base);
    return ec == std::errc() && ptr == end;
}

// "A,B,C" into numbers; false unless every part is an integer.
bool parseList(const std::string& s, std::vector<long>& out) {
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        long v;
        // An empty part fails in parseLong, so "1,,2" and "1,2," are refused. The numbers before
        // the bad part are already in `out` by then.
        if (!parseLong(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v)) return false;
        out.push_back(v);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Splits at the first x, so "640x480" gives 640 and 480. Both sides must lie in 1..16384, which
// also makes the narrowing to int exact; w and h are written only on success.
bool parseSize(const std::string& s, int& w, int& h) {
    size_t x = s.find('x');
    long a, b;
    if (x == std::string::npos || !parseLong(s.substr(0, x), a) || !parseLong(s.substr(x + 1), b)) return false;
    if (a <= 0 || b <= 0 || a > 16384 || b > 16384) return false;
    w = int(a);
    h = int(b);
    return true;
}

std::string shortestFloat(float v) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("nan");
}

// Calls the handler at once, past the platform's queue and without a frame pass. The handler is
// done with the event when this returns.
void deliver(Workbench& bench, const Event& e) { handleEvent(bench, e); }

// Press and release come at the same point with no frame between them, unlike a drag.
void mouse(Workbench& bench, EventType down, EventType up, long x, long y) {
    Event e;
    e.type = down;
    e.x = int(x);
    e.y = int(y);
    deliver(bench, e);
    e.type = up;
    deliver(bench, e);
}

// Each event of the drag is delivered by its own pass of the frame loop, as the window delivers one
// message per pass: a frame is drawn before the press and between all moves, so picks read the
// handles the user saw and the drag preview of every move is drawn.
int drag(Workbench& bench, HeadlessPlatform& platform, bool right, const std::vector<long>& n) {
    // Without a fifth number there are 8 moves; zero or a negative count is raised to 1, which
    // also keeps the division below from dividing by zero.
    long steps = n.size() > 4 ? std::max(1L, n[4]) : 8;
    std::vector<Event> events;
    Event e;
    e.type = right ? EventType::RightDown : EventType::LeftDown;
    e.x = int(n[0]);
    e.y = int(n[1]);
    events.push_back(e);
    for (long i = 1; i <= steps; ++i) {
        Event m;
        m.type = EventType::MouseMove;
        // Each move is computed from the start point, so rounding does not add up and the last one
        // lands exactly on the end. From 0 to 100 in 8 steps x runs 12, 25, 37, 50, 62, 75, 87,
        // 100.
        m.x = int(n[0] + (n[2] - n[0]) * i / steps);
        m.y = int(n[1] + (n[3] - n[1]) * i / steps);
        m.buttons = right ? 2 : 1;
        events.push_back(m);
    }
    // The press event, already copied into the list, is reused for the release at the end point.
    e.type = right ? EventType::RightUp : EventType::LeftUp;
    e.x = int(n[2]);
    e.y = int(n[3]);
    events.push_back(e);
    int exitCode = 0;
    for (const Event& event : events) {
        platform.pushEvent(event);
        // A pass that returns false drops the remaining events; the step still returns 0.
        if (!runFramePass(bench, platform, &exitCode)) return 0;
    }
    return 0;
}

// A click on a button: its state advances and its command runs, as a press and release over it do.
int clickButton(Workbench& bench, long id) {
    PanelButton* button = findButton(bench.buttons, uint16_t(id));
    if (!button || id <= 0) {
        std::fprintf(stderr, "vexlor-batch: no button %ld\n", id);
        return 2;
    }
    // The new button state is on the panel before the command runs, so a slow command does not
    // hold back the drawing of the button.
    advanceButton(bench.buttons, *button);
    drawAndPresentPanel(bench);
    runPendingCommand(bench);
    return 0;
}

void printStats(const Workbench& bench) {
    const Mesh& m = bench.mesh;
    const ViewState& v = bench.view;
    std::printf("vertices: %u\nfaces: %u\nedges: %u\nchunks: %u\ncollided_edges: %u\ninside_vertices: %u\n",
                m.vertexCount, m.faceCount, m.edgeCount, m.chunkCount, m.collidedEdgeCount, m.insideVertexCount);
    // The angles print in the order Y, X, Z, the same as the angles step takes them, so a printed
    // line can be fed back as a step.
    std::printf("draw_mode: %d\nangles: %d,%d,%d\nzoom: %s\n", drawMode(bench.buttons), v.angleY, v.angleX, v.angleZ,
                shortestFloat(v.zoom).c_str());
}

void printButtons(const Workbench& bench) {
    for (const PanelButton& b : bench.buttons.buttons) std::printf("%u %u\n", b.id, b.state);
}

bool writeOff(const Workbench& bench, const std::string& path) {
    const Mesh& m = bench.mesh;
    std::vector<uint8_t> text = encodeMeshText(m.vertices.data(), m.vertexCount, m.faces.data(), m.faceCount, ExportFormat::Off);
    return writeWholeFile(path, text.data(), text.size());
}

// Times each frame pass by itself. If the loop ends early, the figures cover just the frames that
// finished, and "frames" prints that number.
int runBench(Workbench& bench, HeadlessPlatform& platform, long frames) {
    std::vector<double> ms;
    int exitCode = 0;
    for (long i = 0; i < frames; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (!runFramePass(bench, platform, &exitCode)) break;
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper of the two middle values: of 4 frames, the third
    // smallest.
    double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    // With 20 frames the index is 20 * 9 / 10 = 18, the second largest time; with 10 frames it is
    // 9, the largest.
    double p90 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)];
    double total = 0;
    for (double t : ms) total += t;
    // The rate comes from the summed time, not from the median, so slow frames pull it down: 4
    // frames in 50 ms give 80.0.
    std::printf("frames: %zu\nms_median: %.3f\nms_p90: %.3f\nfps: %.1f\n", ms.size(), median, p90,
                total > 0 ? 1000.0 * double(ms.size()) / total : 0.0);
    return 0;
}

// The answer is queued before the key is delivered, because the key is handled inside deliver and
// a dialog it opens needs the answer by then. The word "cancel" stands for a dialog closed without
// a choice; a file of that name can be given as "./cancel". The result is 0 whether or not the
// file could be loaded.
int openWithDialog(Workbench& bench, HeadlessPlatform& platform, const std::string& path, uint32_t key) {
    if (path == "cancel")
        platform.pushDialogAnswer(std::nullopt);
    else
        platform.pushDialogAnswer(path);
    Event e;
    e.type = EventType::KeyDown;
    e.key = key;
    deliver(bench, e);
    return 0;
}

}  // namespace

// Reads options in pairs of name and value up to the first argument without "--", which is the
// object; everything after it is a step. On false, `options` may already hold the values read
// before the error.
bool parseBatchOptions(const std::vector<std::string>& args, BatchOptions& options) {
    size_t i = 0;
    bool screenSet = false, renderSet = false;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return false;
        const std::string& value = args[++i];
        if (a == "--screen") {
            if (!parseSize(value, options.screen.width, options.screen.height)) return false;
            screenSet = true;
        } else if (a == "--render") {
            if (!parseSize(value, options.app.renderWidth, options.app.renderHeight)) return false;
            // The render width must be a multiple of 4: 640 passes, 642 is refused.
            if (options.app.renderWidth % 4 != 0) return false;
            renderSet = true;
        } else if (a == "--threads") {
            long n;
            if (!parseLong(value, n) || n < 1 || n > 256) return false;
            options.app.threads = unsigned(n);
        } else {
            return false;
        }
    }
    // The two sizes exclude each other, in whichever order they are given.
    if (screenSet && renderSet) return false;
    if (i >= args.size()) return false;
    const std::string& object = args[i++];
    // An unknown name after "builtin:" is refused instead of being tried as a file. Any other text
    // is taken as a path, and whether it exists is not checked here.
    if (object == "builtin:heart")
        options.app.builtin = BuiltinObject::Heart;
    else if (object == "builtin:tetra")
        options.app.builtin = BuiltinObject::Tetrahedron;
    else if (object == "builtin:teapot")
        options.app.builtin = BuiltinObject::Teapot;
    else if (object == "builtin:teacup")
        options.app.builtin = BuiltinObject::Teacup;
    else if (object == "builtin:teaspoon")
        options.app.builtin = BuiltinObject::Teaspoon;
    else if (object.rfind("builtin:", 0) == 0)
        return false;
    else
        options.app.objectPath = object;
    options.stepTexts.assign(args.begin() + long(i), args.end());
    return true;
}

std::optional<uint32_t> parseKeyName(const std::string& name) {
    if (name.size() == 1) {
        char c = name[0];
        // Letters map to the code of their capital, so "a" and "A" both give 0x41. Shift is not
        // implied by a capital.
        if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return uint32_t(c);
        return std::nullopt;
    }
    if (name.size() >= 2 && name[0] == 'F') {
        long n;
        // F1 is 0x70 and the rest follow in order: F5 gives 0x70 + 5 - 1 = 0x74. F13 matches
        // nothing further down either and is refused.
        if (parseLong(name.substr(1), n) && n >= 1 && n <= 12) return uint32_t(0x70 + n - 1);
    }
    static const std::pair<const char*, uint32_t> named[] = {
        {"Space", 0x20}, {"Tab", 0x09}, {"Escape", 0x1B}, {"Up", 0x26}, {"KPAdd", 0x6B}, {"KPSubtract", 0x6D},
    };
    for (const auto& [n, code] : named)
        if (name == n) return code;
    long code;
    // Other keys can be given by code, from 0x00 to 0xFF. The prefix is required: "27" is refused,
    // while "0x1B" gives the same key as "Escape".
    if (name.rfind("0x", 0) == 0 && parseLong(name, code) && code >= 0 && code <= 0xFF) return uint32_t(code);
    return std::nullopt;
}

std::optional<Step> parseStep(const std::string& text) {
    // Only the first colon separates, so a path may contain more: "open:a:b" opens "a:b". Without
    // a colon the whole text is the name.
    size_t colon = text.find(':');
    std::string name = text.substr(0, colon);
    std::string arg = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    bool hasArg = colon != std::string::npos;
    // The kind here is a placeholder that the matching branch below replaces.
    Step step{StepKind::Stats, {}, {}};
    // Fills step.numbers as well as checking it. In the branches below it runs as the condition,
    // before the step is copied into the result, so the copy has the numbers.
    auto numbers = [&](size_t minCount, size_t maxCount) {
        return hasArg && parseList(arg, step.numbers) && step.numbers.size() >= minCount &&
               step.numbers.size() <= maxCount;
    };
    auto path = [&](StepKind kind) -> std::optional<Step> {
        // "png" and "png:" are both refused: a path step needs a path.
        if (!hasArg || arg.empty()) return std::nullopt;
        step.kind = kind;
        step.text = arg;
        return step;
    };
    if (name == "key") {
        std::optional<uint32_t> key = hasArg ? parseKeyName(arg) : std::nullopt;
        if (!key) return std::nullopt;
        step.kind = StepKind::Key;
        step.numbers = {long(*key)};
        return step;
    }
    if (name == "button") { step.kind = StepKind::Button; return numbers(1, 1) ? std::optional(step) : std::nullopt; }
    if (name == "click") { step.kind = StepKind::Click; return numbers(2, 2) ? std::optional(step) : std::nullopt; }
    if (name == "rclick") { step.kind = StepKind::RightClick; return numbers(2, 2) ? std::optional(step) : std::nullopt; }
    if (name == "drag") { step.kind = StepKind::Drag; return numbers(4, 5) ? std::optional(step) : std::nullopt; }
    if (name == "rdrag") { step.kind = StepKind::RightDrag; return numbers(4, 5) ? std::optional(step) : std::nullopt; }
    if (name == "frame") {
        step.kind = StepKind::Frame;
        // A plain "frame" means one pass. "frame:0" is allowed and draws nothing, whereas a
        // benchmark needs at least one frame.
        if (!hasArg) {
            step.numbers = {1};
            return step;
        }
        return numbers(1, 1) && step.numbers[0] >= 0 ? std::optional(step) : std::nullopt;
    }
    if (name == "bench") { step.kind = StepKind::Bench; return numbers(1, 1) && step.numbers[0] > 0 ? std::optional(step) : std::nullopt; }
    if (name == "angles") { step.kind = StepKind::Angles; return numbers(3, 3) ? std::optional(step) : std::nullopt; }
    // Steps without an argument refuse even an empty one: "stats:" falls through to the end and is
    // unknown.
    if (name == "stats" && !hasArg) { step.kind = StepKind::Stats; return step; }
    if (name == "buttons" && !hasArg) { step.kind = StepKind::Buttons; return step; }
    if (name == "undo" && !hasArg) { step.kind = StepKind::Undo; return step; }
    if (name == "redo" && !hasArg) { step.kind = StepKind::Redo; return step; }
    if (name == "png") return path(StepKind::Png);
    if (name == "screen") return path(StepKind::Screen);
    if (name == "open") return path(StepKind::Open);
    if (name == "append") return path(StepKind::Append);
    if (name == "texture") return path(StepKind::Texture);
    if (name == "save") return path(StepKind::Save);
    if (name == "off") return path(StepKind::Off);
    if (name == "export") return path(StepKind::Export);
    return std::nullopt;
}

int runStep(Workbench& bench, HeadlessPlatform& platform, BatchRun& run, const Step& step) {
    const std::vector<long>& n = step.numbers;
    int exitCode = 0;
    // The first number is read only after the kind is known, as steps such as stats have none.
    // "frame:0" does not count as drawing, so an image step after it still draws its own frame.
    const bool framing = (step.kind == StepKind::Frame && n[0] > 0) || step.kind == StepKind::Drag ||
                         step.kind == StepKind::RightDrag || (step.kind == StepKind::Bench && n[0] > 0);
    const bool imaging = step.kind == StepKind::Png || step.kind == StepKind::Screen;
    // Just the first image draws by itself. Later ones write what the last pass left: "frame
    // angles:64,0,0 png:a.png" saves the view from before the turn, and needs a second "frame"
    // before the png to show the new one.
    if (imaging && !run.frameDrawn) runFramePass(bench, platform, &exitCode);
    if (framing || imaging) run.frameDrawn = true;
    switch (step.kind) {
    case StepKind::Key: {
        Event e;
        e.type = EventType::KeyDown;
        e.key = uint32_t(n[0]);
        deliver(bench, e);
        return 0;
    }
    case StepKind::Button: return clickButton(bench, n[0]);
    case StepKind::Click: mouse(bench, EventType::LeftDown, EventType::LeftUp, n[0], n[1]); return 0;
    case StepKind::RightClick: mouse(bench, EventType::RightDown, EventType::RightUp, n[0], n[1]); return 0;
    case StepKind::Drag: return drag(bench, platform, false, n);
    case StepKind::RightDrag: return drag(bench, platform, true, n);
    case StepKind::Frame:
        for (long i = 0; i < n[0]; ++i)
            if (!runFramePass(bench, platform, &exitCode)) break;
        return 0;
    case StepKind::Angles:
        // The mask wraps each angle into 0..255, negative ones too: 256 becomes 0 and -1 becomes
        // 255.
        bench.view.angleY = int32_t(n[0]) & 255;
        bench.view.angleX = int32_t(n[1]) & 255;
        bench.view.angleZ = int32_t(n[2]) & 255;
        return 0;
    case StepKind::Png:
        // Writes the bench's frame buffer at the render size, while the screen step writes the
        // platform's client image at the client size.
        if (!writePng(step.text, bench.buffers.frame.data(), bench.geometry.renderWidth, bench.geometry.renderHeight)) {
            std::fprintf(stderr, "vexlor-batch: cannot write %s\n", step.text.c_str());
            return 1;
        }
        return 0;
    case StepKind::Screen:
        if (!writePng(step.text, platform.clientImage().data(), platform.clientWidth(), platform.clientHeight())) {
            std::fprintf(stderr, "vexlor-batch: cannot write %s\n", step.text.c_str());
            return 1;
        }
        return 0;
    // Output to a pipe or file is held back in a buffer; the flush lets a reading script see it
    // while later steps still run.
    case StepKind::Stats: printStats(bench); std::fflush(stdout); return 0;
    case StepKind::Buttons: printButtons(bench); std::fflush(stdout); return 0;
    case StepKind::Open: return openWithDialog(bench, platform, step.text, 'N');
    case StepKind::Append: return openWithDialog(bench, platform, step.text, 'M');
    case StepKind::Texture: return openWithDialog(bench, platform, step.text, 'X');
    case StepKind::Save: {
        std::error_code ec;
        // The save goes to the working directory, so the process moves there and stays: after
        // "save:out", "png:a.png" writes out/a.png. The directory must already exist.
        std::filesystem::current_path(step.text, ec);
        if (ec) {
            std::fprintf(stderr, "vexlor-batch: cannot enter %s\n", step.text.c_str());
            return 1;
        }
        return clickButton(bench, kSaveObject);
    }
    case StepKind::Off:
        if (!writeOff(bench, step.text)) {
            std::fprintf(stderr, "vexlor-batch: cannot write %s\n", step.text.c_str());
            return 1;
        }
        return 0;
    case StepKind::Export: {
        // Ctrl+S with the save dialog answered by the path; its message box fails the run.
        size_t messages = platform.messages().size();
        platform.pushDialogAnswer(step.text);
        Event e;
        e.type = EventType::KeyDown;
        e.key = 'S';
        e.control = true;
        deliver(bench, e);
        // Messages of earlier steps stay in the list, so the count is compared with the one taken
        // before the key; any new message gives 1.
        return platform.messages().size() == messages ? 0 : 1;
    }
    case StepKind::Bench: return runBench(bench, platform, n[0]);
    case StepKind::Undo: undoLastStep(bench); return 0;
    case StepKind::Redo: redoLastStep(bench); return 0;
    }
    // Reached only by a kind outside the enumerators above, each of which returns.
    return 0;
}

}  // namespace vx
