// detail::Text, and the failure interface of the public header on Text:
// each call forwards to the library's std::string side (check_text.h).

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "proctor/detail/death.h"
#include "proctor/detail/expression.h"
#include "proctor/detail/failure.h"
#include "proctor/detail/text.h"
#include "runtime/check_text.h"

namespace proctor::detail {

// ---- Text -----------------------------------------------------------------

Text::Text(const char* text) : Text() {
  // A null pointer gives an empty text and never reaches strlen. The delegated Text() has already
  // finished here, so if append throws, the destructor still runs.
  if (text != nullptr) append({text, std::strlen(text)});
}

Text::Text(Chars text) : Text() { append(text); }

Text::Text(const Text& other) : Text() { append(other.chars()); }

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    // Only the size is reset: the buffer stays, and a copy that fits in it allocates nothing. The
    // self check above matters because this reset would otherwise discard the very text about to
    // be copied.
    size_ = 0;
    append(other.chars());
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    delete[] data_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    // Ownership has moved, so the source must forget the buffer or both destructors would delete
    // it. With a capacity of zero its next non-empty append allocates afresh.
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

Text::~Text() { delete[] data_; }

Text& Text::append(Chars text) {
  if (text.size == 0) return *this;
  // The extra byte is for the terminator, which size_ does not count. Appending 40 bytes to 10 in
  // a buffer of 32 needs 51, so the capacity doubles to 64; a first append of 100 goes from 32
  // through 64 to 128.
  if (data_ == nullptr || size_ + text.size + 1 > capacity_) {
    std::size_t capacity = capacity_ < 32 ? 32 : capacity_ * 2;
    while (capacity < size_ + text.size + 1) capacity *= 2;
    // Allocated before the old buffer is deleted, so a throwing new leaves this text unchanged.
    char* grown = new char[capacity];
    if (data_ != nullptr) std::memcpy(grown, data_, size_);
    delete[] data_;
    data_ = grown;
    capacity_ = capacity;
  }
  // memmove: the text may be a part of this one.
  std::memmove(data_ + size_, text.data, text.size);
  size_ += text.size;
  data_[size_] = '\0';
  return *this;
}

Text& Text::operator+=(const char* text) {
  return text != nullptr ? append({text, std::strlen(text)}) : *this;
}

// ---- the failure interface --------------------------------------------------

void fail_check(const CheckSite& site, const Text& message) { fail_check(site, view_of(message)); }

// view_of selects the std::string_view overload declared in check_text.h; passing the Text itself
// on would call this function again.
void record_check_failure(const CheckSite& site, const Text& message) {
  record_check_failure(site, view_of(message));
}

void skip_test(Chars reason) { skip_test(view_of(reason)); }

// Control does not come back: the overload called here is [[noreturn]].
void fail_explicitly(const char* file, unsigned line, Chars message) {
  fail_explicitly(file, line, view_of(message));
}

void fail_throws(const CheckSite& site, const char* statement, const Text& expected, Thrown outcome,
                 const Text& actual) {
  fail_throws(site, statement, view_of(expected), outcome, view_of(actual));
}

void set_case_value(const Text& value) { set_case_value(std::string(view_of(value))); }

Text comparison_message(const Text& expression, const Text& left, const Text& right) {
  return text_of(comparison_message(view_of(expression), view_of(left), view_of(right)));
}

Text value_message(const Text& expression, const Text& value) {
  return text_of(value_message(view_of(expression), view_of(value)));
}

Text describe_current_exception_text() { return text_of(describe_current_exception_object()); }

bool current_exception_contains(Chars text, Text& actual) {
  std::string described;
  // `actual` is written only when the text is not found, for the failure message; on a match it
  // keeps what the caller had in it.
  if (current_exception_contains(view_of(text), described)) return true;
  actual = text_of(described);
  return false;
}

void check_dies(const CheckSite& site, const char* statement, Chars text, void (*run)(const void*),
                const void* context) {
  check_dies(site, statement, view_of(text), run, context);
}

Text describe_string(Chars text) { return text_of(describe_string(view_of(text))); }

Text describe_wide_string(const char32_t* text, std::size_t size) {
  return text_of(describe_wide_string(std::u32string_view(text, size)));
}

namespace {

template <class Char>
Text widened(const Char* text, std::size_t size) {
  // Each unit is widened by itself and surrogates are not joined: the char16_t pair D83D DE00
  // stays two elements.
  std::u32string units(size, U'\0');
  for (std::size_t i = 0; i < size; ++i) units[i] = static_cast<char32_t>(text[i]);
  return text_of(describe_wide_string(units));
}

}  // namespace

Text describe_wide_string(const wchar_t* text, std::size_t size) { return widened(text, size); }
Text describe_wide_string(const char16_t* text, std::size_t size) { return widened(text, size); }

void note_equal_text(Text& shown, const void* left, std::size_t left_extent, const void* right,
                     std::size_t right_extent) {
  if (left == nullptr || right == nullptr || left == right) return;
  const auto* left_chars = static_cast<const char*>(left);
  const auto* right_chars = static_cast<const char*>(right);
  // The extents bound both scans, so an array without a terminator is not read past its end.
  // memcmp runs only once both lengths agree, which keeps it inside both.
  const std::size_t length = strnlen(left_chars, left_extent);
  if (strnlen(right_chars, right_extent) != length ||
      std::memcmp(left_chars, right_chars, length) != 0) {
    return;
  }
  shown +=
      "\n   note: both are character pointers, compared by address: the text is the same, at "
      "two addresses; to compare the text, write std::string_view(a) == b";
}

}  // namespace proctor::detail
