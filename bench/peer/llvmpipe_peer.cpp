// The peer measurement: Mesa's llvmpipe, through an off-screen OSMesa context, draws the same
// generated meshes at the same render size and zoom as our renderer, with three lights shaded per
// vertex (Gouraud) and per pixel (Phong). Each thread count runs in its own child process, because
// llvmpipe reads LP_NUM_THREADS once, when its screen is created.
//
//   bench_peer_llvmpipe [--threads 1,2,4] [--mesh 4k|64k|1M|all] [--mode gouraud|phong|all]
//                       [--frames N] [--warmup N] [--ppm DIR] [--no-cull]
//
// --no-cull draws back faces too, as Vexlor does with its "culling" button off.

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
#include <cstring>
#include <string>
#include <vector>

#include "bench_meshes.h"

namespace vx {
namespace {

// The render area of a 1920 x 1080 screen; the zoom is half its height, in pixels per model unit.
constexpr int kRenderWidth = 1488;
constexpr int kRenderHeight = 980;
constexpr float kZoom = float(kRenderHeight / 2);
// Tilt so that the torus is seen at an angle, as after a few turns of the workbench's rotation.
constexpr int kStartAngleX = 40;

enum class ShadeMode { Gouraud, Phong };

struct Options {
    std::vector<int> threads = {1};
    std::vector<int> meshes = {0, 1, 2};  // indices into kBenchMeshSizes
    std::vector<ShadeMode> modes = {ShadeMode::Gouraud, ShadeMode::Phong};
    int frames = 30;
    int warmup = 5;
    std::string ppmDir;  // empty: no images
    bool cullBackFaces = true;
};

struct GpuMesh {
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
};

struct Program {
    GLuint id = 0;
    GLint rotation = -1;
    GLint screenScale = -1;
};

struct FrameTimes {
    double medianMs = 0, p90Ms = 0;
};

// Three lights in view space (x right, y down, z away from the viewer), each pointing toward the
// light, with the colours of the workbench's start-up lights (blue, green, red there; rgb here).
constexpr char kLightBlock[] = R"(
const vec3 lightDir[3] = vec3[3](vec3(0.0, 0.0, -1.0),
                                 vec3(-0.408248, -0.408248, -0.816497),
                                 vec3(0.408248, 0.408248, -0.816497));
const vec3 lightDiffuse[3] = vec3[3](vec3(0.043, 0.278, 0.2), vec3(0.004, 1.0, 0.004),
                                     vec3(0.004, 0.004, 0.051));
const vec3 lightAmbient[3] = vec3[3](vec3(0.067, 0.388, 0.059), vec3(0.004, 0.004, 0.004),
                                     vec3(0.275, 0.118, 0.275));
const vec3 lightSpecular[3] = vec3[3](vec3(0.02, 1.0, 1.0), vec3(1.0, 1.0, 1.0),
                                      vec3(1.0, 1.0, 0.098));
const float shininess = 20.0;
const vec3 toViewer = vec3(0.0, 0.0, -1.0);

vec3 shade(vec3 n) {
    n = normalize(n);
    vec3 colour = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        float diffuse = max(dot(n, lightDir[i]), 0.0);
        vec3 halfway = normalize(lightDir[i] + toViewer);
        float specular = diffuse > 0.0 ? pow(max(dot(n, halfway), 0.0), shininess) : 0.0;
        colour += lightAmbient[i] + lightDiffuse[i] * diffuse + lightSpecular[i] * specular;
    }
    return min(colour, vec3(1.0));
}
)";

// uRotation takes model space to view space; uScreenScale takes zoomed view x, y to clip space,
// flipping y because rows grow downward on our screen. Depth: view z / 2 keeps the unit box
// (|z| <= sqrt 3) inside the clip range, smaller nearer as in our depth buffer.
constexpr char kVertexHead[] = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat3 uRotation;
uniform vec2 uScreenScale;
)";

constexpr char kGouraudVertex[] = R"(
out vec3 vColour;
void main() {
    vec3 p = uRotation * position;
    gl_Position = vec4(p.xy * uScreenScale, p.z * 0.5, 1.0);
    vColour = shade(uRotation * normal);
}
)";

constexpr char kGouraudFragment[] = R"(#version 330 core
in vec3 vColour;
out vec4 fragColour;
void main() { fragColour = vec4(vColour, 1.0); }
)";

constexpr char kPhongVertex[] = R"(
out vec3 vNormal;
void main() {
    vec3 p = uRotation * position;
    gl_Position = vec4(p.xy * uScreenScale, p.z * 0.5, 1.0);
    vNormal = uRotation * normal;
}
)";

constexpr char kFragmentHead[] = R"(#version 330 core
in vec3 vNormal;
out vec4 fragColour;
)";

constexpr char kPhongFragment[] = R"(
void main() { fragColour = vec4(shade(vNormal), 1.0); }
)";

const char* modeName(ShadeMode mode) { return mode == ShadeMode::Gouraud ? "gouraud" : "phong"; }

[[noreturn]] void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "bench_peer_llvmpipe: %s%s\n", what, detail);
    std::exit(1);
}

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

Program buildProgram(ShadeMode mode) {
    GLuint vs, fs;
    if (mode == ShadeMode::Gouraud) {
        vs = compileShader(GL_VERTEX_SHADER, {kVertexHead, kLightBlock, kGouraudVertex});
        fs = compileShader(GL_FRAGMENT_SHADER, {kGouraudFragment});
    } else {
        vs = compileShader(GL_VERTEX_SHADER, {kVertexHead, kPhongVertex});
        fs = compileShader(GL_FRAGMENT_SHADER, {kFragmentHead, kLightBlock, kPhongFragment});
    }
    Program program;
    program.id = glCreateProgram();
    glAttachShader(program.id, vs);
    glAttachShader(program.id, fs);
    glLinkProgram(program.id);
    GLint ok = 0;
    glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetProgramInfoLog(program.id, sizeof log - 1, nullptr, log);
        fail("program link failed: ", log);
    }
    glDeleteShader(vs);
    glDeleteShader(fs);
    program.rotation = glGetUniformLocation(program.id, "uRotation");
    program.screenScale = glGetUniformLocation(program.id, "uScreenScale");
    return program;
}

// Interleaved position and normal, uploaded once into static buffers.
GpuMesh uploadMesh(const BenchMesh& mesh) {
    std::vector<float> interleaved;
    interleaved.reserve(mesh.vertices.size() * 6);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Float3 p = mesh.vertices[i], n = mesh.normals[i];
        interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    GpuMesh gpu;
    glGenVertexArrays(1, &gpu.vertexArray);
    glBindVertexArray(gpu.vertexArray);
    glGenBuffers(1, &gpu.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glGenBuffers(1, &gpu.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    gpu.indexCount = GLsizei(mesh.indices.size());
    return gpu;
}

void releaseMesh(GpuMesh& gpu) {
    glDeleteBuffers(1, &gpu.indexBuffer);
    glDeleteBuffers(1, &gpu.vertexBuffer);
    glDeleteVertexArrays(1, &gpu.vertexArray);
    gpu = {};
}

// Row-major rotation, the spin about y followed by the tilt about x, angles in 1/256 turns. Points
// are row vectors, so the matrix uploaded untransposed acts as uRotation * p in the shader.
void rotationRows(int angleX, int angleY, float out[9]) {
    const double unit = 6.283185307179586 / 256.0;
    const double sx = std::sin(angleX * unit), cx = std::cos(angleX * unit);
    const double sy = std::sin(angleY * unit), cy = std::cos(angleY * unit);
    // Ry x Rx in row-vector form.
    const double m[9] = {cy, sx * sy, -cx * sy, 0.0, cx, sx, sy, -sx * cy, cx * cy};
    for (int i = 0; i < 9; ++i) out[i] = float(m[i]);
}

void drawFrame(const Program& program, const GpuMesh& gpu, int frame) {
    float rows[9];
    rotationRows(kStartAngleX, frame & 255, rows);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUniformMatrix3fv(program.rotation, 1, GL_FALSE, rows);
    glDrawElements(GL_TRIANGLES, gpu.indexCount, GL_UNSIGNED_INT, nullptr);
    glFinish();
}

FrameTimes timeFrames(const Program& program, const GpuMesh& gpu, const Options& options) {
    using Clock = std::chrono::steady_clock;
    for (int f = 0; f < options.warmup; ++f) drawFrame(program, gpu, f);
    std::vector<double> ms;
    for (int f = 0; f < options.frames; ++f) {
        const auto start = Clock::now();
        drawFrame(program, gpu, options.warmup + f);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    FrameTimes times;
    times.medianMs = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) * 0.5;
    times.p90Ms = ms[std::min(n - 1, size_t(std::ceil(0.9 * double(n))) - 1)];
    return times;
}

// The colour buffer as a binary PPM, top row first (OSMesa keeps the bottom row first).
void writePpm(const std::string& path, const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "bench_peer_llvmpipe: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", kRenderWidth, kRenderHeight);
    std::vector<uint8_t> row(size_t(kRenderWidth) * 3);
    for (int y = kRenderHeight - 1; y >= 0; --y) {
        const uint8_t* src = rgba.data() + size_t(y) * kRenderWidth * 4;
        for (int x = 0; x < kRenderWidth; ++x)
            std::memcpy(&row[size_t(x) * 3], src + size_t(x) * 4, 3);
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

OSMesaContext createContext() {
    const int attribs[] = {OSMESA_FORMAT, OSMESA_RGBA,
                           OSMESA_DEPTH_BITS, 24,
                           OSMESA_STENCIL_BITS, 0,
                           OSMESA_ACCUM_BITS, 0,
                           OSMESA_PROFILE, OSMESA_CORE_PROFILE,
                           OSMESA_CONTEXT_MAJOR_VERSION, 3,
                           OSMESA_CONTEXT_MINOR_VERSION, 3,
                           0};
    OSMesaContext context = OSMesaCreateContextAttribs(attribs, nullptr);
    if (!context) fail("OSMesaCreateContextAttribs failed (GL 3.3 core)");
    return context;
}

// One thread count, in a fresh process: context, meshes, programs, and one table row per case.
void runForThreads(const Options& options, int threads) {
    const std::string count = std::to_string(threads);
    setenv("LP_NUM_THREADS", count.c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);

    OSMesaContext context = createContext();
    std::vector<uint8_t> colour(size_t(kRenderWidth) * kRenderHeight * 4);
    if (!OSMesaMakeCurrent(context, colour.data(), GL_UNSIGNED_BYTE, kRenderWidth, kRenderHeight))
        fail("OSMesaMakeCurrent failed");
    std::fprintf(stderr, "# threads %d: %s, GL %s\n", threads, reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                 reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    glViewport(0, 0, kRenderWidth, kRenderHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Front faces wind counter-clockwise on the GL window (y up) after the y flip of the projection.
    if (options.cullBackFaces) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);

    Program programs[2] = {buildProgram(ShadeMode::Gouraud), buildProgram(ShadeMode::Phong)};
    for (const Program& p : programs) {
        glUseProgram(p.id);
        glUniform2f(p.screenScale, kZoom / (kRenderWidth / 2), -kZoom / (kRenderHeight / 2));
    }
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", err);
        fail("GL error during set-up: ", code);
    }

    for (int meshIndex : options.meshes) {
        const BenchMeshSize& size = kBenchMeshSizes[meshIndex];
        const BenchMesh mesh = makeBenchMesh(size);
        GpuMesh gpu = uploadMesh(mesh);
        for (ShadeMode mode : options.modes) {
            const Program& program = programs[mode == ShadeMode::Gouraud ? 0 : 1];
            glUseProgram(program.id);
            const FrameTimes times = timeFrames(program, gpu, options);
            std::printf("%-5s %10zu %8d  %-8s %10.2f %10.2f %9.1f\n", size.name, mesh.indices.size() / 3,
                        threads, modeName(mode), times.medianMs, times.p90Ms, 1000.0 / times.medianMs);
            std::fflush(stdout);
            if (!options.ppmDir.empty())
                writePpm(options.ppmDir + "/peer_" + size.name + "_" + modeName(mode) + "_t" + count + ".ppm",
                         colour);
        }
        releaseMesh(gpu);
    }
    for (const Program& p : programs) glDeleteProgram(p.id);
    OSMesaDestroyContext(context);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: bench_peer_llvmpipe [--threads 1,2,4] [--mesh 4k|64k|1M|all]\n"
                 "                           [--mode gouraud|phong|all] [--frames N] [--warmup N] [--ppm DIR]\n"
                 "                           [--no-cull]\n");
    std::exit(2);
}

// An integer in lowest .. limit, or usage.
int parseCount(const char* text, int lowest, int limit) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < lowest || value > limit) usage();
    return int(value);
}

std::vector<int> parseThreadList(const std::string& text) {
    std::vector<int> list;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        // 0 is llvmpipe's own choice: no rasterizer threads, everything on the calling thread.
        list.push_back(parseCount(text.substr(start, comma - start).c_str(), 0, 64));
        start = comma + 1;
    }
    return list;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-cull") {
            options.cullBackFaces = false;
            continue;
        }
        if (i + 1 >= argc) usage();
        const std::string value = argv[++i];
        if (arg == "--threads") {
            options.threads = parseThreadList(value);
        } else if (arg == "--mesh") {
            if (value == "all") continue;
            options.meshes.clear();
            for (int m = 0; m < int(std::size(kBenchMeshSizes)); ++m)
                if (value == kBenchMeshSizes[m].name) options.meshes.push_back(m);
            if (options.meshes.empty()) usage();
        } else if (arg == "--mode") {
            if (value == "gouraud") options.modes = {ShadeMode::Gouraud};
            else if (value == "phong") options.modes = {ShadeMode::Phong};
            else if (value != "all") usage();
        } else if (arg == "--frames") {
            options.frames = parseCount(value.c_str(), 1, 100000);
        } else if (arg == "--warmup") {
            options.warmup = parseCount(value.c_str(), 0, 100000);
        } else if (arg == "--ppm") {
            options.ppmDir = value;
        } else {
            usage();
        }
    }
    return options;
}

}  // namespace
}  // namespace vx

int main(int argc, char** argv) {
    const vx::Options options = vx::parseOptions(argc, argv);
    std::printf("# llvmpipe peer: %d x %d, zoom %.0f, median of %d frames after %d warm-up, back faces %s\n",
                vx::kRenderWidth, vx::kRenderHeight, double(vx::kZoom), options.frames, options.warmup,
                options.cullBackFaces ? "culled" : "drawn");
    std::printf("%-5s %10s %8s  %-8s %10s %10s %9s\n", "mesh", "triangles", "threads", "mode", "ms_median",
                "ms_p90", "fps");
    std::fflush(stdout);
    int status = 0;
    for (int threads : options.threads) {
        // Nothing of GL exists in this process, so the child starts clean and reads its own setting.
        const pid_t child = fork();
        if (child < 0) vx::fail("fork failed");
        if (child == 0) {
            vx::runForThreads(options, threads);
            std::fflush(stdout);
            _exit(0);
        }
        int childStatus = 0;
        if (waitpid(child, &childStatus, 0) < 0 || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
    }
    return status;
}
