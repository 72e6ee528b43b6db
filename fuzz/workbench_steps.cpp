// The headless workbench on a small object, driven by a bounded sequence of user actions read from
// the input: button clicks, hot keys, mouse presses, moves and drags on the panel and the render
// area, wheel notches, frames, undo and redo, opens of the small test meshes and saves.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "app/commands.h"
#include "app/presentation.h"
#include "app/workbench.h"
#include "meshops/inside_vertices.h"
#include "panel/buttons.h"
#include "platform/headless/headless_platform.h"
#include "steps.h"

namespace {

using namespace vx;

constexpr int kMaxActions = 40;
constexpr int kMaxFrames = 48;  // passes of the frame loop, drags and events included
constexpr uint32_t kLargeMesh = 400;  // faces

// The input, read a byte at a time; zeros once it is used up.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // lo .. hi; lo when the range is empty (a client area resized to nothing).
    int range(int lo, int hi) {
        if (hi < lo) return lo;
        unsigned v = byte();
        if (hi - lo >= 256) v = v * 256 + byte();
        return lo + int(v % unsigned(hi - lo + 1));
    }
};

// Every hot key of the panel, the keys the window procedure handles itself and a few that do nothing.
constexpr uint32_t kKeys[] = {
    0x7B, 0x70, 0x72, 0x6B, 0x73, 0x6D, 0x74, 0x09, 0x20, 0x75, 0x76, 0x77, 0x7A, 0x78, 'D', 'T', 0x71, 'U',
    'V',  'W',  'C',  'F',  'B',  'A',  'E',  'S',  'H',  'P',  'I',  'Q', 'O', 'R', 0xEE, 0x1E, 0x16, 'N',
    'M',  'X',  0x26, 'Z',  'Y',  'G',  '0',  0x7C, 0xFF,
};

namespace fs = std::filesystem;

// Small files of every kind an open reads, some of them damaged.
const char* const kOpenFiles[] = {
    "corpus/3ds/test__models__3DS__cube_with_diffuse_texture.3DS",
    "corpus/3ds/SecondReality__VISU__C__SCENE2.3DS",
    "corpus/3ds/test__models__3DS__CameraRollAnim.3ds",
    "corpus/3ds/test__models__invalid__empty.3ds",
    "corpus/asc/SecondReality__VISU__C__TESTI.ASC",
    "formats/square.off",
    "formats/bad_index.off",
    "formats/tetra_binary.stl",
    "formats/quad_pentagon.obj",
    "formats/points.ply",
};

const char* const kExportNames[] = {".ply", ".stl", ".obj", ".off", ".glb", ".xyz"};

// The open dialog makes the chosen file's folder the current one, and "save obj." writes there: the
// files are opened from copies in a scratch folder of this process, never from the checkout, each
// input runs in that folder, and the fuzzer's own folder is made current again after it.
struct Scratch {
    fs::path home = fs::current_path();
    fs::path folder = fs::temp_directory_path() / ("vexlor-workbench-steps-" + std::to_string(getpid()));
    Scratch() {
        fs::create_directories(folder);
        for (const char* name : kOpenFiles)
            fs::copy_file(fs::path(VEXLOR_TEST_DATA_DIR) / name, folder / fs::path(name).filename(),
                          fs::copy_options::overwrite_existing);
        // A 512 x 512 RAW texture for X: three bytes a texel.
        std::vector<uint8_t> texels(512 * 512 * 3);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + i / 1536);
        if (FILE* f = std::fopen((folder / "texture.raw").string().c_str(), "wb")) {
            std::fwrite(texels.data(), 1, texels.size(), f);
            std::fclose(f);
        }
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string file(const char* name) const { return (folder / fs::path(name).filename()).string(); }
};

const Scratch& scratchFolder() {
    static const Scratch scratch;
    return scratch;
}

struct Session {
    HeadlessPlatform platform;
    WorkbenchPtr bench;
    int frames = 0;
    bool ended = false;
    bool cropped = false;
    BatchRun batch;

    // Commands whose work does not depend on the mesh, or grows fast with it, are seconds under the
    // sanitizers: "Rm ins fac" draws 972 views of 1000 x 1000 pixels whatever the mesh (left out),
    // "Mark in vr" 5780 (switched on by markInsideFromFewViews instead), "Crop front" 27 (once per
    // input). On the large meshes of the Bezier objects, the pipe and the opened files, the mesh
    // operations are left out; the frames and the editors still run on them.
    bool allowed(uint16_t id) {
        if (id == kRemoveInsideFaces || id == kMarkInsideVertices) return false;
        if (id == kCropFront) {
            if (cropped) return false;
            cropped = true;
        }
        constexpr uint16_t kMeshOperations[] = {
            kDoDisplacement, kDoTriangulation, kRemoveUnusedVertices, kRemoveRedundantVertices,
            kMarkCollidedEdges, kSearchChunks, kSmoothInsideEdges, kClipFaces, kInvertChunk, kCropFront,
            kDeleteChunk, kRayShadows, kTessellateInsideVertices, kRemoveInsideVertexFaces, kRemoveDeadFaces,
            kRemoveCracks};
        const bool meshOperation =
            std::find(std::begin(kMeshOperations), std::end(kMeshOperations), id) != std::end(kMeshOperations);
        return !(meshOperation && bench->mesh.faceCount > kLargeMesh);
    }

    // One pass of the frame loop, while frames are left and no quit has ended the loop.
    void pass() {
        if (ended || frames >= kMaxFrames) return;
        ++frames;
        int exitCode = 0;
        if (!runFramePass(*bench, platform, &exitCode)) ended = true;
    }
    void deliver(const Event& e) {
        if (ended || frames >= kMaxFrames) return;
        // A release runs the button that the press marked: not one of the slow ones.
        if (e.type == EventType::LeftUp)
            for (PanelButton& b : bench->buttons.buttons)
                if (b.flag == 1 && !allowed(b.id)) b.flag = 0;
        if (e.type == EventType::KeyDown && e.key != 'N' && e.key != 'M' && e.key != 'X' && !e.control) {
            const PanelButton* b = findButtonByKey(bench->buttons, e.key);
            if (b && !allowed(b->id)) return;
        }
        platform.pushEvent(e);
        pass();
    }
    void step(const Step& s) {
        if (!ended) runStep(*bench, platform, batch, s);
    }
};

// "Mark in vr" switched on as its command does it, but with four of its views, picked by the input:
// the same marking code, and "Tes TIV IE" and "Rm TIV NIE" get marks to work on.
void markInsideFromFewViews(Workbench& bench, Reader& in) {
    Mesh& mesh = bench.mesh;
    setButtonState(bench.buttons, kMarkInsideVertices, 1);
    mesh.insideVertexMarks.reset();
    mesh.insideVertexCount = 0;
    std::vector<ViewAngles> all = markingViews(in.byte() % 4), views;
    for (int i = 0; i < 4; ++i) views.push_back(all[(in.byte() * 256u + in.byte()) % all.size()]);
    Block<uint8_t> bits = Block<uint8_t>::allocate(insideVertexMarkBytes(mesh.vertexCount));
    if (!bits.empty() && markSeenVertices(mesh.vertices.data(), mesh.vertexCount, mesh.faces.data(), mesh.faceCount,
                                          views, bits.data(), bench.pool, bench.reporter)) {
        uint32_t inside = 0;
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) inside += !vertexMarked(bits.data(), v);
        mesh.insideVertexMarks = std::move(bits);
        mesh.insideVertexCount = inside;
    } else {
        setButtonState(bench.buttons, kMarkInsideVertices, 0);
    }
    drawAndPresentPanel(bench);
    drawAndPresentStatistics(bench);
}

Event mouseEvent(EventType type, int x, int y, uint32_t buttons = 0) {
    Event e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    return e;
}

// A drag from (x, y); its end may leave the client area: the window keeps the mouse while a button is
// held.
void dragFrom(Session& s, Reader& in, bool right, int x, int y, int width, int height) {
    int x2 = in.range(-8, width + 8), y2 = in.range(-8, height + 8);
    int moves = in.range(1, 6);
    s.deliver(mouseEvent(right ? EventType::RightDown : EventType::LeftDown, x, y));
    for (int i = 1; i <= moves; ++i)
        s.deliver(mouseEvent(EventType::MouseMove, x + (x2 - x) * i / moves, y + (y2 - y) * i / moves, right ? 2 : 1));
    s.deliver(mouseEvent(right ? EventType::RightUp : EventType::LeftUp, x2, y2));
}

void drag(Session& s, Reader& in, bool right, int width, int height) {
    int x = in.range(0, width - 1), y = in.range(0, height - 1);
    dragFrom(s, in, right, x, y, width, height);
}

// Random points seldom hit what the last frame drew to be picked: a drag from the k-th pixel of the
// PickBuffer that holds a handle or a chunk, when there is one.
void dragFromPick(Session& s, Reader& in, int width, int height) {
    const Workbench& bench = *s.bench;
    const Geometry& g = bench.geometry;
    const size_t pixels = std::min<size_t>(size_t(g.renderWidth) * g.renderHeight, bench.buffers.pick.capacity());
    std::vector<uint32_t> picked;
    for (size_t i = 0; i < pixels; ++i)
        if (bench.buffers.pick[i] != 0xFFFFFFFF) picked.push_back(uint32_t(i));
    const unsigned k = in.byte() * 256u + in.byte();
    if (picked.empty()) return;
    const uint32_t pixel = picked[k % picked.size()];
    dragFrom(s, in, false, int(pixel % g.renderWidth), int(pixel / g.renderWidth) + 30, width, height);
}

// A press and release on button k of the table where the panel shows it now, or a drag from it.
void clickOnButton(Session& s, Reader& in, int width, int height) {
    const Workbench& bench = *s.bench;
    const PanelButton& b = bench.buttons.buttons[in.byte() % kButtonCount];
    const PanelScroll& scroll = bench.panelScroll;
    const int offset = int(int16_t(uint32_t(scroll.current - scroll.start + scroll.base) >> 16));
    const int x = bench.geometry.renderWidth + (b.x1 + b.x2) / 2, y = (b.y1 + b.y2) / 2 - offset;
    if (!s.allowed(b.id) || b.id == kMarkInsideVertices) return;
    if (in.byte() & 1) {
        dragFrom(s, in, false, x, y, width, height);
    } else {
        s.deliver(mouseEvent(EventType::LeftDown, x, y));
        s.deliver(mouseEvent(EventType::LeftUp, x, y));
    }
}

void run(const uint8_t* data, size_t size) {
    Reader in{data, size};
    Session s;
    AppOptions options;
    constexpr BuiltinObject objects[] = {BuiltinObject::Tetrahedron, BuiltinObject::Heart};
    const uint8_t setup = in.byte();
    options.builtin = objects[setup & 1];
    if (setup & 2) {
        // The render size follows the window, as on the desktop, and resizes change it; the smallest
        // window leaves a render area 8 pixels wide.
        constexpr ScreenSize screens[] = {{440, 440}, {480, 460}, {600, 480}, {640, 400}};
        s.platform.setScreenSize(screens[(setup >> 2) & 3]);
    } else {
        s.platform.setScreenSize({1024, 768});
        options.renderWidth = 160;
        options.renderHeight = 120;
    }
    // Two threads only for one input in sixteen: the coverage counters they share make every parallel
    // pass many times slower (start-up alone takes seconds); the bands and tasks are the same on one.
    options.threads = (in.byte() & 15) == 15 ? 2 : 1;
    int exitCode = 0;
    s.bench = startWorkbench(s.platform, options, &exitCode);
    if (!s.bench) return;
    const Scratch& scratch = scratchFolder();

    // VEXLOR_FUZZ_TRACE=1 prints each action and its time, to reduce a slow or failing input.
    static const bool trace = std::getenv("VEXLOR_FUZZ_TRACE") != nullptr;
    for (int action = 0; action < kMaxActions && !in.empty() && !s.ended; ++action) {
        const size_t start = in.at;
        const auto t0 = std::chrono::steady_clock::now();
        const uint8_t kind = in.byte() % 16;
        const int width = s.platform.clientWidth(), height = s.platform.clientHeight();
        switch (kind) {
        case 0:
        case 1: {  // a click on a button of the table
            const auto& buttons = s.bench->buttons.buttons;
            uint16_t id = buttons[in.byte() % std::size(buttons)].id;
            if (id == kMarkInsideVertices && buttonState(s.bench->buttons, id) == 0)
                markInsideFromFewViews(*s.bench, in);
            else if (id == kMarkInsideVertices || s.allowed(id))
                s.step({StepKind::Button, {}, {long(id)}});
            break;
        }
        case 2:
        case 3: {
            Event e;
            e.type = EventType::KeyDown;
            e.key = kKeys[in.byte() % std::size(kKeys)];
            uint8_t mods = in.byte();
            // Ctrl+S opens the save dialog, which nothing answers here: it is cancelled.
            e.control = (mods & 3) == 1;
            e.shift = (mods & 12) == 4;
            s.deliver(e);
            break;
        }
        case 4: {
            if (in.byte() & 1) {
                clickOnButton(s, in, width, height);
                break;
            }
            int x = in.range(0, width - 1), y = in.range(0, height - 1);
            s.deliver(mouseEvent(EventType::LeftDown, x, y));
            s.deliver(mouseEvent(EventType::LeftUp, x, y));
            break;
        }
        case 5: {
            int x = in.range(0, width - 1), y = in.range(0, height - 1);
            s.deliver(mouseEvent(EventType::RightDown, x, y));
            s.deliver(mouseEvent(EventType::RightUp, x, y));
            break;
        }
        case 6: drag(s, in, false, width, height); break;
        case 7: drag(s, in, true, width, height); break;
        case 8: {  // a lone press, move or release: a drag cut short or begun outside the window
            constexpr EventType kinds[] = {EventType::LeftDown, EventType::LeftUp, EventType::RightDown,
                                           EventType::RightUp, EventType::MouseMove};
            EventType kind = kinds[in.byte() % std::size(kinds)];
            int x = in.range(-8, width + 8), y = in.range(-8, height + 8);
            s.deliver(mouseEvent(kind, x, y, in.byte() & 3));
            break;
        }
        case 9: {
            if (in.byte() & 1) {
                dragFromPick(s, in, width, height);
                break;
            }
            Event e = mouseEvent(EventType::Wheel, in.range(0, width - 1), in.range(0, height - 1));
            e.wheel = int(int8_t(in.byte())) / 16;
            s.deliver(e);
            break;
        }
        case 10: {
            int n = in.range(1, 4);
            for (int i = 0; i < n; ++i) s.pass();
            break;
        }
        case 11: s.step({in.byte() & 1 ? StepKind::Redo : StepKind::Undo, {}, {}}); break;
        case 12:
        case 13: {  // N or M with the dialog answered by a test mesh, or cancelled
            uint8_t pick = in.byte();
            size_t file = pick % (std::size(kOpenFiles) + 1);
            std::string path = file == std::size(kOpenFiles) ? "cancel" : scratch.file(kOpenFiles[file]);
            s.step({pick & 0x80 ? StepKind::Append : StepKind::Open, path, {}});
            break;
        }
        case 14: {  // the texture dialog (a RAW texture, another file, or cancelled), or Ctrl+S answered
            uint8_t pick = in.byte();
            const std::string exportPath =
                (scratch.folder / "export").string() + kExportNames[pick % std::size(kExportNames)];
            if (pick & 0x80)
                s.step({StepKind::Export, exportPath, {}});
            else
                s.step({StepKind::Texture,
                        pick % 3 == 0 ? "cancel" : scratch.file(pick % 3 == 1 ? "formats/square.off" : "texture.raw"),
                        {}});
            break;
        }
        case 15: {
            constexpr EventType kinds[] = {EventType::Paint, EventType::Resize, EventType::DropFile};
            Event e;
            e.type = kinds[in.byte() % std::size(kinds)];
            e.width = in.range(0, 1200);
            e.height = in.range(0, 900);
            s.deliver(e);
            break;
        }
        }
        if (trace) {
            std::fprintf(stderr, "action %d kind %u bytes", action, kind);
            for (size_t i = start; i < in.at && i < size; ++i) std::fprintf(stderr, " %u", data[i]);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::fprintf(stderr, " frames %d v %u f %u: %.1f ms\n", s.frames, s.bench->mesh.vertexCount,
                         s.bench->mesh.faceCount, ms);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // "save obj." writes into the current folder: the scratch one, as the opens make it.
    fs::current_path(scratchFolder().folder);
    run(data, size);
    fs::current_path(scratchFolder().home);
    return 0;
}
