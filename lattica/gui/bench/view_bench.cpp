// Drawing speed of the window under Mesa's software rasteriser: building
// the display lists and drawing one frame of a generated terrain of
// 100,000 triangles and of the 1,000,000-point world the VRML benchmark
// loads, and opening such a world in the window (load, model list entry,
// lists, first frame) against loading it headless, in the same run.
//
// Times are CPU time of the whole process (user + system, Mesa's
// rasteriser threads included), which stays comparable on a loaded
// machine. Without a display the program starts itself again under
// `xvfb-run -a`: an OpenGL context with display lists needs an X server.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lattica/gui/main_window.h"
#include "testing/files.h"
#include "testing/worlds.h"
#include "vrml/vrml.h"

namespace {

using lattica::gui::MainWindow;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// 225 × 225 points give 100,352 triangles; 1000 × 1000 the 1 M-point world.
constexpr int kSmallGrid = 225;
constexpr int kLargeGrid = 1000;

double triangles(int grid) { return 2.0 * double(grid - 1) * double(grid - 1); }

class Worlds {
 public:
  const std::string& path(int grid) {
    auto it = m_paths.find(grid);
    if (it != m_paths.end()) return it->second;
    const std::string file = m_dir.file("terrain_" + std::to_string(grid) + ".wrl");
    wmtest::writeFile(file, wmtest::terrainWorld(grid));
    return m_paths[grid] = file;
  }

 private:
  wmtest::ScratchDir m_dir{"lattica_view_bench"};
  std::map<int, std::string> m_paths;
};

Worlds& worlds() {
  static Worlds w;
  return w;
}

// One window for the whole run, shown and exposed, its frame timer off so
// only the benchmark draws.
MainWindow& window() {
  static MainWindow* w = [] {
    auto* made = new MainWindow(false);
    made->setFrameTimerRunning(false);
    made->show();
    QElapsedTimer waited;
    waited.start();
    while ((!made->windowHandle() || !made->windowHandle()->isExposed()) && waited.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    made->view()->grabFramebuffer();  // the context and its first state
    return made;
  }();
  return *w;
}

std::string rendererName(MainWindow& w) {
  std::string name;
  w.withContext([&] {
    if (const GLubyte* s = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(s);
  });
  return name;
}

// Gives freed memory back to the system, so the next phase touches fresh
// pages as a new process would. Without it the phase measured second reuses
// the pages the first one faulted in and looks a third faster.
void freshHeap() { malloc_trim(0); }

void forgetModels(MainWindow& w) {
  // Scenes leave while the context is current, so their lists go with them.
  w.withContext([&] { w.state().models = lattica::app::ModelList(); });
}

double headlessLoad(const std::string& path) {
  freshHeap();
  auto scene = std::make_unique<vrml::Scene>();
  const double t0 = cpuSeconds();
  const int status = vrml::load(*scene, path);
  const double t1 = cpuSeconds();
  scene.reset();
  return status == vrml::kLoadOk ? t1 - t0 : -1;
}

// Display lists of every node built again and one frame drawn, on a world
// already open in the window.
void BM_ListsAndFrame(benchmark::State& state) {
  const int grid = int(state.range(0));
  const std::string& path = worlds().path(grid);
  MainWindow& w = window();
  if (!w.view()->hasContext() || !w.openPath(QString::fromStdString(path))) {
    state.SkipWithError("no OpenGL context or the world did not load");
    return;
  }
  w.view()->grabFramebuffer();
  vrml::Scene* scene = w.currentScene();
  const qreal ratio = w.view()->devicePixelRatioF();
  const lattica::render::FrameOptions frame{int(w.view()->width() * ratio), int(w.view()->height() * ratio), false};
  double lists = 0, draw = 0, load = 0;
  for (auto _ : state) {
    w.withContext([&] {
      const double t0 = cpuSeconds();
      scene->initializeAll();  // every node rebuilds its list
      glFinish();
      const double t1 = cpuSeconds();
      w.view()->renderer().drawFrame(*scene, frame);
      glFinish();
      const double t2 = cpuSeconds();
      lists += t1 - t0;
      draw += t2 - t1;
    });
    state.PauseTiming();
    load += headlessLoad(path);
    state.ResumeTiming();
  }
  forgetModels(w);
  const double n = double(state.iterations());
  state.counters["triangles"] = triangles(grid);
  state.counters["lists_ms"] = lists / n * 1e3;
  state.counters["frame_ms"] = draw / n * 1e3;
  state.counters["load_ms"] = load / n * 1e3;
  state.counters["x_load"] = (lists + draw) / load;
  state.SetLabel(rendererName(w));
}
BENCHMARK(BM_ListsAndFrame)->Arg(kSmallGrid)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ListsAndFrame)->Arg(kLargeGrid)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// File › Open as the window does it, up to the first frame on screen,
// against the headless load of the same file; goal: x_headless ≤ 1.5.
void BM_OpenInWindow(benchmark::State& state) {
  const int grid = int(state.range(0));
  const std::string& path = worlds().path(grid);
  MainWindow& w = window();
  if (!w.view()->hasContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  double windowed = 0, headless = 0;
  for (auto _ : state) {
    freshHeap();
    const double t0 = cpuSeconds();
    const bool opened = w.openPath(QString::fromStdString(path));
    w.view()->grabFramebuffer();  // attaches the model (lists) and draws its first frame
    const double t1 = cpuSeconds();
    if (!opened) state.SkipWithError("the world did not load");
    windowed += t1 - t0;
    state.PauseTiming();
    forgetModels(w);
    headless += headlessLoad(path);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["triangles"] = triangles(grid);
  state.counters["window_ms"] = windowed / n * 1e3;
  state.counters["headless_ms"] = headless / n * 1e3;
  state.counters["x_headless"] = windowed / headless;
  state.SetLabel(rendererName(w));
}
BENCHMARK(BM_OpenInWindow)->Arg(kSmallGrid)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenInWindow)->Arg(kLargeGrid)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Starts the program again under xvfb-run when there is no display.
void ensureDisplay(int argc, char** argv) {
  if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) return;
  if (std::getenv("LATTICA_VIEW_BENCH_XVFB")) {
    std::fprintf(stderr, "lattica_view_bench: xvfb-run gave no display\n");
    std::exit(1);
  }
  setenv("LATTICA_VIEW_BENCH_XVFB", "1", 1);
  static char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) self[n] = '\0';
  std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                             const_cast<char*>("-screen 0 1280x1024x24"), n > 0 ? self : argv[0]};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::fprintf(stderr, "lattica_view_bench: no display and xvfb-run cannot be started\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  ensureDisplay(argc, argv);
  // Display lists need the X platform; offscreen gives no OpenGL context.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
