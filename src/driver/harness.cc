#include "driver/harness.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "cli/parse.h"
#include "driver/process.h"
#include "report/io_error.h"
#include "report/utf8.h"

namespace proctor {

namespace {

// "argument {n} is not valid UTF-8: \"{escaped}\"", with printable ASCII as
// itself, backslash and quote escaped, every other byte as \xNN.
std::string invalid_argument_message(int index, std::string_view argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string message = "argument " + std::to_string(index) + " is not valid UTF-8: \"";
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      message += '\\';
      message += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      message += c;
    } else {
      message += "\\x";
      message += kHex[byte >> 4];
      message += kHex[byte & 0xF];
    }
  }
  message += '"';
  return message;
}

bool descriptor_1_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace

void harness_main(TestTable tests, int argc, char** argv) {
  std::vector<std::string_view> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (!is_valid_utf8(argument)) fatal_error(invalid_argument_message(i, argument));
    args.push_back(argument);
  }

  const ProcessEnvironment env;
  ParseOutcome outcome = parse_run_options(args, env);
  switch (outcome.kind) {
    case ParseOutcome::Kind::kHelpShown:
      return;
    case ParseOutcome::Kind::kFailed:
      exit_with_error_line(outcome.message);
    case ParseOutcome::Kind::kFatal:
      fatal_error(outcome.message);
    case ParseOutcome::Kind::kReady:
      break;
  }

  const FlowContext context{env, standard_output(), &descriptor_1_is_terminal};
  const RunOptions& options = outcome.options;
  Result<void> result;
  if (options.list_only) {
    result = list_flow(options, tests, context);
  } else {
    auto verdict = run_flow(options, tests, context);
    if (!verdict) {
      result = verdict.error();
    } else if (!verdict.value()) {
      // A failed run: only reachable with tests that can fail.
      exit_process(ERROR_EXIT_STATUS);
    }
  }
  if (!result) {
    exit_with_error_line("io error when listing tests: " + render_io_error(result.error()));
  }
}

}  // namespace proctor
