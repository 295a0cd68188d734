#include "cmdline/jobs.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cmdline/args.h"

namespace cmdline {

unsigned defaultJobs() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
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
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string value;
    for (size_t i = equals + 1; i < line.size(); ++i) {
      if (line[i] != '\\') {
        value += line[i];
        continue;
      }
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
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::string bytes;
};

// Ends a worker whose pipe is closed: its record, or why there is none.
Record finish(const OrderedJobs& run, size_t index, Worker& worker) {
  ::close(worker.fd);
  int status = 0;
  while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string why;
  if (WIFSIGNALED(status)) why = "worker ended by signal " + std::to_string(WTERMSIG(status));
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) why = "worker failed";
  std::optional<Record> record;
  if (why.empty() && !(record = Record::parse(worker.bytes))) why = "worker returned an unreadable result";
  if (!why.empty()) return run.lost ? run.lost(index, why) : Record().add("lost", why);
  return *record;
}

}  // namespace

size_t runOrdered(const OrderedJobs& run) {
  if (run.jobs <= 1) {
    size_t i = 0;
    for (; i < run.count; ++i) {
      if (run.mayStart && !run.mayStart(i)) break;
      run.deliver(i, run.work(i));
    }
    return i;
  }
  // Started items run ahead of the delivered ones by at most this much, so
  // that the records waiting for a slow item stay few.
  const size_t window = 4 * static_cast<size_t>(run.jobs);
  std::map<size_t, Worker> active;
  std::map<size_t, Record> ready;
  size_t started = 0, delivered = 0;
  bool stopped = false;
  for (;;) {
    while (!stopped && started < run.count && active.size() < run.jobs && started - delivered < window) {
      const size_t after = run.waitFor ? run.waitFor(started) : kNoWait;
      if (after != kNoWait && after >= delivered) break;
      if (run.mayStart && !run.mayStart(started)) {
        stopped = true;
        break;
      }
      int pipeEnds[2];
      std::fflush(nullptr);  // nothing buffered is written twice
      pid_t pid = -1;
      if (::pipe(pipeEnds) == 0) {
        pid = ::fork();
        if (pid < 0) {
          ::close(pipeEnds[0]);
          ::close(pipeEnds[1]);
        }
      }
      if (pid == 0) {
        ::close(pipeEnds[0]);
        int code = 0;
        try {
          code = writeAll(pipeEnds[1], run.work(started).text()) ? 0 : 1;
        } catch (...) {
          code = 1;
        }
        ::_exit(code);
      }
      if (pid < 0) {
        // No worker to be had: this item runs here.
        ready.emplace(started, run.work(started));
      } else {
        ::close(pipeEnds[1]);
        active.emplace(started, Worker{pid, pipeEnds[0], {}});
      }
      ++started;
    }
    while (!ready.empty() && ready.begin()->first == delivered) {
      run.deliver(delivered, ready.begin()->second);
      ready.erase(ready.begin());
      ++delivered;
    }
    if (active.empty()) {
      if (stopped || started == run.count) break;
      continue;  // what waited on a delivered item may start now
    }
    std::vector<pollfd> fds;
    std::vector<size_t> indices;
    for (const auto& [index, worker] : active) {
      fds.push_back({worker.fd, POLLIN, 0});
      indices.push_back(index);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR: Ctrl-C is seen by mayStart
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Worker& worker = active.at(indices[k]);
      char buffer[65536];
      const ssize_t n = ::read(worker.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        worker.bytes.append(buffer, static_cast<size_t>(n));
        continue;
      }
      ready.emplace(indices[k], finish(run, indices[k], worker));
      active.erase(indices[k]);
    }
  }
  return delivered;
}

}  // namespace cmdline
