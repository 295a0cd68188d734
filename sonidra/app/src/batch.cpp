/*
 * Casts or searches a list of WAV files and gathers the outcomes in input order, in this process
 * or in forked children. batchLength cuts the list at the first name that is not WAV; runBatchCast
 * and runBatchFind then give runFiles the remaining count and a lambda that handles one file. With
 * several jobs, a child runs one file, answers with a Wire through its pipe and exits, and the
 * parent holds each outcome back until the earlier ones are delivered. The detection report is
 * built afterwards from the delivered outcomes, and mergeReport applies the same cut to results of
 * other runs.
 */
#include "sonidra/app/batch.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "sonidra.h"

namespace sonidra::shell {

// Returns the length of the leading run of WAV names. For a.wav, b.mp3, c.wav it is 1 with
// stopCode 0: c.wav is never looked at. If b's type cannot be told, it is still 1, but stopCode
// carries fileType's code.
std::size_t batchLength(const std::vector<std::string>& inputs, int& stopCode) {
  stopCode = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The window tells the type from the selected name, not the folder.
    std::string type;
    const int rc = fileType(baseName(inputs[i]), type);
    if (rc != 0) {
      stopCode = rc;
      return i;
    }
    if (type != "wav") return i;
  }
  return inputs.size();
}

namespace {

// What a child process hands back through its pipe.
struct Wire {
  // Parent and child share this layout because the child is a fork of the same program, so the raw
  // struct can cross the pipe without any encoding.
  int result;
  double statistic;
  char message[8];  // any bytes, zeros included
  int messageLength;
};

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Runs work(0 .. count-1) and hands the outcomes to done() in index order.
BatchResult runFiles(std::size_t count, int jobs, const std::function<FindOutcome(std::size_t)>& work,
                     const BatchHooks& hooks) {
  BatchResult r;
  r.planned = count;
  // The one place where outcomes leave runFiles. Setting ran to i + 1 is right only because the
  // indexes arrive without gaps, starting at 0.
  auto deliver = [&](std::size_t i, const FindOutcome& o) {
    r.outcomes.push_back(o);
    r.ran = i + 1;
    if (hooks.fileDone) hooks.fileDone(i, o);
  };
  auto stop = [&] { return hooks.stopRequested && hooks.stopRequested(); };
  if (jobs <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (stop()) {
        r.interrupted = true;
        break;
      }
      deliver(i, work(i));
    }
    return r;
  }
  struct Child {
    std::size_t index;
    int fd;
  };
  std::map<pid_t, Child> running;
  // Children finish in any order, so outcomes wait here. If file 2 ends first, ready[2] is filled
  // but nothing is delivered until ready[0] and ready[1] are.
  std::vector<std::optional<FindOutcome>> ready(count);
  std::size_t next = 0, emitted = 0;
  while (emitted < count) {
    while (!r.interrupted && running.size() < static_cast<std::size_t>(jobs) && next < count) {
      if (stop()) {
        r.interrupted = true;
        break;
      }
      int fds[2];
      pid_t pid = -1;
      if (pipe(fds) == 0) {
        std::fflush(nullptr);  // nothing buffered may be written twice
        pid = fork();
        if (pid < 0) {
          close(fds[0]);
          close(fds[1]);
        }
      }
      if (pid == 0) {
        // The child finishes its file even when the batch is interrupted:
        // the parent stops between files.
        std::signal(SIGINT, SIG_IGN);
        close(fds[0]);
        const FindOutcome o = work(next);
        Wire w{};
        w.result = o.result;
        w.statistic = o.statistic;
        w.messageLength = static_cast<int>(std::min(o.message.size(), sizeof w.message));
        std::memcpy(w.message, o.message.data(), static_cast<std::size_t>(w.messageLength));
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which must
        // not run or be flushed a second time in the child.
        _exit(writeAll(fds[1], &w, sizeof w) ? 0 : 1);
      }
      if (pid < 0) {
        // No process to spare: this file runs here, in turn.
        if (running.empty()) {
          ready[next] = work(next);
          ++next;
        }
        break;
      }
      // The parent must drop its copy of the write end, or reading from a child that died without
      // answering would wait forever instead of seeing end of file.
      close(fds[1]);
      running[pid] = Child{next, fds[0]};
      ++next;
    }
    while (emitted < count && ready[emitted]) {
      deliver(emitted, *ready[emitted]);
      ++emitted;
    }
    if (running.empty()) {
      if (r.interrupted || next >= count) break;
      continue;
    }
    int status = 0;
    // Waiting before reading works because a Wire is far smaller than a pipe's buffer, so the
    // child's write cannot block. A much larger Wire would need reading first.
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    Wire w{};
    FindOutcome o;
    if (readAll(it->second.fd, &w, sizeof w) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      o.result = w.result;
      o.statistic = w.statistic;
      // Built from pointer and length, so zero bytes inside the message survive.
      o.message = std::string(w.message, static_cast<std::size_t>(std::clamp(w.messageLength, 0, 8)));
    } else {
      o.result = SONIDRA_E_GENERAL;  // the child died before it could answer
    }
    close(it->second.fd);
    ready[it->second.index] = o;
    running.erase(it);
    while (emitted < count && ready[emitted]) {
      deliver(emitted, *ready[emitted]);
      ++emitted;
    }
  }
  return r;
}

}  // namespace

BatchResult runBatchCast(const BatchCastJob& job, int jobs, const BatchHooks& hooks) {
  int stopCode = 0;
  const std::size_t count = batchLength(job.inputs, stopCode);
  BatchResult r = runFiles(
      count, jobs,
      [&job](std::size_t i) {
        CastRequest c;
        c.input = job.inputs[i];
        c.output = joinPath(job.destination, baseName(job.inputs[i]));
        c.key = job.key;
        c.multibit = job.multibit;
        c.message = job.message;
        FindOutcome o;
        o.result = castFile(c);
        return o;
      },
      hooks);
  r.stopCode = stopCode;
  return r;
}

BatchResult runBatchFind(const BatchFindJob& job, int jobs, const BatchHooks& hooks) {
  int stopCode = 0;
  const std::size_t count = batchLength(job.inputs, stopCode);
  const bool multibit = job.multibit && asksMode(job.level);
  BatchResult r = runFiles(
      count, jobs,
      [&job, multibit](std::size_t i) {
        FindRequest f;
        f.input = job.inputs[i];
        if (writesResults(job.level)) f.resultsBase = batchResultsBase(job.resultsFolder, baseName(job.inputs[i]));
        f.key = job.key;
        f.level = job.level;
        f.multibit = multibit;
        f.reserved = 2;
        return findFile(f);
      },
      hooks);
  r.stopCode = stopCode;
  // Runs over the outcomes, not the inputs, so an interrupted batch reports just the files that
  // ran.
  for (std::size_t i = 0; i < r.outcomes.size(); ++i)
    r.report += reportLines(job.inputs[i], r.outcomes[i].result, job.level, multibit, r.outcomes[i].message, true);
  return r;
}

std::string mergeReport(const std::vector<FileResult>& results, int& stopCode, std::size_t& used) {
  std::vector<std::string> names;
  for (const FileResult& f : results) names.push_back(f.file);
  used = batchLength(names, stopCode);
  std::string report;
  for (std::size_t i = 0; i < used; ++i) {
    const FileResult& f = results[i];
    report += reportLines(f.file, f.result, f.level, f.hasMessage, f.message, true);
  }
  return report;
}

}  // namespace sonidra::shell
