/*
 * Records when and in which process each test ran, and renders the result as a JSON timeline.
 * Placing a test notes its process and start time in running_; its test or benchmark result turns
 * that note into a finished slice, and document() prints the slices collected so far. The
 * containers have no lock, so calls must not overlap. The two file functions at the end share one
 * truncating write, so saving replaces whatever creation left.
 */
#include "driver/run_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/output.h"
#include "base/text.h"
#include "base/variables.h"
#include "process/clock.h"
#include "report/escape.h"

namespace proctor {

namespace {

// Microseconds with three decimals: the unit of the format.
void append_microseconds(std::string& out, std::uint64_t ns) {
  // Whole microseconds come first: 1234500 ns gives "1234", then ".5" from the 500 left over.
  out += std::to_string(ns / 1000);
  const std::uint64_t rest = ns % 1000;
  if (rest == 0) return;
  // Adding 1000 keeps the leading zeros: a rest of 50 becomes "1050", then "050", and is trimmed
  // to "05". The trimming stops in time because a nonzero rest has a nonzero digit.
  std::string fraction = std::to_string(1000 + rest).substr(1);
  while (fraction.back() == '0') fraction.pop_back();
  out += '.';
  out += fraction;
}

void append_string(std::string& out, std::string_view text) {
  Text escaped;
  append_json_escaped(escaped, text);
  out += '"';
  out += escaped.view();
  out += '"';
}

void append_lane_name(std::string& out, int harness, int lane, std::string_view name) {
  out += "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": " + std::to_string(harness) +
         ", \"tid\": " + std::to_string(lane) + ", \"args\": {\"name\": ";
  append_string(out, name);
  out += "}}";
}

// Returns string literals, which live as long as the process, so a slice can keep the bare
// pointer.
const char* outcome_name(TestOutcome outcome) {
  switch (outcome) {
    case TestOutcome::kPassed: return "ok";
    case TestOutcome::kFailed: return "FAILED";
    case TestOutcome::kIgnored: return "ignored";
  }
  return "";
}

}  // namespace

RunTrace::RunTrace(RunObserver& inner, std::uint64_t origin_ns, int harness)
    : inner_(inner), origin_ns_(origin_ns), harness_(harness) {}

Result<void> RunTrace::test_started(const TestEntry& entry) { return inner_.test_started(entry); }

void RunTrace::test_placed(const TestEntry& entry, int process) {
  // The key is the entry's address, so the same object must come back when the test ends. Placing
  // an entry again before that restarts its clock.
  running_[&entry] = Placement{process, monotonic_ns()};
  // Each process is listed once, in order of first use, which is the order document() names the
  // lanes in.
  if (std::find(lanes_.begin(), lanes_.end(), process) == lanes_.end()) lanes_.push_back(process);
  inner_.test_placed(entry, process);
}

void RunTrace::end_slice(const TestEntry& entry, const char* outcome) {
  const auto placed = running_.find(&entry);
  // A test that never ran (not selected to run, or no worker to run it)
  // has no place on the timeline.
  if (placed == running_.end()) return;
  // The name is copied, while category and outcome stay pointers and must outlive the trace.
  slices_.push_back(Slice{std::string(entry.name), entry.benchmark ? "benchmark" : "test", outcome,
                          placed->second.process, placed->second.start_ns, monotonic_ns()});
  // With the note gone, a second result for the same entry adds no slice.
  running_.erase(placed);
}

Result<void> RunTrace::test_finished(const TestResult& result) {
  // The slice is closed before the event is forwarded, so time the inner observer spends reporting
  // is not counted as test time.
  end_slice(*result.entry, outcome_name(result.outcome));
  return inner_.test_finished(result);
}

Result<void> RunTrace::bench_finished(const TestEntry& entry, const BenchSummary& summary,
                                      Elapsed duration) {
  end_slice(entry, "measured");
  return inner_.bench_finished(entry, summary, duration);
}

Result<void> RunTrace::test_still_running(const TestEntry& entry) {
  return inner_.test_still_running(entry);
}

// Leaves running_ alone: the slice of a test whose worker died ends only when its result arrives.
Result<void> RunTrace::worker_died(const TestEntry& last_test, std::string_view how) {
  return inner_.worker_died(last_test, how);
}

Result<void> RunTrace::before_waiting() { return inner_.before_waiting(); }

void RunTrace::phase(std::string_view name, std::uint64_t begin_ns, std::uint64_t end_ns) {
  // The null outcome makes document() leave out the "args" object.
  slices_.push_back(Slice{std::string(name), "harness", nullptr, harness_, begin_ns, end_ns});
}

std::string RunTrace::document() const {
  std::string out = "{\"displayTimeUnit\": \"ms\", \"traceEvents\": [\n";
  out += "{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": " + std::to_string(harness_) +
         ", \"tid\": " + std::to_string(harness_) + ", \"args\": {\"name\": \"test run\"}},\n";
  append_lane_name(out, harness_, harness_, "harness");
  for (const int lane : lanes_) {
    // The harness lane was named above; a test placed in the harness process itself must not name
    // it twice.
    if (lane == harness_) continue;
    out += ",\n";
    append_lane_name(out, harness_, lane, "worker " + std::to_string(lane));
  }
  for (const Slice& slice : slices_) {
    // Each element brings its own leading comma, so the array stays valid JSON even without
    // slices.
    out += ",\n{\"name\": ";
    append_string(out, slice.name);
    out += ", \"cat\": \"";
    out += slice.category;
    out += "\", \"ph\": \"X\", \"pid\": " + std::to_string(harness_) +
           ", \"tid\": " + std::to_string(slice.lane) + ", \"ts\": ";
    // The times are unsigned, so a start before the origin is raised to it rather than wrapping to
    // a huge number. With origin 5000, begin 7500 and end 9000, "ts" is 2.5 and "dur" 1.5.
    const std::uint64_t begin = std::max(slice.begin_ns, origin_ns_) - origin_ns_;
    const std::uint64_t end = std::max(slice.end_ns, slice.begin_ns);
    append_microseconds(out, begin);
    out += ", \"dur\": ";
    append_microseconds(out, end - slice.begin_ns);
    if (slice.outcome != nullptr) {
      out += ", \"args\": {\"outcome\": \"";
      out += slice.outcome;
      out += "\"}";
    }
    out += '}';
  }
  out += "\n]}\n";
  return out;
}

namespace {

// Writes `document` to the file at `path`, created or emptied.
Result<void> write_file(std::string_view path, std::string_view document) {
  const std::string name(path);
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return IoError::from_errno(errno);
  auto wrote = write_all(fd, document);
  // Closes even after a failed write, so the descriptor does not leak. The write's error takes
  // precedence; a failing close still counts, since some file systems report lost data only then.
  const bool closed = ::close(fd) == 0;
  if (!wrote) return wrote;
  if (!closed) return IoError::from_errno(errno);
  return {};
}

Checked<void> write_trace_file(std::string_view path, std::string_view document, const char* verb) {
  if (auto wrote = write_file(path, document); !wrote) {
    return FatalError{std::string("Failed to ") + verb + " the trace file `" + std::string(path) +
                          "` (" + variable_info(Variable::kTraceFile).name + ")",
                      wrote.error()};
  }
  return {};
}

}  // namespace

Checked<void> create_trace_file(std::string_view path) {
  return write_trace_file(path, "", "create");
}

Checked<void> save_trace(std::string_view path, std::string_view document) {
  return write_trace_file(path, document, "write");
}

}  // namespace proctor
