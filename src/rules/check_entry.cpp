#include "rules/check_entry.h"

namespace zorvik {

// Out of line: inlined into the pipeline's loop, g++ 12 takes the optional's index for
// possibly unset when it is destroyed.
RuleInput::~RuleInput() = default;

auto RuleInput::lines() const -> const LineIndex& {
  if (!lines_) {
    lines_.emplace(text_);
  }
  return *lines_;
}

}  // namespace zorvik
