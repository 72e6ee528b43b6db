// The long pipe: a tube swept along a chain of cubic Bezier or uniform B-spline segments through
// 3n + 1 control points that the user shapes in the pipe editor.
#pragma once
#include <cstdint>
#include <vector>

#include "base/vec.h"
#include "model/mesh.h"

namespace vx {

inline constexpr uint32_t kPipeControlPointRoom = 35;  // 3n + 2 for n = 11
inline constexpr uint32_t kPipeSampleRoom = 32768;
inline constexpr uint32_t kPipeRingSize = 4;
inline constexpr float kPipeRadius = 15.15f;  // 0x41726666, in the samples' units (screen pixels)
inline constexpr uint32_t kPipeVertexCapacity = 95500;
inline constexpr uint32_t kPipeFaceCapacity = 20000;

enum class CurveKind : uint8_t { Bezier = 0, BSpline = 1 };

// What one sampling was made from; a later change of any of them makes the samples stale.
struct PipeSampling {
    bool valid = false;
    uint32_t segmentCount = 0, samplesPerSegment = 0;
    CurveKind kind = CurveKind::Bezier;
};

struct PipeState {
    Float3 controlPoints[kPipeControlPointRoom] = {};  // model space; point 0 starts at the origin
    Float3 screenPoints[kPipeControlPointRoom] = {};   // projected by the last editor frame
    uint32_t segmentCount = 8;                          // n
    uint32_t samplesPerSegment = 12;                    // s, a multiple of 4
    std::vector<Float3> samples = std::vector<Float3>(kPipeSampleRoom);  // PipeSamples
    uint32_t sampleCount = 0;  // samples of the last sampling (the Mesh keeps its own counts)
    PipeSampling sampling;
};

// "Lp segs cn" states 0..3: n = 2, 4, 8, 11; points 1 .. 3n + 1 go round the circle in the
// plane z = 0 in steps of pi / ((3n + 1) div 2); point 0 is left where it is.
void initPipeCircle(PipeState& pipe, uint8_t segmentState);
uint32_t pipeControlPointCount(const PipeState& pipe);  // 3n + 1

// Segments of the chain: n for Bezier (points 3k .. 3k + 3), 3n - 2 for the B-spline (k .. k + 3).
uint32_t curveSegmentCount(uint32_t n, CurveKind kind);
// The curve points of four parameter values (one per lane) of one segment with its four points.
void curveBasisBezier(const float u[4], const Float3 p[4], Float3 out[4]);
void curveBasisBSpline(const float u[4], const Float3 p[4], Float3 out[4]);
// s samples per segment at u = k rcp(s) for k = 1 .. s (u = 0 is the previous segment's end), in
// groups of four lanes stepped by 4 rcp(s); segment after segment. Returns the sample count
// (segments x s), which `out` must have room for.
uint32_t sampleCurve(const Float3* points, uint32_t n, uint32_t s, CurveKind kind, Float3* out);

// The rotation by the angle of cosine c and sine s about the unit axis k, counter-clockwise seen
// from k's tip, for row vectors (transformPoints); elements formed in extended precision.
Mat3 axisRotationMatrix(Float3 k, float c, float s);

struct PipeCounts {
    uint32_t faces = 0, vertices = 0;
};
// Rings of `ringSize` vertices at radius r around samples 0 .. M - 1 and the faces between
// consecutive rings: M x ringSize vertices, (M - 2) x 2 ringSize faces (none for M < 2). Ring i
// takes its tangent from samples i + 1 and i + 2 and its direction from the turn of the curve
// there. Where that is not defined the ring keeps a finite frame: a ring whose samples i + 1 or
// i + 2 lie beyond the `available` samples, or whose tangent is not finite (repeated samples),
// keeps the tangent of the ring before (the first ring: (1, 0, 0)); a direction that is not finite
// (collinear samples) or beyond the samples is the ring before's, and rings before the first
// defined direction take the unit vector perpendicular to their tangent along the axis the tangent
// has the smallest part in.
PipeCounts buildPipe(const Float3* samples, uint32_t available, uint32_t M, uint32_t ringSize, float r, Face* faces,
                     Float3* vertices);
// The tube's sample count M for the chain: (n - 1) s for Bezier, (3n - 2) s for the B-spline.
uint32_t pipeTubeSamples(uint32_t n, uint32_t s, CurveKind kind);

}  // namespace vx
