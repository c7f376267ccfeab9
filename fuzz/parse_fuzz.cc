// Fuzzes the command-line parser and the number rule.
//
// Input layout: the first byte chooses which variables of a fixed set are
// present in the environment (one bit each); the rest is the argument list,
// split at NUL bytes, program name first. Inputs with an argument that is
// not valid UTF-8 are skipped: the harness rejects those before parsing.
//
// Besides the sanitizers, the target checks:
//   - every outcome is well-formed (a failure has a message, the texts of a
//     ready record view the arguments, a thread count is never 0);
//   - parse_unsigned agrees with a reference built on strtoull for every
//     argument and for every attached value.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/output.h"
#include "base/utf8.h"
#include "cli/env_names.h"
#include "cli/number.h"
#include "cli/parse.h"

namespace {

struct Variable {
  const char* name;
  const char* value;
};

// The variables the parser consults, each with a value that is accepted and,
// for the numeric ones, a twin that is not; the selector byte picks any
// subset (a later entry of the same name wins).
constexpr Variable kVariables[] = {
    {PROCTOR_ENV_UNSTABLE, "1"},
    {PROCTOR_ENV_SHUFFLE, "1"},
    {PROCTOR_ENV_SHUFFLE_SEED, "42"},
    {PROCTOR_ENV_SHUFFLE_SEED, "4x2"},
    {PROCTOR_ENV_NOCAPTURE, "1"},
    {PROCTOR_ENV_TIME_UNIT, "10,20"},
    {PROCTOR_ENV_TIME_INTEGRATION, "20,10"},
    {PROCTOR_ENV_TEST_THREADS, "0"},
};

class FixedEnvironment final : public proctor::Environment {
 public:
  explicit FixedEnvironment(unsigned selector) : selector_(selector) {}

  std::optional<std::string_view> raw(const char* name) const override {
    std::optional<std::string_view> found;
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
      if (((selector_ >> i) & 1U) != 0 && std::strcmp(kVariables[i].name, name) == 0) {
        found = kVariables[i].value;
      }
    }
    return found;
  }

 private:
  unsigned selector_;
};

[[noreturn]] void report(const char* what, std::string_view detail) {
  std::string line = "parse_fuzz: ";
  line += what;
  line += ": \"";
  line += detail;
  line += "\"\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

// The number rule restated: a single leading '+' is dropped unless it is the
// whole text; the digits before the first non-digit are read with strtoull,
// whose range error is the rule's "too large".
proctor::ParsedNumber reference_unsigned(std::string_view text) {
  using proctor::NumberError;
  if (text.empty()) return {0, NumberError::kEmpty};
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return {0, NumberError::kInvalidDigit};
  const std::string prefix(text.substr(0, digits));
  errno = 0;
  const unsigned long long value = std::strtoull(prefix.c_str(), nullptr, 10);
  if (errno == ERANGE) return {0, NumberError::kTooLarge};
  if (digits < text.size()) return {0, NumberError::kInvalidDigit};
  return {value, NumberError::kNone};
}

void check_number(std::string_view text) {
  const proctor::ParsedNumber got = proctor::parse_unsigned(text);
  const proctor::ParsedNumber want = reference_unsigned(text);
  if (got.error != want.error) report("parse_unsigned error differs", text);
  if (got.ok() && got.value != want.value) report("parse_unsigned value differs", text);
  if (!got.ok() && got.value != 0) report("parse_unsigned value on error", text);
  if (got.ok() != proctor::number_error_text(got.error).empty()) {
    report("number_error_text disagrees with ok()", text);
  }
}

bool views_an_argument(std::string_view text, const std::vector<std::string>& storage) {
  for (const auto& arg : storage) {
    const char* begin = arg.data();
    const char* end = begin + arg.size();
    if (text.data() >= begin && text.data() + text.size() <= end) return true;
  }
  return false;
}

int open_null() {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int null_fd = open_null();
  static proctor::Output null_output(null_fd);

  if (size == 0) return 0;
  const FixedEnvironment env(data[0]);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  // Owned copies: each argument in its own allocation, as argv strings are,
  // so that a view running past its argument is caught.
  std::vector<std::string> storage;
  if (!rest.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = rest.find('\0', start);
      storage.emplace_back(rest.substr(start, nul == std::string_view::npos ? nul : nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  std::vector<std::string_view> args;
  args.reserve(storage.size());
  for (const auto& arg : storage) {
    if (!proctor::is_valid_utf8(arg)) return -1;  // not a possible command line
    args.push_back(arg);
  }

  for (const auto arg : args) {
    check_number(arg);
    // Attached values: everything after the first '=' of a long option and
    // after the first character of a short cluster.
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      check_number(arg.substr(equals + 1));
    }
    if (arg.size() > 2) check_number(arg.substr(2));
  }

  const proctor::ParseOutcome outcome = proctor::parse_run_options(args, env, null_output, null_fd);
  if (const auto* usage = std::get_if<proctor::UsageError>(&outcome)) {
    if (usage->message.empty()) report("a failure without a message", rest);
  } else if (const auto* fatal = std::get_if<proctor::FatalError>(&outcome)) {
    if (fatal->message.empty()) report("a fatal stop without a message", rest);
  } else if (const auto* options = std::get_if<proctor::RunOptions>(&outcome)) {
    for (const auto filter : options->filters) {
      if (!views_an_argument(filter, storage)) report("a filter outside the arguments", filter);
    }
    for (const auto skip : options->skip_patterns) {
      if (!views_an_argument(skip, storage)) report("a skip outside the arguments", skip);
    }
    if (options->log_path && !views_an_argument(*options->log_path, storage)) {
      report("a log path outside the arguments", *options->log_path);
    }
    if (options->thread_count && *options->thread_count == 0) {
      report("a ready record with zero threads", rest);
    }
    if (options->filters.size() + options->skip_patterns.size() > args.size()) {
      report("more texts than arguments", rest);
    }
  }
  return 0;
}
