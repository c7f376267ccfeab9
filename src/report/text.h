#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace proctor {

/// A text built on the stack: report lines and escape sequences are short,
/// so building them costs no allocation. Past its inline capacity the text
/// moves to the heap, so no length is ever cut short.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  Text& append(std::string_view bytes) {
    if (!spilled_ && size_ + bytes.size() <= kInline) {
      if (!bytes.empty()) std::memcpy(inline_ + size_, bytes.data(), bytes.size());
      size_ += bytes.size();
      return *this;
    }
    if (!spilled_) {
      heap_.assign(inline_, size_);
      spilled_ = true;
    }
    heap_ += bytes;
    size_ = heap_.size();
    return *this;
  }
  Text& append(char c) { return append(std::string_view(&c, 1)); }
  Text& operator+=(std::string_view bytes) { return append(bytes); }
  Text& operator+=(char c) { return append(c); }

  std::string_view view() const {
    return spilled_ ? std::string_view(heap_) : std::string_view(inline_, size_);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  static constexpr std::size_t kInline = 240;

  char inline_[kInline];
  std::size_t size_ = 0;
  bool spilled_ = false;
  std::string heap_;
};

}  // namespace proctor
