// The first error the front end finds in a source text: CPython's kind of message and the
// byte range it concerns.
#pragma once

#include <cstdint>
#include <string>

namespace zorvik::syntax {

struct SyntaxError {
  std::string message;
  std::uint32_t start = 0;  // byte offset into the text as read
  std::uint32_t end = 0;    // one past the last byte; equal to start when CPython gives none
};

}  // namespace zorvik::syntax
