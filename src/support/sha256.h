// SHA-256, for identifiers that other programs store and compare across runs (the
// fingerprints of findings): a standard digest anyone can recompute from the same text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

/// Hashes a message fed in pieces. Example: Sha256 h; h.update("ab"); h.update("c");
/// h.hex() is the digest of "abc", "ba7816bf...".
class Sha256 {
 public:
  void update(std::string_view bytes);
  /// The digest of everything fed so far; the hasher must not be fed afterwards.
  auto digest() -> std::array<std::uint8_t, 32>;
  /// `digest` as lower-case hexadecimal.
  auto hex() -> std::string;

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;  // bytes fed
};

}  // namespace zorvik
