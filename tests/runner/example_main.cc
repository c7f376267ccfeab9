// A stand-in main for the example suite: runs every linked test with the
// runner and prints one line per event, for example_suite_test to read.
//
//   result {ok|FAILED|ignored} {name} {milliseconds}
//   failure {name}: {line of the failure message}
//   output {name}: {line of the captured output}
//
// Exits 0 when no test failed, else 101.

#include <cstdlib>
#include <string>

#include "base/output.h"
#include "registry/registry.h"
#include "run/runner.h"

namespace {

using proctor::Result;

Result<void> write_out(std::string_view text) { return proctor::write_all(1, text); }

// Puts "kind name: " before each line of the text, so the reader can tell which test a line
// belongs to. "a\nb" and "a\nb\n" both give two lines, and empty text gives none.
Result<void> write_lines(std::string_view kind, std::string_view name, std::string_view text) {
  std::string lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines += kind;
    lines += ' ';
    lines += name;
    lines += ": ";
    lines += text.substr(0, end);
    lines += '\n';
    // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return write_out(lines);
}

// Receives the runner's events. Its failed flag is only ever set, never cleared, and main reads it
// after the run.
class LinePrinter : public proctor::RunObserver {
 public:
  bool failed = false;

  Result<void> test_started(const proctor::TestEntry&) override { return {}; }
  Result<void> test_still_running(const proctor::TestEntry&) override { return {}; }
  // The example suite has no benchmarks, and this runs none.
  Result<void> bench_finished(const proctor::TestEntry&, const proctor::BenchSummary&,
                              proctor::Elapsed) override {
    return {};
  }

  // The result line goes first because the reader creates a test's entry from it, then adds the
  // failure and output lines. A write error skips the remaining lines and is returned to the
  // runner.
  Result<void> test_finished(const proctor::TestResult& result) override {
    const char* outcome = "ok";
    if (result.outcome == proctor::TestOutcome::kFailed) {
      outcome = "FAILED";
      failed = true;
    } else if (result.outcome == proctor::TestOutcome::kIgnored) {
      outcome = "ignored";
    }
    const std::string name(result.entry->name);
    if (auto written = write_out("result " + std::string(outcome) + ' ' + name + ' ' +
                                 std::to_string(result.duration.as_milliseconds()) + '\n');
        !written) {
      return written;
    }
    if (auto written = write_lines("failure", name, result.failure); !written) return written;
    return write_lines("output", name, result.output);
  }

  // Counts as a failure of the run even if every test's own result was good.
  Result<void> worker_died(const proctor::TestEntry& last_test, std::string_view how) override {
    failed = true;
    return write_out("worker died after " + std::string(last_test.name) + ": " + std::string(how) +
                     '\n');
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto collected = proctor::collect_linked_tests();
  if (!collected) {
    (void)proctor::write_all(2, "fatal error: " + collected.error().message() + '\n');
    return 101;
  }
  const auto& registry = collected.value();
  std::vector<const proctor::TestEntry*> selected;
  // The addresses are those of the registry's own entries, so the loop variable must stay a
  // reference and collected must outlive the run.
  for (const auto& test : registry.tests()) selected.push_back(&test);

  proctor::RunOptions options;
  options.show_output = true;
  // The first argument sets the thread count, 2 if there is none. Text that does not start with a
  // number gives 0.
  const std::uint64_t threads = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2;
  const proctor::RunPlan plan = proctor::make_run_plan(selected, options, threads, std::nullopt,
                                                       registry.integration_suite());
  LinePrinter printer;
  // An error here means the run itself broke down. It shares exit status 101 with failed tests,
  // but only it writes to standard error.
  if (auto run = proctor::run_tests(plan, printer); !run) {
    (void)proctor::write_all(2, "error: " + proctor::render_io_error(run.error()) + '\n');
    return 101;
  }
  return printer.failed ? 101 : 0;
}
