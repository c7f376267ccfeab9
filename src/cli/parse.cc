#include "cli/parse.h"

#include "cli/env_names.h"
#include "cli/env_settings.h"
#include "cli/help.h"
#include "cli/number.h"
#include "base/io_error.h"
#include "base/utf8.h"

namespace proctor {

namespace {

std::size_t index_of(OptionId id) { return static_cast<std::size_t>(id); }

const OptionSpec* find_long(std::string_view name) {
  for (const auto& row : parse_table()) {
    if (!row.long_name.empty() && row.long_name == name) return &row;
  }
  return nullptr;
}

const OptionSpec* find_short(std::string_view name) {
  if (name.size() != 1) return nullptr;
  for (const auto& row : parse_table()) {
    if (row.short_name != '\0' && row.short_name == name[0]) return &row;
  }
  return nullptr;
}

std::string quoted_failure(const char* before, std::string_view name, const char* after) {
  std::string message = before;
  message += name;
  message += after;
  return message;
}

std::string unrecognized(std::string_view name) {
  return quoted_failure("Unrecognized option: '", name, "'");
}

}  // namespace

GenericParse parse_arguments(std::span<const std::string_view> args) {
  GenericParse result;
  ParsedArgs& parsed = result.parsed;
  auto record = [&parsed](const OptionSpec& row) { ++parsed.counts[index_of(row.id)]; };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.free.push_back(arg);
      continue;
    }
    if (arg == "--") {
      parsed.free.insert(parsed.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         args.end());
      break;
    }

    // The argument's named option: its spelling as typed, the row, and the
    // attached value if any.
    std::string_view name;
    const OptionSpec* row = nullptr;
    std::optional<std::string_view> attached;
    if (arg[1] == '-') {
      const std::string_view body = arg.substr(2);
      const auto equals = body.find('=');
      name = body.substr(0, equals);
      if (equals != std::string_view::npos) attached = body.substr(equals + 1);
      row = name.size() == 1 ? find_short(name) : find_long(name);
      if (row == nullptr) {
        result.failure = unrecognized(name);
        return result;
      }
    } else {
      std::size_t at = 1;
      while (at < arg.size()) {
        // The arguments were validated as UTF-8 before parsing.
        const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(arg[at]));
        const std::string_view character = arg.substr(at, length);
        at += character.size();
        const OptionSpec* option = find_short(character);
        if (option == nullptr) {
          result.failure = unrecognized(character);
          return result;
        }
        if (option->arity == Arity::kFlag) {
          record(*option);
          continue;
        }
        name = character;
        row = option;
        if (at < arg.size()) attached = arg.substr(at);
        break;
      }
      if (row == nullptr) continue;  // a cluster of flags only
    }

    if (row->arity == Arity::kFlag) {
      if (attached) {
        result.failure = quoted_failure("Option '", name, "' does not take an argument");
        return result;
      }
      record(*row);
      continue;
    }
    if (!attached) {
      if (i + 1 == args.size()) {
        result.failure = quoted_failure("Argument to option '", name, "' missing");
        return result;
      }
      attached = args[++i];
    }
    const std::size_t index = index_of(row->id);
    if (parsed.counts[index] == 0) parsed.first_values[index] = *attached;
    if (row->occurrence == Occurrence::kRepeatable) {
      parsed.repeated_values[index].push_back(*attached);
    }
    record(*row);
  }

  for (const auto& row : parse_table()) {
    if (row.occurrence == Occurrence::kOnce && parsed.counts[index_of(row.id)] > 1) {
      result.failure =
          quoted_failure("Option '", row.primary_name(), "' given more than once");
      return result;
    }
  }
  return result;
}

namespace {

ParseOutcome failed(std::string message) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::kFailed;
  outcome.message = std::move(message);
  return outcome;
}

ParseOutcome fatal(std::string message) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::kFatal;
  outcome.message = std::move(message);
  return outcome;
}

std::string nightly_only(const char* name, const char* what) {
  return std::string("The \"") + name + "\" " + what +
         " is only accepted on the nightly compiler with -Z unstable-options";
}

ParseOutcome show_help(std::string_view program, Output& out) {
  const std::string text = help_text(program);
  auto written = out.write(text);
  if (written) written = out.flush();
  if (!written) return fatal("failed printing to stdout: " + render_io_error(written.error()));
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::kHelpShown;
  return outcome;
}

}  // namespace

ParseOutcome parse_run_options(std::span<const std::string_view> args, const Environment& env,
                               Output& out, int warning_fd) {
  const std::string_view program = args.empty() ? std::string_view() : args.front();
  GenericParse generic = parse_arguments(args.empty() ? args : args.subspan(1));
  if (!generic.failure.empty()) return failed(std::move(generic.failure));
  ParsedArgs& parsed = generic.parsed;
  auto present = [&parsed](OptionId id) { return parsed.present(id); };

  if (present(OptionId::kHelp)) return show_help(program, out);

  bool unstable = false;
  if (present(OptionId::kUnstableOptions)) {
    if (!env.get(PROCTOR_ENV_UNSTABLE)) {
      return failed("the option `Z` is only accepted on the nightly compiler");
    }
    if (parsed.value(OptionId::kUnstableOptions) != "unstable-options") {
      return failed("Unrecognized option to `Z`");
    }
    unstable = true;
  }

  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::kReady;
  RunOptions& options = outcome.options;

  const struct {
    OptionId id;
    const char* name;
    bool* field;
  } unstable_flags[] = {
      {OptionId::kForceRunInProcess, "force-run-in-process", &options.force_in_process},
      {OptionId::kExcludeShouldPanic, "exclude-should-panic", &options.exclude_should_panic},
      {OptionId::kFailFast, "fail-fast", &options.fail_fast},
      {OptionId::kReportTime, "report-time", nullptr},
      {OptionId::kEnsureTime, "ensure-time", nullptr},
  };
  for (const auto& flag : unstable_flags) {
    if (!present(flag.id)) continue;
    if (!unstable) return failed(nightly_only(flag.name, "flag"));
    if (flag.field != nullptr) *flag.field = true;
  }
  if (present(OptionId::kReportTime) || present(OptionId::kEnsureTime)) {
    auto thresholds = read_time_thresholds(env, present(OptionId::kEnsureTime));
    if (thresholds.stopped()) return fatal(std::move(thresholds.fatal_message));
    options.time_thresholds = thresholds.value;
  }

  if (present(OptionId::kShuffle)) {
    if (!unstable) return failed(nightly_only("shuffle", "flag"));
    options.shuffle_enabled = true;
  } else if (unstable) {
    options.shuffle_enabled = read_shuffle_default(env);
  }

  if (present(OptionId::kShuffleSeed)) {
    if (!unstable) return failed(nightly_only("shuffle-seed", "option"));
    const auto seed = parse_unsigned(parsed.value(OptionId::kShuffleSeed));
    if (!seed.ok()) {
      return failed("argument for --shuffle-seed must be a number (error: " +
                    std::string(number_error_text(seed.error)) + ")");
    }
    options.shuffle_seed = seed.value;
  } else if (unstable) {
    auto seed = read_shuffle_seed_default(env);
    if (seed.stopped()) return fatal(std::move(seed.fatal_message));
    options.shuffle_seed = seed.value;
  }

  const bool include_ignored = present(OptionId::kIncludeIgnored);
  const bool quiet = present(OptionId::kQuiet);
  options.exact_match = present(OptionId::kExact);
  options.list_only = present(OptionId::kList);
  options.skip_patterns = std::move(parsed.repeated_values[index_of(OptionId::kSkip)]);
  options.select_benchmarks = present(OptionId::kBench);
  options.select_tests = !options.select_benchmarks || present(OptionId::kTest);
  if (present(OptionId::kLogfile)) options.log_path = parsed.value(OptionId::kLogfile);

  const bool ignored = present(OptionId::kIgnored);
  if (include_ignored && ignored) {
    return failed("the options --include-ignored and --ignored are mutually exclusive");
  }
  options.ignored_selection = include_ignored ? IgnoredSelection::kInclude
                              : ignored       ? IgnoredSelection::kOnly
                                              : IgnoredSelection::kExclude;
  options.filters = std::move(parsed.free);

  options.no_capture = present(OptionId::kNocaptureDeprecated) ||
                       present(OptionId::kNoCapture) || read_no_capture_default(env);

  if (present(OptionId::kTestThreads)) {
    const auto count = parse_unsigned(parsed.value(OptionId::kTestThreads));
    if (!count.ok()) {
      return failed("argument for --test-threads must be a number > 0 (error: " +
                    std::string(number_error_text(count.error)) + ")");
    }
    if (count.value == 0) return failed("argument for --test-threads must not be 0");
    options.thread_count = count.value;
  }

  if (present(OptionId::kColor)) {
    const std::string_view value = parsed.value(OptionId::kColor);
    if (value == "auto") {
      options.color = ColorChoice::kAuto;
    } else if (value == "always") {
      options.color = ColorChoice::kAlways;
    } else if (value == "never") {
      options.color = ColorChoice::kNever;
    } else {
      return failed("argument for --color must be auto, always, or never (was " +
                    std::string(value) + ")");
    }
  }

  if (present(OptionId::kFormat)) {
    const std::string_view value = parsed.value(OptionId::kFormat);
    if (value == "pretty") {
      options.report_format = ReportFormat::kPretty;
    } else if (value == "terse") {
      options.report_format = ReportFormat::kTerse;
    } else if (value == "json") {
      if (!unstable) return failed(nightly_only("json", "format"));
      options.report_format = ReportFormat::kJson;
    } else if (value == "junit") {
      if (!unstable) return failed(nightly_only("junit", "format"));
      options.report_format = ReportFormat::kJunit;
    } else {
      return failed("argument for --format must be pretty, terse, json or junit (was " +
                    std::string(value) + ")");
    }
  } else if (quiet) {
    options.report_format = ReportFormat::kTerse;
  }

  options.show_output = present(OptionId::kShowOutput);

  if (options.log_path) {
    // The warning has no line terminator, and failing to write it changes
    // nothing about the outcome.
    (void)write_all(warning_fd, "warning: `--logfile` is deprecated");
  }
  return outcome;
}

}  // namespace proctor
