// A bump allocator for the nodes of one parse: allocation is a pointer increment, and the
// whole tree is released at once when the arena dies or is reset; what a speculative parse
// allocated goes back when it rewinds to a mark. Nothing in it has a destructor.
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

  /// A point to come back to: everything allocated after it can be dropped at once.
  struct Mark {
    std::size_t used = 0;  // blocks in use
    std::uintptr_t cursor = 0;
    std::uintptr_t limit = 0;
  };
  auto mark() const -> Mark { return {used_, cursor_, limit_}; }
  /// Drops every allocation made since `mark`, which must not be older than a reset. The
  /// blocks it emptied stay for the allocations that follow, so a parser that tries and
  /// abandons the same stretch again and again holds its memory once, not once per try.
  void rewind(Mark mark) {
    used_ = mark.used;
    cursor_ = mark.cursor;
    limit_ = mark.limit;
  }

  /// Drops every allocation at once, for a next use that needs about `expected` bytes. The
  /// first block is kept when it holds `expected` bytes and no more than `retain_limit`:
  /// its pages are already mapped, so a run of parses stops paying a page fault per 4 KiB
  /// of tree; a block kept from one huge input would hold its memory for the rest of the
  /// run, hence the limit. Blocks added because an estimate fell short are released.
  void reset(std::size_t expected, std::size_t retain_limit) {
    if (!blocks_.empty() && blocks_.front().size >= expected &&
        blocks_.front().size <= retain_limit) {
      blocks_.resize(1);
      used_ = 1;
      reserved_ = blocks_.front().size;
      cursor_ = reinterpret_cast<std::uintptr_t>(blocks_.front().data.get());
      limit_ = cursor_ + blocks_.front().size;
      next_size_ = 64 * 1024;
      return;
    }
    blocks_.clear();
    used_ = 0;
    reserved_ = 0;
    cursor_ = 0;
    limit_ = 0;
    next_size_ = expected < 4096 ? 4096 : expected;
  }

 private:
  struct Block {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;
  };

  void grow(std::size_t at_least) {
    // A block a rewind emptied serves again when it is large enough; otherwise it and the
    // ones after it go, and a new block takes their place.
    if (used_ < blocks_.size() && blocks_[used_].size >= at_least) {
      start_block(used_++);
      return;
    }
    for (std::size_t i = used_; i < blocks_.size(); ++i) {
      reserved_ -= blocks_[i].size;
    }
    blocks_.resize(used_);
    std::size_t size = next_size_;
    if (size < at_least) {
      size = at_least;
    }
    // Later blocks are half the size of the last, at least 64 KiB and at most 4 MiB: the
    // first block is sized from the input, so growth only covers a misjudged estimate.
    next_size_ = std::clamp<std::size_t>(size / 2, 64 * 1024, 4 * 1024 * 1024);
    blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
    reserved_ += size;
    start_block(used_++);
  }

  void start_block(std::size_t i) {
    cursor_ = reinterpret_cast<std::uintptr_t>(blocks_[i].data.get());
    limit_ = cursor_ + blocks_[i].size;
  }

  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // blocks_[used_ - 1] is the one allocations come from
  std::uintptr_t cursor_ = 0;
  std::uintptr_t limit_ = 0;
  std::size_t next_size_ = 64 * 1024;
  std::size_t reserved_ = 0;
};

}  // namespace zorvik::syntax
