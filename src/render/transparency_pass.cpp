/*
 * Draws the two layered transparency modes, either face by face on plain threads or strip by strip
 * over cached corners. Both routes first check the frame's inputs through one shared source
 * record, and skip faces whose corners lie outside the arrays. Mode 19 fills per-pixel layer
 * depths from the faces, then shades against them. Mode 20 counts fragments per pixel, turns the
 * counts into offsets into one store, inserts the depths there and then shades. Within a region
 * each step needs the one before it to be complete, because shading reads what the earlier walks
 * left behind.
 */
#include "render/transparency_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/block.h"
#include "base/report.h"
#include "render/strip_pass.h"
#include "shading/transparency.h"

namespace vx {

namespace {

// What every pass of the two modes reads, after the same checks.
struct TransparencySource {
    const Mesh* mesh = nullptr;
    const Face* faces = nullptr;
    const Float3* screen = nullptr;
    const Float3* normals = nullptr;
    const TexCoord* tex = nullptr;
    size_t faceLimit = 0, vertexLimit = 0, cullLimit = 0;
    const PreparedLight* lights = nullptr;
    const uint32_t* texture = nullptr;
    int32_t width = 0, height = 0;
};

// False when nothing can be drawn: no lights, no texture, or buffers too small.
bool source(const ShadingInputs& in, TransparencySource& s) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.lights == nullptr || in.maps.texture == nullptr) return false;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    const WorkBuffers& b = *in.buffers;
    // The pixel product means something only when both sides are positive, so the sign tests stand
    // before the capacity test that uses it.
    if (in.width <= 0 || in.height <= 0 || b.frame.capacity() < pixels) return false;
    // Mode 19 needs kLayerDepths entries per pixel in the depth buffer, while mode 20 keeps its
    // offsets in aux and one count byte per pixel.
    if (in.drawMode == 19 && b.depth.capacity() < kLayerDepths * pixels) return false;
    if (in.drawMode == 20 && (b.aux.capacity() < pixels || b.fragmentCounts.capacity() < pixels)) return false;
    const Mesh& mesh = *in.mesh;
    s.mesh = &mesh;
    // The smallest of the count and the three array sizes, so that one index test per corner
    // covers position, normal and texture coordinates. With 100 vertices but only 90 normals the
    // limit is 90, and a face using vertex 95 is skipped.
    s.vertexLimit = std::min({size_t(mesh.vertexCount), mesh.viewVertices.capacity(), mesh.viewVertexNormals.capacity(),
                              mesh.texCoords.capacity()});
    s.faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    s.cullLimit = in.culling ? std::min(s.faceLimit, mesh.viewFaceNormals.capacity()) : s.faceLimit;
    s.faces = mesh.faces.data();
    s.screen = mesh.viewVertices.data();
    s.normals = mesh.viewVertexNormals.data();
    s.tex = mesh.texCoords.data();
    s.lights = in.lights->prepared;
    s.texture = in.maps.texture;
    s.width = in.width;
    s.height = in.height;
    return true;
}

// Tests array bounds only, not which way the face is turned. Counting, insertion and shading in
// mode 20 all use this same test, so the store is sized for the faces that are later put into it.
bool drawable(const TransparencySource& s, uint32_t f) {
    const Face& face = s.faces[f];
    return face.a < s.vertexLimit && face.b < s.vertexLimit && face.c < s.vertexLimit;
}

// Mode 19's shading only: a face turned away (z sign bit clear, +0 included) is skipped with culling.
bool culled(const ShadingInputs& in, const TransparencySource& s, uint32_t f) {
    // The index test must come first, since it guards the read of the face normal. With culling
    // on, a face without a normal counts as turned away.
    return in.culling && (f >= s.cullLimit || !std::signbit(s.mesh->viewFaceNormals[f].z));
}

FloatCorner depthCorner(const TransparencySource& s, uint32_t v) { return {packScreenCorner(s.screen[v]), s.screen[v].z}; }

// Position and depth are passed in, so the plain passes can compute them on the spot and the
// strips can take them from the cache, while the normal and texture coordinates come from the same
// arrays either way.
TransparentCorner shadedCorner(const TransparencySource& s, uint32_t v, uint32_t position, float depth) {
    const Float3& n = s.normals[v];
    return phongTexturedCorner(position, depth, n.x, n.y, n.z, uint16_t(s.tex[v].u), uint16_t(s.tex[v].v));
}

// The strips' batches light the layers four pixels at a time and add them to the frame.
FragmentTarget layerTarget(const TransparencySource& s, uint32_t* frame) {
    return {RasterTarget{frame, nullptr, s.width, s.height}, s.lights, s.texture, 0, PerPixelMode::Transparent};
}

float* layerCells(const ShadingInputs& in) { return reinterpret_cast<float*>(in.buffers->depth.data()); }

// Whether a failure to obtain the fragment store is to be shown: once, until a frame obtains it again.
void reportStoreFailure(const ShadingInputs& in) {
    // Without a scratch there is nowhere to remember an earlier failure, so each one is reported.
    bool* latch = in.scratch != nullptr ? &in.scratch->fragmentStoreFailed : nullptr;
    if (latch != nullptr && *latch) return;
    if (latch != nullptr) *latch = true;
    if (in.reporter != nullptr) in.reporter->reportFailure(kMemoryFail);
}

// The fragment store of one mode-20 frame: its one owner, released once when the frame's passes are
// done; nothing is obtained when no pixel is covered.
struct FragmentStore {
    Block<float> store;
    // One entry per row plus a last one holding the total, so row y owns the slots from
    // rowStart[y] up to rowStart[y + 1].
    std::vector<uint64_t> rowStart;
    // Holds plain pointers into the two members above and into the frame's aux and count buffers,
    // so all of these must stay in place and unchanged until the last peeled triangle is drawn.
    FragmentRuns runs;
};

// Rows of a pass split into tasks on the pool (any split gives the same result: rows are disjoint).
template <class Rows>
void forRowRanges(WorkerPool* pool, int32_t height, Rows&& rows) {
    const unsigned threads = pool != nullptr ? pool->threadCount() : 1;
    // At most two tasks per thread and at least eight rows per task: 100 rows on 4 threads give
    // min(8, 12) = 8 tasks, and fewer than 16 rows stay on the calling thread.
    const int32_t tasks = std::max(int32_t(1), std::min(int32_t(threads) * 2, height / 8));
    // The end of task k is the same expression as the start of task k + 1, so no row is missed or
    // done twice. In the example the first tasks take rows 0 to 12 and 12 to 25, ends excluded.
    // The products are 64-bit so that they cannot overflow.
    auto task = [&](unsigned k) { rows(int32_t(int64_t(height) * k / tasks), int32_t(int64_t(height) * (k + 1) / tasks)); };
    if (pool != nullptr && tasks > 1)
        pool->run(unsigned(tasks), task);
    else
        for (int32_t k = 0; k < tasks; ++k) task(unsigned(k));
}

// Steps 3 to 5 after the counts: per-pixel offsets within each row, 64-bit row starts, the store
// filled with the far depth. False when nothing is covered or the store cannot be had (reported).
bool buildFragmentStore(const ShadingInputs& in, FragmentStore& out) {
    const int32_t w = in.width, h = in.height;
    const uint8_t* counts = in.buffers->fragmentCounts.data();
    uint32_t* offsets = in.buffers->aux.data();
    std::vector<uint64_t> rowTotal(size_t(h), 0);
    forRowRanges(in.pool, h, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            const size_t row = size_t(y) * size_t(w);
            // Offsets restart at zero in each row, which lets rows be summed independently on the
            // pool. Counts of 1, 0 and 1 give offsets 0, 1 and 1 and a row total of 2.
            uint32_t at = 0;
            for (int32_t x = 0; x < w; ++x) {
                offsets[row + size_t(x)] = at;
                // A pixel gets no more than kPeeledLayers slots however many faces cover it. The
                // count itself is left uncapped in its buffer.
                at += std::min(uint32_t(counts[row + size_t(x)]), kPeeledLayers);
            }
            rowTotal[size_t(y)] = at;
        }
    });
    out.rowStart.assign(size_t(h) + 1, 0);
    // Runs on one thread, since each start depends on the one before. Row totals 5, 0 and 4 give
    // starts 0, 5, 5 and 9, the last being the size of the store in floats.
    for (int32_t y = 0; y < h; ++y) out.rowStart[size_t(y) + 1] = out.rowStart[size_t(y)] + rowTotal[size_t(y)];
    const uint64_t total = out.rowStart[size_t(h)];
    // An uncovered image is not a failure, so nothing is reported and the failure latch stays as
    // it was.
    if (total == 0) return false;
    // Keeps the byte size from wrapping where size_t has 32 bits: 2^30 floats would come out as 0
    // bytes.
    if (total > SIZE_MAX / sizeof(float)) {
        reportStoreFailure(in);
        return false;
    }
    out.store = Block<float>::allocate(size_t(total) * sizeof(float));
    if (!out.store) {
        reportStoreFailure(in);
        return false;
    }
    if (in.scratch != nullptr) in.scratch->fragmentStoreFailed = false;
    float* store = out.store.data();
    forRowRanges(in.pool, h, [&](int32_t begin, int32_t end) {
        // Row starts never decrease, so tasks with separate rows also fill separate parts of the
        // store.
        std::fill(store + out.rowStart[size_t(begin)], store + out.rowStart[size_t(end)], kFarLayerDepth);
    });
    out.runs = {store, out.rowStart.data(), offsets, counts, w, h};
    return true;
}

// The buffer is kept between frames, so old counts must be wiped before the faces are counted
// again.
void clearCounts(const ShadingInputs& in) {
    std::fill_n(in.buffers->fragmentCounts.data(), size_t(in.width) * size_t(in.height), uint8_t(0));
}

// The quadrants' column halves.
FloatClip halfClip(const ShadingInputs& in, int h, int32_t rowStart, int32_t rowEnd) {
    // The end column is excluded, so the halves meet without overlap, and an odd width gives the
    // extra column to the right half: 101 columns split into 0 to 50 and 50 to 101.
    const int32_t w2 = in.width / 2;
    return {rowStart, rowEnd, h == 0 ? 0 : w2, h == 0 ? w2 : in.width};
}

}  // namespace

// Needs the layer depths of its window to be complete, as layerDepthPrePass leaves them. Culling
// applies here though not in that pre-pass, so a turned-away face can shape the layers without
// being shaded.
void drawWeightedBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target) {
    TransparencySource s;
    if (!source(in, s)) return;
    const FloatClip clip{window.rowStart, window.rowEnd, window.colStart, window.colEnd};
    for (uint32_t f = 0; f < s.faceLimit; ++f) {
        if (culled(in, s, f) || !drawable(s, f)) continue;
        const Face& face = s.faces[f];
        auto corner = [&](uint32_t v) { return shadedCorner(s, v, packScreenCorner(s.screen[v]), s.screen[v].z); };
        drawWeightedTriangle(target.frame, layerCells(in), s.width, s.height, s.lights, s.texture, corner(face.a),
                             corner(face.b), corner(face.c), clip);
    }
}

void layerDepthPrePass(const ShadingInputs& in) {
    TransparencySource s;
    if (!source(in, s)) return;
    for (uint32_t f = 0; f < s.faceLimit; ++f) {
        if (!drawable(s, f)) continue;
        const Face& face = s.faces[f];
        drawLayerDepthTriangleRows(layerCells(in), s.width, s.height, depthCorner(s, face.a), depthCorner(s, face.b),
                                   depthCorner(s, face.c), 0, s.height);
    }
}

// Counts over the whole image first, because the store cannot be sized before every count is
// known. After that each worker inserts and shades within its own window.
void depthPeelingPlain(const ShadingInputs& in) {
    TransparencySource s;
    if (!source(in, s)) return;
    clearCounts(in);
    uint8_t* counts = in.buffers->fragmentCounts.data();
    for (uint32_t f = 0; f < s.faceLimit; ++f) {
        if (!drawable(s, f)) continue;
        const Face& face = s.faces[f];
        countFragmentsTriangleRows(counts, s.width, s.height, depthCorner(s, face.a), depthCorner(s, face.b),
                                   depthCorner(s, face.c), 0, s.height);
    }
    FragmentStore store;
    // False stands for an empty image as well as a failed allocation, and in both cases no face is
    // shaded.
    if (!buildFragmentStore(in, store)) return;
    uint32_t* frame = in.buffers->frame.data();
    auto peelWorker = [&](unsigned index) {
        const ClipWindow w = bandWindow(20, int32_t(index), s.width, s.height);
        const FloatClip clip{w.rowStart, w.rowEnd, w.colStart, w.colEnd};
        // All depths of the window go in before the first face is shaded, since a face later in
        // the list may lie in front of an earlier one.
        for (uint32_t f = 0; f < s.faceLimit; ++f) {
            if (!drawable(s, f)) continue;
            const Face& face = s.faces[f];
            insertFragmentsTriangle(store.runs, depthCorner(s, face.a), depthCorner(s, face.b), depthCorner(s, face.c), clip);
        }
        for (uint32_t f = 0; f < s.faceLimit; ++f) {
            if (!drawable(s, f)) continue;
            const Face& face = s.faces[f];
            auto corner = [&](uint32_t v) { return shadedCorner(s, v, packScreenCorner(s.screen[v]), s.screen[v].z); };
            drawPeeledTriangle(frame, store.runs, s.lights, s.texture, corner(face.a), corner(face.b), corner(face.c), clip);
        }
    };
    if (in.pool != nullptr)
        in.pool->run(4, peelWorker);
    else
        for (unsigned k = 0; k < 4; ++k) peelWorker(k);
}

bool renderTransparencyStrips(const ShadingInputs& in, ShadingScratch& scratch) {
    TransparencySource s;
    if (!source(in, s)) return true;  // nothing to draw
    // Both calls come before any write to the buffers, so the plain pass can still draw the frame
    // after a false. Binning follows caching because it works from the cached corners. No keep
    // list is given, so turned-away faces are binned too, as the layer depths need them.
    if (!cacheScreenCorners(in, scratch) || !binFacesToStrips(in, scratch, nullptr)) return false;
    const CachedVertex* cached = scratch.cache.vertices.data();
    const FaceBins& bins = scratch.bins;
    const uint32_t strips = tileCount(bins.grid);
    auto depthOf = [&](uint32_t v) { return FloatCorner{cached[v].position, cached[v].floatDepth}; };
    auto shadedOf = [&](uint32_t v) { return shadedCorner(s, v, cached[v].position, cached[v].floatDepth); };
    // Runs one pass over all strips. The passes share buffers and capture locals by reference, so
    // they rely on the pool's run returning only when every strip is done.
    auto eachStrip = [&](auto&& body) {
        auto strip = [&](unsigned t) {
            const ClipWindow w = tileWindow(bins.grid, t);
            body(w, tileFacesBegin(bins, t), tileFacesEnd(bins, t));
        };
        if (in.pool != nullptr)
            in.pool->run(strips, strip);
        else
            for (unsigned t = 0; t < strips; ++t) strip(t);
    };
    uint32_t* frame = in.buffers->frame.data();

    if (in.drawMode == 19) {
        float* cells = layerCells(in);
        eachStrip([&](const ClipWindow& w, const uint32_t* begin, const uint32_t* end) {
            for (const uint32_t* p = begin; p != end; ++p) {
                if (!drawable(s, *p)) continue;
                const Face& face = s.faces[*p];
                drawLayerDepthTriangleRows(cells, s.width, s.height, depthOf(face.a), depthOf(face.b), depthOf(face.c),
                                           w.rowStart, w.rowEnd);
            }
        });
        eachStrip([&](const ClipWindow& w, const uint32_t* begin, const uint32_t* end) {
            // Each strip task has its own batch, so tasks share no shading state.
            FragmentBatch batch;
            batch.to = layerTarget(s, frame);
            for (int h = 0; h < 2; ++h) {
                const FloatClip clip = halfClip(in, h, w.rowStart, w.rowEnd);
                for (const uint32_t* p = begin; p != end; ++p) {
                    if (culled(in, s, *p) || !drawable(s, *p)) continue;
                    const Face& face = s.faces[*p];
                    drawWeightedTriangle(batch, cells, shadedOf(face.a), shadedOf(face.b), shadedOf(face.c), clip);
                }
            }
            // Shades what is still waiting in the batch, which would otherwise be lost when the
            // strip ends.
            flushFragments(batch);
        });
        return true;
    }

    clearCounts(in);
    uint8_t* counts = in.buffers->fragmentCounts.data();
    eachStrip([&](const ClipWindow& w, const uint32_t* begin, const uint32_t* end) {
        for (const uint32_t* p = begin; p != end; ++p) {
            if (!drawable(s, *p)) continue;
            const Face& face = s.faces[*p];
            countFragmentsTriangleRows(counts, s.width, s.height, depthOf(face.a), depthOf(face.b), depthOf(face.c),
                                       w.rowStart, w.rowEnd);
        }
    });
    FragmentStore store;
    // True even when the store could not be had: the plain pass would need a store of the same
    // size, so falling back to it would gain nothing.
    if (!buildFragmentStore(in, store)) return true;
    eachStrip([&](const ClipWindow& w, const uint32_t* begin, const uint32_t* end) {
        FragmentBatch batch;
        batch.to = layerTarget(s, frame);
        // Each half inserts all its depths before it shades, and one half never touches the
        // other's columns, so no wait between strips is needed here.
        for (int h = 0; h < 2; ++h) {
            const FloatClip clip = halfClip(in, h, w.rowStart, w.rowEnd);
            for (const uint32_t* p = begin; p != end; ++p) {
                if (!drawable(s, *p)) continue;
                const Face& face = s.faces[*p];
                insertFragmentsTriangle(store.runs, depthOf(face.a), depthOf(face.b), depthOf(face.c), clip);
            }
            for (const uint32_t* p = begin; p != end; ++p) {
                if (!drawable(s, *p)) continue;
                const Face& face = s.faces[*p];
                drawPeeledTriangle(batch, store.runs, shadedOf(face.a), shadedOf(face.b), shadedOf(face.c), clip);
            }
        }
        flushFragments(batch);
    });
    return true;
}

}  // namespace vx
