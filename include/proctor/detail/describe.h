#pragma once

/// How assertion messages print values: show(value). See proctor.h for the
/// forms; the non-template half lives in the harness library. The standard
/// types are recognised by their declarations alone (see text.h) and used
/// through their members or argument-dependent lookup, so that a test file
/// pays for <optional>, <variant> or <tuple> only when it includes them.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "proctor/detail/failure.h"
#include "proctor/detail/text.h"
#include "proctor/detail/warnings.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::detail {

/// Integers that compare by value whatever their signedness.
template <class T>
inline constexpr bool is_plain_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !is_character_v<T>;

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

template <class T>
concept MemberRange = requires(const T& value) {
  value.begin();
  value.end();
};

/// What std::begin and std::end accept: an array or a type with begin and
/// end members.
template <class T>
concept Range = std::is_array_v<T> || MemberRange<T>;

template <class R>
auto range_begin(R& range) {
  if constexpr (std::is_array_v<R>) {
    return range + 0;
  } else {
    return range.begin();
  }
}

template <class R>
auto range_end(R& range) {
  if constexpr (std::is_array_v<R>) {
    return range + std::extent_v<R>;
  } else {
    return range.end();
  }
}

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_variant_v = false;
template <class... T>
inline constexpr bool is_variant_v<std::variant<T...>> = true;

/// The element count of a std::pair or std::tuple; 0 for anything else.
template <class T>
inline constexpr std::size_t tuple_arity_v = 0;
template <class A, class B>
inline constexpr std::size_t tuple_arity_v<std::pair<A, B>> = 2;
template <class... T>
inline constexpr std::size_t tuple_arity_v<std::tuple<T...>> = sizeof...(T);

template <class T>
inline constexpr bool is_tuple_v = false;
template <class A, class B>
inline constexpr bool is_tuple_v<std::pair<A, B>> = true;
template <class... T>
inline constexpr bool is_tuple_v<std::tuple<T...>> = true;

/// Never chosen: it makes `get<I>(tuple)` a call of a template, which
/// argument-dependent lookup completes with std::get.
struct NoElements {};
template <std::size_t I>
void get(NoElements) = delete;

// ---- aggregates, field by field ---------------------------------------------
// A header cannot list a struct's fields, but it can count the initializers
// a brace-initialization of it takes and then name that many with a
// structured binding. Counted only where that count is surely the number
// of fields: anything in doubt keeps printing as bytes.

/// 0, 1, ..., N - 1, without <utility>.
template <std::size_t... I>
struct Indices {};
template <std::size_t N, std::size_t... I>
struct MakeIndices : MakeIndices<N - 1, N - 1, I...> {};
template <std::size_t... I>
struct MakeIndices<0, I...> {
  using type = Indices<I...>;
};
template <std::size_t N>
using make_indices = typename MakeIndices<N>::type;

/// Never defined, never called: what AnyField's conversions would do.
[[noreturn]] void any_field_is_never_converted();

/// Converts to the type of any field of `Whole` (but never to `Whole` or a
/// base of it, which would count a base class as a field). Used only in
/// unevaluated requirements; defined all the same, since a compiler may
/// otherwise object to a conversion to a type of internal linkage that has
/// no definition.
template <class Whole>
struct AnyField {
  template <class U, class = std::enable_if_t<!std::is_base_of_v<std::remove_cv_t<U>, Whole>>>
  [[noreturn]] operator U&() const {
    any_field_is_never_converted();
  }
  template <class U, class = std::enable_if_t<!std::is_base_of_v<std::remove_cv_t<U>, Whole>>>
  [[noreturn]] operator U&&() const {
    any_field_is_never_converted();
  }
};

template <class T, std::size_t... I>
constexpr bool takes_initializers(Indices<I...>) {
  return requires { T{(void(I), AnyField<T>{})...}; };
}

/// The same with each initializer in its own braces, which rules out brace
/// elision: a field that is an array counts once here, once per element
/// above.
template <class T, std::size_t... I>
constexpr bool takes_braced_initializers(Indices<I...>) {
  return requires { T{{(void(I), AnyField<T>{})}...}; };
}

/// One more initializer, `{}`, fits when there is a field past the first
/// `N` that AnyField could not initialize (a non-copyable one, say).
template <class T, std::size_t... I>
constexpr bool takes_one_more(Indices<I...>) {
  return requires { T{(void(I), AnyField<T>{})..., {}}; };
}

inline constexpr std::size_t kMaxFieldsShown = 16;
inline constexpr std::size_t kNotFields = ~std::size_t{0};

template <class T, std::size_t N = 0>
constexpr std::size_t count_initializers() {
  if constexpr (N > kMaxFieldsShown) {
    return kNotFields;
  } else if constexpr (!takes_initializers<T>(make_indices<N + 1>{})) {
    return N;
  } else {
    return count_initializers<T, N + 1>();
  }
}

/// The fields of an aggregate that show() prints one by one, or kNotFields.
/// A standard-layout type has all its fields in one class, as a structured
/// binding needs; the two counts agree when no field is an array; and no
/// further field may be left over.
template <class T>
constexpr std::size_t field_count() {
  if constexpr (!std::is_aggregate_v<T> || std::is_union_v<T> || std::is_array_v<T> ||
                !std::is_standard_layout_v<T>) {
    return kNotFields;
  } else {
    constexpr std::size_t n = count_initializers<T>();
    if constexpr (n == 0 || n == kNotFields) {
      // No initializer at all: an empty struct, or one whose first field
      // nothing converts to.
      return n == 0 && std::is_empty_v<T> ? 0 : kNotFields;
    } else {
      constexpr bool exact = takes_braced_initializers<T>(make_indices<n>{}) &&
                             !takes_braced_initializers<T>(make_indices<n + 1>{}) &&
                             !takes_one_more<T>(make_indices<n>{});
      return exact ? n : kNotFields;
    }
  }
}

template <class T>
inline constexpr std::size_t field_count_v = field_count<T>();

/// A range shows at most this many elements.
inline constexpr std::size_t kRangeElementsShown = 32;

template <class T>
Text show(const T& value);

template <class R>
Text show_range(const R& range) {
  Text text = "[";
  std::size_t shown = 0;
  std::size_t more = 0;
  for (const auto& element : range) {
    if (shown == kRangeElementsShown) {
      ++more;
      continue;
    }
    if (shown != 0) text += ", ";
    using Element = std::remove_cvref_t<decltype(element)>;
    // A container of bool may hand out proxies, which print as the bool
    // they stand for.
    if constexpr (requires { typename R::value_type; }) {
      if constexpr (std::is_same_v<typename R::value_type, bool> &&
                    !std::is_same_v<Element, bool>) {
        text += show(static_cast<bool>(element));
      } else {
        text += show(element);
      }
    } else {
      text += show(element);
    }
    ++shown;
  }
  if (more != 0) {
    text += ", ... (";
    text += describe_unsigned(more);
    text += " more)";
  }
  text += ']';
  return text;
}

template <std::size_t I, class Tuple>
void show_elements(Text& text, const Tuple& tuple) {
  if constexpr (I < tuple_arity_v<Tuple>) {
    if constexpr (I != 0) text += ", ";
    text += show(get<I>(tuple));
    show_elements<I + 1>(text, tuple);
  }
}

template <class... Fields>
void show_list(Text& text, const Fields&... fields) {
  bool first = true;
  ((text += first ? "" : ", ", text += show(fields), first = false), ...);
}

/// "{1, "a", [2, 3]}": the fields of an aggregate, in order.
template <class T>
Text show_fields(const T& value) {
  constexpr std::size_t N = field_count_v<T>;
  Text text = "{";
  if constexpr (N == 0) {
  } else if constexpr (N == 1) {
    const auto& [f0] = value;
    show_list(text, f0);
  } else if constexpr (N == 2) {
    const auto& [f0, f1] = value;
    show_list(text, f0, f1);
  } else if constexpr (N == 3) {
    const auto& [f0, f1, f2] = value;
    show_list(text, f0, f1, f2);
  } else if constexpr (N == 4) {
    const auto& [f0, f1, f2, f3] = value;
    show_list(text, f0, f1, f2, f3);
  } else if constexpr (N == 5) {
    const auto& [f0, f1, f2, f3, f4] = value;
    show_list(text, f0, f1, f2, f3, f4);
  } else if constexpr (N == 6) {
    const auto& [f0, f1, f2, f3, f4, f5] = value;
    show_list(text, f0, f1, f2, f3, f4, f5);
  } else if constexpr (N == 7) {
    const auto& [f0, f1, f2, f3, f4, f5, f6] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6);
  } else if constexpr (N == 8) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7);
  } else if constexpr (N == 9) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8);
  } else if constexpr (N == 10) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9);
  } else if constexpr (N == 11) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10);
  } else if constexpr (N == 12) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11);
  } else if constexpr (N == 13) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12);
  } else if constexpr (N == 14) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13);
  } else if constexpr (N == 15) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14);
  } else if constexpr (N == 16) {
    const auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = value;
    show_list(text, f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15);
  }
  text += '}';
  return text;
}

template <class Char, class T>
Text show_text_of(const T& value) {
  const Char* data = text_data<Char>(value);
  const std::size_t size = text_size<Char>(value);
  if constexpr (std::is_same_v<Char, char> || std::is_same_v<Char, char8_t>) {
    return describe_string({reinterpret_cast<const char*>(data), size});
  } else {
    return describe_wide_string(data, size);
  }
}

template <class T>
Text show(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, char8_t>) {
    return describe_byte_character(static_cast<unsigned char>(value));
  } else if constexpr (is_character_v<U>) {
    return describe_code_point(static_cast<char32_t>(value));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    return describe_signed(value);
  } else if constexpr (std::is_integral_v<U>) {
    return describe_unsigned(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return describe_floating(value);
  } else if constexpr (std::is_enum_v<U>) {
    return show(+static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_array_v<U> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char8_t>)) {
    // A character array need not be terminated: it ends at its first NUL or
    // its last element.
    const auto* chars = reinterpret_cast<const char*>(value);
    std::size_t length = 0;
    while (length < std::extent_v<U> && chars[length] != '\0') ++length;
    return describe_string({chars, length});
  } else if constexpr (std::is_pointer_v<U> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char8_t>)) {
    if (value == nullptr) return "nullptr";
    const auto* chars = reinterpret_cast<const char*>(value);
    return describe_string({chars, __builtin_strlen(chars)});
  } else if constexpr (std::is_pointer_v<U>) {
    if (value == nullptr) return "nullptr";
    // Copying the bits covers pointers to functions, which do not convert to
    // object pointers.
    static_assert(sizeof(U) == sizeof(std::uintptr_t));
    std::uintptr_t address = 0;
    __builtin_memcpy(&address, &value, sizeof address);
    return describe_address(address);
  } else if constexpr (is_text_of<U, char>()) {
    return show_text_of<char>(value);
  } else if constexpr (is_text_of<U, char8_t>()) {
    return show_text_of<char8_t>(value);
  } else if constexpr (is_text_of<U, wchar_t>()) {
    return show_text_of<wchar_t>(value);
  } else if constexpr (is_text_of<U, char16_t>()) {
    return show_text_of<char16_t>(value);
  } else if constexpr (is_text_of<U, char32_t>()) {
    return show_text_of<char32_t>(value);
  } else if constexpr (std::is_same_v<U, std::nullopt_t>) {
    return "nullopt";
  } else if constexpr (std::is_same_v<U, std::monostate>) {
    return "monostate";
  } else if constexpr (is_optional_v<U>) {
    if (!value.has_value()) return "nullopt";
    return show(*value);
  } else if constexpr (is_variant_v<U>) {
    if (value.valueless_by_exception()) return "<valueless variant>";
    return visit([](const auto& held) { return show(held); }, value);
  } else if constexpr (is_tuple_v<U>) {
    Text text = "(";
    show_elements<0>(text, value);
    text += ')';
    return text;
  } else if constexpr (std::is_array_v<U> || (Range<U> && !Streamable<U>)) {
    // Before the stream: an array would print as the pointer it decays to.
    return show_range(value);
  } else if constexpr (Streamable<U>) {
    return describe_streamed(
        [](std::ostream& out, const void* shown) { out << *static_cast<const U*>(shown); }, &value);
  } else if constexpr (field_count_v<U> != kNotFields) {
    return show_fields(value);
  } else {
    return describe_object_bytes(__builtin_addressof(value), sizeof(U));
  }
}

/// show(value) as a std::string, for code that has <string> at hand.
template <class T, class String = std::string>
String describe(const T& value) {
  const Text text = show(value);
  return String(text.data(), text.size());
}

}  // namespace proctor::detail

PROCTOR_DETAIL_WARNINGS_POP
