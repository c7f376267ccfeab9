#pragma once

/// The text type of the checks and what they accept as text. A test file
/// pays for every header it includes, so the public headers bring in almost
/// nothing of the standard library: messages are built in a small owning
/// Text implemented in the harness library, and the standard types a check
/// may print are only declared here, their definitions coming from the
/// user's own includes when a check uses them.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

#include "proctor/detail/warnings.h"

#if defined(__GLIBCXX__)
// Declarations that match the library's own, so that naming these types
// costs nothing when the test file does not include their headers, and in
// the library's visibility, which -fvisibility=hidden must not change.
// clang-format off
namespace std _GLIBCXX_VISIBILITY(default) {
_GLIBCXX_BEGIN_NAMESPACE_VERSION
template <typename CharType, typename TraitsType>
class basic_string_view;
template <typename Type>
class optional;
struct nullopt_t;
template <typename... Types>
class variant;
struct monostate;
template <typename First, typename Second>
struct pair;
template <typename... Elements>
class tuple;
_GLIBCXX_END_NAMESPACE_VERSION
}  // namespace std
// clang-format on
#else
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#endif

namespace proctor::detail {

/// A view of characters: what a check takes as text.
struct Chars {
  const char* data;
  std::size_t size;
};

/// An owning, growable run of characters; the message a failed check builds.
class Text {
 public:
  Text() noexcept : data_(nullptr), size_(0), capacity_(0) {}
  // Implicit: a literal is text wherever a message is expected.
  Text(const char* text);  // NOLINT(google-explicit-constructor)
  explicit Text(Chars text);
  Text(const Text& other);
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  /// The characters, followed by a NUL.
  const char* data() const noexcept { return data_ != nullptr ? data_ : ""; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Chars chars() const noexcept { return {data(), size_}; }

  Text& append(Chars text);
  Text& operator+=(const Text& other) { return append(other.chars()); }
  Text& operator+=(const char* text);
  Text& operator+=(char c) { return append({&c, 1}); }

  friend Text operator+(Text left, const Text& right) {
    left += right;
    return left;
  }

 private:
  char* data_;
  std::size_t size_;
  std::size_t capacity_;
};

// ---- what counts as text ----------------------------------------------------

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

template <class T>
inline constexpr bool is_character_v =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

/// The standard strings and string views (and types shaped like them): a
/// `traits_type`, characters at data() and a size().
template <class T>
concept StandardString = requires(const T& text) {
  typename T::traits_type;
  typename T::value_type;
  text.data();
  text.size();
}
&&is_character_v<typename T::value_type>;

/// Whether `T` converts to the string view of `Char`. Only a type whose
/// header declares such a conversion can, so the view is complete whenever
/// the answer can be yes.
template <class T, class Char, class View = std::basic_string_view<Char, std::char_traits<Char>>>
constexpr bool converts_to_string_view() {
  if constexpr (requires { sizeof(View); }) {
    return std::is_convertible_v<const T&, View>;
  } else {
    return false;
  }
}

/// A class whose text is made of `Char`: a standard string, or a type that
/// converts to a string view of them.
template <class T, class Char>
constexpr bool is_text_of() {
  if constexpr (StandardString<T>) {
    return std::is_same_v<typename T::value_type, Char>;
  } else if constexpr (std::is_class_v<T>) {
    return converts_to_string_view<T, Char>();
  } else {
    return false;
  }
}

template <class T>
inline constexpr bool is_char_pointer_v =
    std::is_pointer_v<T>&& std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>;

/// What a std::string_view can be made from: a `const char*`, a character
/// array, a string or string view, a type that converts to one.
template <class T>
inline constexpr bool is_plain_text_v = is_char_pointer_v<std::decay_t<T>> ||
                                        is_text_of<std::remove_cvref_t<T>, char>();

/// The characters of a string of `Char` of any of those forms.
template <class Char, class T>
auto text_data(const T& text) {
  if constexpr (StandardString<T>) {
    return text.data();
  } else {
    return std::basic_string_view<Char, std::char_traits<Char>>(text).data();
  }
}

template <class Char, class T>
std::size_t text_size(const T& text) {
  if constexpr (StandardString<T>) {
    return text.size();
  } else {
    return std::basic_string_view<Char, std::char_traits<Char>>(text).size();
  }
}

/// `text` (anything is_plain_text_v accepts) as characters; a null pointer
/// as none.
template <class T>
Chars as_chars(const T& text) {
  static_assert(is_plain_text_v<T>, "expected text: a const char*, a string or a string view");
  if constexpr (is_char_pointer_v<std::decay_t<T>>) {
    const char* pointer = text;
    return {pointer != nullptr ? pointer : "", pointer != nullptr ? __builtin_strlen(pointer) : 0};
  } else {
    return {text_data<char>(text), text_size<char>(text)};
  }
}

PROCTOR_DETAIL_WARNINGS_POP

}  // namespace proctor::detail
