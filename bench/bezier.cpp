// The teapot under a control-point drag: one rebuild of the surface (evaluation, seam merge,
// normals, chunks, edges), and one step of a drag in the workbench as the window runs it (a mouse
// move that rebuilds, then a pass of the frame loop at the default 1488 x 980 render size).
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/bezier_editor.h"
#include "app/window_proc.h"
#include "app/workbench.h"
#include "platform/headless/headless_platform.h"
#include "procedural/bezier.h"

namespace vx {
namespace {

void TeapotDragRebuild(benchmark::State& state) {
    WorkerPool pool(4);
    SilentReporter reporter;
    BezierState bezier = makeBezierState();
    Mesh mesh;
    buildBezierSurface(mesh, bezier.objects[0], bezier.gathered, DerivedSettings{}, pool, reporter);
    const Float3 p = bezier.objects[0].points[40];
    int k = 0;
    for (auto _ : state) {
        const DisplacedPoint d{41, {p.x + 0.01f * float(k++ % 8), p.y, p.z}};
        rebuildBezierSurface(mesh, bezier.objects[0], d, bezier.gathered, DerivedSettings{}, pool, reporter);
        benchmark::DoNotOptimize(mesh.vertexCount);
    }
}
BENCHMARK(TeapotDragRebuild)->Unit(benchmark::kMillisecond);

void TeapotDragStepWithFrame(benchmark::State& state) {
    HeadlessPlatform platform(ScreenSize{1920, 1080});
    AppOptions options;
    options.builtin = BuiltinObject::Teapot;
    options.threads = 4;
    int code = 0;
    WorkbenchPtr bench = startWorkbench(platform, options, &code);
    setButtonState(bench->buttons, kRunStop, 0);
    setButtonState(bench->buttons, kBezierEdit, 0);
    setButtonState(bench->buttons, kSpeed, 1);  // no 3 ms sleep
    runFramePass(*bench, platform, &code);
    // Start a drag on any marker the frame drew.
    const Geometry& g = bench->geometry;
    int mx = -1, my = -1;
    for (int y = 0; y < g.renderHeight && mx < 0; ++y)
        for (int x = 0; x < g.renderWidth; ++x) {
            const size_t i = size_t(y) * g.renderWidth + x;
            if (bench->buffers.pick[i] != 0 && bench->buffers.frame[i] == 0x00FFFF00u) {
                mx = x;
                my = y;
                break;
            }
        }
    Event e;
    e.type = EventType::LeftDown;
    e.x = mx;
    e.y = my + 30;
    handleEvent(*bench, e);
    if (!bench->bezier.drag.dragging) state.SkipWithError("no marker");
    int k = 0;
    for (auto _ : state) {
        Event m;
        m.type = EventType::MouseMove;
        m.x = mx + (k++ % 16);
        m.y = my + 30;
        platform.pushEvent(m);
        runFramePass(*bench, platform, &code);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TeapotDragStepWithFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
