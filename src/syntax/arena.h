// A bump allocator for the nodes of one parse: allocation is a pointer increment, and the
// whole tree is released at once when the arena dies or is reset. Nothing in it has a
// destructor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/assert.h"
#include "support/buffer.h"

namespace zorvik::syntax {

class Arena {
 public:
  Arena() = default;
  /// An arena whose first block holds about `first_block` bytes (later ones grow).
  explicit Arena(std::size_t first_block) : next_size_(first_block < 4096 ? 4096 : first_block) {}
  Arena(const Arena&) = delete;
  auto operator=(const Arena&) -> Arena& = delete;
  Arena(Arena&&) noexcept = default;
  auto operator=(Arena&&) noexcept -> Arena& = default;

  /// Uninitialised storage for `size` bytes aligned to `align` (at most 16).
  auto allocate(std::size_t size, std::size_t align) -> void* {
    auto p = (cursor_ + align - 1) & ~(align - 1);
    if (p + size > limit_) {
      grow(size + align);
      p = (cursor_ + align - 1) & ~(align - 1);
    }
    ZORVIK_ASSERT(p + size <= limit_);
    cursor_ = p + size;
    return reinterpret_cast<void*>(p);
  }

  template <class T, class... Args>
  auto make(Args&&... args) -> T* {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  /// A copy of `items` in the arena.
  template <class T>
  auto copy(const T* items, std::size_t count) -> T* {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0) {
      return nullptr;
    }
    auto* out = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    std::memcpy(out, items, sizeof(T) * count);
    return out;
  }

  auto copy_string(std::string_view text) -> std::string_view {
    if (text.empty()) {
      return {};
    }
    auto* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  /// Bytes held by the arena's blocks.
  auto bytes_reserved() const -> std::size_t { return reserved_; }

  /// Drops every allocation at once, for a next use that needs about `expected` bytes. The
  /// first block is kept when it holds `expected` bytes and no more than `retain_limit`:
  /// its pages are already mapped, so a run of parses stops paying a page fault per 4 KiB
  /// of tree; a block kept from one huge input would hold its memory for the rest of the
  /// run, hence the limit. Blocks added because an estimate fell short are released.
  void reset(std::size_t expected, std::size_t retain_limit) {
    if (!blocks_.empty() && first_size_ >= expected && first_size_ <= retain_limit) {
      blocks_.resize(1);
      reserved_ = first_size_;
      cursor_ = reinterpret_cast<std::uintptr_t>(blocks_.front().data());
      limit_ = cursor_ + first_size_;
      next_size_ = 64 * 1024;
      return;
    }
    blocks_.clear();
    reserved_ = 0;
    cursor_ = 0;
    limit_ = 0;
    next_size_ = expected < 4096 ? 4096 : expected;
  }

 private:
  void grow(std::size_t at_least) {
    std::size_t size = next_size_;
    if (size < at_least) {
      size = at_least;
    }
    // Later blocks are half the size of the last, at least 64 KiB and at most 4 MiB: the
    // first block is sized from the input, so growth only covers a misjudged estimate.
    next_size_ = std::clamp<std::size_t>(size / 2, 64 * 1024, 4 * 1024 * 1024);
    // The block is handed out by the cursor, not entry by entry: all of it counts as used.
    blocks_.emplace_back(size).set_size(size);
    if (blocks_.size() == 1) {
      first_size_ = size;
    }
    reserved_ += size;
    cursor_ = reinterpret_cast<std::uintptr_t>(blocks_.back().data());
    limit_ = cursor_ + size;
  }

  std::vector<Buffer<std::byte>> blocks_;
  std::uintptr_t cursor_ = 0;
  std::uintptr_t limit_ = 0;
  std::size_t next_size_ = 64 * 1024;
  std::size_t reserved_ = 0;
  std::size_t first_size_ = 0;  // size of blocks_.front()
};

}  // namespace zorvik::syntax
