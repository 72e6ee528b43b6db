// The workbench as the front-ends drive it: start-up, the frame loop, keys, resizes and opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "model/side_files.h"
#include "platform/headless/headless_platform.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A 3DS file of one quad (4 vertices, 2 faces) offset by `shift`, in a temporary folder.
std::string writeQuad(const fs::path& dir, const char* name, float shift) {
    Float3 v[4] = {{shift, 0, 0}, {shift + 1, 0, 0}, {shift + 1, 1, 0}, {shift, 1, 0.5f}};
    Face f[2] = {{0, 1, 2}, {0, 2, 3}};
    std::vector<uint8_t> bytes = encode3dsFile(v, 4, f, 2);
    fs::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vexlor-app-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
    }
    WorkbenchPtr start(AppOptions options, int* code = nullptr) {
        int exitCode = -1;
        WorkbenchPtr bench = startWorkbench(platform, options, &exitCode);
        if (code) *code = exitCode;
        return bench;
    }
    WorkbenchPtr startTetra() {
        AppOptions o;
        o.builtin = BuiltinObject::Tetrahedron;
        o.renderWidth = 200;
        o.renderHeight = 120;
        o.threads = 2;
        return start(o);
    }
    void key(Workbench& bench, uint32_t k) {
        Event e;
        e.type = EventType::KeyDown;
        e.key = k;
        handleEvent(bench, e);
    }

    fs::path dir;
    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

TEST_F(WorkbenchTest, StartupSizesEverythingFromTheScreen) {
    platform.pushDialogAnswer(writeQuad(dir, "q.3ds", 0));
    WorkbenchPtr bench = start({});
    ASSERT_TRUE(bench);
    EXPECT_EQ(bench->geometry.renderWidth, 936);
    EXPECT_EQ(bench->geometry.renderHeight, 668);
    EXPECT_EQ(bench->view.zoom, 334.0f);
    EXPECT_EQ(bench->triangulationArea.corner2[0], 929.0f);
    EXPECT_EQ(bench->triangulationArea.corner2[1], 661.0f);
    EXPECT_EQ(platform.caption(), "Vexlor");
    EXPECT_EQ(bench->mesh.vertexCount, 4u);
    EXPECT_EQ(bench->mesh.edgeCount, 5u);
    EXPECT_EQ(bench->mesh.chunkCount, 1u);
    // The dialog's folder became the current folder.
    EXPECT_EQ(fs::current_path(), fs::canonical(dir));
}

TEST_F(WorkbenchTest, CancellingTheStartupDialogEndsWithoutABox) {
    int code = -1;
    WorkbenchPtr bench = start({}, &code);
    EXPECT_FALSE(bench);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(platform.messages().empty());
}

TEST_F(WorkbenchTest, UnreadableOrRejectedObjectShowsTheMessage) {
    std::ofstream(dir / "junk.3ds", std::ios::binary) << "MM\x10\0\0\0garbage";
    for (std::string path : {(dir / "missing.3ds").string(), (dir / "junk.3ds").string()}) {
        HeadlessPlatform p;
        AppOptions o;
        o.objectPath = path;
        int code = -1;
        EXPECT_FALSE(startWorkbench(p, o, &code)) << path;
        EXPECT_EQ(code, 1);
        ASSERT_EQ(p.messages().size(), 1u);
        EXPECT_EQ(p.messages().back(), "Not an 3d object file or read error.");
    }
}

TEST_F(WorkbenchTest, EscapeAndDestroyQuitWithCodeZero) {
    for (EventType type : {EventType::KeyDown, EventType::Destroy}) {
        HeadlessPlatform p;
        AppOptions o;
        o.builtin = BuiltinObject::Heart;
        o.renderWidth = 64;
        o.renderHeight = 48;
        int code = -1;
        WorkbenchPtr bench = startWorkbench(p, o, &code);
        ASSERT_TRUE(bench);
        Event e;
        e.type = type;
        e.key = 0x1B;
        p.pushEvent(e);
        code = -1;
        EXPECT_FALSE(runFramePass(*bench, p, &code));
        EXPECT_EQ(code, 0);
    }
}

TEST_F(WorkbenchTest, RotationFollowsTheRotaryButton) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    int code;
    bench->view.angleY = 255;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleY, 0);  // 255 + 1 wraps

    key(*bench, 0x7B);  // F12: rotary "x"
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleX, 1);
    EXPECT_EQ(bench->view.angleY, 0);

    key(*bench, 0x7A);  // F11: "stop"
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleX, 1);

    // "cust" follows the custom rotation in every pass, also while stopped.
    key(*bench, 0x7B);
    key(*bench, 0x7B);
    bench->view.customRotation[0] = 300;  // horizontal
    bench->view.customRotation[1] = 7;    // vertical
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleX, 300 % 256);
    EXPECT_EQ(bench->view.angleY, 7);
}

TEST_F(WorkbenchTest, EditingTheMeshHoldsTheRotation) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    setButtonState(bench->buttons, kEditMesh, 1);
    int code;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleY, 0);
}

TEST_F(WorkbenchTest, ZoomKeysMultiplyTheZoom) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    EXPECT_EQ(bench->view.zoom, 60.0f);
    key(*bench, 0x72);  // F3
    EXPECT_EQ(bench->view.zoom, 60.0f * 1.2f);
    key(*bench, 0x6D);  // keypad minus
    EXPECT_EQ(bench->view.zoom, 60.0f * 1.2f * 0.8f);
}

TEST_F(WorkbenchTest, CursorUpDoesNothing) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    ButtonTable before = bench->buttons;
    key(*bench, 0x26);
    for (int i = 0; i < kButtonCount; ++i) EXPECT_EQ(bench->buttons.buttons[i].state, before.buttons[i].state);
}

TEST_F(WorkbenchTest, ResizeBeyondTheStartupScreenGrowsTheBuffers) {
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    platform.setScreenSize({640, 480});
    WorkbenchPtr bench = start(o);
    ASSERT_TRUE(bench);
    float zoom = bench->view.zoom;
    Event e;
    e.type = EventType::Resize;
    e.width = 2000;
    e.height = 1400;
    handleEvent(*bench, e);
    const Geometry& g = bench->geometry;
    EXPECT_EQ(g.renderWidth, 1568);
    EXPECT_EQ(g.renderHeight, 1330);
    EXPECT_GE(size_t(bench->buffers.width) * bench->buffers.height, size_t(g.renderWidth) * g.renderHeight);
    EXPECT_EQ(bench->view.zoom, zoom);
    EXPECT_EQ(bench->triangulationArea.corner2[0], float(g.renderWidth - 7));
    int code;
    EXPECT_TRUE(runFramePass(*bench, platform, &code));  // renders into the grown buffers

    e.width = 300;
    e.height = 300;
    handleEvent(*bench, e);
    EXPECT_EQ(bench->geometry.windowWidth, 440);
    EXPECT_EQ(bench->geometry.renderWidth, 8);
    EXPECT_EQ(bench->geometry.renderHeight, 340);
}

TEST_F(WorkbenchTest, KeyNReplacesAndKeyMAppendsTheNextModel) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    std::string quad = writeQuad(dir, "quad.3ds", 5);

    platform.pushDialogAnswer(quad);
    key(*bench, 'M');
    Mesh& m = bench->mesh;
    ASSERT_EQ(m.vertexCount, 8u);
    ASSERT_EQ(m.faceCount, 6u);
    EXPECT_EQ(m.nextModelVertexCount, 4u);
    EXPECT_EQ(m.nextModelFaceCount, 2u);
    for (uint32_t f = 4; f < 6; ++f) {
        EXPECT_GE(m.faces[f].a, 4u);
        EXPECT_GE(m.faces[f].b, 4u);
        EXPECT_GE(m.faces[f].c, 4u);
    }

    // 'M' cancelled: the Mesh stays, the next-model counts are dropped.
    key(*bench, 'M');
    EXPECT_EQ(m.vertexCount, 8u);
    EXPECT_EQ(m.nextModelVertexCount, 0u);

    platform.pushDialogAnswer(quad);
    key(*bench, 'N');
    EXPECT_EQ(bench->mesh.vertexCount, 4u);
    EXPECT_EQ(bench->mesh.faceCount, 2u);
    EXPECT_EQ(bench->mesh.nextModelVertexCount, 0u);
    EXPECT_EQ(bench->currentObject.kind, ObjectKind::Model3ds);
    EXPECT_FALSE(bench->currentObject.bytes.empty());

    // An unreadable file changes nothing and shows nothing.
    size_t messages = platform.messages().size();
    platform.pushDialogAnswer((dir / "missing.3ds").string());
    key(*bench, 'N');
    EXPECT_EQ(bench->mesh.vertexCount, 4u);
    EXPECT_EQ(platform.messages().size(), messages);
}

TEST_F(WorkbenchTest, CurrentObjectButtonCyclesFileHeartTetrahedron) {
    platform.pushDialogAnswer(writeQuad(dir, "q.3ds", 0));
    AppOptions o;
    o.renderWidth = 200;
    o.renderHeight = 120;
    WorkbenchPtr bench = start(o);
    ASSERT_TRUE(bench);
    uint32_t expected[] = {76, 4, 4};  // heart, tetrahedron, the file again
    for (uint32_t v : expected) {
        key(*bench, 0x71);  // F2
        EXPECT_EQ(bench->mesh.vertexCount, v);
    }
}

TEST_F(WorkbenchTest, RayShadowsHoldTheLastFrameAndShowTheBanner) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    int code;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    setButtonState(bench->buttons, kRayShadows, 1);
    bench->buffers.frame[0] = 0x00123456;  // a frame would clear this
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->buffers.frame[0], 0x00123456u);
    // The banner at (5, 5) carries white text.
    const std::vector<uint32_t>& client = platform.clientImage();
    bool white = false;
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 505 && x < platform.clientWidth(); ++x)
            white |= client[size_t(y) * platform.clientWidth() + x] == 0x00FFFFFF;
    EXPECT_TRUE(white);
}

TEST_F(WorkbenchTest, DisplacementButtonsSetTheKeyColourAndDivisor) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    EXPECT_EQ(bench->displacement.keyColour, 0x00FFFFFFu);
    key(*bench, 'C');  // "set t. col" to "blck"
    EXPECT_EQ(bench->displacement.keyColour, 0u);
    key(*bench, 'C');
    EXPECT_EQ(bench->displacement.keyColour, 0x00FFFFFFu);
    const uint32_t divisors[] = {13000, 30000, 60000, 6800};
    for (uint32_t d : divisors) {
        key(*bench, 'F');  // "dsp factor"
        EXPECT_EQ(bench->displacement.divisor, d);
    }
}

TEST_F(WorkbenchTest, KeyXLoadsARawTextureOrSaysWhyNot) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    std::vector<char> raw(512 * 512 * 3, 0);
    raw[0] = 0x10, raw[1] = 0x20, raw[2] = 0x30;
    std::ofstream(dir / "t.raw", std::ios::binary).write(raw.data(), std::streamsize(raw.size()));
    std::ofstream(dir / "short.raw", std::ios::binary).write(raw.data(), std::streamsize(raw.size() - 1));

    platform.pushDialogAnswer((dir / "t.raw").string());
    key(*bench, 'X');
    EXPECT_EQ(bench->textures.texture[0], 0x00302010u);
    EXPECT_TRUE(platform.messages().empty());

    uint32_t before = bench->textures.texture[0];
    platform.pushDialogAnswer((dir / "short.raw").string());
    key(*bench, 'X');
    EXPECT_EQ(bench->textures.texture[0], before);
    ASSERT_EQ(platform.messages().size(), 1u);
    EXPECT_EQ(platform.messages()[0], "Not an RAW 512X512 file or read error.");
}

}  // namespace
}  // namespace vx
