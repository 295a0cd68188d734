#pragma once
// Worker threads for the chunks of a run. Chunks are independent, so the
// engine work of several runs at once while the driver's own thread reads
// the source and writes the sink in chunk order. The threads live as long as
// the run: the engine keeps its per-thread scratch (maps, motion fields,
// mark layouts) from chunk to chunk.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cinetra/engine/run_control.h"

namespace cinetra::detail {

/// Threads a run uses for @p requested (0 or less: every core).
inline int32_t resolveThreads(int32_t requested) {
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int32_t>(cores) : 1;
}

class ChunkPool {
public:
  explicit ChunkPool(int32_t threads) {
    for (int32_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
  }
  ~ChunkPool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closing = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
  }
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  void submit(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
  }

private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_closing = false;
  std::vector<std::thread> m_threads;
};

/// A flag one worker sets when its chunk is done and the driver waits on.
class DoneFlag {
public:
  void set() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_done; });
  }
  void reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = false;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
};

/// Waits, on every way out of a run, for each job still in flight, so no
/// worker touches a volume after it has gone.
template <typename Job>
struct DrainOnExit {
  std::deque<Job*>& jobs;
  ~DrainOnExit() {
    for (Job* j : jobs) j->done.wait();
  }
};

/// The progress hooks of a chunk worked on another thread: recorded there
/// (frame slots, and -1 for a detected frame) and replayed on the driver's
/// thread in chunk order, so the caller's hooks never run concurrently.
struct RecordedHooks {
  std::vector<int32_t> events;

  RunControl control(const RunControl* caller) {
    RunControl c;
    if (caller) c.stop = caller->stop;
    c.onFrame = [this](int32_t slot) { events.push_back(slot); };
    c.onFound = [this] { events.push_back(-1); };
    return c;
  }
  /// Returns true when a stop came during a hook that one thread would
  /// have followed with more work on the chunk: one thread checks the stop
  /// before every frame, so it would have dropped the chunk there.
  bool replay(const RunControl* caller) const {
    if (!caller) return false;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] < 0)
        caller->found();
      else
        caller->frameDone(events[i]);
      if (i + 1 < events.size() && caller->stopRequested()) return true;
    }
    return false;
  }
};

}  // namespace cinetra::detail
