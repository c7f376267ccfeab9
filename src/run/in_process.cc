// Running a plan in the harness's own process, one test after another, for
// a debugger.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "process/captured_output.h"
#include "process/clock.h"
#include "process/pending_output.h"
#include "process/posix.h"
#include "process/unique_fd.h"
#include "run/report_end.h"
#include "run/run_modes.h"
#include "runtime/body.h"

namespace proctor {

namespace {

// The standard descriptors of the harness, set aside while a test has its own.
class SavedDescriptors {
 public:
  SavedDescriptors() {
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  SavedDescriptors(const SavedDescriptors&) = delete;
  SavedDescriptors& operator=(const SavedDescriptors&) = delete;
  ~SavedDescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
      // Putting the harness's own descriptors back; if that fails there is
      // nothing better to put there.
      if (saved_[fd] >= 0) {
        (void)redirect(saved_[fd], fd);
        (void)::close(saved_[fd]);
      } else {
        (void)::close(fd);
      }
    }
  }

 private:
  int saved_[3];
};

// Moves what the test wrote into `file` to `output` (up to its limit, the
// rest counted) and empties the file for the next test.
Result<void> collect_file_output(int file, CapturedOutput& output) {
  const off_t size = lseek(file, 0, SEEK_END);
  if (size < 0) return IoError::from_errno(errno);
  if (auto read = output.append_file(file, 0, static_cast<std::uint64_t>(size)); !read) {
    return read;
  }
  if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0) {
    return IoError::from_errno(errno);
  }
  return {};
}

// Runs the entry at `index` with the test's descriptors in place: standard
// input on `null_input`, output and error on `capture` when it is valid.
Result<BodyOutcome> run_here(const RunPlan& plan, std::size_t index, int null_input, int capture,
                             std::uint64_t& ran_ns) {
  flush_test_streams();
  const SavedDescriptors saved;
  if (auto in = redirect(null_input, STDIN_FILENO); !in) return in.error();
  if (capture >= 0) {
    if (auto out = redirect(capture, STDOUT_FILENO); !out) return out.error();
    if (auto err = redirect(capture, STDERR_FILENO); !err) return err.error();
  }
  const std::uint64_t started = monotonic_ns();
  BodyOutcome body = run_planned(plan, index);
  ran_ns = monotonic_ns() - started;
  flush_test_streams();
  return body;
}

}  // namespace

Result<RunEnd> run_in_process(const RunPlan& plan, RunObserver& observer) {
  // A test that forks must not leave its child the output it buffered.
  flush_stdout_before_forks();
  UniqueFd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!null_input.valid()) return IoError::from_errno(errno);
  UniqueFd capture;
  if (plan.capture) {
    // A file rather than a pipe, which this process could not drain while
    // the test writes; emptied after each test.
    auto file = open_capture_file(std::nullopt);
    if (!file) return file.error();
    capture = std::move(file.value());
  }
  CapturedOutput output(plan.output_limit);

  for (std::size_t index = 0; index < plan.tests.size(); ++index) {
    const PlannedTest& test = plan.tests[index];
    if (!test.run) {
      if (auto reported = report_not_run(*test.entry, observer); !reported) return reported.error();
      continue;
    }
    if (auto started = observer.test_started(*test.entry); !started) return started.error();
    if (auto delivered = observer.before_waiting(); !delivered) return delivered.error();
    std::uint64_t ran_ns = 0;
    auto body = run_here(plan, index, null_input.get(), capture.get(), ran_ns);
    if (!body) return body.error();
    if (capture.valid()) {
      if (auto collected = collect_file_output(capture.get(), output); !collected) {
        return collected.error();
      }
    }
    CapturedOutput* const kept = capture.valid() ? &output : nullptr;
    // A test in this process cannot be ended without ending the harness
    // (and one paused in a debugger must not be): its time limit is held
    // against it when it returns.
    auto reported = past_time_limit(plan, index, std::chrono::nanoseconds(ran_ns))
                        ? report_lost_test(plan, index,
                                           describe_late_return(body.value().failed,
                                                                std::move(body.value().message),
                                                                time_limit(plan, index)),
                                           elapsed_from_ns(ran_ns), kept, observer)
                        : report_body_end(plan, index, std::move(body).value(),
                                          elapsed_from_ns(ran_ns), kept, observer);
    if (!reported) return reported.error();
    if (reported.value() == AfterEnd::kStartNothing) break;
  }
  return RunEnd{};
}

}  // namespace proctor
