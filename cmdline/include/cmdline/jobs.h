#pragma once
// Batch subcommands run their files on several workers (--jobs N) and still
// write their logs as one worker would: every file's result is a Record,
// delivered to the calling process in the order of the files. The same
// Record, written to a file, is what a per-file run leaves for merge-logs.
//
// Workers are N child processes (fork) that each take file after file: the
// engines keep process-wide generator state, which a worker has to itself,
// and what a worker builds once (tables, patterns) serves its later files.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cmdline {

/// Processors online (at least 1): the default of --jobs.
unsigned defaultJobs();

/// The value of --jobs: a whole number from 1 to 1024; nullopt otherwise.
std::optional<unsigned> parseJobs(const std::string& text);

/// Ordered text fields: one "key=value" line each, with "\", newline and
/// carriage return written as \\, \n and \r. Keys may repeat.
class Record {
public:
  Record& add(const std::string& key, const std::string& value);
  Record& add(const std::string& key, long long value) { return add(key, std::to_string(value)); }
  /// First value of `key`, or `fallback`.
  std::string get(const std::string& key, const std::string& fallback = "") const;
  bool has(const std::string& key) const;
  /// Every value of `key`, in order.
  std::vector<std::string> all(const std::string& key) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return m_fields; }

  std::string text() const;
  /// nullopt when a line has no "=" or an unknown escape.
  static std::optional<Record> parse(const std::string& text);

private:
  std::vector<std::pair<std::string, std::string>> m_fields;
};

struct OrderedJobs {
  size_t count = 0;
  unsigned jobs = 1;
  /// Asked in the calling process before item i starts, in order; false ends
  /// the run there (items already started finish and are delivered).
  std::function<bool(size_t i)> mayStart;
  /// Item i starts only once item waitFor(i) < i has been delivered (an
  /// output it must see); kNoWait when it depends on nothing.
  std::function<size_t(size_t i)> waitFor;
  /// What the calling process knows when item i is handed out that the
  /// worker needs (workers are forked once, at the start); may be empty.
  std::function<std::string(size_t i)> brief;
  /// Does item i. With jobs > 1 in a worker process: what it changes in
  /// memory stays there, only the returned record comes back.
  std::function<Record(size_t i, const std::string& brief)> work;
  /// The record of a worker that ended without one (killed, crashed).
  std::function<Record(size_t i, const std::string& why)> lost;
  /// Receives item i's record in the calling process, in order of i.
  std::function<void(size_t i, const Record& result)> deliver;
};
constexpr size_t kNoWait = static_cast<size_t>(-1);

/// Runs the items; with jobs 1 all in this process, one after the other.
/// @returns the number of items delivered (a prefix of the items).
size_t runOrdered(const OrderedJobs& run);

}  // namespace cmdline
