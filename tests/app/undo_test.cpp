// Undo and redo of the steps that change the Mesh: each goes back and forth bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/app.h"
#include "app/undo.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "meshops/nested_cubes.h"
#include "model/side_files.h"
#include "panel/text_reader.h"
#include "platform/headless/headless_platform.h"
#include "support/support.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Everything a step may change, as bytes: the counts, every block but the per-frame view arrays,
// the button states and the current object file.
struct Fingerprint {
    std::vector<uint32_t> counts;
    std::vector<std::vector<uint8_t>> blocks;
    ButtonStates states{};
    std::vector<uint8_t> object;
    std::vector<std::vector<Float3>> bezierPoints;
    bool operator==(const Fingerprint& o) const {
        return counts == o.counts && blocks == o.blocks && states == o.states && object == o.object &&
               bezierBytes() == o.bezierBytes();
    }
    std::vector<uint8_t> bezierBytes() const {
        std::vector<uint8_t> out;
        for (const auto& points : bezierPoints) {
            const auto* p = reinterpret_cast<const uint8_t*>(points.data());
            out.insert(out.end(), p, p + points.size() * sizeof(Float3));
        }
        return out;
    }
};

template <class T>
std::vector<uint8_t> bytesOf(const Block<T>& b) {
    if (b.empty()) return {0xEE};  // an empty block differs from a zero-sized one
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    return {p, p + b.bytes()};
}

Fingerprint fingerprint(const Workbench& bench) {
    const Mesh& m = bench.mesh;
    Fingerprint f;
    f.counts = {m.vertexCount,       m.faceCount,         m.edgeCount,           m.chunkCount,
                m.collidedEdgeCount, m.insideVertexCount, m.nextModelVertexCount, m.nextModelFaceCount};
    f.blocks = {bytesOf(m.vertices),      bytesOf(m.faces),        bytesOf(m.edges),
                bytesOf(m.faceNormals),   bytesOf(m.vertexNormals), bytesOf(m.texCoords),
                bytesOf(m.faceChunkIds),  bytesOf(m.insideVertexMarks), bytesOf(m.collidedEdges)};
    f.states = buttonStates(bench.buttons);
    f.object = bench.currentObject.bytes;
    for (const BezierObject& o : bench.bezier.objects) f.bezierPoints.push_back(o.points);
    return f;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Two quads (two chunks), a vertex just beside vertex 1 on a sliver face in the same plane (so it
// merges with and without "Norm. care") and a vertex no face uses: every cleanup command has
// something to do.
std::vector<uint8_t> untidyModel() {
    const Float3 v[10] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0},
                          {4, 0, 0}, {4, 1, 0}, {3, 1, 0}, {1.001f, 0, 0}, {9, 9, 9}};
    const Face f[5] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {1, 8, 2}};
    return encode3dsFile(v, 10, f, 5);
}

std::vector<uint8_t> model3ds(const std::vector<Float3>& v, const std::vector<Face>& f) {
    return encode3dsFile(v.data(), uint32_t(v.size()), f.data(), uint32_t(f.size()));
}

// A small cube inside a large one: inside faces, inside vertices.
std::vector<uint8_t> nestedModel() {
    std::vector<Float3> v;
    std::vector<Face> f;
    test::nestedCubes(v, f);
    return model3ds(v, f);
}

// A cube with a corner of a second one poking into it: collided edges and inside vertices.
std::vector<uint8_t> piercedModel() {
    std::vector<Float3> v;
    std::vector<Face> f;
    test::appendCube(v, f, 1.0f);
    test::appendCube(v, f, 0.5f);
    for (uint32_t i = 8; i < 16; ++i) v[i] = {v[i].x + 1.2f, v[i].y + 1.2f, v[i].z + 1.2f};
    return model3ds(v, f);
}

// A large square before a small one: "Crop front" keeps the front one.
std::vector<uint8_t> squaresModel() {
    return model3ds({{-1, -1, -0.3f}, {1, -1, -0.3f}, {1, 1, -0.3f}, {-1, 1, -0.3f},
                     {-0.3f, -0.3f, 0.3f}, {0.3f, -0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}, {-0.3f, 0.3f, 0.3f}},
                    {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
}

// A T-junction on each of two edges of face 0: "Rm cracks" splits it.
std::vector<uint8_t> crackedModel() {
    return model3ds({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}, {-1, 1, 0}},
                    {{0, 1, 2}, {0, 5, 3}, {3, 5, 1}, {0, 4, 6}, {4, 2, 6}});
}

std::vector<uint8_t> triangleModel() {
    const Float3 v[3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 1}};
    const Face f[1] = {{0, 1, 2}};
    return encode3dsFile(v, 3, f, 1);
}

class UndoTest : public ::testing::Test {
public:
    void SetUp() override {
        writeFile(dir / "untidy.3ds", untidyModel());
        writeFile(dir / "triangle.3ds", triangleModel());
        std::ofstream(dir / "damaged.3ds", std::ios::binary) << "MM\x10\0\0\0garbage";
        start();
    }
    // A fresh workbench (and window) on the untidy model, or on another one.
    void start(std::vector<uint8_t> (*model)() = nullptr) {
        bench.reset();
        platform = std::make_unique<HeadlessPlatform>(ScreenSize{1366, 768});
        if (model != nullptr) writeFile(dir / "model.3ds", model());
        AppOptions o;
        o.objectPath = (dir / (model != nullptr ? "model.3ds" : "untidy.3ds")).string();
        o.renderWidth = 200;
        o.renderHeight = 120;
        o.threads = 2;
        int code = -1;
        bench = startWorkbench(*platform, o, &code);
        ASSERT_TRUE(bench);
    }
    void TearDown() override {
        bench.reset();
        fs::current_path(fs::temp_directory_path());
    }
    void key(uint32_t k, bool control = false, bool shift = false) { test::sendKey(*bench, k, control, shift); }
    void frame() {
        int code;
        ASSERT_TRUE(runFramePass(*bench, *platform, &code));
    }
    void click(uint16_t id) {
        advanceButton(bench->buttons, *findButton(bench->buttons, id));
        runPendingCommand(*bench);
    }
    void open(const char* name, uint32_t k) {
        platform->pushDialogAnswer((dir / name).string());
        key(k);
    }
    void send(EventType type, int x, int y) {
        Event e;
        e.type = type;
        e.x = x;
        e.y = y;
        handleEvent(*bench, e);
    }
    // A left drag from render-area (x, y) by (dx, dy) as the window delivers it: a frame before the
    // press and after every move, the release at the last point.
    void drag(int x, int y, int dx, int dy) {
        frame();
        send(EventType::LeftDown, x, y + 30);
        for (int i = 1; i <= 3; ++i) {
            frame();
            send(EventType::MouseMove, x + dx * i / 3, y + 30 + dy * i / 3);
        }
        frame();
        send(EventType::LeftUp, x + dx, y + 30 + dy);
    }
    // A render-area pixel of a handle or marker (yellow, with an item in the PickBuffer).
    bool handlePixel(int* x, int* y, uint32_t none) {
        const Workbench& b = *bench;
        const int w = b.geometry.renderWidth, h = b.geometry.renderHeight;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const size_t i = size_t(r) * w + c;
                if (b.buffers.pick[i] != none && b.buffers.frame[i] == 0x00FFFF00u) {
                    *x = c;
                    *y = r;
                    return true;
                }
            }
        return false;
    }
    void dragHandle(uint32_t none) {
        int x = 0, y = 0;
        ASSERT_TRUE(handlePixel(&x, &y, none));
        drag(x, y, 9, 6);
    }
    std::string banner(size_t n) {
        return test::readText(platform->clientImage().data(), platform->clientWidth(), 10, 10, int(n));
    }
    bool meshChanged(const Fingerprint& a, const Fingerprint& b) { return a.counts != b.counts || a.blocks != b.blocks; }

    test::ScratchDir scratch{"vexlor_undo"};
    const fs::path dir = scratch.path();
    std::unique_ptr<HeadlessPlatform> platform;
    WorkbenchPtr bench;
};

struct StepCase {
    const char* name;
    std::function<void(UndoTest&)> prepare;  // settings that are not steps themselves
    std::function<void(UndoTest&)> run;
    std::vector<uint8_t> (*model)() = nullptr;  // the untidy model when none
};

void nothing(UndoTest&) {}

// Every kind of step the program has so far, in an order in which each changes the Mesh.
std::vector<StepCase> stepCases() {
    return {
        {"tex. mapp.", nothing, [](UndoTest& t) { t.click(kTexMapping); }},
        {"Rm red ver with Norm. care", [](UndoTest& t) { t.click(kNormalCare); },
         [](UndoTest& t) { t.click(kRemoveRedundantVertices); }},
        // A face that an operation zeroed and left to the follow-up.
        {"Rm unu ver", [](UndoTest& t) { t.bench->mesh.faces[1] = {0, 0, 0}; },
         [](UndoTest& t) { t.click(kRemoveUnusedVertices); }},
        {"chunk deletion click",
         [](UndoTest& t) {
             Workbench& b = *t.bench;
             setButtonState(b.buttons, kDeleteChunk, 1);
             b.buffers.pick[size_t(10) * b.geometry.renderWidth + 10] = 1;  // chunk 1's marker
         },
         [](UndoTest& t) {
             Event e;
             e.type = EventType::LeftDown;
             e.x = 10;
             e.y = 40;
             handleEvent(*t.bench, e);
             e.type = EventType::LeftUp;
             handleEvent(*t.bench, e);
         }},
        {"Rm red ver", [](UndoTest& t) { setButtonState(t.bench->buttons, kNormalCare, 0); },
         [](UndoTest& t) { t.click(kRemoveRedundantVertices); }},
        // The chunk ids go with the analysis reset and come back with the undo.
        {"Rm dead tr with the analysis on", [](UndoTest& t) { t.click(kSearchChunks); },
         [](UndoTest& t) { t.click(kRemoveDeadFaces); }},
        {"do displ.",
         [](UndoTest& t) {
             t.key(0x76);
             t.key(0x76);  // F7 twice: the white texture
             t.key('C');   // every white texel moves its vertex
         },
         [](UndoTest& t) { t.key('D'); }},
        {"do triang.",
         [](UndoTest& t) {
             t.frame();
             t.key(0x73);  // F4: zoom out, so the whole mesh lies in the area
             t.frame();
         },
         [](UndoTest& t) { t.key('T'); }},
        {"bezier sr.", nothing, [](UndoTest& t) { t.key('B'); }},
        {"cur object", nothing, [](UndoTest& t) { t.click(kCurrentObject); }},
        {"open", nothing, [](UndoTest& t) { t.open("triangle.3ds", 'N'); }},
        {"append", nothing, [](UndoTest& t) { t.open("untidy.3ds", 'M'); }},
    };
}

// The steps that need a model of their own, or a drag: one workbench each.
std::vector<StepCase> modelStepCases() {
    auto analysisOn = [](UndoTest& t) {
        t.click(kMarkCollidedEdges);
        t.click(kMarkInsideVertices);
    };
    return {
        {"Rm ins fac",
         [](UndoTest& t) {
             t.bench->mesh.nextModelVertexCount = 8;  // the inner cube as the next model
             t.bench->mesh.nextModelFaceCount = 12;
         },
         [](UndoTest& t) { t.click(kRemoveInsideFaces); }, nestedModel},
        {"Clip faces", [](UndoTest& t) { t.bench->triangulationArea.corner2[0] = 100.0f; },
         [](UndoTest& t) { t.click(kClipFaces); }, nestedModel},
        {"Crop front", nothing, [](UndoTest& t) { t.click(kCropFront); }, squaresModel},
        {"Rm cracks", nothing, [](UndoTest& t) { t.click(kRemoveCracks); }, crackedModel},
        {"Tes TIV IE", analysisOn, [](UndoTest& t) { t.click(kTessellateInsideVertices); }, piercedModel},
        {"Rm TIV NIE", analysisOn, [](UndoTest& t) { t.click(kRemoveInsideVertexFaces); }, nestedModel},
        {"Sm ins edg", [](UndoTest& t) { t.click(kMarkCollidedEdges); },
         [](UndoTest& t) { t.click(kSmoothInsideEdges); }, piercedModel},
        {"Long pipe calc", [](UndoTest& t) { t.key('P'); }, [](UndoTest& t) { t.key('P'); }},
        {"Long pipe off: the object file again",
         [](UndoTest& t) {
             t.key('P');
             t.key('P');
         },
         [](UndoTest& t) { t.key('P'); }},
        {"drop", nothing,
         [](UndoTest& t) {
             t.platform->pushDialogAnswer((t.dir / "triangle.3ds").string());
             Event e;
             e.type = EventType::DropFile;
             handleEvent(*t.bench, e);
         }},
        {"mesh edit release",
         [](UndoTest& t) {
             setButtonState(t.bench->buttons, kRunStop, 0);  // the view stays as it is
             setButtonState(t.bench->buttons, kEditMesh, 1);
             t.frame();
         },
         [](UndoTest& t) { t.dragHandle(0xFFFFFFFFu); }},
        {"Bezier marker drag",
         [](UndoTest& t) {
             t.key('B');
             setButtonState(t.bench->buttons, kRunStop, 0);
             t.key('E');
             t.frame();
         },
         [](UndoTest& t) { t.dragHandle(0); }},
    };
}

TEST_F(UndoTest, EveryKindOfStepGoesBackAndForthBitForBit) {
    std::vector<StepCase> cases = stepCases();
    for (StepCase& c : modelStepCases()) cases.push_back(std::move(c));
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.model);
        c.prepare(*this);
        const Fingerprint before = fingerprint(*bench);
        c.run(*this);
        const Fingerprint after = fingerprint(*bench);
        ASSERT_TRUE(meshChanged(before, after));
        key('Z', true);
        EXPECT_TRUE(fingerprint(*bench) == before);
        key('Y', true);
        EXPECT_TRUE(fingerprint(*bench) == after);
        key('Z', true);
        EXPECT_TRUE(fingerprint(*bench) == before);
        key('Z', true, true);
        EXPECT_TRUE(fingerprint(*bench) == after);
    }
}

TEST_F(UndoTest, ASequenceUndoesStepByStepAndRedoesForward) {
    std::vector<Fingerprint> before, after;
    for (const StepCase& c : stepCases()) {
        c.prepare(*this);
        const Fingerprint b = fingerprint(*bench);
        const size_t steps = bench->undo.undo.size();
        c.run(*this);
        // A step that finds nothing left to do after the ones before it is no step.
        if (bench->undo.undo.size() == steps) {
            EXPECT_FALSE(meshChanged(b, fingerprint(*bench))) << c.name;
            continue;
        }
        before.push_back(b);
        after.push_back(fingerprint(*bench));
    }
    EXPECT_GE(before.size(), stepCases().size() - 1);
    for (size_t k = before.size(); k-- > 0;) {
        ASSERT_TRUE(undoLastStep(*bench)) << k;
        // Settings changed between the steps are no steps and stay as they are now.
        EXPECT_FALSE(meshChanged(fingerprint(*bench), before[k])) << k;
    }
    EXPECT_FALSE(undoLastStep(*bench));
    EXPECT_EQ(banner(15), "Nothing to undo");
    for (size_t k = 0; k < after.size(); ++k) {
        ASSERT_TRUE(redoLastStep(*bench)) << k;
        // Redo goes to the state the undo left, with the changes made before the next step.
        EXPECT_FALSE(meshChanged(fingerprint(*bench), k + 1 < after.size() ? before[k + 1] : after[k])) << k;
    }
    EXPECT_FALSE(redoLastStep(*bench));
    // A new step after undoing drops what could have been redone.
    undoLastStep(*bench);
    click(kTexMapping);
    EXPECT_FALSE(redoLastStep(*bench));
}

TEST_F(UndoTest, AFailedStepLeavesNoStepBehind) {
    const Fingerprint start = fingerprint(*bench);
    click(kRemoveDeadFaces);
    const Fingerprint cleaned = fingerprint(*bench);
    open("damaged.3ds", 'N');  // the message, and nothing changes
    open("damaged.3ds", 'M');
    EXPECT_TRUE(fingerprint(*bench) == cleaned);
    key('Z', true);
    EXPECT_TRUE(fingerprint(*bench) == start);
    key('Y', true);
    EXPECT_TRUE(fingerprint(*bench) == cleaned);
    EXPECT_EQ(bench->undo.undo.size(), 1u);
}

TEST_F(UndoTest, StepsAreKeptWithinTheBudgetOldestDroppedFirst) {
    // "tex. mapp." changes no block size, so every step takes the same room.
    click(kTexMapping);
    ASSERT_EQ(bench->undo.undo.size(), 1u);
    const size_t step = bench->undo.bytes;
    for (size_t fit : {3u, 2u}) {
        SCOPED_TRACE(fit);
        start();
        bench->undo.budget = fit == 3 ? 3 * step : 3 * step - 1;  // the edge: one byte short of three
        std::vector<Fingerprint> states = {fingerprint(*bench)};
        for (int k = 0; k < 5; ++k) {
            click(kTexMapping);
            states.push_back(fingerprint(*bench));
        }
        EXPECT_EQ(bench->undo.undo.size(), fit);
        EXPECT_LE(bench->undo.bytes, bench->undo.budget);
        for (size_t k = 0; k < fit; ++k) ASSERT_TRUE(undoLastStep(*bench));
        EXPECT_TRUE(fingerprint(*bench) == states[5 - fit]);
        EXPECT_FALSE(undoLastStep(*bench));
        EXPECT_TRUE(fingerprint(*bench) == states[5 - fit]);
    }
}

TEST_F(UndoTest, AStepTooLargeToKeepSaysSoAndTheCommandStillRuns) {
    const Fingerprint start = fingerprint(*bench);
    click(kTexMapping);
    bench->undo.budget = bench->undo.bytes / 2;  // no room for a copy of this Mesh
    click(kRemoveDeadFaces);
    EXPECT_EQ(bench->mesh.vertexCount, 9u);  // the unused vertex went
    EXPECT_EQ(banner(std::strlen(kStepNotKept)), kStepNotKept);
    const Fingerprint cleaned = fingerprint(*bench);
    // The older step is still there and goes back to the state before it, the change after it too.
    ASSERT_TRUE(undoLastStep(*bench));
    EXPECT_FALSE(meshChanged(fingerprint(*bench), start));
    ASSERT_TRUE(redoLastStep(*bench));
    EXPECT_FALSE(meshChanged(fingerprint(*bench), cleaned));
}

TEST_F(UndoTest, CtrlZUndoesCtrlYRedoesAndTheBannerSaysWhat) {
    click(kRemoveDeadFaces);
    const Fingerprint cleaned = fingerprint(*bench);
    key('Z');  // no hot key: nothing happens
    EXPECT_TRUE(fingerprint(*bench) == cleaned);
    key('Z', true);
    EXPECT_EQ(banner(16), "Undo: Rm dead tr");
    key('Y', true);
    EXPECT_EQ(banner(16), "Redo: Rm dead tr");
    EXPECT_TRUE(fingerprint(*bench) == cleaned);
}

TEST(ChangesMesh, CoversEveryMeshCommandOfTheTable) {
    const uint16_t mesh[] = {kTexMapping, kDoDisplacement, kDoTriangulation, kCurrentObject, kBezierSurface,
                             kRemoveUnusedVertices, kLongPipe, kRemoveRedundantVertices, kRemoveInsideFaces,
                             kSmoothInsideEdges, kClipFaces, kCropFront, kTessellateInsideVertices,
                             kRemoveInsideVertexFaces, kRemoveDeadFaces, kRemoveCracks};
    for (uint16_t id = 0; id <= 50; ++id) {
        const bool listed = std::find(std::begin(mesh), std::end(mesh), id) != std::end(mesh);
        EXPECT_EQ(changesMesh(id), listed) << id;
    }
}

}  // namespace
}  // namespace vx
