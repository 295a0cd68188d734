/*
 * Draws a progress line that overwrites itself and is erased by finish() or the destructor.
 * m_drawn links the two sides: finish() writes nothing unless update() has drawn since the last
 * clearing.
 */
#include "cmdline/progress.h"

#include <unistd.h>

namespace cmdline {

Progress::Progress(std::string label, bool enabled, std::FILE* stream)
    : m_label(std::move(label)),
      m_enabled(enabled && stream && ::isatty(::fileno(stream))),
      m_stream(stream),
      m_start(std::chrono::steady_clock::now()),
      m_last(m_start) {}

Progress::~Progress() { finish(); }

void Progress::update(long long done, long long total, const std::string& extra) {
  if (!m_forced) {
    if (!m_enabled) return;
    auto now = std::chrono::steady_clock::now();
    // After the first second, an update with done equal to total skips the 100 ms limit, so the
    // last count is shown.
    if (now - m_start < std::chrono::seconds(1)) return;
    // A few redraws a second are enough for the eye and cheap for the run.
    if (m_drawn && now - m_last < std::chrono::milliseconds(100) && done != total) return;
    m_last = now;
  }
  // \033[K removes what a longer earlier line left behind. The percentage is cut off, not rounded:
  // 3 of 8 shows 37 %.
  if (total > 0)
    std::fprintf(m_stream, "\r%s: %lld/%lld (%lld %%)%s%s\033[K", m_label.c_str(), done, total,
                 done * 100 / total, extra.empty() ? "" : " ", extra.c_str());
  else
    std::fprintf(m_stream, "\r%s: %lld%s%s\033[K", m_label.c_str(), done, extra.empty() ? "" : " ",
                 extra.c_str());
  std::fflush(m_stream);
  m_drawn = true;
}

void Progress::finish() {
  if (!m_drawn) return;
  std::fprintf(m_stream, "\r\033[K");
  std::fflush(m_stream);
  m_drawn = false;
}

}  // namespace cmdline
