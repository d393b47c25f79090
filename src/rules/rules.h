// Check entries of the rule modules, declared from rules/rules.def. The rule table is the
// only caller.
#pragma once

#include "rules/check_entry.h"

namespace zorvik::rules {

#define ZORVIK_RULE(code, name, entry, summary) \
  void entry(const RuleInput& input, Diagnostics& out);
#include "rules/rules.def"

}  // namespace zorvik::rules
