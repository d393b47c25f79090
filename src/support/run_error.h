// The one failure type of a run and the result alias every fallible operation returns.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zorvik {

/// A run failure. Its textual form is exactly its message; only the entry prints it.
struct RunError {
  std::string message;

  explicit RunError(std::string text) : message(std::move(text)) {}
  [[nodiscard]] auto what() const -> const std::string& { return message; }
};

template <class T>
using Result = std::expected<T, RunError>;

/// Shorthand for returning a failure from a function whose result is a `Result`.
inline auto fail(std::string message) -> std::unexpected<RunError> {
  return std::unexpected<RunError>(RunError(std::move(message)));
}

}  // namespace zorvik
