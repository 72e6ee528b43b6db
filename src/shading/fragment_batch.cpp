/*
 * Shades pixels four at a time instead of one by one. Triangles are walked into spans, and the
 * pixels to shade are queued in a FragmentBatch with their normal, texture coordinates and flags;
 * a full batch flushes itself, and flushFragments runs the kernel of the current mode and writes
 * the frame. Opaque modes update depth when a pixel is queued, but its colour arrives only at the
 * flush. The caller must therefore flush after the last triangle, and before it changes the
 * batch's target, lights, texture or mode, since these apply to the whole queue.
 */
#include "shading/fragment_batch.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "raster/simd.h"
#include "shading/glass.h"

namespace vx {

namespace {

// Four lanes of the GCC/Clang vector extensions: the compiler maps them to 128-bit registers.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) { return F4{v, v, v, v}; }
inline F4 load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline I4 loadMask(const int32_t* p) {
    I4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// a where the mask is set, else b.
inline F4 select(I4 mask, F4 a, F4 b) { return mask ? a : b; }
// The scalar rules lane by lane: `c > limit ? limit : c` keeps a NaN; `c > best ? c : best` never
// lets a NaN win.
inline F4 limitTo(F4 c, float limit) { return select(c > limit, splat(limit), c); }
inline F4 maxKeep(F4 c, F4 best) { return select(c > best, c, best); }
// Adding 1.5 * 2^23 leaves no room for fraction bits, so the sum is rounded to an integer, 2.5 to
// 2 and 3.5 to 4. This holds for magnitudes below 2^22, which the kernels' limits respect, and
// fails if the compiler may reassociate float arithmetic.
inline F4 roundHalfEven4(F4 v) {
    constexpr float kMagic = 12582912.0f;
    return (v + kMagic) - kMagic;
}
inline I4 toInt(F4 v) { return __builtin_convertvector(v, I4); }  // truncates; used on integral values
inline F4 toFloat(I4 v) { return __builtin_convertvector(v, F4); }

// Component k lights byte k of a pixel, so x belongs to the lowest byte, which is blue in the
// frame's 0x00RRGGBB.
inline float lane(const Float4& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : k == 2 ? v.z : v.w; }

struct Normal4 {
    F4 x, y, z;
};

// normalizeNormal lane by lane.
inline Normal4 normalize4(F4 nx, F4 ny, F4 nz) {
    // A zero normal gives 0 times infinity, so its components become NaN. The kernels rely on
    // their comparisons to deal with that: in phongKernel such a pixel ends up black.
    const F4 nn = (nx * nx + ny * ny) + nz * nz;
    // approxRsqrt is 1 / sqrt(x), both steps correctly rounded: the same bits four lanes at once.
    const F4 r = 1.0f / sqrtLanes(nn);
    return {nx * r, ny * r, nz * r};
}

inline F4 dot4(const PreparedLight& l, const Normal4& n) {
    return (l.direction.x * n.x + l.direction.y * n.y) + l.direction.z * n.z;
}

inline F4 power8(F4 d) {
    // The even power drops the sign: -0.5 gives the same 0.0039 as 0.5. A kernel that wants no
    // highlight from a light behind the surface has to clamp d first, as phongTexturedKernel does.
    const F4 d2 = d * d, d4 = d2 * d2;
    return d4 * d4;
}

// bilinearSample lane by lane: four channels, the fourth a copy of the red one.
struct Sample4 {
    F4 c[4];
};
inline F4 limitTexCoord4(F4 c) {
    // The limit of 510 leaves room for the neighbour at + 1, so the last index read is 511 * 512 +
    // 511 = 262143, the end of a 512 x 512 map. A NaN fails the comparison and becomes 510.
    c = select(c < 510.0f, c, splat(510.0f));
    return select(c > 0.0f, c, splat(0.0f));
}
Sample4 bilinear4(const uint32_t* texture, F4 u, F4 v) {
    const F4 uc = limitTexCoord4(u), vc = limitTexCoord4(v);
    // Truncation equals floor here because the coordinates were limited to 0 or more.
    const I4 iu = toInt(uc), iv = toInt(vc);
    const F4 fu = uc - toFloat(iu), fv = vc - toFloat(iv);
    // The weights add up to 1: fu = 0.25 and fv = 0.5 give 0.375, 0.125, 0.375 and 0.125.
    const F4 w00 = (1.0f - fu) * (1.0f - fv), w10 = fu * (1.0f - fv);
    const F4 w01 = (1.0f - fu) * fv, w11 = fu * fv;
    F4 t00[3], t10[3], t01[3], t11[3];
    for (int i = 0; i < 4; ++i) {
        // Each lane may point at a different place in the texture, so the texels are fetched one
        // lane at a time and only the blend runs on four lanes.
        const size_t top = size_t(iv[i]) * 512 + size_t(iu[i]), bottom = top + 512;
        const uint32_t a = texture[top], b = texture[top + 1], c = texture[bottom], d = texture[bottom + 1];
        for (int k = 0; k < 3; ++k) {
            t00[k][i] = static_cast<float>((a >> (8 * k)) & 0xFF);
            t10[k][i] = static_cast<float>((b >> (8 * k)) & 0xFF);
            t01[k][i] = static_cast<float>((c >> (8 * k)) & 0xFF);
            t11[k][i] = static_cast<float>((d >> (8 * k)) & 0xFF);
        }
    }
    Sample4 s;
    for (int k = 0; k < 3; ++k) s.c[k] = (t00[k] * w00 + t10[k] * w10) + (t01[k] * w01 + t11[k] * w11);
    s.c[3] = s.c[2];
    return s;
}

// ---- the four kernels: what phongColour, phongTexturedColour, glassLayer, glassTexturedLayer give ----

I4 phongKernel(const FragmentTarget& to, const Normal4& n) {
    F4 best[3] = {splat(0.0f), splat(0.0f), splat(0.0f)};
    float surface[3];
    for (int k = 0; k < 3; ++k) surface[k] = static_cast<float>((to.surface >> (8 * k)) & 0xFF);
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& light = to.lights[l];
        const F4 d = dot4(light, n), d8 = power8(d);
        for (int k = 0; k < 3; ++k) {
            // The order of the additions matters: float addition is not associative, and
            // regrouping the terms could change the last bit against the scalar functions.
            const F4 c = ((d * lane(light.diffuse, k) + lane(light.ambient, k)) + d8 * lane(light.specular, k)) *
                         surface[k];
            // The lights are not added up; each channel keeps its strongest light. Starting from 0
            // also removes negative and NaN results.
            best[k] = maxKeep(limitTo(c, 65535.0f), best[k]);
        }
    }
    I4 out = I4{} ;
    for (int k = 0; k < 3; ++k) {
        I4 r = toInt(roundHalfEven4(best[k]));
        // The limit of 32767 caps a channel at 127 after the shift. A value of 20000 gives 78,
        // while 40000 is cut to 32767 and gives 127.
        r = r < 32767 ? r : I4{} + 32767;
        out |= (r >> 8) << (8 * k);
    }
    return out;
}

I4 phongTexturedKernel(const FragmentTarget& to, const Normal4& n, F4 u, F4 v) {
    F4 light[3] = {splat(0.0f), splat(0.0f), splat(0.0f)};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& pl = to.lights[l];
        F4 d = dot4(pl, n);
        // The clamp precedes power8, so a light behind the surface adds neither diffuse light nor
        // highlight, and a NaN becomes 0. This kernel does not use the ambient term.
        d = select(d > 0.0f, d, splat(0.0f));
        const F4 d8 = power8(d), d16 = d8 * d8;
        for (int k = 0; k < 3; ++k) light[k] = maxKeep(d * lane(pl.diffuse, k) + d16 * lane(pl.specular, k), light[k]);
    }
    const Sample4 t = bilinear4(to.texture, u, v);
    I4 out = I4{};
    // Limiting the light to 255 keeps the product at 65025 or less, so the shifted result is at
    // most 254 and cannot spill into the next byte.
    for (int k = 0; k < 3; ++k) out |= (toInt(roundHalfEven4(limitTo(light[k], 255.0f) * t.c[k])) >> 8) << (8 * k);
    return out;
}

I4 glassKernel(const FragmentTarget& to, Normal4 n, I4 front) {
    // Clearing the sign bit lights a normal facing away in z like one facing the viewer.
    n.z = std::bit_cast<F4>(std::bit_cast<I4>(n.z) & 0x7FFFFFFF);  // |N.z|, as fabs
    F4 sum[4] = {splat(0.0f), splat(0.0f), splat(0.0f), splat(0.0f)};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& light = to.lights[l];
        const F4 d = dot4(light, n), d8 = power8(d);
        for (int k = 0; k < 4; ++k) {
            const F4 specularTerm = select(front, d8 * lane(light.specular, k), splat(0.0f));
            sum[k] = maxKeep(limitTo((d * lane(light.diffuse, k) + specularTerm) + lane(light.ambient, k), 255.0f), sum[k]);
        }
    }
    I4 out = I4{};
    // The sums already lie in 0 to 255, so unlike the textured kernels this one packs them without
    // a shift. The fourth channel fills the top byte.
    for (int k = 0; k < 4; ++k) out |= toInt(roundHalfEven4(sum[k])) << (8 * k);
    return out;
}

I4 glassTexturedKernel(const FragmentTarget& to, const Normal4& n, F4 u, F4 v, I4 front) {
    F4 light[4] = {splat(0.0f), splat(0.0f), splat(0.0f), splat(0.0f)};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& pl = to.lights[l];
        // The powers use d before it is clamped, so a light behind the surface can still give a
        // front layer its highlight, while the diffuse part uses the clamped value.
        const F4 d = dot4(pl, n), d8 = power8(d), d16 = d8 * d8;
        const F4 lit = select(d > 0.0f, d, splat(0.0f));
        for (int k = 0; k < 4; ++k) {
            const F4 specularTerm = select(front, d16 * lane(pl.specular, k), splat(0.0f));
            light[k] = maxKeep(limitTo((specularTerm + lit * lane(pl.diffuse, k)) + lane(pl.ambient, k), 255.0f), light[k]);
        }
    }
    const Sample4 t = bilinear4(to.texture, u, v);
    I4 out = I4{};
    for (int k = 0; k < 4; ++k) out |= (toInt(roundHalfEven4(light[k] * t.c[k])) >> 8) << (8 * k);
    return out;
}

// transparentLayer: a normal that cannot be normalised lights with the ambient alone; the highlight
// only on the nearest layer; the lit texel times the weight, limited to 65535, shifted down by 8.
I4 transparentKernel(const FragmentTarget& to, const Normal4& n, F4 u, F4 v, I4 nearest, F4 weight) {
    F4 light[4] = {splat(0.0f), splat(0.0f), splat(0.0f), splat(0.0f)};
    for (int l = 0; l < 3; ++l) {
        const PreparedLight& pl = to.lights[l];
        F4 d = dot4(pl, n);
        // Only a NaN differs from itself. Without this replacement the specular term of a nearest
        // layer would be NaN and maxKeep would drop the ambient light with it.
        d = select(d == d, d, splat(0.0f));
        const F4 d8 = power8(d);
        const F4 specular = select(nearest, d8 * d8, splat(0.0f));
        const F4 lit = select(d > 0.0f, d, splat(0.0f));
        for (int k = 0; k < 4; ++k)
            light[k] = maxKeep(limitTo((specular * lane(pl.specular, k) + lit * lane(pl.diffuse, k)) + lane(pl.ambient, k),
                                       255.0f),
                               light[k]);
    }
    const Sample4 t = bilinear4(to.texture, u, v);
    I4 out = I4{};
    for (int k = 0; k < 4; ++k) {
        // Light 200, texel 128 and weight 0.5 make 12800, which shifts down to 50.
        I4 r = toInt(roundHalfEven4(limitTo(light[k] * t.c[k] * weight, 65535.0f))) >> 8;
        r = r > 255 ? I4{} + 255 : r;
        out |= r << (8 * k);
    }
    return out;
}

// ---- collecting the pixels ----

template <int N>
inline void push(FragmentBatch& b, uint32_t offset, const float* a, bool frontMost) {
    // Flushing before the slot is taken keeps the index below kCapacity. The depth in a[0] is not
    // stored, because the kernels do not need it.
    if (b.count == FragmentBatch::kCapacity) flushFragments(b);
    const int i = b.count++;
    b.offset[i] = offset;
    b.nx[i] = a[1];
    b.ny[i] = a[2];
    b.nz[i] = a[3];
    if constexpr (N > 4) {
        b.u[i] = a[4];
        b.v[i] = a[5];
    }
    // -1 has every bit set, the same form a true lane comparison has, so loadMask can pass it
    // straight to select.
    b.frontMost[i] = frontMost ? -1 : 0;
}

template <int N, bool Glass>
void drawInto(FragmentBatch& b, FloatAttributeCorner<N> a, FloatAttributeCorner<N> c1, FloatAttributeCorner<N> c2,
              const FloatClip& clip) {
    const RasterTarget& t = b.to.target;
    const FloatClip window = clipToImage(clip, t.width, t.height);
    walkFloatAttributeTriangle(a, c1, c2, window,
                               [&](int32_t y, const FloatAttributeSpanEnd<N>& e1, const FloatAttributeSpanEnd<N>& e2) {
                                   FloatSpan<N> span;
                                   if (!setupFloatSpan(y, e1, e2, window, span)) return;
                                   const uint32_t row = uint32_t(y) * uint32_t(t.width);
                                   uint32_t* depth = t.depth + row;
                                   float v[N];
                                   for (int i = 0; i < N; ++i) v[i] = span.value[i];
                                   for (int32_t x = span.x0; x < span.x1; ++x) {
                                       // The depth words hold float bits here, not the 24.8
                                       // integers of the bump modes, so they are reinterpreted
                                       // rather than converted.
                                       const float stored = std::bit_cast<float>(depth[x]);
                                       if constexpr (Glass) {
                                           // Glass queues each covered pixel and leaves the depth
                                           // buffer unchanged; the stored depth only decides the
                                           // front-most flag.
                                           push<N>(b, row + uint32_t(x), v, isFrontMost(v[0], stored));
                                       } else if (v[0] < stored) {
                                           // Writing depth at once lets later pixels in the same
                                           // batch be tested against this one. If a nearer pixel
                                           // follows at the same offset, it is queued later and
                                           // overwrites this colour at the flush.
                                           depth[x] = std::bit_cast<uint32_t>(v[0]);
                                           push<N>(b, row + uint32_t(x), v, false);
                                       }
                                       // The attributes must advance for hidden pixels too, or the
                                       // rest of the row would be shaded with values from too far
                                       // left.
                                       for (int i = 0; i < N; ++i) v[i] += span.slope[i];
                                   }
                               });
}

}  // namespace

void pushTransparentFragment(FragmentBatch& batch, uint32_t offset, const float* attributes, float weight, bool nearest) {
    // The weight goes in at batch.count before push runs, so a full batch has to be emptied here.
    // If that were left to push, the weight would land past the last slot and the fragment would
    // be stored at slot 0 without it.
    if (batch.count == FragmentBatch::kCapacity) flushFragments(batch);
    batch.weight[batch.count] = weight;
    push<kPhongTexturedAttributes>(batch, offset, attributes, nearest);
}

void drawBatchedTriangle(FragmentBatch& batch, PhongCorner a, PhongCorner b, PhongCorner c, const FloatClip& clip) {
    // This overload serves the two modes without texture coordinates; in another mode the triangle
    // is ignored.
    if (batch.to.mode == PerPixelMode::Glass)
        drawInto<kPhongAttributes, true>(batch, a, b, c, clip);
    else if (batch.to.mode == PerPixelMode::Phong)
        drawInto<kPhongAttributes, false>(batch, a, b, c, clip);
}

void drawBatchedTriangle(FragmentBatch& batch, PhongTexturedCorner a, PhongTexturedCorner b, PhongTexturedCorner c,
                         const FloatClip& clip) {
    if (batch.to.mode == PerPixelMode::GlassTextured)
        drawInto<kPhongTexturedAttributes, true>(batch, a, b, c, clip);
    else if (batch.to.mode == PerPixelMode::PhongTextured)
        drawInto<kPhongTexturedAttributes, false>(batch, a, b, c, clip);
}

void flushFragments(FragmentBatch& b) {
    const int count = b.count;
    if (count == 0) return;
    // Pad the last group of four with copies of the last pixel; their results are not written.
    for (int i = count; i % 4 != 0; ++i) {
        // A count of 5 fills slots 5 to 7, so the arrays must reach up to the next multiple of
        // four.
        b.nx[i] = b.nx[count - 1];
        b.ny[i] = b.ny[count - 1];
        b.nz[i] = b.nz[count - 1];
        b.u[i] = b.u[count - 1];
        b.v[i] = b.v[count - 1];
        b.frontMost[i] = b.frontMost[count - 1];
        b.weight[i] = b.weight[count - 1];
    }
    const FragmentTarget& to = b.to;
    uint32_t* frame = to.target.frame;
    for (int g = 0; g < count; g += 4) {
        const Normal4 n = normalize4(load(b.nx + g), load(b.ny + g), load(b.nz + g));
        I4 out;
        switch (to.mode) {
            case PerPixelMode::Phong: out = phongKernel(to, n); break;
            case PerPixelMode::PhongTextured: out = phongTexturedKernel(to, n, load(b.u + g), load(b.v + g)); break;
            case PerPixelMode::Glass: out = glassKernel(to, n, loadMask(b.frontMost + g)); break;
            case PerPixelMode::GlassTextured:
                out = glassTexturedKernel(to, n, load(b.u + g), load(b.v + g), loadMask(b.frontMost + g));
                break;
            case PerPixelMode::Transparent:
                out = transparentKernel(to, n, load(b.u + g), load(b.v + g), loadMask(b.frontMost + g), load(b.weight + g));
                break;
        }
        const int lanes = count - g < 4 ? count - g : 4;
        // A mode other than the two opaque ones counts as additive, Transparent included, so a new
        // mode needs a decision here as well as a case above.
        const bool glass = to.mode != PerPixelMode::Phong && to.mode != PerPixelMode::PhongTextured;
        for (int i = 0; i < lanes; ++i) {
            // Lanes are written one after another in queue order because two of them may hit the
            // same pixel. Additive layers then build on each other, and in opaque modes the last
            // and nearest one stays.
            uint32_t& p = frame[b.offset[g + i]];
            p = glass ? addSaturatedBytes(p, uint32_t(out[i])) : uint32_t(out[i]);
        }
    }
    b.count = 0;
}

}  // namespace vx
