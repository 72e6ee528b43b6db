/*
 * Tests chunk detection, which drops faces with a repeated corner, closes gaps between the vertex
 * numbers in use and labels connected faces from 1. Small cases are checked against tables worked
 * out by hand, random meshes against plainDetectChunks, a slow reference kept in this test.
 * Because detectChunks rewrites the mesh it is given, the reference has to run first on the same
 * mesh. Inverting and deleting chunks work from ids held in the mesh, so those tests store the
 * detection result before calling them.
 */
#include "meshops/chunks.h"

#include <gtest/gtest.h>

#include <deque>

#include "derived_test_util.h"

namespace vx::test {
namespace {

// Chunk detection as first written: insertion sort of the pairs, then a walk that closes each
// gap by moving the vertices and rewriting the faces, then breadth-first labelling.
struct PlainChunks {
    FaceList faces;
    std::vector<Float3> vertices;
    // One (vertex, face) entry per face corner, ordered by vertex and then by face.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Index into pairs of each vertex's first entry, or kNoPair for a vertex without a face.
    std::vector<uint32_t> firstPair;
    // One id per surviving face, counted from 1 and cut to 16 bits; count below keeps the full
    // number.
    std::vector<uint16_t> ids;
    uint32_t count = 0;
};

// Leaves the mesh untouched and works on copies. Each corner of a face that is kept must be below
// vertexCount, since firstPair is indexed by it without a check.
PlainChunks plainDetectChunks(const Mesh& mesh) {
    PlainChunks out;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const Face& x = mesh.faces[f];
        // Dropping comes before pairing, so the face numbers in pairs and ids are those of the
        // compacted list.
        if (x.a == x.b || x.a == x.c || x.b == x.c) continue;
        out.faces.push_back({x.a, x.b, x.c});
    }
    out.vertices.assign(mesh.vertices.data(), mesh.vertices.data() + mesh.vertexCount);
    auto& pairs = out.pairs;
    for (uint32_t f = 0; f < out.faces.size(); ++f)
        for (uint32_t corner : out.faces[f]) pairs.push_back({corner, f});
    // The strict comparison keeps the sort stable: pairs of one vertex stay in ascending face
    // order, which the exact list comparison in the random test relies on.
    for (size_t i = 1; i < pairs.size(); ++i)
        for (size_t j = i; j > 0 && pairs[j - 1].first > pairs[j].first; --j) std::swap(pairs[j - 1], pairs[j]);

    uint32_t vertexCount = mesh.vertexCount;
    if (!pairs.empty()) {
        // The walk starts at the lowest used vertex and ends at the highest, so unused numbers
        // outside that range are kept. With 7 vertices and the face (2, 3, 4), nothing moves.
        uint32_t u = pairs[0].first;
        for (size_t i = 1; i < pairs.size(); ++i) {
            uint32_t w = pairs[i].first;
            if (w == u) continue;
            if (w > u + 1) {
                // For 9 vertices and faces (0, 1, 2) and (5, 6, 7), u = 2 and w = 5 give g = 2.
                // Pairs 5, 6, 7 become 3, 4, 5, vertices 5 to 8 move to 3 to 6, and 7 vertices
                // remain.
                const uint32_t g = w - u - 1;
                for (size_t j = i; j < pairs.size(); ++j) pairs[j].first -= g;
                // Each target lies below its source, so copying upwards never overwrites a vertex
                // that is still to be moved.
                for (uint32_t k = u + 1 + g; k < vertexCount; ++k) out.vertices[k - g] = out.vertices[k];
                // No face uses a number inside the gap, so a corner of at least u + 1 is at least
                // w and the subtraction cannot wrap.
                for (auto& face : out.faces)
                    for (uint32_t& corner : face)
                        if (corner >= u + 1) corner -= g;
                vertexCount -= g;
                // The pairs were renumbered, so w must follow; with the old number in u the next
                // gap would be measured wrongly.
                w -= g;
            }
            u = w;
        }
    }
    out.vertices.resize(vertexCount);
    out.firstPair.assign(vertexCount, kNoPair);
    // Runs backwards so that the lowest index of each vertex is written last and stays.
    for (size_t i = pairs.size(); i-- > 0;) out.firstPair[pairs[i].first] = static_cast<uint32_t>(i);

    const size_t faceCount = out.faces.size();
    out.ids.assign(faceCount, 0);
    std::vector<bool> visited(faceCount, false);
    size_t unvisited = faceCount;
    uint32_t chunk = 0;
    // Seeds are tried in ascending order, which makes each chunk's number follow its lowest face.
    for (size_t seed = 0; seed < faceCount && unvisited > 0; ++seed) {
        if (visited[seed]) continue;
        ++chunk;
        // The queue holds vertices, not faces. The seed face gets its own id when its first corner
        // is taken out and its pairs are walked.
        std::deque<uint32_t> queue(out.faces[seed].begin(), out.faces[seed].end());
        while (!queue.empty() && unvisited > 0) {
            const uint32_t v = queue.front();
            queue.pop_front();
            for (uint32_t p = out.firstPair[v]; p < pairs.size() && pairs[p].first == v; ++p) {
                const uint32_t f = pairs[p].second;
                // A vertex can be queued many times; this test turns the repeats into harmless
                // walks and ends the search.
                if (visited[f]) continue;
                visited[f] = true;
                out.ids[f] = static_cast<uint16_t>(chunk);
                queue.insert(queue.end(), out.faces[f].begin(), out.faces[f].end());
                if (--unvisited == 0) break;
            }
        }
    }
    out.count = chunk;
    return out;
}

std::vector<uint16_t> idsOf(const ChunkResult& r, uint32_t faceCount) { return {r.ids.data(), r.ids.data() + faceCount}; }

Float3 at(float x) { return {x, 0.0f, 0.0f}; }

// Each x equals the vertex's original number, so after renumbering a position still tells where it
// came from.
std::vector<Float3> numbered(uint32_t n) {
    std::vector<Float3> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(at(float(i)));
    return v;
}

struct ChunkCase {
    // Also used as the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    uint32_t vertexCount;
    FaceList faces;
    FaceList facesAfter;
    uint32_t vertexCountAfter;
    std::vector<uint16_t> ids;
    uint32_t count;
};
// Makes googletest print the case's name instead of its raw bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }


class ChunkCases : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkCases, NumbersFacesAndRenumbersVertices) {
    const ChunkCase& c = GetParam();
    std::vector<Face> faces;
    for (auto& f : c.faces) faces.push_back({f[0], f[1], f[2]});
    Mesh mesh = makeMesh(numbered(c.vertexCount), faces);
    RecordingReporter reporter;
    ChunkResult r = detectChunks(mesh, false, reporter);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(facesOf(mesh), c.facesAfter);
    EXPECT_EQ(mesh.vertexCount, c.vertexCountAfter);
    // The face count is read after detection, so ids are compared for the surviving faces only.
    EXPECT_EQ(idsOf(r, mesh.faceCount), c.ids);
    EXPECT_EQ(r.count, c.count);
    EXPECT_TRUE(r.list.empty());
    EXPECT_EQ(reporter.shown, std::vector<std::string>{"Chunks detecting .."});
    EXPECT_EQ(reporter.cleared, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Detect, ChunkCases,
    ::testing::Values(
        ChunkCase{"SharedVertexIsOneChunk", 5, {{0, 1, 2}, {2, 3, 4}}, {{0, 1, 2}, {2, 3, 4}}, 5, {1, 1}, 1},
        ChunkCase{"NoSharedNumberIsTwoChunks", 6, {{0, 1, 2}, {3, 4, 5}}, {{0, 1, 2}, {3, 4, 5}}, 6, {1, 2}, 2},
        ChunkCase{"NumberedByLowestFace", 8, {{0, 1, 2}, {3, 4, 5}, {1, 6, 7}, {5, 3, 4}},
                  {{0, 1, 2}, {3, 4, 5}, {1, 6, 7}, {5, 3, 4}}, 8, {1, 2, 1, 2}, 2},
        // Without the dead face (2, 2, 3) joining them, the two triangles are separate.
        ChunkCase{"DeadFaceIsDroppedFirst", 6, {{0, 1, 2}, {2, 2, 3}, {3, 4, 5}}, {{0, 1, 2}, {3, 4, 5}}, 6, {1, 2}, 2},
        ChunkCase{"OnlyDeadFaces", 3, {{0, 0, 0}, {1, 1, 2}}, {}, 3, {}, 0},
        ChunkCase{"GapClosedAndTailMoved", 9, {{0, 1, 2}, {5, 6, 7}}, {{0, 1, 2}, {3, 4, 5}}, 7, {1, 2}, 2},
        ChunkCase{"SeveralGaps", 12, {{1, 4, 6}, {6, 9, 10}}, {{1, 2, 3}, {3, 4, 5}}, 7, {1, 1}, 1},
        ChunkCase{"NumbersOutsideTheUsedRangeStay", 7, {{2, 3, 4}}, {{2, 3, 4}}, 7, {1}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectChunks, GapClosingMovesVerticesAndBuildsTheList) {
    Mesh mesh = makeMesh(numbered(9), {{0, 1, 2}, {5, 6, 7}});
    RecordingReporter reporter;
    ChunkResult r = detectChunks(mesh, true, reporter);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(mesh.vertexCount, 7u);
    const float expected[7] = {0, 1, 2, 5, 6, 7, 8};  // old vertex 8 becomes vertex 6
    for (uint32_t v = 0; v < 7; ++v) EXPECT_EQ(mesh.vertices[v].x, expected[v]) << v;
    ASSERT_FALSE(r.list.empty());
    EXPECT_EQ(r.list.pairCount, 6u);
    EXPECT_EQ(r.list.vertexCount, 7u);
    // Old vertex 8 moved along with the tail but no face uses it, hence no pair for vertex 6.
    const uint32_t first[7] = {0, 1, 2, 3, 4, 5, kNoPair};
    for (uint32_t v = 0; v < 7; ++v) EXPECT_EQ(r.list.firstPair[v], first[v]) << v;
    for (uint32_t p = 0; p < 6; ++p) {
        EXPECT_EQ(r.list.pairs[p].vertex, p);
        // Vertices 0 to 2 belong to face 0 and 3 to 5 to face 1, so dividing by 3 gives the face.
        EXPECT_EQ(r.list.pairs[p].face, p / 3);
    }
}

// The first face is dead and the second names vertices 5 to 7 of only 4. Both counts must stay, so
// a failed call may not even have dropped the dead face.
TEST(DetectChunks, IndexPastTheVerticesChangesNothing) {
    Mesh mesh = makeMesh(numbered(4), {{0, 0, 1}, {5, 6, 7}});
    RecordingReporter reporter;
    ChunkResult r = detectChunks(mesh, true, reporter);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(mesh.faceCount, 2u);
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(reporter.cleared, 1);
}

// Chunk 65536 does not fit 16 bits: the ids wrap while the count stays exact.
TEST(DetectChunks, IdsWrapPast65535Chunks) {
    const uint32_t faceCount = 65537;
    std::vector<Face> faces(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) faces[f] = {3 * f, 3 * f + 1, 3 * f + 2};
    // All positions coincide, yet every face is its own chunk: faces connect through shared vertex
    // numbers, not through equal coordinates.
    Mesh mesh = makeMesh(std::vector<Float3>(3 * faceCount, Float3{0, 0, 0}), faces);
    SilentReporter reporter;
    ChunkResult r = detectChunks(mesh, false, reporter);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 65537u);
    // Face f is in chunk f + 1. Chunk 65535 is the last that fits, 65536 is stored as 0 and 65537
    // as 1, the same id as the first chunk.
    EXPECT_EQ(r.ids[65534], 65535);
    EXPECT_EQ(r.ids[65535], 0);
    EXPECT_EQ(r.ids[65536], 1);
}

TEST(ChunkOperations, DeleteZeroesAndInvertSwapsTheChunksFaces) {
    // Faces 0 and 2 share their vertices and form chunk 1; face 1 alone is chunk 2.
    Mesh mesh = makeMesh(numbered(6), {{0, 1, 2}, {3, 4, 5}, {2, 1, 0}});
    SilentReporter reporter;
    ChunkResult r = detectChunks(mesh, false, reporter);
    storeChunkResult(mesh, r);
    EXPECT_EQ(mesh.chunkCount, 2u);
    invertChunk(mesh, 1);
    // Inverting swaps the first two corners, which reverses the winding.
    EXPECT_EQ(facesOf(mesh), (FaceList{{1, 0, 2}, {3, 4, 5}, {1, 2, 0}}));
    deleteChunk(mesh, 2);
    // A deleted face becomes (0, 0, 0) but keeps its place, so the other faces keep their numbers.
    EXPECT_EQ(facesOf(mesh), (FaceList{{1, 0, 2}, {0, 0, 0}, {1, 2, 0}}));
    mesh.faceChunkIds.reset();  // without ids nothing is touched
    deleteChunk(mesh, 1);
    // Face 0 is in chunk 1, so a deletion would have made this corner 0.
    EXPECT_EQ(mesh.faces[0].a, 1u);
}

TEST(DetectChunks, SameAsThePlainAlgorithmOnRandomMeshes) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        Mesh mesh = randomMesh(rng, round % 2 ? RandomMeshShape{40, 60} : RandomMeshShape{300, 200});
        // Must come before detectChunks, which would otherwise hand the reference an already
        // compacted mesh.
        const PlainChunks plain = plainDetectChunks(mesh);
        SilentReporter reporter;
        ChunkResult r = detectChunks(mesh, true, reporter);
        ASSERT_TRUE(r.ok);
        SCOPED_TRACE(round);
        ASSERT_EQ(facesOf(mesh), plain.faces);
        ASSERT_EQ(mesh.vertexCount, plain.vertices.size());
        EXPECT_TRUE(sameBits(mesh.vertices.data(), plain.vertices.data(), plain.vertices.size()));
        EXPECT_EQ(idsOf(r, mesh.faceCount), plain.ids);
        EXPECT_EQ(r.count, plain.count);
        // Stops on unequal sizes, because the loop below indexes both lists with one counter.
        ASSERT_EQ(r.list.pairCount, plain.pairs.size());
        for (size_t p = 0; p < plain.pairs.size(); ++p) {
            ASSERT_EQ(r.list.pairs[p].vertex, plain.pairs[p].first) << p;
            ASSERT_EQ(r.list.pairs[p].face, plain.pairs[p].second) << p;
        }
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) ASSERT_EQ(r.list.firstPair[v], plain.firstPair[v]) << v;
    }
}

}  // namespace
}  // namespace vx::test
