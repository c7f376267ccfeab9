// The non-template half of the matchers (include/proctor/detail/matchers.h):
// text searches, regular expressions, the pairing of elements with matchers
// and the failure message.

#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proctor/detail/matchers.h"

namespace proctor::detail {

namespace {

std::string_view view(Chars text) { return {text.data, text.size}; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The error a matcher noted on this thread and nobody has taken yet.
constinit thread_local bool t_has_error = false;

std::string& noted_error() {
  thread_local std::string error;
  return error;
}

/// A compiled POSIX regular expression, freed with it.
class Regex {
 public:
  explicit Regex(const std::string& pattern)
      : status_(regcomp(&regex_, pattern.c_str(), REG_EXTENDED)) {}
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex() {
    if (status_ == 0) regfree(&regex_);
  }

  bool valid() const { return status_ == 0; }

  std::string error() const {
    char buffer[256];
    regerror(status_, &regex_, buffer, sizeof buffer);
    return buffer;
  }

  /// The span of the leftmost-longest match in `text`; false for none.
  bool search(const std::string& text, regmatch_t& where) const {
    return regexec(&regex_, text.c_str(), 1, &where, 0) == 0;
  }

 private:
  regex_t regex_{};
  int status_;
};

/// Kuhn's augmenting path from element `e`: pairs it with a free matcher,
/// or with one whose element can move to another.
bool augment(const bool* fits, std::size_t matchers, std::size_t e,
             std::vector<std::size_t>& element_of, std::vector<bool>& seen) {
  for (std::size_t m = 0; m < matchers; ++m) {
    if (!fits[e * matchers + m] || seen[m]) continue;
    seen[m] = true;
    const std::size_t holder = element_of[m];
    if (holder == SIZE_MAX || augment(fits, matchers, holder, element_of, seen)) {
      element_of[m] = e;
      return true;
    }
  }
  return false;
}

}  // namespace

bool text_contains(Chars text, Chars part) noexcept {
  return view(text).find(view(part)) != std::string_view::npos;
}

bool text_equal_ignoring_case(Chars left, Chars right) noexcept {
  if (left.size != right.size) return false;
  for (std::size_t i = 0; i < left.size; ++i) {
    if (lower(left.data[i]) != lower(right.data[i])) return false;
  }
  return true;
}

bool regex_matches(Chars pattern, Chars text, bool whole) {
  const Regex regex{std::string(view(pattern))};
  if (!regex.valid()) {
    std::string why = "which cannot be matched: the regular expression \"";
    why += view(pattern);
    why += "\" is invalid (" + regex.error() + ")";
    note_matcher_error(Text(Chars{why.data(), why.size()}));
    return false;
  }
  // regexec reads a C string: a text with a NUL in it is searched up to
  // there, and then cannot match the whole.
  const std::string subject(view(text));
  regmatch_t where{};
  if (!regex.search(subject, where)) return false;
  if (!whole) return true;
  // The leftmost-longest match: if any match spans the whole text, this one
  // does.
  return where.rm_so == 0 && static_cast<std::size_t>(where.rm_eo) == text.size;
}

void note_matcher_error(const Text& why) {
  if (t_has_error) return;  // the first error is the one to fix
  noted_error().assign(why.data(), why.size());
  t_has_error = true;
}

bool take_matcher_error(Text& why) {
  if (!t_has_error) return false;
  const std::string& error = noted_error();
  why = Text(Chars{error.data(), error.size()});
  t_has_error = false;
  return true;
}

std::size_t pair_elements(const bool* fits, std::size_t elements, std::size_t matchers,
                          std::size_t* matcher_of) {
  std::vector<std::size_t> element_of(matchers, SIZE_MAX);
  std::vector<bool> seen(matchers);
  std::size_t pairs = 0;
  for (std::size_t e = 0; e < elements; ++e) {
    seen.assign(matchers, false);
    if (augment(fits, matchers, e, element_of, seen)) ++pairs;
  }
  for (std::size_t e = 0; e < elements; ++e) matcher_of[e] = matchers;
  for (std::size_t m = 0; m < matchers; ++m) {
    if (element_of[m] != SIZE_MAX) matcher_of[element_of[m]] = m;
  }
  return pairs;
}

Text type_name_in(const char* signature) {
  const std::string_view text(signature);
  const std::size_t at = text.find("T = ");
  const std::size_t end = text.rfind(']');
  if (at == std::string_view::npos || end == std::string_view::npos || end < at + 4) {
    return Text(Chars{text.data(), text.size()});
  }
  const std::string_view name = text.substr(at + 4, end - at - 4);
  return Text(Chars{name.data(), name.size()});
}

Text match_failure_message(const char* value_spelling, const char* matcher_spelling,
                           const Text& value, const Text& expected, const Text& why) {
  Text message = value_spelling;
  message += " matches ";
  message += matcher_spelling;
  message += "\n   value: ";
  message += value;
  message += "\nexpected: ";
  message += expected;
  if (!why.empty()) {
    message += "\n     why: ";
    message += why;
  }
  return message;
}

}  // namespace proctor::detail
