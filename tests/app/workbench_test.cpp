// The workbench as the front-ends drive it: start-up, the frame loop, keys, resizes and opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app.h"
#include "app/presentation.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "app/mesh_export.h"
#include "app/object_open.h"
#include "model/asc_reader.h"
#include "model/mesh_formats.h"
#include "model/side_files.h"
#include "panel/text_reader.h"
#include "platform/headless/headless_platform.h"
#include "support/support.h"
#include "support/workbench_input.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A 3DS file of one quad (4 vertices, 2 faces) offset by `shift`, in a temporary folder.
std::string writeQuad(const fs::path& dir, const char* name, float shift) {
    // The last corner is lifted to z 0.5, so the quad is not flat. For shift 5 the corners run
    // from (5, 0, 0) to (5, 1, 0.5).
    Float3 v[4] = {{shift, 0, 0}, {shift + 1, 0, 0}, {shift + 1, 1, 0}, {shift, 1, 0.5f}};
    // Both faces run along the diagonal 0-2. Four sides plus that one shared diagonal make the 5
    // unique edges that the start-up test expects.
    Face f[2] = {{0, 1, 2}, {0, 2, 3}};
    std::vector<uint8_t> bytes = encode3dsFile(v, 4, f, 2);
    fs::path path = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the path is handed to a caller.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

// Shared set-up for the tests: a scratch folder, a headless platform and helpers that start a
// workbench on that platform. A test queues its dialog answers on the platform, sends keys or
// events, or runs frame passes, and then reads the workbench's fields and the platform's captured
// window. Each test gets a fresh fixture, so message counts and queued answers start empty.
class WorkbenchTest : public ::testing::Test {
protected:
    // The workbench enters the folders it opens from; leave before the scratch folder goes.
    void TearDown() override { fs::current_path(fs::temp_directory_path()); }
    // With neither an object path nor a built-in object in the options, start-up asks through the
    // file dialog, so the answer has to be queued before this call. An empty queue counts as a
    // cancelled dialog. The exit code is handed on when the caller asks for it.
    WorkbenchPtr start(AppOptions options, int* code = nullptr) {
        int exitCode = -1;
        WorkbenchPtr bench = startWorkbench(platform, options, &exitCode);
        if (code) *code = exitCode;
        return bench;
    }
    // Starts on the built-in tetrahedron (4 vertices, 4 faces, 6 edges), which needs no dialog and
    // no file. The fixed height of 120 gives the start zoom of 60 that the zoom test relies on.
    WorkbenchPtr startTetra() {
        AppOptions o;
        o.builtin = BuiltinObject::Tetrahedron;
        o.renderWidth = 200;
        o.renderHeight = 120;
        o.threads = 2;
        return start(o);
    }
    void key(Workbench& bench, uint32_t k, bool control = false) { test::sendKey(bench, k, control); }

    // Must stay above dir, which is a reference into it, because members are initialised in the
    // order they are declared.
    test::ScratchDir scratch{"vexlor_app"};
    const fs::path& dir = scratch.path();
    // The sizes expected by the start-up test are derived from this screen: 936 is 1366 - 430 and
    // 668 is 768 - 100.
    HeadlessPlatform platform{ScreenSize{1366, 768}};
};

TEST_F(WorkbenchTest, StartupSizesEverythingFromTheScreen) {
    // Queued before the start, because the dialog opens and takes its answer inside
    // startWorkbench.
    platform.pushDialogAnswer(writeQuad(dir, "q.3ds", 0));
    WorkbenchPtr bench = start({});
    ASSERT_TRUE(bench);
    EXPECT_EQ(bench->geometry.renderWidth, 936);
    EXPECT_EQ(bench->geometry.renderHeight, 668);
    // Half the render height: 668 / 2 = 334.
    EXPECT_EQ(bench->view.zoom, 334.0f);
    // The area's far corner lies 7 pixels inside the render area on both axes: 936 - 7 = 929, and
    // 668 - 7 = 661 below.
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
    // Nothing was queued, so the dialog reports a cancel. The code starts at -1 to show that
    // start-up itself wrote the 0; a cancel is a normal end, unlike the 1 of an object that cannot
    // be read.
    WorkbenchPtr bench = start({}, &code);
    EXPECT_FALSE(bench);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(platform.messages().empty());
}

TEST_F(WorkbenchTest, UnreadableOrRejectedObjectShowsTheMessage) {
    std::ofstream(dir / "junk.3ds", std::ios::binary) << "MM\x10\0\0\0garbage";
    for (std::string path : {(dir / "missing.3ds").string(), (dir / "junk.3ds").string()}) {
        // A new platform for each path, so the single message counted below belongs to this start
        // alone.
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
    // Both events have to end the loop in the same way. The key code is filled in for Destroy as
    // well, where the event type alone is meant to decide.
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
        // startWorkbench has already written to this variable, so it is set back to -1; the 0
        // checked below can then only come from the frame pass.
        code = -1;
        // A false return tells the front-end to leave its loop, and the exit code is valid at that
        // point.
        EXPECT_FALSE(runFramePass(*bench, p, &code));
        EXPECT_EQ(code, 0);
    }
}

TEST_F(WorkbenchTest, RotationFollowsTheRotaryButton) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    int code;
    // Angles count in 256 steps to a full turn, so 255 is the last value before the wrap.
    bench->view.angleY = 255;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleY, 0);  // 255 + 1 wraps

    key(*bench, 0x7B);  // F12: rotary "x"
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    // One pass adds one step to the axis the button names. angleY stays at the 0 it had wrapped
    // to, which shows that the axes do not turn together.
    EXPECT_EQ(bench->view.angleX, 1);
    EXPECT_EQ(bench->view.angleY, 0);

    key(*bench, 0x7A);  // F11: "stop"
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleX, 1);

    // "cust" follows the custom rotation in every pass, also while stopped.
    key(*bench, 0x7B);
    // The second press lands on "cust".
    key(*bench, 0x7B);
    // The custom values replace the angles and are not added to them: angleX was 1 and becomes 300
    // - 256 = 44, not 45.
    bench->view.customRotation[0] = 300;  // horizontal
    bench->view.customRotation[1] = 7;    // vertical
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleX, 300 % 256);
    EXPECT_EQ(bench->view.angleY, 7);
}

TEST_F(WorkbenchTest, EditingTheMeshHoldsTheRotation) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // Set directly, without a click, so nothing but the state itself can hold the rotation. In a
    // plain pass the same workbench would move angleY from 0 to 1.
    setButtonState(bench->buttons, kEditMesh, 1);
    int code;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->view.angleY, 0);
}

TEST_F(WorkbenchTest, ZoomKeysMultiplyTheZoom) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // Half of the 120 rows that startTetra asks for.
    EXPECT_EQ(bench->view.zoom, 60.0f);
    key(*bench, 0x72);  // F3
    // The expected values repeat the float multiplications in the same order as the key presses,
    // since the comparison is exact. The two keys do not undo each other: 60 goes to about 72 and
    // then to about 57.6.
    EXPECT_EQ(bench->view.zoom, 60.0f * 1.2f);
    key(*bench, 0x6D);  // keypad minus
    EXPECT_EQ(bench->view.zoom, 60.0f * 1.2f * 0.8f);
}

TEST_F(WorkbenchTest, CursorUpDoesNothing) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // A copy, not a reference; otherwise the loop below would compare the table with itself.
    ButtonTable before = bench->buttons;
    key(*bench, 0x26);
    for (int i = 0; i < kButtonCount; ++i) EXPECT_EQ(bench->buttons.buttons[i].state, before.buttons[i].state);
}

TEST_F(WorkbenchTest, ResizeBeyondTheStartupScreenGrowsTheBuffers) {
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    // Has to come before the start, which sizes the workbench from the screen. The resize below
    // then asks for more than 640 by 480 could have provided.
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
    // After a resize the render area is the client size less 432 columns and 70 rows: 2000 - 432 =
    // 1568 and 1400 - 70 = 1330. These margins differ from the ones start-up takes off the screen
    // size.
    EXPECT_EQ(g.renderWidth, 1568);
    EXPECT_EQ(g.renderHeight, 1330);
    // The product is what matters: the buffers may be larger than the render area, but never
    // smaller. The cast to size_t makes the multiplication run in the wider type.
    EXPECT_GE(size_t(bench->buffers.width) * bench->buffers.height, size_t(g.renderWidth) * g.renderHeight);
    // Unlike start-up, a resize does not derive the zoom from the new height, so a zoom chosen by
    // the user survives it.
    EXPECT_EQ(bench->view.zoom, zoom);
    EXPECT_EQ(bench->triangulationArea.corner2[0], float(g.renderWidth - 7));
    int code;
    EXPECT_TRUE(runFramePass(*bench, platform, &code));  // renders into the grown buffers
}

TEST_F(WorkbenchTest, KeyNReplacesAndKeyMAppendsTheNextModel) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // The shift of 5 places the quad away from the corners used by the other quads in these tests.
    std::string quad = writeQuad(dir, "quad.3ds", 5);

    platform.pushDialogAnswer(quad);
    key(*bench, 'M');
    Mesh& m = bench->mesh;
    // The tetrahedron's 4 vertices and 4 faces come first, then the quad's 4 and 2, which gives 8
    // and 6. The next-model counts cover just the appended part.
    ASSERT_EQ(m.vertexCount, 8u);
    ASSERT_EQ(m.faceCount, 6u);
    EXPECT_EQ(m.nextModelVertexCount, 4u);
    EXPECT_EQ(m.nextModelFaceCount, 2u);
    // Faces 4 and 5 are the appended ones. Their indices have to be moved past the first model's 4
    // vertices, so (0, 1, 2) in the file must no longer point at vertices 0 to 3.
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
    // Replacing drops the 8 vertices from before; the quad alone is left and no part of it counts
    // as a next model.
    EXPECT_EQ(bench->mesh.vertexCount, 4u);
    EXPECT_EQ(bench->mesh.faceCount, 2u);
    EXPECT_EQ(bench->mesh.nextModelVertexCount, 0u);
    EXPECT_EQ(bench->currentObject.kind, ObjectKind::Model3ds);
    EXPECT_FALSE(bench->currentObject.bytes.empty());

    // A file that cannot be read or is no object (for any reader): the message, and the Mesh, its
    // analysis and the current object file stay as they were.
    std::ofstream(dir / "damaged.asc") << "Tri-mesh, Vertices: 3     Faces: 1\r\nFace list:\r\nFace 0: A:0 B:1 C:7\r\n";
    std::ofstream(dir / "damaged.3ds", std::ios::binary) << "MM\x10\0\0\0garbage";
    std::ofstream(dir / "text.asc") << "no mesh in here\r\n";
    std::ofstream(dir / "header.ply") << "ply\nformat ascii 1.0\nelement vertex 3\n";
    // Switched on so that a stray analysis reset would be noticed: opening an object turns this
    // button off, and a refused file must not get that far.
    setButtonState(bench->buttons, kSearchChunks, 1);
    // Taken after the good open, as the value that every refused file below has to leave in place.
    const uint32_t chunks = bench->mesh.chunkCount;
    for (const char* name : {"damaged.asc", "damaged.3ds", "text.asc", "header.ply"}) {
        for (uint32_t k : {'N', 'M'}) {
            SCOPED_TRACE(testing::Message() << name << " " << char(k));
            // Counted anew for each file and key, so that each refusal has to add exactly one
            // message, neither none nor two.
            size_t messages = platform.messages().size();
            platform.pushDialogAnswer((dir / name).string());
            key(*bench, k);
            EXPECT_EQ(bench->mesh.vertexCount, 4u);
            EXPECT_EQ(bench->mesh.chunkCount, chunks);
            EXPECT_EQ(buttonState(bench->buttons, kSearchChunks), 1);
            // The refused file's bytes must not replace the kept ones, since "cur object" reads
            // the object again from them.
            EXPECT_EQ(bench->currentObject.bytes.size(), fs::file_size(quad));
            ASSERT_EQ(platform.messages().size(), messages + 1);
            EXPECT_EQ(platform.messages().back(), "Not an 3d object file or read error.");
        }
    }
    // Every kind start-up reads: an ASC text, and an OBJ file through the importer.
    std::ofstream(dir / "tri.asc") << "Tri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\nVertex 0: X: 0 Y: 0 Z: 0\r\n"
                                      "Vertex 1: X: 1 Y: 0 Z: 0\r\nVertex 2: X: 0 Y: 1 Z: 0\r\nFace list:\r\n"
                                      "Face 0: A:0 B:1 C:2\r\n";
    // OBJ numbers its vertices from 1. The one four-sided face is split into two triangles on
    // import, so this file adds 4 vertices and 2 faces.
    std::ofstream(dir / "quad.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    platform.pushDialogAnswer((dir / "tri.asc").string());
    key(*bench, 'N');
    EXPECT_EQ(bench->mesh.vertexCount, 3u);
    EXPECT_EQ(bench->currentObject.kind, ObjectKind::Asc);
    platform.pushDialogAnswer((dir / "quad.obj").string());
    key(*bench, 'M');
    // The ASC triangle's 3 vertices plus the quad's 4 make 7, and 1 face plus 2 makes 3.
    EXPECT_EQ(bench->mesh.vertexCount, 7u);
    EXPECT_EQ(bench->mesh.faceCount, 3u);
    EXPECT_EQ(bench->mesh.nextModelFaceCount, 2u);
    // Appending also makes the appended file the current object, so the kind moves from Asc to
    // Imported.
    EXPECT_EQ(bench->currentObject.kind, ObjectKind::Imported);
}

// A dropped file opens as with key N and that file chosen; a file no reader takes changes nothing.
TEST_F(WorkbenchTest, DroppedFileReplacesTheObjectAsKeyN) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    std::ofstream(dir / "quad.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    // The face names vertices 2 and 3, but the file has just one vertex, so the importer has to
    // refuse it.
    std::ofstream(dir / "bad.obj") << "v 0 0 0\nf 1 2 3\n";
    Event drop;
    drop.type = EventType::DropFile;
    // The drop event built here carries no path of its own; the dropped file's name is taken from
    // the same queue that answers the dialogs.
    platform.pushDialogAnswer((dir / "bad.obj").string());
    size_t messages = platform.messages().size();
    handleEvent(*bench, drop);
    ASSERT_EQ(platform.messages().size(), messages + 1);
    EXPECT_EQ(platform.messages().back(), "Not an 3d object file or read error.");
    EXPECT_EQ(bench->mesh.vertexCount, 4u);
    // Four faces are the tetrahedron. The vertex count alone could not tell it from the quad,
    // since both have 4; after the good drop below, the face count falls to 2.
    EXPECT_EQ(bench->mesh.faceCount, 4u);
    platform.pushDialogAnswer((dir / "quad.obj").string());
    handleEvent(*bench, drop);
    EXPECT_EQ(bench->mesh.vertexCount, 4u);
    EXPECT_EQ(bench->mesh.faceCount, 2u);
    EXPECT_EQ(bench->currentObject.kind, ObjectKind::Imported);
    EXPECT_EQ(bench->fileNameBuffer, (dir / "quad.obj").string());
}

// Ctrl+S saves the Mesh in its rendered positions; S alone stays the "speed" hot key.
TEST_F(WorkbenchTest, ControlSExportsTheRenderedPositions) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    int code;
    // A frame first, so that viewVertices hold the positions of a drawn frame for the comparison
    // below.
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    // All button states are recorded, because S without Ctrl is a hot key: the Ctrl form must not
    // change "speed" or any other button on its way to the export.
    std::vector<uint32_t> states;
    for (const PanelButton& b : bench->buttons.buttons) states.push_back(b.state);

    const fs::path path = dir / "tetra.off";
    platform.pushDialogAnswer(path.string());
    key(*bench, 'S', true);
    for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(bench->buttons.buttons[i].state, states[i]) << i;
    // The banner says what was written where.
    EXPECT_EQ(test::readText(platform.clientImage().data(), platform.clientWidth(), 10, 10, 19), "Saved tetra.off in ");
    std::vector<uint8_t> bytes = test::readFileBytes(path.string());
    std::optional<ObjectGeometry> g = importMeshFile(bytes.data(), bytes.size(), "off");
    ASSERT_TRUE(g);
    const Mesh& m = bench->mesh;
    // The counts are asserted before the loop, which indexes both meshes by the same face number.
    ASSERT_EQ(g->vertices.size(), m.vertexCount);
    ASSERT_EQ(g->faces.size(), m.faceCount);
    for (uint32_t f = 0; f < m.faceCount; ++f) {
        const Face &a = g->faces[f], &b = m.faces[f];
        // Corners are matched through the faces and not by vertex number, so the file is free to
        // list its vertices in another order. What has to agree is the position at each corner of
        // each face.
        for (auto [i, j] : {std::pair{a.a, b.a}, std::pair{a.b, b.b}, std::pair{a.c, b.c}}) {
            // An exact comparison: a coordinate has to come back from the file as the very same
            // float, with no loss from rounding on the way.
            EXPECT_EQ(g->vertices[i].x, m.viewVertices[j].x);
            EXPECT_EQ(g->vertices[i].y, m.viewVertices[j].y);
            EXPECT_EQ(g->vertices[i].z, m.viewVertices[j].z);
        }
    }

    // Cancelled: nothing. Unknown extension and a failed write: their messages, the old file kept.
    size_t messages = platform.messages().size();
    // No answer is queued, so this save dialog is cancelled and must stay silent.
    key(*bench, 'S', true);
    EXPECT_EQ(platform.messages().size(), messages);
    platform.pushDialogAnswer((dir / "tetra.txt").string());
    key(*bench, 'S', true);
    // The extension is a known one, but the folder does not exist, so this save fails at the
    // writing and not at the choice of format.
    platform.pushDialogAnswer((dir / "missing" / "tetra.ply").string());
    key(*bench, 'S', true);
    // Three attempts but two messages. Their order below shows which attempt caused which message.
    ASSERT_EQ(platform.messages().size(), messages + 2);
    EXPECT_EQ(platform.messages()[messages], kExportUnknownType);
    EXPECT_EQ(platform.messages()[messages + 1], kExportWriteError);
    // An unknown extension has to be refused before any file is created.
    EXPECT_FALSE(fs::exists(dir / "tetra.txt"));

    uint8_t speed = buttonState(bench->buttons, kSpeed);
    key(*bench, 'S');
    // The counterpart of the unchanged states above: the same key without Ctrl does move the
    // button.
    EXPECT_NE(buttonState(bench->buttons, kSpeed), speed);
}

// N and M open every kind start-up opens, told by the content whatever the name says.
TEST_F(WorkbenchTest, KeysNAndMOpenAscTextsByTheirContent) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    const std::string text =
        "Tri-mesh, Vertices: 3     Faces: 1\r\nVertex list:\r\n"
        "Vertex 0:  X: 0     Y: 0     Z: 0\r\nVertex 1:  X: 2     Y: 0     Z: 0\r\n"
        "Vertex 2:  X: 0     Y: 2     Z: 1\r\nFace list:\r\nFace 0:    A:0 B:1 C:2\r\n";
    std::ofstream(dir / "tri.asc") << text;
    std::ofstream(dir / "tri.data") << text;  // a name that says nothing
    // Both names hold the same text, so equal results mean that the content decided the reader.
    for (const char* name : {"tri.asc", "tri.data"}) {
        SCOPED_TRACE(name);
        platform.pushDialogAnswer((dir / name).string());
        key(*bench, 'N');
        EXPECT_EQ(bench->mesh.vertexCount, 3u);
        EXPECT_EQ(bench->mesh.faceCount, 1u);
        EXPECT_EQ(bench->mesh.edgeCount, 3u);
        EXPECT_EQ(bench->currentObject.kind, ObjectKind::Asc);
        // "cur object" back to the file reads the ASC text again.
        do key(*bench, 0x71);
        while (buttonState(bench->buttons, kCurrentObject) != 0);
        // The loop above presses at least once and so leaves the file before it comes round to it
        // again. A count of 3 can only be the ASC triangle, as the heart has 76 vertices and the
        // tetrahedron 4.
        EXPECT_EQ(bench->mesh.vertexCount, 3u);
    }
    platform.pushDialogAnswer((dir / "tri.asc").string());
    key(*bench, 'M');
    EXPECT_EQ(bench->mesh.vertexCount, 6u);
    EXPECT_EQ(bench->mesh.nextModelVertexCount, 3u);
    // The second copy's face starts at index 0 in the file and is moved by the 3 vertices already
    // present: 0 + 3 = 3.
    EXPECT_EQ(bench->mesh.faces[1].a, 3u);
    EXPECT_TRUE(platform.messages().empty());
}

// Every extension the open dialog's filters list names a file that N opens: the filters offer
// nothing that would then fail.
TEST_F(WorkbenchTest, EveryFilteredExtensionOpensWithN) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    const fs::path formats = fs::path(test::dataDir()) / "formats";
    std::ofstream(dir / "tri.asc") << "Tri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\nVertex 0: X: 0 Y: 0 Z: 0\r\n"
                                      "Vertex 1: X: 1 Y: 0 Z: 0\r\nVertex 2: X: 0 Y: 1 Z: 0\r\nFace list:\r\n"
                                      "Face 0: A:0 B:1 C:2\r\n";
    // Has to run before the first N below, while the tetrahedron is still the current mesh. The
    // file it writes serves as the sample for the *.glb pattern.
    ASSERT_TRUE(exportCurrentMesh(*bench, (dir / "tetra.glb").string()));
    // One openable sample for each pattern, keyed by the exact text used in the filters. A new
    // filter extension needs an entry here, or the test stops at the count check.
    const std::map<std::string, fs::path> files = {
        {"*.3ds", writeQuad(dir, "quad.3ds", 0)},     {"*.asc", dir / "tri.asc"},
        {"*.obj", formats / "quad_pentagon.obj"},     {"*.ply", formats / "cube_binary.ply"},
        {"*.stl", formats / "tetra_binary.stl"},      {"*.off", formats / "square.off"},
        {"*.gltf", formats / "two_meshes.gltf"},      {"*.glb", dir / "tetra.glb"},
    };
    size_t patterns = 0;
    for (const FileFilter& filter : objectFileFilters()) {
        // The catch-all names no particular format, so there is no sample to look up for it.
        if (filter.pattern == "*.*") continue;
        std::stringstream list(filter.pattern);
        // A filter may hold several patterns separated by semicolons; "*.a;*.b" is taken apart
        // into "*.a" and "*.b".
        for (std::string pattern; std::getline(list, pattern, ';');) {
            SCOPED_TRACE(pattern);
            ++patterns;
            // Asserted so that the test ends with a clear message here, before at() would throw
            // for a missing key.
            ASSERT_EQ(files.count(pattern), 1u) << "no file of this kind to open";
            platform.pushDialogAnswer(files.at(pattern).string());
            key(*bench, 'N');
            // A refused file leaves the previous object's bytes in place, so equal bytes show that
            // this very file was opened.
            EXPECT_EQ(bench->currentObject.bytes, test::readFileBytes(files.at(pattern).string()));
            EXPECT_GE(bench->mesh.vertexCount, 3u);
            EXPECT_GE(bench->mesh.faceCount, 1u);
        }
    }
    // Each pattern was found in the map, so equal totals also show that no sample is left over
    // without a filter, as long as no filter repeats a pattern.
    EXPECT_EQ(patterns, files.size());
    EXPECT_TRUE(platform.messages().empty());
}

TEST_F(WorkbenchTest, CurrentObjectButtonCyclesFileHeartTetrahedron) {
    platform.pushDialogAnswer(writeQuad(dir, "q.3ds", 0));
    AppOptions o;
    o.renderWidth = 200;
    o.renderHeight = 120;
    WorkbenchPtr bench = start(o);
    ASSERT_TRUE(bench);
    // The file's quad and the tetrahedron both have 4 vertices; the heart stands out with 76.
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
    // The state is set after one complete pass, so there is a finished frame to hold. A
    // tetrahedron start draws in mode 18, so the text read at the end is the banner and not the
    // name of mode 22, which reads the same.
    setButtonState(bench->buttons, kRayShadows, 1);
    bench->buffers.frame[0] = 0x00123456;  // a frame would clear this
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(bench->buffers.frame[0], 0x00123456u);
    // The banner at (5, 5), presented after the mode name, shows its text at (10, 10).
    EXPECT_EQ(test::readText(platform.clientImage().data(), platform.clientWidth(), 10, 10, 19), "Ray casted shadows ");
}

TEST_F(WorkbenchTest, DisplacementButtonsSetTheKeyColourAndDivisor) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    EXPECT_EQ(bench->displacement.keyColour, 0x00FFFFFFu);
    key(*bench, 'C');  // "set t. col" to "blck"
    EXPECT_EQ(bench->displacement.keyColour, 0u);
    key(*bench, 'C');
    EXPECT_EQ(bench->displacement.keyColour, 0x00FFFFFFu);
    EXPECT_EQ(bench->displacement.divisor, 5800u);
    // The value after each of four presses, starting from 5800. The fourth gives 6800, a value of
    // its own and not yet the 5800 of the start.
    const uint32_t divisors[] = {13000, 30000, 60000, 6800};
    for (uint32_t d : divisors) {
        key(*bench, 'F');  // "dsp factor"
        EXPECT_EQ(bench->displacement.divisor, d);
    }
}

TEST_F(WorkbenchTest, KeyXLoadsARawTextureOrSaysWhyNot) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // A raw texture has no header: it is 512 * 512 pixels of 3 bytes, 786432 bytes in all, and its
    // length is the only thing that can show it is wrong.
    std::vector<char> raw(512 * 512 * 3, 0);
    raw[0] = 0x10, raw[1] = 0x20, raw[2] = 0x30;
    std::ofstream(dir / "t.raw", std::ios::binary).write(raw.data(), std::streamsize(raw.size()));
    // One byte short, the smallest shortage there is, and it must already be refused.
    std::ofstream(dir / "short.raw", std::ios::binary).write(raw.data(), std::streamsize(raw.size() - 1));

    platform.pushDialogAnswer((dir / "t.raw").string());
    key(*bench, 'X');
    // The first byte of a pixel goes to the lowest byte of the texel: 0x10, 0x20, 0x30 become
    // 0x00302010.
    EXPECT_EQ(bench->textures.texture[0], 0x00302010u);
    EXPECT_TRUE(platform.messages().empty());

    uint32_t before = bench->textures.texture[0];
    platform.pushDialogAnswer((dir / "short.raw").string());
    key(*bench, 'X');
    EXPECT_EQ(bench->textures.texture[0], before);
    ASSERT_EQ(platform.messages().size(), 1u);
    EXPECT_EQ(platform.messages()[0], "Not an RAW 512X512 file or read error.");

    // Loaded, refused or cancelled: the panel is shown again at once where the dialog was.
    const Geometry& g = bench->geometry;
    // The three outcomes in turn: loaded, refused, and an empty optional for a cancelled dialog.
    for (std::optional<std::string> answer : {std::optional<std::string>((dir / "t.raw").string()),
                                              std::optional<std::string>((dir / "short.raw").string()),
                                              std::optional<std::string>()}) {
        SCOPED_TRACE(answer.value_or("cancel"));
        // Wipes the panel's 250 visible rows on the window, as a dialog lying over them would.
        // Without this the check below would pass on pixels left from an earlier drawing.
        platform.fillBackground(g.renderWidth, 0, g.windowWidth - g.renderWidth, 250);
        platform.pushDialogAnswer(answer);
        key(*bench, 'X');
        // Samples every 5th row and 7th column, 50 by 58 points, and compares the window with the
        // 400-pixel-wide panel image. Window row and panel row are the same here because the panel
        // is not scrolled.
        for (int y = 0; y < 250; y += 5)
            for (int x = 0; x < 400; x += 7)
                ASSERT_EQ(platform.clientImage()[size_t(y) * platform.clientWidth() + g.renderWidth + x],
                          bench->panel.panel[size_t(y) * 400 + x])
                    << x << "," << y;
    }
}

// The 36-character names as the window shows them, indexed by the draw mode.
const char* const kModeNameTexts[23] = {
    "Shadow + spot light", "Flat Shading", "Gouraud Shading", "Spherical Environment Mapping", "Bump Mapping",
    "Texture Maping", "Gouraud Shading and Texture Mapping", "Double Texture Mapping",
    "Bump and Texture Mapping Pararell", "Gouraud Shaded Line", "Flat Shading with Float zBuffer",
    "Textured Line - Env. Mapping", "Textured Line", "Simple line without z coord. interp.", "Nodes of object",
    "Real Phongs Shading", "Tex. with bilinear filtering + Phong", "Glass like rendering",
    "Glass + texture mapping rendering", "Weighted transparency", "Depth peeling transparency", "Fur rendering",
    "Ray casted shadows",
};

std::string padded36(const char* text) {
    std::string s(text);
    // Pads a shorter name with spaces; the longest name in the table, mode 16, already fills all
    // 36 characters.
    s.resize(36, ' ');
    return s;
}

TEST_F(WorkbenchTest, ModeNamesAreStoredSpacePaddedToThirtySix) {
    // The length is passed explicitly, so the comparison takes exactly 36 characters and does not
    // depend on a terminator after them.
    for (int mode = 0; mode < 23; ++mode) EXPECT_EQ(std::string(modeName(mode), 36), padded36(kModeNameTexts[mode])) << mode;
}

TEST_F(WorkbenchTest, EachPassShowsTheModeNameAndDrModelClearsItsStrip) {
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    o.renderWidth = 300;  // room for all 36 characters beside the panel
    o.renderHeight = 120;
    WorkbenchPtr bench = start(o);
    ASSERT_TRUE(bench);
    // Reads the window again at each call, so the same lambda serves before and after every pass.
    auto shownName = [&] { return test::readText(platform.clientImage().data(), platform.clientWidth(), 10, 10, 36); };
    int code;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(shownName(), padded36(kModeNameTexts[18]));
    // Space steps the draw mode on from 18. After 21 it returns to 0, so mode 22, the ray casted
    // shadows, is not reached with this key.
    for (int expected : {19, 20, 21, 0, 1}) {
        key(*bench, 0x20);  // Space: the old name is gone until the next pass draws the new one
        // Row 20 runs through the text that starts at row 10, so any glyph pixels left over would
        // show against the background colour.
        for (int x = 0; x < bench->geometry.renderWidth; x += 3)
            ASSERT_EQ(platform.clientImage()[size_t(20) * platform.clientWidth() + x], 0x00000014u) << x;
        ASSERT_TRUE(runFramePass(*bench, platform, &code));
        EXPECT_EQ(shownName(), padded36(kModeNameTexts[expected]));
    }
}

// In a render area narrower than the mode name, the name stops short of the panel.
TEST_F(WorkbenchTest, TheModeNameNeverDrawsOverThePanel) {
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    WorkbenchPtr bench = start(o);
    ASSERT_TRUE(bench);
    for (int width : {700, 440}) {
        SCOPED_TRACE(width);
        Event e;
        e.type = EventType::Resize;
        e.width = width;
        e.height = 500;
        // Queued rather than handled directly, so the resize reaches the workbench by way of the
        // loop. The second pass then draws the name with the new width in force from its start.
        platform.pushEvent(e);
        int code;
        ASSERT_TRUE(runFramePass(*bench, platform, &code));  // takes the resize
        ASSERT_TRUE(runFramePass(*bench, platform, &code));
        const int rw = bench->geometry.renderWidth;
        const uint32_t* panel = bench->panel.panel.data();
        // Rows 10 to 25 are those the name is drawn in. The panel begins at column rw, and the
        // client width limits the check so that a narrow window does not run on into the next row
        // of the image.
        for (int y = 10; y < 26; ++y)
            for (int x = rw; x < std::min(rw + 300, platform.clientWidth()); ++x)
                ASSERT_EQ(platform.clientImage()[size_t(y) * platform.clientWidth() + x], panel[size_t(y) * 400 + (x - rw)])
                    << x << "," << y;
    }
}

TEST_F(WorkbenchTest, EachPassPresentsTheStatisticsUnderThePanel) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    const int x = bench->geometry.renderWidth + 5;
    auto shown = [&](int y, int n) { return test::readText(platform.clientImage().data(), platform.clientWidth(), x, y, n); };
    int code;
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    // The statistics begin at window row 252, and their lines are 17 rows apart: 2 for the first
    // label, 19 for its value, then 70 and 87 for the vertices.
    EXPECT_EQ(shown(252 + 2, 13), "Unique edges:");
    // The space after the digit is read as well, so a longer number such as 60 would not pass. The
    // tetrahedron's 4 faces have 12 sides, each shared by two faces, which makes 6 edges.
    EXPECT_EQ(shown(252 + 19, 2), "6 ");
    EXPECT_EQ(shown(252 + 70, 9), "Vertices:");
    EXPECT_EQ(shown(252 + 87, 2), "4 ");
    bench->mesh.edgeCount = 1234567;  // what the image shows follows the Mesh in the next pass
    ASSERT_TRUE(runFramePass(*bench, platform, &code));
    EXPECT_EQ(shown(252 + 19, 8), "1234567 ");
}

// A headless platform that counts the loop's pauses.
class PacedPlatform : public HeadlessPlatform {
public:
    using HeadlessPlatform::HeadlessPlatform;
    // Records the request and returns at once, so the test measures what the loop asks for and
    // does not depend on real time.
    void sleepMs(int ms) override {
        ++sleeps;
        lastMs = ms;
    }
    int sleeps = 0, lastMs = 0;
};

// One combination of the two buttons that affect the pause, with the number of pauses a single
// pass should make.
struct PaceCase {
    uint8_t editMesh, speed;
    int sleeps;
};

TEST_F(WorkbenchTest, ThePassSleepsThreeMillisecondsUnlessEditingOrAtFullSpeed) {
    PacedPlatform paced;
    AppOptions o;
    o.builtin = BuiltinObject::Tetrahedron;
    o.renderWidth = 64;
    o.renderHeight = 48;
    o.threads = 2;
    int code = -1;
    WorkbenchPtr bench = startWorkbench(paced, o, &code);
    ASSERT_TRUE(bench);
    // A pause is expected just where both states are 0. Every non-zero editing state from 1 to 3
    // appears, since any of them has to keep the loop running without a pause.
    const PaceCase cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {3, 0, 0}, {2, 1, 0}};
    for (const PaceCase& c : cases) {
        setButtonState(bench->buttons, kEditMesh, c.editMesh);
        setButtonState(bench->buttons, kSpeed, c.speed);
        // Cleared before each pass; otherwise the count and the 3 from the first case would carry
        // over into the cases that expect none.
        paced.sleeps = paced.lastMs = 0;
        ASSERT_TRUE(runFramePass(*bench, paced, &code));
        EXPECT_EQ(paced.sleeps, c.sleeps) << int(c.editMesh) << "," << int(c.speed);
        EXPECT_EQ(paced.lastMs, c.sleeps ? 3 : 0);
    }
}

// Advances a button as a click does and runs its command.
void clickButton(Workbench& bench, uint16_t id) {
    // The state has to advance before the command runs, because commands such as "Srch Chunk" act
    // on the new state. The id must belong to a button in the table, as the lookup result is used
    // directly.
    advanceButton(bench.buttons, *findButton(bench.buttons, id));
    runPendingCommand(bench);
}

TEST_F(WorkbenchTest, SrchChunkDetectsChunksWhenOnAndDropsThemWhenOff) {
    // Two quads that share nothing.
    Float3 v[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}};
    Face f[4] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
    std::vector<uint8_t> bytes = encode3dsFile(v, 8, f, 4);
    std::ofstream(dir / "two.3ds", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    AppOptions o;
    o.objectPath = (dir / "two.3ds").string();
    o.renderWidth = 64;
    o.renderHeight = 48;
    WorkbenchPtr bench = start(o);
    ASSERT_TRUE(bench);
    Mesh& m = bench->mesh;
    // Start-up already counts the chunks, so the button is tested from a mesh whose chunk count is
    // known.
    ASSERT_EQ(m.chunkCount, 2u);

    clickButton(*bench, kSearchChunks);  // on
    EXPECT_EQ(buttonState(bench->buttons, kSearchChunks), 1);
    EXPECT_EQ(m.chunkCount, 2u);
    ASSERT_GE(m.faceChunkIds.capacity(), 4u);
    // Faces 0 and 1 form the first quad and face 2 opens the second, so the id must stay the same
    // within a quad and change between the two.
    EXPECT_EQ(m.faceChunkIds[0], m.faceChunkIds[1]);
    EXPECT_NE(m.faceChunkIds[1], m.faceChunkIds[2]);

    clickButton(*bench, kSearchChunks);  // off
    // Switching off clears the count as well as the ids, even though start-up had found 2 chunks
    // before the button was ever used.
    EXPECT_EQ(m.chunkCount, 0u);
    EXPECT_TRUE(m.faceChunkIds.empty());
}

// "Rm dead tr" turns "Srch Chunk" and "Mark in vr" off through the analysis reset: the panel on the
// window shows it at once, not only after the next key or click.
TEST_F(WorkbenchTest, RmDeadTrShowsTheAnalysisButtonsOffAtOnce) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // The scroll position keeps its whole rows in the upper 16 bits. At 200, both state texts of
    // interest are in view: panel row 242 appears on window row 42 and row 402 on row 202.
    bench->panelScroll.base = 200u << 16;  // panel rows 200 .. 449 on the window
    clickButton(*bench, kSearchChunks);
    setButtonState(bench->buttons, kMarkInsideVertices, 1);
    // Setting a state directly does not by itself put it on the window, so the panel is drawn here
    // to have "on" showing for both buttons before the command.
    drawAndPresentPanel(*bench);
    const int x = bench->geometry.renderWidth + 2 + 93;
    // Takes a row of the panel image and subtracts the scroll of 200 to find it on the window.
    auto shown = [&](int panelRow) {
        return test::readText(platform.clientImage().data(), platform.clientWidth(), x, panelRow - 200, 4);
    };
    ASSERT_EQ(shown(242), "on  ");  // "Srch Chunk"
    ASSERT_EQ(shown(402), "on  ");  // "Mark in vr"
    // No draw call follows on purpose: the command has to bring the changed panel to the window
    // itself.
    clickButton(*bench, kRemoveDeadFaces);
    EXPECT_EQ(shown(242), "off ");
    EXPECT_EQ(shown(402), "off ");
}

// The banner's 61 characters: a folder too long for them keeps its end, and what the font cannot
// draw shows as '?'.
TEST(SavedNotice, FitsTheBannerKeepingTheFoldersEnd) {
    struct Case {
        std::string what, folder, shown;
    };
    // 11 + 60 + 7 = 78 characters, more than the banner can hold even without the text in front.
    const std::string deep = "/home/user/" + std::string(60, 'd') + "/meshes";
    // For the deep folder, "Saved a.ply" and " in " take 15 of the 61 characters and the dots 3
    // more, which leaves 43 for the folder's end. An accented letter is two bytes in UTF-8 and so
    // turns into two question marks. In the last case the name alone uses up the banner, 6 + 52 +
    // 3 = 61, and the folder is left out.
    const Case cases[] = {
        {"Saved a.ply", "/tmp/x", "Saved a.ply in /tmp/x"},
        {"Saved a.ply", deep, "Saved a.ply in ..." + deep.substr(deep.size() - 43)},
        {"Saved a.ply", "/tmp/\xc3\xa9t\xc3\xa9", "Saved a.ply in /tmp/??t??"},
        {"Saved \xc3\xa9.ply", "/tmp", "Saved ??.ply in /tmp"},
        {"Saved " + std::string(70, 'w') + ".ply", "/tmp", "Saved " + std::string(52, 'w') + "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedNotice(c.what, c.folder), c.shown) << c.folder;
        EXPECT_LE(savedNotice(c.what, c.folder).size(), 61u) << c.folder;
    }
}

// The object.asc that "save obj." writes into a folder of the scratch folder.
std::string savedAsc(Workbench& bench, const fs::path& folder) {
    fs::create_directories(folder);
    // The save writes into the current folder, so this has to come before the click. A folder of
    // its own for each call keeps one save from overwriting another's files.
    fs::current_path(folder);
    clickButton(bench, kSaveObject);
    std::ifstream in(folder / "object.asc", std::ios::binary);
    // If the save wrote no file, the stream yields nothing and the result is an empty string,
    // which is why the caller checks for that.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Before any frame, and after a command that changed the Mesh, the save places the Mesh as the next
// frame would: the same text as a save right after a frame at those angles, and never zeros.
TEST_F(WorkbenchTest, SaveBeforeAnyFramePlacesTheMeshFirst) {
    AppOptions o;
    o.builtin = BuiltinObject::Heart;
    o.renderWidth = 200;
    o.renderHeight = 120;
    o.threads = 2;
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged);
        // Two windows, so that a frame drawn for one workbench cannot affect the other.
        HeadlessPlatform unframedWindow, framedWindow;
        int code;
        WorkbenchPtr unframed = startWorkbench(unframedWindow, o, &code);
        WorkbenchPtr framed = startWorkbench(framedWindow, o, &code);
        ASSERT_TRUE(unframed && framed);
        if (merged) {
            // Leaves view positions behind that belong to the 76-vertex mesh. A save that took
            // them as still valid after the merge would write the wrong positions.
            renderView(*unframed);  // an old frame, of the Mesh before the merge
            for (Workbench* b : {unframed.get(), framed.get()}) {
                setButtonState(b->buttons, kApproxTolerance, 6);
                clickButton(*b, kRemoveRedundantVertices);
            }
            // Makes sure the merge really removed vertices; with an unchanged mesh the old frame
            // would still fit and the case would prove nothing.
            ASSERT_LT(unframed->mesh.vertexCount, 76u);
        }
        // Only this workbench gets a frame after the mesh has reached its final form, so its save
        // is the reference for the other.
        renderView(*framed);  // a frame at the same angles
        const std::string text = savedAsc(*unframed, dir / (merged ? "um" : "u"));
        EXPECT_EQ(text, savedAsc(*framed, dir / (merged ? "fm" : "f")));
        ASSERT_FALSE(text.empty());
        std::vector<Float3> v(unframed->mesh.vertexCount);
        std::vector<Face> f(unframed->mesh.faceCount);
        ASSERT_TRUE(countAscObject(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        readAscObject(reinterpret_cast<const uint8_t*>(text.data()), text.size(), v.data(), f.data());
        // A vertex exactly at the origin is what a save of positions that were never computed
        // would contain.
        for (const Float3& p : v) EXPECT_FALSE(p.x == 0 && p.y == 0 && p.z == 0);
        // The banner says what went where.
        const std::string said = test::readText(unframedWindow.clientImage().data(), unframedWindow.clientWidth(), 10, 10, 37);
        EXPECT_EQ(said, "Saved object.asc/.3ds, chunks.bin in ");
    }
}

TEST_F(WorkbenchTest, ChangingTheObjectTurnsTheAnalysisButtonsOff) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    // Set directly, so the three buttons are on without any analysis having run; what turns them
    // off must be the change of object.
    for (uint16_t id : {kMarkInsideVertices, kMarkCollidedEdges, kSearchChunks}) setButtonState(bench->buttons, id, 1);
    key(*bench, 0x71);  // F2: "cur object" from "tetr" to "file"
    for (uint16_t id : {kMarkInsideVertices, kMarkCollidedEdges, kSearchChunks}) EXPECT_EQ(buttonState(bench->buttons, id), 0) << id;
    EXPECT_EQ(bench->mesh.nextModelVertexCount, 0u);
}

TEST_F(WorkbenchTest, TexMappingRegeneratesTheTextureCoordinates) {
    WorkbenchPtr bench = startTetra();
    ASSERT_TRUE(bench);
    const Mesh& m = bench->mesh;
    // Returns a copy of the coordinates, so that a set taken earlier can be compared after the
    // mesh has been changed.
    auto coords = [&] {
        std::vector<std::pair<int, int>> c;
        for (uint32_t i = 0; i < m.vertexCount; ++i) c.emplace_back(m.texCoords[i].u, m.texCoords[i].v);
        return c;
    };
    const auto planeXy = coords();
    key(*bench, 0x74);  // F5: "p.xz"
    EXPECT_NE(coords(), planeXy);
    // Three more presses after the first make four in all, one full round of the button. Equal
    // coordinates at the end show that they are computed from the mesh again and not from the
    // previous mapping.
    for (int i = 0; i < 3; ++i) key(*bench, 0x74);  // around to "p.xy" again
    EXPECT_EQ(coords(), planeXy);
}

}  // namespace
}  // namespace vx
