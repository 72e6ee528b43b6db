// The llvmpipe peer of the spot-light, bump and texture-blend modes (0, 4, 6, 7, 8): Mesa's llvmpipe,
// through an off-screen OSMesa context, draws the benchmark tori at the renderer's size and zoom with
// a fair GL workload for each mode:
//   spot  (mode 0)    a full-screen textured background, the mesh's planar projected shadow blended
//                     once per pixel through the stencil, then the mesh lit per vertex by a point light;
//   bump  (modes 4, 8) one pass whose fragment shader makes six texture fetches: four bump-map
//                     neighbours, the environment map at the pushed normal coordinates, the texture;
//   tex2  (modes 6, 7) two-texture modulation: texture times the environment map at the normal.
// Each thread count runs in its own child process, because llvmpipe reads LP_NUM_THREADS once.
//
//   bench_peer_llvmpipe_modes_a [--threads 1,2,4] [--mesh 4k|64k|1M|all] [--mode spot|bump|tex2|all]
//                               [--frames N] [--warmup N] [--no-cull]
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
#include <string>
#include <vector>

#include "bench_meshes.h"
#include "peer_common.h"

namespace vx {
namespace {

constexpr int kRenderWidth = 1488;
constexpr int kRenderHeight = 980;
// Half the height, 490 pixels per mesh unit: a mesh fitted to -1 .. 1 fills the image from top to
// bottom. The division is between integers, so an odd height would round down.
constexpr float kZoom = float(kRenderHeight / 2);
constexpr int kStartAngleX = 40;

enum class Workload { Spot, Bump, Tex2 };
const char* workloadName(Workload w) { return w == Workload::Spot ? "spot" : w == Workload::Bump ? "bump" : "tex2"; }

struct Options {
    std::vector<int> threads = {4};
    // Indices into kBenchMeshSizes, so the default run draws the 64k and 1M tori and leaves out
    // 4k.
    std::vector<int> meshes = {1, 2};
    std::vector<Workload> workloads = {Workload::Spot, Workload::Bump, Workload::Tex2};
    int frames = 30;
    int warmup = 5;
    bool cullBackFaces = true;
};

[[noreturn]] void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "bench_peer_llvmpipe_modes_a: %s%s\n", what, detail);
    std::exit(1);
}

// Position, normal, texture coordinates (texels / 512) of the grid, as the renderer's benchmark has them.
constexpr char kVertexHead[] = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;
uniform mat3 uRotation;
uniform vec2 uScreenScale;
vec4 place(vec3 p) { return vec4(p.xy * uScreenScale, p.z * 0.5, 1.0); }
)";

// The spot light lit per vertex: diffuse plus a 32nd-power highlight, as the renderer's corners are.
constexpr char kLitVertex[] = R"(
out vec3 vColour;
const vec3 lightPos = vec3(50.0, 50.0, -215.0);
void main() {
    vec3 p = uRotation * position;
    gl_Position = place(p);
    vec3 n = uRotation * normal;
    vec3 l = normalize(lightPos - p * 490.0);
    float d = max(dot(n, l), 0.0);
    vColour = min(vec3(pow(d, 32.0)) + vec3(0.2, 0.28, 0.04) + d * vec3(0.06, 0.39, 0.07), vec3(1.0));
}
)";
constexpr char kLitFragment[] = R"(#version 330 core
in vec3 vColour;
out vec4 fragColour;
void main() { fragColour = vec4(vColour, 1.0); }
)";

// The shadow: every point projected along the light direction onto a plane behind the object.
constexpr char kShadowVertex[] = R"(
const vec3 lightPos = vec3(50.0, 50.0, -215.0) / 490.0;
void main() {
    vec3 p = uRotation * position;
    vec3 l = normalize(p - lightPos);
    float t = (0.9 - p.z) / max(l.z, 0.05);
    vec3 s = p + l * t;
    gl_Position = vec4(s.xy * uScreenScale, 0.0, 1.0);
}
)";
// The blend set in drawFrame multiplies the background by this colour instead of replacing it: a
// white channel of 255 becomes about 79.
constexpr char kShadowFragment[] = R"(#version 330 core
out vec4 fragColour;
void main() { fragColour = vec4(0.31, 0.31, 0.31, 1.0); }
)";

// The background: one full-screen quad with the texture.
constexpr char kBackgroundVertex[] = R"(#version 330 core
layout(location = 0) in vec2 corner;
out vec2 vTex;
void main() { vTex = corner * 0.5 + 0.5; gl_Position = vec4(corner, 0.999, 1.0); }
)";
// The swapped coordinates let the texture's u follow the screen's vertical direction, so stripes
// that vary along u come out horizontal.
constexpr char kBackgroundFragment[] = R"(#version 330 core
in vec2 vTex;
uniform sampler2D uTexture;
out vec4 fragColour;
void main() { fragColour = texture(uTexture, vTex.yx); }
)";

// Normal-map and texture coordinates per vertex, for the bump and blend fragments.
constexpr char kMapVertex[] = R"(
out vec2 vEnv;
out vec2 vTex;
void main() {
    vec3 p = uRotation * position;
    gl_Position = place(p);
    vec3 n = uRotation * normal;
    vEnv = n.xy * 0.5 + 0.5;
    vTex = texCoord;
}
)";
// The masks with 511 wrap neighbours at the image's edge, since texelFetch ignores the wrap mode.
// An R8 level reads as level / 255, so the factor 255 / 512 turns one level of difference into one
// environment texel. At texel (0, 0) the left neighbour is u = 511 with level 137 and the right
// one has 135, which moves the lookup by 2 / 512. A coordinate pushed outside 0 .. 1 gives black;
// GL_REPEAT would otherwise fetch from the opposite side.
constexpr char kBumpFragment[] = R"(#version 330 core
in vec2 vEnv;
in vec2 vTex;
uniform sampler2D uTexture;
uniform sampler2D uEnvironment;
uniform sampler2D uBump;
out vec4 fragColour;
void main() {
    ivec2 t = ivec2(vTex * 512.0) & 511;
    float l = texelFetch(uBump, (t + ivec2(-1, 0)) & 511, 0).r, r = texelFetch(uBump, (t + ivec2(1, 0)) & 511, 0).r;
    float u = texelFetch(uBump, (t + ivec2(0, -1)) & 511, 0).r, d = texelFetch(uBump, (t + ivec2(0, 1)) & 511, 0).r;
    vec2 e = vEnv + vec2(l - r, u - d) * (255.0 / 512.0);
    vec4 env = (any(lessThan(e, vec2(0.0))) || any(greaterThan(e, vec2(1.0)))) ? vec4(0.0) : texture(uEnvironment, e);
    fragColour = env * texture(uTexture, vTex);
}
)";
constexpr char kBlendFragment[] = R"(#version 330 core
in vec2 vEnv;
in vec2 vTex;
uniform sampler2D uTexture;
uniform sampler2D uEnvironment;
out vec4 fragColour;
void main() { fragColour = texture(uTexture, vTex) * texture(uEnvironment, vEnv); }
)";

// GL joins the parts in order into one source, and the null length array means each part ends at
// its zero byte. The part with the #version line must come first, because only comments and white
// space may precede it.
GLuint compileShader(GLenum kind, const std::vector<const char*>& parts) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, GLsizei(parts.size()), parts.data(), nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        fail("shader compile failed: ", log);
    }
    return shader;
}

// Links one program and sets the uniforms that stay constant for the whole run; uRotation is left
// to drawMesh. The program has to be current before the glUniform calls, which act on the program
// in use. A uniform the program does not use has location -1 and is skipped, so one function
// serves all five programs.
GLuint buildProgram(const std::vector<const char*>& vertex, const std::vector<const char*>& fragment) {
    const GLuint vs = compileShader(GL_VERTEX_SHADER, vertex), fs = compileShader(GL_FRAGMENT_SHADER, fragment);
    const GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) fail("program link failed");
    // The shaders are still attached, so this only marks them; GL frees them together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(id);
    // Gives 490 / 744 = about 0.659 in x and -1 in y. Smaller depth is nearer, so the viewer looks
    // along +z; with y pointing down the screen, triangles that are counter-clockwise from outside
    // stay so on the screen, as the culling set-up expects.
    if (GLint s = glGetUniformLocation(id, "uScreenScale"); s >= 0)
        glUniform2f(s, kZoom / (kRenderWidth / 2), -kZoom / (kRenderHeight / 2));
    // The units 0, 1 and 2 must match the order in which uploadTextures binds its images.
    if (GLint s = glGetUniformLocation(id, "uTexture"); s >= 0) glUniform1i(s, 0);
    if (GLint s = glGetUniformLocation(id, "uEnvironment"); s >= 0) glUniform1i(s, 1);
    if (GLint s = glGetUniformLocation(id, "uBump"); s >= 0) glUniform1i(s, 2);
    return id;
}

// The renderer benchmark's stand-in images: red and white stripes, a grey XOR environment, small bumps.
void uploadTextures() {
    std::vector<uint8_t> texture(512 * 512 * 4), environment(512 * 512 * 4), bump(512 * 512);
    for (uint32_t v = 0; v < 512; ++v)
        for (uint32_t u = 0; u < 512; ++u) {
            const size_t i = v * 512 + u;
            // Column u = 20 lies in stripe 20 / 16 = 1, an odd one, so green and blue are 0 and
            // the texel is red; columns 0 to 15 are white.
            const uint8_t white = ((u / 16) & 1) ? 0 : 255, g = uint8_t((u ^ v) & 0xFF);
            texture[4 * i] = 255, texture[4 * i + 1] = white, texture[4 * i + 2] = white, texture[4 * i + 3] = 255;
            environment[4 * i] = environment[4 * i + 1] = environment[4 * i + 2] = g, environment[4 * i + 3] = 255;
            bump[i] = uint8_t(128 + ((u * 7 + v * 3) & 15));
        }
    GLuint names[3];
    glGenTextures(3, names);
    const std::vector<uint8_t>* images[2] = {&texture, &environment};
    for (int k = 0; k < 3; ++k) {
        // Each image keeps a texture unit of its own and is not bound again, so the draw calls
        // need no texture binding.
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, names[k]);
        if (k < 2)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, images[k]->data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 512, 512, 0, GL_RED, GL_UNSIGNED_BYTE, bump.data());
        // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without this
        // setting the textures would be incomplete and not sample their image.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
}

// Object names valid only in the context that was current in uploadMesh. buffers[0] holds the
// vertices and buffers[1] the indices; they last until runForThreads destroys the context.
struct GpuMesh {
    GLuint vertexArray = 0, buffers[2] = {0, 0};
    GLsizei indexCount = 0;
};

// Interleaves eight floats per vertex: position, normal, texture coordinates. size must be the one
// the mesh was made with, because ring and side are recovered from the vertex number. In the 4k
// mesh with 40 sides, vertex 85 is ring 2, side 5: the integer divisions give texels 2 x 511 / 50
// = 20 and 5 x 511 / 40 = 63, then u = 20 / 512 and v = 63 / 512.
GpuMesh uploadMesh(const BenchMesh& mesh, const BenchMeshSize& size) {
    std::vector<float> data;
    data.reserve(mesh.vertices.size() * 8);
    for (size_t k = 0; k < mesh.vertices.size(); ++k) {
        const Float3 p = mesh.vertices[k], n = mesh.normals[k];
        const float u = float((k / size.sides) * 511 / size.rings) / 512.0f, v = float((k % size.sides) * 511 / size.sides) / 512.0f;
        data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z, u, v});
    }
    GpuMesh gpu;
    glGenVertexArrays(1, &gpu.vertexArray);
    glBindVertexArray(gpu.vertexArray);
    glGenBuffers(2, gpu.buffers);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    // Attribute numbers match the layout locations in kVertexHead. The stride is 32 bytes and the
    // offsets are 0, 12 and 24; only the last attribute has two components.
    for (int a = 0; a < 3; ++a) {
        glEnableVertexAttribArray(GLuint(a));
        glVertexAttribPointer(GLuint(a), a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<const void*>(size_t(a) * 3 * sizeof(float)));
    }
    // The vertex array records this binding, so it must be bound here; drawMesh then binds the
    // vertex array alone and finds the indices too.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)), mesh.indices.data(),
                 GL_STATIC_DRAW);
    gpu.indexCount = GLsizei(mesh.indices.size());
    return gpu;
}

// The five programs have no initial value, so runForThreads has to build them all before the first
// drawFrame.
struct Scene {
    GLuint lit, shadow, background, bump, blend;
    GLuint quad = 0;  // the background's vertex array
    // A copy of the option, because the spot frame switches culling off and must know whether to
    // switch it back on.
    bool cull = true;
};

// Angles are in 256ths of a turn. drawMesh passes the nine values untransposed, so GL takes each
// group of three as a matrix column; the result turns a point about y first and then about x.
void rotationRows(int angleX, int angleY, float out[9]) {
    const double unit = 6.283185307179586 / 256.0;
    const double sx = std::sin(angleX * unit), cx = std::cos(angleX * unit);
    const double sy = std::sin(angleY * unit), cy = std::cos(angleY * unit);
    const double m[9] = {cy, sx * sy, -cx * sy, 0.0, cx, sx, sy, -sx * cy, cx * cy};
    for (int i = 0; i < 9; ++i) out[i] = float(m[i]);
}

// The uniform belongs to the program in use, so glUseProgram comes first. The null pointer in the
// draw call is offset 0 in the bound index buffer.
void drawMesh(GLuint program, const GpuMesh& gpu, const float rows[9]) {
    glUseProgram(program);
    glUniformMatrix3fv(glGetUniformLocation(program, "uRotation"), 1, GL_FALSE, rows);
    glBindVertexArray(gpu.vertexArray);
    glDrawElements(GL_TRIANGLES, gpu.indexCount, GL_UNSIGNED_INT, nullptr);
}

// Draws and completes one frame, turning the mesh by one step of 256 per frame number; frame 256
// shows angle 0 again. It expects the depth test on, blending and stencil off and culling as in
// Scene, and leaves them so for the next frame.
void drawFrame(const Scene& s, Workload w, const GpuMesh& gpu, int frame) {
    float rows[9];
    rotationRows(kStartAngleX, frame & 255, rows);
    // The stencil must return to 0 each frame, or the pixels shadowed in the last frame would
    // refuse the new shadow.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (w == Workload::Spot) {
        glDisable(GL_CULL_FACE);
        glUseProgram(s.background);
        glBindVertexArray(s.quad);
        // The quad's depth of 0.999 just passes GL_LESS against the cleared 1.0 and stays behind
        // the mesh, whose z is halved to at most about 0.5.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The shadow darkens each pixel once: the stencil lets only the first fragment through.
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_EQUAL, 0, 0xFF);
        // With the depth test off, a fragment that passes the stencil test takes the third action.
        // The first raises the pixel from 0 to 1, and later ones fail the comparison with 0 and
        // change nothing.
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        drawMesh(s.shadow, gpu, rows);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        // Depth writes stop with the depth test, so the shadow, placed at z = 0, left no depth
        // behind that could hide the farther half of the mesh.
        glEnable(GL_DEPTH_TEST);
        if (s.cull) glEnable(GL_CULL_FACE);
        drawMesh(s.lit, gpu, rows);
    } else {
        drawMesh(w == Workload::Bump ? s.bump : s.blend, gpu, rows);
    }
    // GL calls may return before the drawing is done; waiting here makes the time taken in
    // medianFrameMs cover the whole frame.
    glFinish();
}

// Warm-up frames are drawn but not timed, and the timed ones continue their rotation: with the
// defaults, angles 0 to 4 warm up and 5 to 34 are measured.
double medianFrameMs(const Scene& s, Workload w, const GpuMesh& gpu, const Options& o) {
    using Clock = std::chrono::steady_clock;
    for (int f = 0; f < o.warmup; ++f) drawFrame(s, w, gpu, f);
    std::vector<double> ms;
    for (int f = 0; f < o.frames; ++f) {
        const auto start = Clock::now();
        drawFrame(s, w, gpu, o.warmup + f);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return peer::medianMs(std::move(ms));
}

// Does the whole run for one thread count: context, fixed GL state, programs, textures, then one
// output row for each mesh and workload. colour is declared before the context and outlives it,
// because OSMesa draws into memory that its caller supplies.
void runForThreads(const Options& o, int threads) {
    std::vector<uint8_t> colour;
    OSMesaContext context = peer::makeLlvmpipeContext(threads, kRenderWidth, kRenderHeight, colour);
    if (!context) fail("no GL 3.3 core context on llvmpipe");
    glClearColor(0, 0, 0, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    if (o.cullBackFaces) glEnable(GL_CULL_FACE);

    Scene s;
    s.cull = o.cullBackFaces;
    s.lit = buildProgram({kVertexHead, kLitVertex}, {kLitFragment});
    s.shadow = buildProgram({kVertexHead, kShadowVertex}, {kShadowFragment});
    s.background = buildProgram({kBackgroundVertex}, {kBackgroundFragment});
    s.bump = buildProgram({kVertexHead, kMapVertex}, {kBumpFragment});
    s.blend = buildProgram({kVertexHead, kMapVertex}, {kBlendFragment});
    uploadTextures();
    // Corners in strip order: bottom left, bottom right, top left, top right, which makes two
    // triangles covering the whole clip square.
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint quadBuffer;
    glGenVertexArrays(1, &s.quad);
    glBindVertexArray(s.quad);
    glGenBuffers(1, &quadBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A stride of 0 means tightly packed pairs. Attribute 0 is the corner input of
    // kBackgroundVertex.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // GL holds an error until it is read, so this one check covers the set-up calls above.
    if (GLenum err = glGetError(); err != GL_NO_ERROR) fail("GL error during set-up");

    for (int m : o.meshes) {
        const BenchMeshSize& size = kBenchMeshSizes[m];
        const BenchMesh mesh = makeBenchMesh(size);
        const GpuMesh gpu = uploadMesh(mesh, size);
        for (Workload w : o.workloads) {
            const double ms = medianFrameMs(s, w, gpu, o);
            // The rate follows from the median: 20 ms gives 1000 / 20 = 50 frames per second.
            std::printf("%-5s %10zu %8d  %-6s %10.2f %9.1f\n", size.name, mesh.indices.size() / 3, threads,
                        workloadName(w), ms, 1000.0 / ms);
            std::fflush(stdout);
        }
    }
    OSMesaDestroyContext(context);
}

// Wrong arguments end with status 2, failures while drawing with status 1.
[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: bench_peer_llvmpipe_modes_a [--threads 1,2,4] [--mesh 4k|64k|1M|all]\n"
                         "       [--mode spot|bump|tex2|all] [--frames N] [--warmup N] [--no-cull]\n");
    std::exit(2);
}

// usage does not return, so v is handed back only after a successful parse.
int parseCount(const std::string& text, int lowest, int limit) {
    int v = 0;
    if (!peer::parseCount(text, lowest, limit, v)) usage();
    return v;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The one option without a value, so it is handled before the check that another argument
        // follows.
        if (arg == "--no-cull") {
            o.cullBackFaces = false;
            continue;
        }
        if (i + 1 >= argc) usage();
        const std::string value = argv[++i];
        if (arg == "--threads") {
            if (!peer::parseThreadList(value, o.threads)) usage();
        } else if (arg == "--mesh") {
            if (value == "all") {
                o.meshes = {0, 1, 2};
                continue;
            }
            // The list is emptied before the search, so an unknown name leaves it empty and is
            // caught below.
            o.meshes.clear();
            for (int m = 0; m < int(std::size(kBenchMeshSizes)); ++m)
                if (value == kBenchMeshSizes[m].name) o.meshes.push_back(m);
            if (o.meshes.empty()) usage();
        } else if (arg == "--mode") {
            if (value == "spot") o.workloads = {Workload::Spot};
            else if (value == "bump") o.workloads = {Workload::Bump};
            else if (value == "tex2") o.workloads = {Workload::Tex2};
            else if (value != "all") usage();
        } else if (arg == "--frames") {
            // At least one timed frame is required, so the median has a sample; the warm-up may be
            // 0.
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
    std::printf("# llvmpipe peer of modes 0, 4, 6, 7, 8: %d x %d, zoom %.0f, median of %d frames, back faces %s\n",
                vx::kRenderWidth, vx::kRenderHeight, double(vx::kZoom), o.frames, o.cullBackFaces ? "culled" : "drawn");
    std::printf("%-5s %10s %8s  %-6s %10s %9s\n", "mesh", "triangles", "threads", "mode", "ms_median", "fps");
    // The heading must leave the buffer before the child processes start: a forked child inherits
    // unwritten output and would print it again when stdout is a file or pipe.
    std::fflush(stdout);
    return vx::peer::runPerThreadCount(o.threads, [&](int threads) { vx::runForThreads(o, threads); });
}
