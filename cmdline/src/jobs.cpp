/*
 * Runs numbered items in forked worker processes and delivers their records in item order.
 * runOrdered sends an item number and its brief down a worker's task pipe; the worker answers with
 * a length and the record's text, which is parsed and held in a map until the items before it are
 * delivered. Only the work callback runs in the workers, so the other callbacks can share the
 * caller's state. With one job, or when no worker is left, work runs in the calling process too.
 */
#include "cmdline/jobs.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <map>

#include "cmdline/args.h"

namespace cmdline {

unsigned defaultJobs() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell; the result is then 1, so it is never zero.
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

std::optional<unsigned> parseJobs(const std::string& text) {
  const auto value = parseInteger(text, 1, 1024);
  if (!value) return std::nullopt;
  return static_cast<unsigned>(*value);
}

Record& Record::add(const std::string& key, const std::string& value) {
  m_fields.emplace_back(key, value);
  return *this;
}

// A key may occur more than once: this returns its first value, while all() returns the values in
// the order they were added.
std::string Record::get(const std::string& key, const std::string& fallback) const {
  for (const auto& [k, v] : m_fields)
    if (k == key) return v;
  return fallback;
}

bool Record::has(const std::string& key) const {
  for (const auto& field : m_fields)
    if (field.first == key) return true;
  return false;
}

std::vector<std::string> Record::all(const std::string& key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : m_fields)
    if (k == key) values.push_back(v);
  return values;
}

// Escaping line breaks in values keeps each field on one line. Keys are written as they are, so a
// key with '=' or a line break would not survive parse().
std::string Record::text() const {
  std::string out;
  for (const auto& [key, value] : m_fields) {
    out += key;
    out += '=';
    for (const char c : value) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else out += c;
    }
    out += '\n';
  }
  return out;
}

std::optional<Record> Record::parse(const std::string& text) {
  Record record;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // For a last line without '\n', end is text.size(), so start moves past the end and the loop
    // stops.
    start = end + 1;
    // The first '=' ends the key: "eq=a=b" gives key "eq" and value "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string value;
    for (size_t i = equals + 1; i < line.size(); ++i) {
      if (line[i] != '\\') {
        value += line[i];
        continue;
      }
      // A backslash with nothing after it makes the whole text invalid, as does an unknown escape.
      if (++i == line.size()) return std::nullopt;
      if (line[i] == '\\') value += '\\';
      else if (line[i] == 'n') value += '\n';
      else if (line[i] == 'r') value += '\r';
      else return std::nullopt;
    }
    record.add(line.substr(0, equals), value);
  }
  return record;
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
    // ended.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // End of input counts as failure even after some bytes; serve() relies on this to notice that
    // its task pipe was closed.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Messages are a 64-bit length (or item number) and then the bytes.
std::string frame(uint64_t head, const std::string& body) {
  // The number keeps the machine's own byte order, which is enough because both ends come from one
  // fork.
  std::string out(sizeof head, '\0');
  std::memcpy(out.data(), &head, sizeof head);
  return out + body;
}

constexpr size_t kIdle = static_cast<size_t>(-1);

// A worker with pid -1 has ended and gets no more items; one whose item is kIdle is free. bytes
// gathers an answer that arrives in pieces.
struct Worker {
  pid_t pid = -1;
  int tasks = -1;    ///< items to the worker: number, brief length, brief
  int results = -1;  ///< records back: length, text
  size_t item = kIdle;
  std::string bytes;
};

// The worker's loop: items in, records out, until its task pipe closes.
[[noreturn]] void serve(const OrderedJobs& run, int tasks, int results) {
  for (;;) {
    uint64_t item = 0, length = 0;
    // A closed task pipe is the normal end, hence status 0. _exit skips the exit handlers and
    // stdio buffers inherited from the calling process.
    if (!readAll(tasks, &item, sizeof item) || !readAll(tasks, &length, sizeof length)) ::_exit(0);
    std::string brief(length, '\0');
    if (length > 0 && !readAll(tasks, brief.data(), length)) ::_exit(1);
    std::string text;
    // An exception must not leave this function, or it would unwind into the child's copy of the
    // caller's stack.
    try {
      text = run.work(static_cast<size_t>(item), brief).text();
    } catch (...) {
      ::_exit(1);
    }
    if (!writeAll(results, frame(text.size(), text))) ::_exit(1);
  }
}

// On success the caller holds the write end of the task pipe and the read end of the result pipe.
// On failure the pipes made here are closed and worker is unchanged.
bool start(const OrderedJobs& run, std::vector<Worker>& workers, Worker& worker) {
  int tasks[2], results[2];
  if (::pipe(tasks) != 0) return false;
  if (::pipe(results) != 0) {
    ::close(tasks[0]);
    ::close(tasks[1]);
    return false;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only this worker's ends: the others' task pipes must close when the
    // calling process closes them.
    for (const Worker& other : workers) {
      if (other.tasks >= 0) ::close(other.tasks);
      if (other.results >= 0) ::close(other.results);
    }
    ::close(tasks[1]);
    ::close(results[0]);
    serve(run, tasks[0], results[1]);
  }
  ::close(tasks[0]);
  ::close(results[1]);
  if (pid < 0) {
    ::close(tasks[1]);
    ::close(results[0]);
    return false;
  }
  worker = Worker{pid, tasks[1], results[0], kIdle, {}};
  return true;
}

// Ends a worker: closes its pipes and collects it. @returns why it failed, or "".
std::string stop(Worker& worker) {
  // The pipes must close before the wait: an idle worker leaves its loop only when its task input
  // ends, so waiting first would block.
  if (worker.tasks >= 0) ::close(worker.tasks);
  if (worker.results >= 0) ::close(worker.results);
  worker.tasks = worker.results = -1;
  int status = 0;
  while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  worker.pid = -1;
  if (WIFSIGNALED(status)) return "worker ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "worker failed";
  return "";
}

Record lostRecord(const OrderedJobs& run, size_t index, const std::string& why) {
  return run.lost ? run.lost(index, why) : Record().add("lost", why);
}

}  // namespace

// Returns how many items were delivered; they are the items from 0 up to that count, without gaps.
size_t runOrdered(const OrderedJobs& run) {
  auto briefOf = [&](size_t i) { return run.brief ? run.brief(i) : std::string(); };
  // Here each record is delivered before the next item starts, so waitFor is not asked.
  if (run.jobs <= 1) {
    size_t i = 0;
    for (; i < run.count; ++i) {
      if (run.mayStart && !run.mayStart(i)) break;
      run.deliver(i, run.work(i, briefOf(i)));
    }
    return i;
  }
  // Handed-out items run ahead of the delivered ones by at most this much,
  // so that the records waiting for a slow item stay few.
  const size_t window = 4 * static_cast<size_t>(run.jobs);
  std::vector<Worker> workers;
  std::map<size_t, Record> ready;
  size_t started = 0, delivered = 0;
  bool stopped = false;
  const size_t wanted = std::min<size_t>(run.jobs, run.count);
  for (size_t w = 0; w < wanted; ++w) {
    Worker worker;
    // A failed start is not an error: the run goes on with the workers it has, or with none.
    if (!start(run, workers, worker)) break;
    workers.push_back(std::move(worker));
  }
  for (;;) {
    for (Worker& worker : workers) {
      if (worker.pid < 0 || worker.item != kIdle) continue;
      // With 3 jobs the window is 12: while item 0 is undelivered, items up to 11 may start and
      // item 12 waits.
      if (stopped || started == run.count || started - delivered >= window) break;
      const size_t after = run.waitFor ? run.waitFor(started) : kNoWait;
      // delivered is also the number of the next item to deliver, so waiting for item 2 ends once
      // delivered is 3. The loop breaks rather than trying a later item, because items start
      // strictly in order.
      if (after != kNoWait && after >= delivered) break;
      if (run.mayStart && !run.mayStart(started)) {
        stopped = true;
        break;
      }
      // The brief is made only now, so it can draw on the records delivered so far.
      const std::string brief = briefOf(started);
      if (!writeAll(worker.tasks, frame(started, frame(brief.size(), brief)))) {
        // The item still gets an entry; without one, delivery would stall at its number.
        ready.emplace(started, lostRecord(run, started, stop(worker)));
      } else {
        worker.item = started;
      }
      ++started;
    }
    // Without any worker left, the rest runs here.
    const bool anyWorker = std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return w.pid >= 0; });
    // Only one item runs per pass, so that its record is delivered before the next one starts.
    if (!anyWorker && !stopped && started < run.count && started - delivered < window) {
      const size_t after = run.waitFor ? run.waitFor(started) : kNoWait;
      if (after == kNoWait || after < delivered) {
        if (run.mayStart && !run.mayStart(started)) {
          stopped = true;
        } else {
          ready.emplace(started, run.work(started, briefOf(started)));
          ++started;
        }
      }
    }
    // The map is sorted by item number. With delivered at 2 and items 3 and 4 ready, nothing goes
    // out until item 2 arrives; then all three do.
    while (!ready.empty() && ready.begin()->first == delivered) {
      run.deliver(delivered, ready.begin()->second);
      ready.erase(ready.begin());
      ++delivered;
    }
    const bool busy = std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return w.item != kIdle; });
    if (!busy) {
      if ((stopped || started == run.count) && ready.empty()) break;
      continue;  // what waited on a delivered item may start now
    }
    std::vector<pollfd> fds;
    std::vector<Worker*> polled;
    for (Worker& worker : workers)
      if (worker.item != kIdle) {
        fds.push_back({worker.results, POLLIN, 0});
        // These pointers stay valid because workers does not grow after the starting loop; a
        // replacement is assigned in place.
        polled.push_back(&worker);
      }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR: Ctrl-C is seen by mayStart
    for (size_t k = 0; k < fds.size(); ++k) {
      // A closed pipe also sets revents, and the read below then returns 0.
      if (fds[k].revents == 0) continue;
      Worker& worker = *polled[k];
      char buffer[65536];
      const ssize_t n = ::read(worker.results, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const std::string why = stop(worker);
        // stop() returns an empty reason for a worker that exited with status 0, yet its item has
        // no answer, so a reason is filled in here.
        ready.emplace(worker.item, lostRecord(run, worker.item, why.empty() ? "worker ended early" : why));
        worker.item = kIdle;
        // A fresh worker takes its place.
        Worker fresh;
        // If no replacement starts, the slot keeps pid -1 and is passed over from then on.
        if (start(run, workers, fresh)) worker = std::move(fresh);
        continue;
      }
      worker.bytes.append(buffer, static_cast<size_t>(n));
      uint64_t length = 0;
      if (worker.bytes.size() < sizeof length) continue;
      std::memcpy(&length, worker.bytes.data(), sizeof length);
      // A 100-byte text needs 108 bytes with its length; until they are there, the part received
      // stays in bytes for the next poll.
      if (worker.bytes.size() < sizeof length + length) continue;
      auto record = Record::parse(worker.bytes.substr(sizeof length, length));
      ready.emplace(worker.item, record ? std::move(*record)
                                        : lostRecord(run, worker.item, "worker returned an unreadable result"));
      worker.bytes.erase(0, sizeof length + length);
      worker.item = kIdle;
    }
  }
  for (Worker& worker : workers)
    if (worker.pid >= 0) stop(worker);
  return delivered;
}

}  // namespace cmdline
