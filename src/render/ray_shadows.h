// The ray-cast shadow frame (DrawMode 100): every front-most pixel lit by the three point lights,
// each light only where the segment from it to the pixel hits no other face. The segments go
// through a FaceBvh over the screen positions, with the plain search's answers.
#pragma once
#include <cstdint>

#include "base/light_records.h"
#include "meshops/face_bvh.h"
#include "raster/float_attribute_walk.h"
#include "render/band.h"
#include "render/shading_pass.h"
#include "render/vertex_cache.h"

namespace vx {

inline constexpr const char* kRayShadowProgress = "Calculating ray casted shadows ..";
inline constexpr const char* kRayShadowBanner = "Ray casted shadows";
inline constexpr int32_t kRayShadowMode = 100;

// Where the shadow segments look for occluders: the hierarchy, or (without one) every face of the
// mesh in order, the plain search the hierarchy is tested against.
struct Occluders {
    const FaceBvh* bvh = nullptr;
    const Float3* screen = nullptr;  // viewVertices
    uint32_t vertexCount = 0;
    const Face* faces = nullptr;
    uint32_t faceCount = 0;
    const FaceBvhOrigin* lightOrigins = nullptr;  // one per light, over bvh; or null
};

// Whether the segment from the light at `origin` along `dir` for `length` hits a face other than
// `face`. `hint`, when given, names a face to try first (a neighbouring pixel's occluder; any face
// number, kNoFace for none) and receives the occluder found: the answer is the same either way, and
// so it is with `from`, the origin's bounds over the hierarchy, and `nearby`, a record made with
// them for the segments to a patch of pixels.
bool shadowed(const Occluders& occluders, const Float4& origin, const Float4& dir, float length, uint32_t face,
              uint32_t* hint = nullptr, const FaceBvhOrigin* from = nullptr, FaceBvhNearby* nearby = nullptr);

// The colour of the pixel (x, y) at depth z with the interpolated normal n, drawn by face `face`:
// for each light not shadowed, d = (-dir) . N; a light with d <= 0 adds nothing, otherwise
// d diffuse + d^4 specular, each channel at most 255; the channel-wise maximum, rounded. `hints`
// and `nearby`: three of each for shadowed, one per light.
uint32_t rayShadowColour(const LightState& lights, const Occluders& occluders, int32_t x, int32_t y, float z,
                         const float n[3], uint32_t face, uint32_t* hints = nullptr,
                         FaceBvhNearby* nearby = nullptr);

// The band worker's face loop of the ray-cast frame: every face (culled as the other face modes
// are) drawn inside the window with the walk of the fur mode (slopes by reciprocals), depth and
// normal carried; a pixel is drawn only where its depth lies within 1.0 of the pre-pass depth.
void drawRayShadowBand(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target);
// The same for the faces of a list in increasing order (those of a strip's bin): the window's image
// is the band's when the list holds every face that can reach its rows. `corners`, when given, is
// the frame's cache of the screen vertices (their packed positions are read from it).
void drawRayShadowFaceList(const ShadingInputs& in, const ClipWindow& window, const RasterTarget& target,
                           const uint32_t* begin, const uint32_t* end, const VertexCache* corners = nullptr);

}  // namespace vx
