// The llvmpipe peer of the line, transparency and fur modes (9, 11, 12, 19, 20, 21): Mesa's llvmpipe,
// through an off-screen OSMesa context, draws the benchmark tori at the renderer's size and zoom with
// a fair GL workload for each mode:
//   lines  (modes 9, 11, 12) GL_LINES over the unique edges, textured by the normal, depth-tested;
//   wtrans (mode 19)         a depth-only pre-pass, then every surface lit per pixel, textured and
//                            added by blending without a depth test;
//   peel4, peel10 (mode 20)  depth peeling by repeated passes: each layer peeled against the last
//                            layer's depth texture, lit and textured, and blended under the ones before;
//   fur    (mode 21)         8-pass shell fur: the mesh lit per pixel, then seven shells pushed out along
//                            the normal, each discarding where a noise texture is below its height.
// Each thread count runs in its own child process, because llvmpipe reads LP_NUM_THREADS once.
//
//   bench_peer_llvmpipe_modes_b [--threads 1,2,4] [--mesh 4k|64k|1M|all]
//                               [--mode lines|wtrans|peel4|peel10|fur|all] [--frames N] [--warmup N]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_meshes.h"
#include "peer_common.h"

namespace vx {
namespace {

// Both sizes are even, so the integer halves in kZoom and buildProgram are exact. The context, the
// peel textures and the per-pixel texelFetch calls share these two values; changing the size of
// only one of them would break the pixel-for-pixel match.
constexpr int kRenderWidth = 1488;
constexpr int kRenderHeight = 980;
// One model unit spans 490 pixels, half the image height.
constexpr float kZoom = float(kRenderHeight / 2);
// Angles count 256 to a full turn, so 40 is a fixed tilt of 56.25 degrees about x.
constexpr int kStartAngleX = 40;

enum class Workload { Lines, WeightedTransparency, Peel4, Peel10, Fur };
// Fur is the default branch here and the last else in drawFrame, so a new enumerator needs its own
// case in both places or it is drawn and printed as fur.
const char* workloadName(Workload w) {
    switch (w) {
        case Workload::Lines: return "lines";
        case Workload::WeightedTransparency: return "wtrans";
        case Workload::Peel4: return "peel4";
        case Workload::Peel10: return "peel10";
        default: return "fur";
    }
}

// Meshes are held as indices into kBenchMeshSizes. Every field has a usable default, so a run
// without arguments is valid.
struct Options {
    std::vector<int> threads = {4};
    std::vector<int> meshes = {1, 2};
    std::vector<Workload> workloads = {Workload::Lines, Workload::WeightedTransparency, Workload::Peel4,
                                       Workload::Peel10, Workload::Fur};
    int frames = 20;
    int warmup = 3;
};

// Exits with 1, while usage exits with 2, so a caller can tell a failed run from a wrong command
// line.
[[noreturn]] void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "bench_peer_llvmpipe_modes_b: %s%s\n", what, detail);
    std::exit(1);
}

// Holds the #version line, so it must be the first part given to buildProgram, with a main-bearing
// part after it. The projection is orthographic: w stays 1 and z is only halved, so depths from -2
// to 2 survive clipping. Smaller z is nearer under GL_LESS, which is why the lights shine along
// negative z.
constexpr char kVertexHead[] = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;
uniform mat3 uRotation;
uniform vec2 uScreenScale;
uniform float uShell;
vec4 place(vec3 p) { return vec4(p.xy * uScreenScale, p.z * 0.5, 1.0); }
)";

// Per-pixel inputs of the lit modes: normal and texture coordinates.
constexpr char kPixelVertex[] = R"(
out vec3 vNormal;
out vec2 vTex;
void main() {
    vec3 n = uRotation * normal;
    vec3 p = uRotation * position + n * uShell;
    gl_Position = place(p);
    vNormal = n;
    vTex = texCoord;
}
)";

// Three lights per pixel, diffuse, ambient and a 16th-power highlight, times the texture.
constexpr char kLitTexturedFragment[] = R"(#version 330 core
in vec3 vNormal;
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 fragColour;
vec3 lit(vec3 n) {
    const vec3 dirs[3] = vec3[3](vec3(0, 0, -1), vec3(-0.408, -0.408, -0.816), vec3(0.408, 0.408, -0.816));
    vec3 c = vec3(0.0);
    for (int l = 0; l < 3; ++l) {
        float d = dot(dirs[l], n);
        c = max(c, vec3(pow(max(d, 0.0), 16.0)) + max(d, 0.0) * vec3(0.2, 0.19, 0.17) + vec3(0.1));
    }
    return min(c, vec3(1.0));
}
void main() { fragColour = vec4(lit(normalize(vNormal)) * texture(uTexture, vTex).rgb * 0.5, 1.0); }
)";

// Depth peeling: a fragment at or in front of the last layer's depth is peeled away already.
constexpr char kPeelFragment[] = R"(#version 330 core
in vec3 vNormal;
in vec2 vTex;
uniform sampler2D uTexture;
uniform sampler2D uLastDepth;
uniform int uFirst;
out vec4 fragColour;
void main() {
    if (uFirst == 0 && gl_FragCoord.z <= texelFetch(uLastDepth, ivec2(gl_FragCoord.xy), 0).r) discard;
    vec3 n = normalize(vNormal);
    float d = max(dot(n, vec3(0, 0, -1)), 0.0);
    vec3 c = min(vec3(pow(d, 16.0)) + d * vec3(0.2, 0.19, 0.17) + vec3(0.1), vec3(1.0));
    fragColour = vec4(c * texture(uTexture, vTex).rgb, 0.5);
}
)";

// Shell fur: the shell's noise decides where a hair passes through it.
constexpr char kFurFragment[] = R"(#version 330 core
in vec3 vNormal;
in vec2 vTex;
uniform sampler2D uNoise;
uniform float uShell;
out vec4 fragColour;
void main() {
    vec3 n = normalize(vNormal);
    float d = dot(n, vec3(0, 0, -1));
    vec3 c = clamp(d * vec3(0.2, 0.19, 0.17) + vec3(pow(d, 8.0)), 0.0, 1.0);
    if (uShell > 0.0) {
        if (texture(uNoise, vTex * 8.0).r * 0.03 < uShell) discard;
        c = vec3(texture(uNoise, vTex * 8.0).r * 0.25, 0.1, 0.0);
    }
    fragColour = vec4(c, 1.0);
}
)";

// Lines: the normal's environment coordinates.
constexpr char kLineVertex[] = R"(
out vec2 vEnv;
void main() {
    vec3 p = uRotation * position;
    gl_Position = place(p);
    vEnv = (uRotation * normal).xy * 0.5 + 0.5;
}
)";
// A complete shader of its own: unlike the vertex parts that follow kVertexHead, each fragment
// source carries its own #version line.
constexpr char kLineFragment[] = R"(#version 330 core
in vec2 vEnv;
uniform sampler2D uTexture;
out vec4 fragColour;
void main() { fragColour = texture(uTexture, vEnv); }
)";

// The corners are already in clip space, so the quad needs no rotation or scale and does not use
// kVertexHead.
constexpr char kQuadVertex[] = R"(#version 330 core
layout(location = 0) in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }
)";
// Fetches the texel under the pixel with no filtering, which is right only while the layer texture
// and the window have the same size.
constexpr char kQuadFragment[] = R"(#version 330 core
uniform sampler2D uLayer;
out vec4 fragColour;
void main() { fragColour = texelFetch(uLayer, ivec2(gl_FragCoord.xy), 0); }
)";

// The parts are joined by GL in the order given. The null length array makes GL read each part up
// to its terminating zero, so every part must be a plain C string.
GLuint compileShader(GLenum kind, const std::vector<const char*>& parts) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, GLsizei(parts.size()), parts.data(), nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zero-filled and offered to GL one byte short, so the text handed to fail is terminated
        // even when the log is cut.
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        fail("shader compile failed: ", log);
    }
    return shader;
}

// Links a program and sets the uniforms that stay the same for the whole run. Programs that lack
// one of them get location -1 and skip it, so one function serves all five. The rotation and shell
// height change between draws and are left to useMesh.
GLuint buildProgram(const std::vector<const char*>& vertex, const std::vector<const char*>& fragment) {
    const GLuint vs = compileShader(GL_VERTEX_SHADER, vertex), fs = compileShader(GL_FRAGMENT_SHADER, fragment);
    const GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) fail("program link failed");
    // A shader still attached is only marked for deletion, so the linked program keeps working and
    // the shader goes when the program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    // glUniform calls act on the program in use, so this has to come before the settings below.
    glUseProgram(id);
    // The scale is 490 / 744 = 0.659 in x and -1 in y: a model unit covers as many pixels across
    // as down, and the minus sign turns the y axis over.
    if (GLint s = glGetUniformLocation(id, "uScreenScale"); s >= 0)
        glUniform2f(s, kZoom / (kRenderWidth / 2), -kZoom / (kRenderHeight / 2));
    if (GLint s = glGetUniformLocation(id, "uTexture"); s >= 0) glUniform1i(s, 0);
    // Sampler uniforms hold texture unit numbers, not texture names. Unit 1 has to match the unit
    // uploadTextures gives the noise, 2 the one drawFrame uses for the last depth, and 3 the one
    // compositeLayer uses.
    if (GLint s = glGetUniformLocation(id, "uNoise"); s >= 0) glUniform1i(s, 1);
    if (GLint s = glGetUniformLocation(id, "uLastDepth"); s >= 0) glUniform1i(s, 2);
    if (GLint s = glGetUniformLocation(id, "uLayer"); s >= 0) glUniform1i(s, 3);
    return id;
}

// The renderer benchmark's stand-in images: red and white stripes, and a noise for the fur.
void uploadTextures() {
    std::vector<uint8_t> texture(512 * 512 * 4), noise(512 * 512);
    uint32_t seed = 0x83A4;
    for (uint32_t v = 0; v < 512; ++v)
        for (uint32_t u = 0; u < 512; ++u) {
            const size_t i = v * 512 + u;
            // Stripes are 16 texels wide: u = 5 gives 255 and a white texel, u = 20 gives 0 in
            // green and blue and so a red one.
            const uint8_t white = ((u / 16) & 1) ? 0 : 255;
            texture[4 * i] = 255, texture[4 * i + 1] = white, texture[4 * i + 2] = white, texture[4 * i + 3] = 255;
            // A linear congruential generator that relies on unsigned wrap-around. With the fixed
            // seed, every process makes the same noise and so the same fur.
            seed = seed * 1103515245u + 12345u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods.
            noise[i] = uint8_t(seed >> 24);
        }
    GLuint names[2];
    glGenTextures(2, names);
    for (int k = 0; k < 2; ++k) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, names[k]);
        if (k == 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 512, 512, 0, GL_RED, GL_UNSIGNED_BYTE, noise.data());
        // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave
        // the texture incomplete, so the filter must be set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, k == 0 ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, k == 0 ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Buffer 0 holds the interleaved vertices, 1 the triangle indices and 2 the edge indices. There is
// no destructor: the GL objects last until the context is destroyed.
struct GpuMesh {
    GLuint vertexArray = 0, buffers[3] = {0, 0, 0};
    GLsizei indexCount = 0, lineIndexCount = 0;
};

// The unique edges of the triangles, as the renderer's edge table has them.
std::vector<uint32_t> uniqueEdges(const std::vector<uint32_t>& indices) {
    // A shared edge is met once per triangle, often in opposite directions. Storing the smaller
    // index first makes both the same key: 5-2 and 2-5 become (2, 5). The set also sorts the
    // edges, so the line order is the same on each run.
    std::set<std::pair<uint32_t, uint32_t>> edges;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            // The modulo closes the triangle: k = 2 pairs the third corner with the first.
            const uint32_t a = indices[t + k], b = indices[t + (k + 1) % 3];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    std::vector<uint32_t> out;
    out.reserve(edges.size() * 2);
    for (const auto& [a, b] : edges) out.insert(out.end(), {a, b});
    return out;
}

// Packs each vertex into eight floats, then records the layout in a vertex array, so drawing needs
// only that array and a choice of index buffer.
GpuMesh uploadMesh(const BenchMesh& mesh, const BenchMeshSize& size) {
    std::vector<float> data;
    data.reserve(mesh.vertices.size() * 8);
    for (size_t k = 0; k < mesh.vertices.size(); ++k) {
        const Float3 p = mesh.vertices[k], n = mesh.normals[k];
        // Relies on vertices stored ring by ring, size.sides to a ring. The inner divisions are
        // integer ones, so coordinates land on whole texels: with 64 sides and 128 rings, vertex
        // 70 is ring 1, side 6, giving u = 3 / 512 and v = 47 / 512.
        const float u = float((k / size.sides) * 511 / size.rings) / 512.0f, v = float((k % size.sides) * 511 / size.sides) / 512.0f;
        data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z, u, v});
    }
    GpuMesh gpu;
    glGenVertexArrays(1, &gpu.vertexArray);
    glBindVertexArray(gpu.vertexArray);
    glGenBuffers(3, gpu.buffers);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    for (int a = 0; a < 3; ++a) {
        glEnableVertexAttribArray(GLuint(a));
        // The stride is 32 bytes and the attributes start at bytes 0, 12 and 24; only the last has
        // two components. The numbers 0 to 2 must match the layout locations in kVertexHead.
        glVertexAttribPointer(GLuint(a), a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<const void*>(size_t(a) * 3 * sizeof(float)));
    }
    // The element buffer binding is stored in the bound vertex array, so the array must stay bound
    // here. The line indices are uploaded through the same binding, after which the triangle
    // indices are put back.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)), mesh.indices.data(),
                 GL_STATIC_DRAW);
    gpu.indexCount = GLsizei(mesh.indices.size());
    const std::vector<uint32_t> lines = uniqueEdges(mesh.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(lines.size() * sizeof(uint32_t)), lines.data(), GL_STATIC_DRAW);
    gpu.lineIndexCount = GLsizei(lines.size());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[1]);
    return gpu;
}

// The program names have no initial value and must be set by buildProgram before drawing. The two
// peel framebuffers have separate depth textures but share peelColour, so a layer must be
// composited before the next one is drawn.
struct Scene {
    GLuint lines, lit, peel, fur, quad;
    GLuint quadArray = 0;
    GLuint peelFramebuffer[2] = {0, 0}, peelDepth[2] = {0, 0}, peelColour = 0;
};

// Angles are in 256ths of a turn. Each group of three values is where one model axis ends up;
// uploaded without transposing, the groups become matrix columns. The result turns about y first,
// then about x. With angleX = 0 and angleY = 64, the x axis maps to (0, 0, -1), towards the
// viewer.
void rotationRows(int angleX, int angleY, float out[9]) {
    const double unit = 6.283185307179586 / 256.0;
    const double sx = std::sin(angleX * unit), cx = std::cos(angleX * unit);
    const double sy = std::sin(angleY * unit), cy = std::cos(angleY * unit);
    const double m[9] = {cy, sx * sy, -cx * sy, 0.0, cx, sx, sy, -sx * cy, cx * cy};
    for (int i = 0; i < 9; ++i) out[i] = float(m[i]);
}

// Leaves the program in use for the draws that follow. Uniform values persist in a program, so the
// shell height is written on each call and the default of 0 clears an earlier offset.
void useMesh(GLuint program, const float rows[9], float shell = 0.0f) {
    glUseProgram(program);
    glUniformMatrix3fv(glGetUniformLocation(program, "uRotation"), 1, GL_FALSE, rows);
    if (GLint s = glGetUniformLocation(program, "uShell"); s >= 0) glUniform1f(s, shell);
}

void drawTriangles(const GpuMesh& gpu) {
    glBindVertexArray(gpu.vertexArray);
    // The lines branch of drawFrame leaves the edge buffer bound in this same vertex array, so the
    // triangle indices are bound again before each draw.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[1]);
    glDrawElements(GL_TRIANGLES, gpu.indexCount, GL_UNSIGNED_INT, nullptr);
}

// A layer's colour under the layers before it (front to back).
void compositeLayer(const Scene& s) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The alpha already in the frame sets the new layer's weight. Each layer writes alpha 0.5, so
    // on a pixel covered every time the weights run 1, 0.5, 0.25. Where a layer drew nothing its
    // cleared texel adds nothing. Both depend on clearing to alpha 0.
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    glUseProgram(s.quad);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, s.peelColour);
    glBindVertexArray(s.quadArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Blending has to be off again before the next layer is peeled, or its fragments would mix in
    // the layer texture instead of replacing each other.
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
}

// Draws one complete frame and returns only once it is finished. The branches change blend, depth,
// colour mask and framebuffer state, so the common depth state is set anew at the top and each
// branch undoes its blending and masking.
void drawFrame(const Scene& s, Workload w, const GpuMesh& gpu, int frame) {
    float rows[9];
    // The mask wraps the turn about y: frame 256 shows the same pose as frame 0.
    rotationRows(kStartAngleX, frame & 255, rows);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    if (w == Workload::Lines) {
        useMesh(s.lines, rows);
        glBindVertexArray(gpu.vertexArray);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[2]);
        glDrawElements(GL_LINES, gpu.lineIndexCount, GL_UNSIGNED_INT, nullptr);
    } else if (w == Workload::WeightedTransparency) {
        // The pre-pass: depth alone.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // Set once for both passes: the program and its uniforms stay in force for the second
        // drawTriangles.
        useMesh(s.lit, rows);
        drawTriangles(gpu);
        // Colour writes must be back on before the shaded pass. The mask also applies to glClear,
        // so leaving it off would keep the next frame from being cleared.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Every surface shaded and added.
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        // Both factors are one, so the sum does not depend on the order of the triangles and
        // nothing has to be sorted. The fragment shader halves its colour to leave room for
        // overlaps.
        glBlendFunc(GL_ONE, GL_ONE);
        drawTriangles(gpu);
        glDisable(GL_BLEND);
    } else if (w == Workload::Peel4 || w == Workload::Peel10) {
        const int layers = w == Workload::Peel4 ? 4 : 10;
        useMesh(s.peel, rows);
        for (int layer = 0; layer < layers; ++layer) {
            // Layers alternate between the two targets: layer 0 writes depth 0, layer 1 writes
            // depth 1 while uLastDepth reads depth 0, and so on.
            const int target = layer & 1;
            glBindFramebuffer(GL_FRAMEBUFFER, s.peelFramebuffer[target]);
            glClearColor(0, 0, 0, 0);
            // The depth is cleared to the far plane for each layer. The discard removes what was
            // already peeled, and GL_LESS then keeps the nearest of what remains.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // compositeLayer turned the depth test off and switched to the quad program, so both
            // are restored for each layer. The rotation set before the loop is still stored in the
            // peel program.
            glEnable(GL_DEPTH_TEST);
            glUseProgram(s.peel);
            // Layer 0 has no earlier depth to peel against, so the flag makes the shader skip that
            // comparison.
            glUniform1i(glGetUniformLocation(s.peel, "uFirst"), layer == 0 ? 1 : 0);
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, s.peelDepth[1 - target]);
            glActiveTexture(GL_TEXTURE0);
            drawTriangles(gpu);
            compositeLayer(s);
        }
    } else {
        for (int shell = 0; shell < 8; ++shell) {
            // Shell 0 is the mesh itself. Shell 1, at 0.004, keeps noise from about 0.133 up;
            // shell 7, at 0.028, only from about 0.933. Hairs therefore thin out towards the tips,
            // and the lower shells show through the gaps.
            useMesh(s.fur, rows, float(shell) * 0.004f);
            drawTriangles(gpu);
        }
    }
    // GL may queue work and return early. Without this wait the timer in medianFrameMs could stop
    // before the pixels are drawn.
    glFinish();
}

double medianFrameMs(const Scene& s, Workload w, const GpuMesh& gpu, const Options& o) {
    using Clock = std::chrono::steady_clock;
    // The warm-up frames are drawn but not timed, and the timed ones continue the same rotation:
    // with the defaults, poses 0 to 2 are warm-up and 3 to 22 are measured.
    for (int f = 0; f < o.warmup; ++f) drawFrame(s, w, gpu, f);
    std::vector<double> ms;
    for (int f = 0; f < o.frames; ++f) {
        const auto start = Clock::now();
        drawFrame(s, w, gpu, o.warmup + f);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return peer::medianMs(std::move(ms));
}

// Two depth textures to peel against in turn, and one layer colour to composite.
void makePeelTargets(Scene& s) {
    glGenTextures(2, s.peelDepth);
    glGenTextures(1, &s.peelColour);
    glBindTexture(GL_TEXTURE_2D, s.peelColour);
    // A null pointer reserves storage with undefined contents; each layer clears its target before
    // drawing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kRenderWidth, kRenderHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(2, s.peelFramebuffer);
    for (int k = 0; k < 2; ++k) {
        glBindTexture(GL_TEXTURE_2D, s.peelDepth[k]);
        // The depth is a texture rather than a renderbuffer because the next layer's shader has to
        // read it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kRenderWidth, kRenderHeight, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, s.peelFramebuffer[k]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.peelColour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s.peelDepth[k], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) fail("peel framebuffer incomplete");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Builds everything anew for one thread count, then measures each chosen mesh in each chosen mode.
// A context must be current before any GL call, so it comes first.
void runForThreads(const Options& o, int threads) {
    // OSMesa draws into memory supplied by the caller, so this buffer is declared outside the
    // context's use and outlives its destruction.
    std::vector<uint8_t> colour;
    OSMesaContext context = peer::makeLlvmpipeContext(threads, kRenderWidth, kRenderHeight, colour);
    if (!context) fail("no GL 3.3 core context on llvmpipe");

    Scene s;
    s.lines = buildProgram({kVertexHead, kLineVertex}, {kLineFragment});
    s.lit = buildProgram({kVertexHead, kPixelVertex}, {kLitTexturedFragment});
    s.peel = buildProgram({kVertexHead, kPixelVertex}, {kPeelFragment});
    s.fur = buildProgram({kVertexHead, kPixelVertex}, {kFurFragment});
    s.quad = buildProgram({kQuadVertex}, {kQuadFragment});
    uploadTextures();
    makePeelTargets(s);
    // The corners are in strip order, so four vertices make the two triangles that cover the
    // window.
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint quadBuffer;
    glGenVertexArrays(1, &s.quadArray);
    glBindVertexArray(s.quadArray);
    glGenBuffers(1, &quadBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // GL keeps an error flag until it is read, so one check covers all the set-up calls above.
    if (GLenum err = glGetError(); err != GL_NO_ERROR) fail("GL error during set-up");

    for (int m : o.meshes) {
        const BenchMeshSize& size = kBenchMeshSizes[m];
        const BenchMesh mesh = makeBenchMesh(size);
        const GpuMesh gpu = uploadMesh(mesh, size);
        for (Workload w : o.workloads) {
            const double ms = medianFrameMs(s, w, gpu, o);
            // Checked before printing, so a mode that raised a GL error ends the run without a
            // result row.
            if (GLenum err = glGetError(); err != GL_NO_ERROR) fail("GL error while drawing");
            // The widths match the heading printed by main; the mode names are at most six
            // characters and fit their column.
            std::printf("%-5s %10zu %8d  %-6s %10.2f %9.1f\n", size.name, mesh.indices.size() / 3, threads,
                        workloadName(w), ms, 1000.0 / ms);
            std::fflush(stdout);
        }
    }
    OSMesaDestroyContext(context);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: bench_peer_llvmpipe_modes_b [--threads 1,2,4] [--mesh 4k|64k|1M|all]\n"
                         "       [--mode lines|wtrans|peel4|peel10|fur|all] [--frames N] [--warmup N]\n");
    std::exit(2);
}

// Turns the shared parser's failure result into the usage exit, so callers always get a value that
// was accepted.
int parseCount(const std::string& text, int lowest, int limit) {
    int v = 0;
    if (!peer::parseCount(text, lowest, limit, v)) usage();
    return v;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so a lone last argument, even an unknown one, ends in usage.
        if (i + 1 >= argc) usage();
        const std::string value = argv[++i];
        if (arg == "--threads") {
            if (!peer::parseThreadList(value, o.threads)) usage();
        } else if (arg == "--mesh") {
            if (value == "all") {
                o.meshes = {0, 1, 2};
                continue;
            }
            // The list is emptied first so the default does not mix with the choice. It stays
            // empty when no name matches, which is how an unknown mesh is caught. Names are
            // compared whole, so a comma list is refused.
            o.meshes.clear();
            for (int m = 0; m < int(std::size(kBenchMeshSizes)); ++m)
                if (value == kBenchMeshSizes[m].name) o.meshes.push_back(m);
            if (o.meshes.empty()) usage();
        } else if (arg == "--mode") {
            if (value == "lines") o.workloads = {Workload::Lines};
            else if (value == "wtrans") o.workloads = {Workload::WeightedTransparency};
            else if (value == "peel4") o.workloads = {Workload::Peel4};
            else if (value == "peel10") o.workloads = {Workload::Peel10};
            else if (value == "fur") o.workloads = {Workload::Fur};
            else if (value != "all") usage();
        } else if (arg == "--frames") {
            // At least one frame is required, so the median has a value to work on; the warm-up
            // may be 0. The limits keep the sum of both far inside an int.
            o.frames = parseCount(value, 1, 100000);
        } else if (arg == "--warmup") {
            o.warmup = parseCount(value, 0, 100000);
        } else {
            usage();
        }
    }
    return o;
}

}  // namespace
}  // namespace vx

int main(int argc, char** argv) {
    const vx::Options o = vx::parseOptions(argc, argv);
    std::printf("# llvmpipe peer of modes 9, 11, 12, 19, 20, 21: %d x %d, zoom %.0f, median of %d frames\n",
                vx::kRenderWidth, vx::kRenderHeight, double(vx::kZoom), o.frames);
    std::printf("%-5s %10s %8s  %-6s %10s %9s\n", "mesh", "triangles", "threads", "mode", "ms_median", "fps");
    // Flushed before the child processes start, because buffered text would be copied into a child
    // and could be printed again.
    std::fflush(stdout);
    // The lambda borrows o, which lives until main returns. The result of the per-thread-count
    // runs becomes the exit status.
    return vx::peer::runPerThreadCount(o.threads, [&](int threads) { vx::runForThreads(o, threads); });
}
