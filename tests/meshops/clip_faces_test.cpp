// "Clip faces": only the faces whose three screen corners lie inside the area stay.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "meshops/clip_faces.h"
#include "meshops/derived_test_util.h"

namespace vx {
namespace {

using test::facesOf;
using test::makeMesh;

// The area 10 <= x < 20, 5 <= y < 15; vertex 0 and 1 well inside, vertex 2 by the case.
TEST(ClipFaces, CornersOnTheBoundsFollowTheHalfOpenInterval) {
    // Comparisons with NaN are false, so such a corner cannot satisfy the interval test and its
    // face has to go.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Float3 corner;
        bool kept;
    } cases[] = {
        {"on the smaller x bound", {10, 9, 0}, true},   {"on the larger x bound", {20, 9, 0}, false},
        {"on the smaller y bound", {12, 5, 0}, true},   {"on the larger y bound", {12, 15, 0}, false},
        {"just inside the larger bounds", {19.999f, 14.999f, 0}, true},
        {"just below the smaller x bound", {9.999f, 9, 0}, false},
        {"not a number", {nan, 9, 0}, false},
    };
    SilentReporter reporter;
    // The second pass gives the area's corners in reverse order. The result must be the same,
    // although 20 <= x < 10 taken literally would hold nothing.
    for (bool swapped : {false, true}) {
        for (const Case& c : cases) {
            // All model positions are the origin, so only the screen positions can decide the
            // outcome.
            Mesh m = makeMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}, {1, 0, 0}});
            const Float3 screen[3] = {{12, 8, 0}, {15, 12, 0}, c.corner};
            const bool changed = swapped ? clipFaces(m, screen, 20, 15, 10, 5, reporter)
                                         : clipFaces(m, screen, 10, 5, 20, 15, reporter);
            // Face 1 uses vertices 0 and 1 only and always stays.
            EXPECT_EQ(changed, !c.kept) << c.name;
            EXPECT_EQ(m.faceCount, c.kept ? 2u : 1u) << c.name << (swapped ? ", swapped" : "");
            // Face 1 starts with vertex 1 and face 0 with vertex 0. The last face must therefore
            // be face 1, whether it stayed at index 1 or moved down to 0.
            EXPECT_EQ(m.faces[m.faceCount - 1].a, 1u) << c.name;
        }
    }
}

// Every corner is at 100 or more, outside 7 to 50, so both faces go; the block must still have the
// size meant for zero faces.
TEST(ClipFaces, AnEmptyResultLeavesNoFaceInABlockWithTheStandardSlack) {
    Mesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}});
    const Float3 screen[3] = {{100, 100, 0}, {110, 100, 0}, {100, 110, 0}};
    SilentReporter reporter;
    EXPECT_TRUE(clipFaces(m, screen, 7, 7, 50, 50, reporter));
    EXPECT_EQ(m.faceCount, 0u);
    EXPECT_GE(m.faces.bytes(), faceBlockBytes(0));
}

TEST(ClipFaces, KeepingEveryFaceLeavesTheBlockAlone) {
    Mesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}});
    const Face* before = m.faces.data();
    const Float3 screen[3] = {{10, 10, 0}, {20, 10, 0}, {10, 20, 0}};
    SilentReporter reporter;
    EXPECT_FALSE(clipFaces(m, screen, 7, 7, 50, 50, reporter));
    // An equal address shows that the faces were not moved to a new block when nothing was
    // removed.
    EXPECT_EQ(m.faces.data(), before);
    EXPECT_EQ(facesOf(m), (test::FaceList{{0, 1, 2}, {2, 1, 0}}));
}

// Face 1 names vertex 3 of a mesh with vertices 0 to 2. All corners lie outside the area, so if
// the bad index were ignored both faces would be removed and the count would not stay 2.
TEST(ClipFaces, AFaceNamingAMissingVertexChangesNothing) {
    Mesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}});
    const Float3 screen[4] = {{100, 100, 0}, {110, 100, 0}, {100, 110, 0}, {100, 110, 0}};
    SilentReporter reporter;
    EXPECT_FALSE(clipFaces(m, screen, 7, 7, 50, 50, reporter));
    EXPECT_EQ(m.faceCount, 2u);
}

}  // namespace
}  // namespace vx
