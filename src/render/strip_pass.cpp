#include "render/strip_pass.h"

#include <algorithm>
#include <cstddef>

#include "raster/fast_triangles.h"

namespace vx {

namespace {

// What every strip reads.
struct StripJob {
    RasterTarget target;
    const Face* faces;
    const CachedVertex* vertices;
    const Float3* normals;  // viewVertexNormals, for the flat modes' face colour
    const uint32_t* map;    // the image the mode samples
};

using StripShader = void (*)(const StripJob&, uint32_t face, int32_t rowStart, int32_t rowEnd);

void shadeGouraud(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = job.vertices[v];
        const uint32_t t = c.attribute;
        return GouraudCorner{c.position, uint16_t(t & 0xFF), uint16_t((t >> 8) & 0xFF), uint16_t((t >> 16) & 0xFF),
                             int16_t(c.depth)};
    };
    drawGouraudTriangleFast(job.target, corner(face.a), corner(face.b), corner(face.c), rowStart, rowEnd);
}

void shadeFlat(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) { return FlatCorner{job.vertices[v].position, int16_t(job.vertices[v].depth)}; };
    const uint32_t colour = flatFaceColourFast(job.map, job.normals[face.a], job.normals[face.b], job.normals[face.c]);
    drawFlatTriangleFast(job.target, corner(face.a), corner(face.b), corner(face.c), colour, rowStart, rowEnd);
}

void shadeTexture(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) {
        const CachedVertex& c = job.vertices[v];
        return TextureCorner{c.position, uint16_t(c.attribute & 0xFFFF), uint16_t(c.attribute >> 16), int16_t(c.depth)};
    };
    drawTextureTriangleFast(job.target, corner(face.a), corner(face.b), corner(face.c), rowStart, rowEnd, job.map);
}

void shadeFloatFlat(const StripJob& job, uint32_t f, int32_t rowStart, int32_t rowEnd) {
    const Face& face = job.faces[f];
    auto corner = [&](uint32_t v) { return FloatCorner{job.vertices[v].position, job.vertices[v].floatDepth}; };
    const uint32_t colour = flatFaceColourFast(job.map, job.normals[face.a], job.normals[face.b], job.normals[face.c]);
    drawFloatFlatTriangleRows(job.target, corner(face.a), corner(face.b), corner(face.c), colour, rowStart, rowEnd);
}

// The strip rasterizer of each mode and the per-vertex inputs it reads.
struct StripMode {
    StripShader shade = nullptr;
    VertexAttribute attribute = VertexAttribute::None;
    bool normals = false;  // viewVertexNormals read (cached or per face)
    bool tex = false;      // texCoords read
    const uint32_t* ShadingMaps::*map = nullptr;
};

StripMode stripMode(int32_t drawMode) {
    switch (drawMode) {
        case 1: return {shadeFlat, VertexAttribute::None, true, false, &ShadingMaps::lightSphereMap};
        case 2: return {shadeGouraud, VertexAttribute::LightSphereTexel, true, false, &ShadingMaps::lightSphereMap};
        case 3: return {shadeTexture, VertexAttribute::MapCorner, true, false, &ShadingMaps::environmentMap};
        case 5: return {shadeTexture, VertexAttribute::TexCorner, false, true, &ShadingMaps::texture};
        case 10: return {shadeFloatFlat, VertexAttribute::None, true, false, &ShadingMaps::lightSphereMap};
        default: return {};
    }
}

}  // namespace

bool hasStripPath(const ShadingInputs& in) { return !in.rayShadows && stripMode(in.drawMode).shade != nullptr; }

bool renderStrips(const ShadingInputs& in, ShadingScratch& scratch) {
    if (in.mesh == nullptr || in.buffers == nullptr || in.width <= 0 || in.height <= 0) return true;
    const StripMode mode = stripMode(in.drawMode);
    if (mode.shade == nullptr) return false;
    const size_t pixels = size_t(in.width) * size_t(in.height);
    WorkBuffers& buffers = *in.buffers;
    if (buffers.frame.capacity() < pixels || buffers.depth.capacity() < pixels) return true;
    const uint32_t* map = in.maps.*mode.map;
    if (map == nullptr) return true;  // a mode whose image is missing draws nothing

    // The same limits as the band workers': no vertex or face beyond what the blocks hold.
    const Mesh& mesh = *in.mesh;
    size_t vertexLimit = std::min<size_t>(mesh.vertexCount, mesh.viewVertices.capacity());
    if (mode.normals) vertexLimit = std::min(vertexLimit, mesh.viewVertexNormals.capacity());
    if (mode.tex) vertexLimit = std::min(vertexLimit, mesh.texCoords.capacity());
    size_t faceLimit = std::min<size_t>(mesh.faceCount, mesh.faces.capacity());
    if (in.culling) faceLimit = std::min(faceLimit, mesh.viewFaceNormals.capacity());

    if (!buildVertexCache(scratch.cache, mesh.viewVertices.data(), mesh.viewVertexNormals.data(), mesh.texCoords.data(),
                          uint32_t(vertexLimit), mode.attribute, map, in.pool))
        return false;
    const TileGrid grid = makeTileGrid(in.width, in.height, kStripRows, in.width, 0);
    BinInputs bin;
    bin.faces = mesh.faces.data();
    bin.faceCount = uint32_t(faceLimit);
    bin.vertices = scratch.cache.vertices.data();
    bin.vertexCount = scratch.cache.count;
    bin.faceNormals = in.culling ? mesh.viewFaceNormals.data() : nullptr;
    if (!binFaces(scratch.bins, grid, bin, in.pool)) return false;

    const StripJob job{{buffers.frame.data(), buffers.depth.data(), in.width, in.height}, mesh.faces.data(),
                       scratch.cache.vertices.data(), mesh.viewVertexNormals.data(), map};
    const FaceBins& bins = scratch.bins;
    auto strip = [&](unsigned t) {
        const ClipWindow w = tileWindow(bins.grid, t);
        for (const uint32_t* f = tileFacesBegin(bins, t); f != tileFacesEnd(bins, t); ++f)
            mode.shade(job, *f, w.rowStart, w.rowEnd);
    };
    const uint32_t tiles = tileCount(grid);
    if (in.pool != nullptr)
        in.pool->run(tiles, strip);
    else
        for (uint32_t t = 0; t < tiles; ++t) strip(t);
    return true;
}

}  // namespace vx
