/*
 * Turns the process arguments into run options in two passes. The first is purely syntactic: it
 * matches names against the option table and records counts, values and free arguments. The second
 * checks meaning step by step, consulting the environment where a flag is absent, and fills the
 * options. Help is answered between the two, so it needs valid syntax but not valid values. The
 * first failure ends the parse and replaces the result, which makes the order of the steps decide
 * which message the user sees.
 */
#include "cli/parse.h"

#include "base/utf8.h"
#include "cli/env_names.h"
#include "cli/env_settings.h"
#include "cli/help.h"
#include "cli/number.h"

namespace proctor {

namespace {

// The counts, first values and repeated values of the parsed record are all indexed by this
// number.
std::size_t index_of(OptionId id) { return static_cast<std::size_t>(id); }

// Matches the full name only; abbreviations such as `--verb` for a longer name are not accepted.
const OptionRow* find_long(std::string_view name) {
  for (const auto& row : parse_table()) {
    // The emptiness test matters for an argument like `--=x`, whose name is empty and would
    // otherwise match the `-Z` row.
    if (!row.long_name.empty() && row.long_name == name) return &row;
  }
  return nullptr;
}

const OptionRow* find_short(std::string_view name) {
  // The size is in bytes, so a character outside ASCII never names an option.
  if (name.size() != 1) return nullptr;
  for (const auto& row : parse_table()) {
    // Without the '\0' test, a name consisting of a NUL byte would match the first row that has no
    // short name.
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

// The option an argument names: its spelling as typed, its row (null for a
// cluster of flags only) and the value attached to it, if any.
struct NamedOption {
  std::string_view name;
  const OptionRow* row = nullptr;
  // An empty attached value is still a value: `--skip=` attaches "", while `--skip` leaves this
  // unset and takes the next argument.
  std::optional<std::string_view> attached;
};

// "--name" or "--name=value"; a one-byte long name is a short name.
std::optional<NamedOption> name_long(std::string_view arg) {
  NamedOption named;
  const std::string_view body = arg.substr(2);
  const auto equals = body.find('=');
  // Only the first equals sign splits, so `--skip=a=b` names `skip` with the value `a=b`. Without
  // one, the count is npos and the name is the whole rest.
  named.name = body.substr(0, equals);
  if (equals != std::string_view::npos) named.attached = body.substr(equals + 1);
  // This makes `--h` equal to `-h`, and `--Z=unstable-options` a valid spelling of the gate.
  named.row = named.name.size() == 1 ? find_short(named.name) : find_long(named.name);
  if (named.row == nullptr) return std::nullopt;
  return named;
}

// "-abc": the flags of the cluster are counted in `parsed`; the first value
// option ends it and takes the rest of the argument as its value. Fails
// with the character that names no option.
Expected<NamedOption, UsageError> name_short_cluster(std::string_view arg, ParsedArgs& parsed) {
  NamedOption named;
  std::size_t at = 1;
  while (at < arg.size()) {
    // The arguments were validated as UTF-8 before parsing.
    const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(arg[at]));
    // Whole characters are taken so that an error message never shows half of one.
    const std::string_view character = arg.substr(at, length);
    at += character.size();
    const OptionRow* option = find_short(character);
    if (option == nullptr) return UsageError{unrecognized(character)};
    if (option->arity == Arity::kFlag) {
      // Counted here because the function can return only one named option. In `-qh` both flags
      // are counted and the returned row stays null.
      ++parsed.counts[index_of(option->id)];
      continue;
    }
    named.name = character;
    named.row = option;
    // `-Zunstable-options` attaches "unstable-options". An equals sign is not special here, so
    // `-Z=x` attaches "=x". With nothing left, the caller takes the next argument.
    if (at < arg.size()) named.attached = arg.substr(at);
    break;
  }
  return named;
}

// Turns `result` into the command-line error `message`; every path of the
// parse then returns that same object.
void fail(Expected<ParsedArgs, UsageError>& result, std::string message) {
  // The error replaces the parsed record, so references into it must not be used afterwards;
  // callers return at once.
  result = UsageError{std::move(message)};
}

}  // namespace

// Expects the arguments without the program name. Options and free arguments may be mixed in any
// order.
Expected<ParsedArgs, UsageError> parse_arguments(std::span<const std::string_view> args) {
  // Every path returns `result`, so the record is built where the caller
  // receives it and never moved.
  Expected<ParsedArgs, UsageError> result(std::in_place);
  ParsedArgs& parsed = result.value();

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty argument and a lone "-" are too short to be options and count as free.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.free.push_back(arg);
      continue;
    }
    if (arg == "--") {
      // Everything after the first bare "--" is free, even text that starts with a dash; the
      // marker itself is dropped.
      parsed.free.insert(parsed.free.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         args.end());
      break;
    }

    NamedOption named;
    if (arg[1] == '-') {
      auto found = name_long(arg);
      if (!found) {
        // The failed lookup returns no name, so it is cut out again: `--foo=1` is reported as
        // 'foo'.
        fail(result, unrecognized(arg.substr(2, arg.substr(2).find('='))));
        return result;
      }
      named = *found;
    } else {
      auto cluster = name_short_cluster(arg, parsed);
      if (!cluster) {
        fail(result, std::move(cluster).error().message);
        return result;
      }
      named = cluster.value();
      if (named.row == nullptr) continue;  // a cluster of flags only
    }

    const std::size_t index = index_of(named.row->id);
    if (named.row->arity == Arity::kFlag) {
      // Reached only by long spellings such as `--list=yes`, since flags in a cluster have already
      // been counted.
      if (named.attached) {
        fail(result, quoted_failure("Option '", named.name, "' does not take an argument"));
        return result;
      }
      ++parsed.counts[index];
      continue;
    }
    if (!named.attached) {
      if (i + 1 == args.size()) {
        fail(result, quoted_failure("Argument to option '", named.name, "' missing"));
        return result;
      }
      // The next argument is consumed whatever it looks like: `--skip --exact` skips names
      // containing "--exact" and does not turn on exact matching.
      named.attached = args[++i];
    }
    // Must come before the count is raised, as a zero count is what marks the first occurrence.
    if (parsed.counts[index] == 0) parsed.first_values[index] = *named.attached;
    if (named.row->occurrence == Occurrence::kRepeatable) {
      parsed.repeated_values[index].push_back(*named.attached);
    }
    ++parsed.counts[index];
  }

  // Repeats are checked only after the loop, so an unknown option or missing value is reported
  // first. Among several repeated options, table order picks the one named, and `-qq` is reported
  // as 'quiet'.
  for (const auto& row : parse_table()) {
    if (row.occurrence == Occurrence::kOnce && parsed.counts[index_of(row.id)] > 1) {
      fail(result, quoted_failure("Option '", row.primary_name(), "' given more than once"));
      return result;
    }
  }
  return result;
}

namespace {

ParseOutcome failed(std::string message) { return UsageError{std::move(message)}; }

// With "json" and "format" the message begins: The "json" format is only accepted.
std::string nightly_only(const char* name, const char* what) {
  return std::string("The \"") + name + "\" " + what +
         " is only accepted on the nightly compiler with -Z unstable-options";
}

ParseOutcome show_help(std::string_view program, Output& out) {
  const std::string text = help_text(program);
  auto written = out.write(text);
  // Flushing is part of success: buffered output can fail only here, and either failure becomes a
  // fatal error instead of HelpShown.
  if (written) written = out.flush();
  if (!written) return FatalError{"failed printing to stdout", written.error()};
  return HelpShown{};
}

// Each step of the validation fills its part of `options` from `parsed`
// and gives the outcome that ends the parse, or nothing to go on.
using Step = std::optional<ParseOutcome>;

Step apply_time_flags(const ParsedArgs& parsed, bool unstable, const Environment& env,
                      RunOptions& options) {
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
  // When several of these flags lack the gate, the order of this array decides which one is named.
  for (const auto& flag : unstable_flags) {
    if (!parsed.present(flag.id)) continue;
    if (!unstable) return failed(nightly_only(flag.name, "flag"));
    // The two time flags have no field of their own; here they only pass the gate, and the block
    // below acts on them.
    if (flag.field != nullptr) *flag.field = true;
  }
  // The threshold variables are read only when one of these flags is given, so a malformed one
  // cannot fail other runs.
  if (parsed.present(OptionId::kReportTime) || parsed.present(OptionId::kEnsureTime)) {
    auto thresholds = read_time_thresholds(env, parsed.present(OptionId::kEnsureTime));
    if (!thresholds) return std::move(thresholds).error();
    options.time_thresholds = thresholds.value();
  }
  return std::nullopt;
}

Step apply_shuffle(const ParsedArgs& parsed, bool unstable, const Environment& env,
                   RunOptions& options) {
  if (parsed.present(OptionId::kShuffle)) {
    if (!unstable) return failed(nightly_only("shuffle", "flag"));
    options.shuffle_enabled = true;
  } else if (unstable) {
    // The variable counts only with the gate open; otherwise it is ignored without an error.
    options.shuffle_enabled = read_shuffle_default(env);
  }

  if (parsed.present(OptionId::kShuffleSeed)) {
    if (!unstable) return failed(nightly_only("shuffle-seed", "option"));
    const auto seed = parse_unsigned(parsed.value(OptionId::kShuffleSeed));
    if (!seed.ok()) {
      return failed("argument for --shuffle-seed must be a number (error: " +
                    std::string(number_error_text(seed.error)) + ")");
    }
    // Stores the seed alone; `shuffle_enabled` keeps what was decided above.
    options.shuffle_seed = seed.value;
  } else if (unstable) {
    auto seed = read_shuffle_seed_default(env);
    if (!seed) return std::move(seed).error();
    options.shuffle_seed = seed.value();
  }
  return std::nullopt;
}

// Takes `parsed` as mutable because the skip patterns and filters are moved out; later steps must
// not read them from there.
Step apply_selection(ParsedArgs& parsed, RunOptions& options) {
  const bool include_ignored = parsed.present(OptionId::kIncludeIgnored);
  options.exact_match = parsed.present(OptionId::kExact);
  options.list_only = parsed.present(OptionId::kList);
  options.skip_patterns = std::move(parsed.repeated_values[index_of(OptionId::kSkip)]);
  options.select_benchmarks = parsed.present(OptionId::kBench);
  // Neither flag selects tests only, `--bench` alone benchmarks only, and `--bench --test` both.
  options.select_tests = !options.select_benchmarks || parsed.present(OptionId::kTest);
  if (parsed.present(OptionId::kLogfile)) options.log_path = parsed.value(OptionId::kLogfile);

  const bool ignored = parsed.present(OptionId::kIgnored);
  if (include_ignored && ignored) {
    return failed("the options --include-ignored and --ignored are mutually exclusive");
  }
  options.ignored_selection = include_ignored ? IgnoredSelection::kInclude
                              : ignored       ? IgnoredSelection::kOnly
                                              : IgnoredSelection::kExclude;
  options.filters = std::move(parsed.free);
  return std::nullopt;
}

Step apply_thread_count(const ParsedArgs& parsed, RunOptions& options) {
  if (!parsed.present(OptionId::kTestThreads)) return std::nullopt;
  const auto count = parse_unsigned(parsed.value(OptionId::kTestThreads));
  if (!count.ok()) {
    return failed("argument for --test-threads must be a number > 0 (error: " +
                  std::string(number_error_text(count.error)) + ")");
  }
  // Zero parses as a number, also when written "+0" or "00", so it needs its own test and message.
  if (count.value == 0) return failed("argument for --test-threads must not be 0");
  options.thread_count = count.value;
  return std::nullopt;
}

// Values must match exactly, including case: "Always" and an empty value are refused.
Step apply_color(const ParsedArgs& parsed, RunOptions& options) {
  if (!parsed.present(OptionId::kColor)) return std::nullopt;
  const std::string_view value = parsed.value(OptionId::kColor);
  if (value == "auto") {
    options.color = ColorChoice::kAuto;
  } else if (value == "always") {
    options.color = ColorChoice::kAlways;
  } else if (value == "never") {
    options.color = ColorChoice::kNever;
  } else {
    return failed("argument for --color must be auto, always, or never (was " + std::string(value) +
                  ")");
  }
  return std::nullopt;
}

Step apply_format(const ParsedArgs& parsed, bool unstable, RunOptions& options) {
  if (!parsed.present(OptionId::kFormat)) {
    // `--quiet` matters only without `--format`, so `-q --format=pretty` gives the pretty format.
    if (parsed.present(OptionId::kQuiet)) options.report_format = ReportFormat::kTerse;
    return std::nullopt;
  }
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
  return std::nullopt;
}

// Whether the unstable options are enabled: `-Z unstable-options`, which is
// accepted only with the gate variable set.
Expected<bool, UsageError> unstable_enabled(const ParsedArgs& parsed, const Environment& env) {
  if (!parsed.present(OptionId::kUnstableOptions)) return false;
  // Tested before the value, so without the variable even a misspelt `-Z` value gets this message.
  if (!env.get(PROCTOR_ENV_UNSTABLE)) {
    return UsageError{"the option `Z` is only accepted on the nightly compiler"};
  }
  if (parsed.value(OptionId::kUnstableOptions) != "unstable-options") {
    return UsageError{"Unrecognized option to `Z`"};
  }
  return true;
}

}  // namespace

ParseOutcome parse_run_options(std::span<const std::string_view> args, const Environment& env,
                               Output& out, int warning_fd) {
  const std::string_view program = args.empty() ? std::string_view() : args.front();
  // The emptiness test is required because `subspan(1)` on an empty span is undefined.
  auto generic = parse_arguments(args.empty() ? args : args.subspan(1));
  if (!generic) return std::move(generic).error();
  ParsedArgs& parsed = generic.value();

  // Comes before the remaining checks, so `--help --color=bogus` still shows the help, whereas
  // `--help --bogus` has already failed above.
  if (parsed.present(OptionId::kHelp)) return show_help(program, out);
  const auto unstable = unstable_enabled(parsed, env);
  if (!unstable) return unstable.error();

  // The validation order: time flags, shuffling, selection, no-capture,
  // threads, colour, format. Every path from here returns `outcome`, so
  // the options are built where the caller receives them.
  ParseOutcome outcome(std::in_place_type<RunOptions>);
  RunOptions& options = std::get<RunOptions>(outcome);
  // Assigning the stop destroys the RunOptions that `options` refers to, so each use is followed
  // directly by a return.
  const auto stop_with = [&outcome](ParseOutcome& stop) { outcome = std::move(stop); };
  if (auto stop = apply_time_flags(parsed, unstable.value(), env, options)) {
    stop_with(*stop);
    return outcome;
  }
  if (auto stop = apply_shuffle(parsed, unstable.value(), env, options)) {
    stop_with(*stop);
    return outcome;
  }
  if (auto stop = apply_selection(parsed, options)) {
    stop_with(*stop);
    return outcome;
  }
  // Either spelling turns capturing off, and the variable is then not consulted, so setting it to
  // "0" cannot undo the flag.
  options.no_capture = parsed.present(OptionId::kNocaptureDeprecated) ||
                       parsed.present(OptionId::kNoCapture) || read_no_capture_default(env);
  if (auto stop = apply_thread_count(parsed, options)) {
    stop_with(*stop);
    return outcome;
  }
  if (auto stop = apply_color(parsed, options)) {
    stop_with(*stop);
    return outcome;
  }
  if (auto stop = apply_format(parsed, unstable.value(), options)) {
    stop_with(*stop);
    return outcome;
  }
  options.show_output = parsed.present(OptionId::kShowOutput);

  // Placed after all validation, so a rejected command line produces its error without this
  // warning.
  if (options.log_path) {
    // The warning has no line terminator, and failing to write it changes
    // nothing about the outcome.
    (void)write_all(warning_fd, "warning: `--logfile` is deprecated");
  }
  return outcome;
}

}  // namespace proctor
