// Running a plan in the harness's own process, one test after another, for
// a debugger.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "base/output.h"
#include "process/captured_output.h"
#include "process/clock.h"
#include "process/pending_output.h"
#include "process/posix.h"
#include "process/unique_fd.h"
#include "run/report_end.h"
#include "run/run_modes.h"
#include "runtime/body.h"
#include "runtime/failure_journal.h"
#include "runtime/failure_state.h"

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
  /// The harness's standard error, or -1.
  int error() const { return saved_[2]; }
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

// A test that crashes here ends the harness by its signal, as it would
// without one; first the harness's standard error is told where it was
// last known to be (a debugger stops the signal before this runs).
struct CrashNote {
  pid_t harness = 0;
  int error = -1;
  std::string_view test;
  const FailureJournal::Page* page = nullptr;
};
CrashNote g_crash_note;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe: reads, formats in place and writes.
void note_crash(int signal) {
  const CrashNote& note = g_crash_note;
  if (getpid() == note.harness && note.page != nullptr) {
    const int saved_errno = errno;
    FailureJournal::Place place;
    FailureJournal::place_of(*note.page, place);
    if (place.size != 0) {
      // "NAME: last check reached: ...", the place's indent cut to a space.
      (void)write_all(note.error, note.test);
      (void)write_all(note.error, ":");
      (void)write_all(note.error, place.view().substr(2));
      (void)write_all(note.error, "\n");
    }
    errno = saved_errno;
  }
  // The action is the default again (SA_RESETHAND), and the signal not
  // blocked in its handler (SA_NODEFER): raising it ends the process.
  (void)raise(signal);
}

// Installs note_crash for the body of one test; puts back what was there.
class CrashNotes {
 public:
  CrashNotes(int error, std::string_view test, const FailureJournal::Page* page) {
    g_crash_note = {getpid(), error, test, page};
    struct sigaction action {};
    action.sa_handler = note_crash;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    (void)sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
      (void)sigaction(kCrashSignals[i], &action, &saved_[i]);
    }
  }
  CrashNotes(const CrashNotes&) = delete;
  CrashNotes& operator=(const CrashNotes&) = delete;
  ~CrashNotes() {
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
      (void)sigaction(kCrashSignals[i], &saved_[i], nullptr);
    }
    g_crash_note.page = nullptr;
  }

 private:
  struct sigaction saved_[std::size(kCrashSignals)] = {};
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

// The failures of the tests run here, and their last checks and sections,
// go to `journal` while this lives.
class AttachedJournal {
 public:
  explicit AttachedJournal(const FailureJournal& journal) { journal.attach(); }
  AttachedJournal(const AttachedJournal&) = delete;
  AttachedJournal& operator=(const AttachedJournal&) = delete;
  ~AttachedJournal() { copy_failures_to(nullptr, false); }
};

// Runs the entry at `index` with the test's descriptors in place: standard
// input on `null_input`, output and error on `capture` when it is valid.
Result<BodyOutcome> run_here(const RunPlan& plan, std::size_t index, int null_input, int capture,
                             const FailureJournal::Page* page, std::uint64_t& ran_ns) {
  flush_test_streams();
  const SavedDescriptors saved;
  const CrashNotes notes(saved.error(), plan.tests[index].entry->name, page);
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
    auto file = open_capture_file(false);
    if (!file) return file.error();
    capture = std::move(file.value());
  }
  CapturedOutput output(plan.output_limit);
  // Where the running test was last known to be, for a crash or a test
  // that returns past its time limit.
  const FailureJournal journal;
  const AttachedJournal attached(journal);
  const FailureJournal::Page* const page = journal.page();

  for (std::size_t index = 0; index < plan.tests.size(); ++index) {
    const PlannedTest& test = plan.tests[index];
    if (!test.run) {
      if (auto reported = report_not_run(*test.entry, observer); !reported) return reported.error();
      continue;
    }
    if (auto started = observer.test_started(*test.entry); !started) return started.error();
    if (auto delivered = observer.before_waiting(); !delivered) return delivered.error();
    observer.test_placed(*test.entry, getpid());
    std::uint64_t ran_ns = 0;
    auto body = run_here(plan, index, null_input.get(), capture.get(), page, ran_ns);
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
                                           journal.with_last_place(describe_late_return(
                                               body.value().failed, std::move(body.value().message),
                                               time_limit(plan, index))),
                                           elapsed_from_ns(ran_ns), kept, observer)
                        : report_body_end(plan, index, std::move(body).value(),
                                          elapsed_from_ns(ran_ns), kept, observer);
    if (!reported) return reported.error();
    if (reported.value() == AfterEnd::kStartNothing) break;
  }
  return RunEnd{};
}

}  // namespace proctor
