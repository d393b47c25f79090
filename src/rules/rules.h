// Check entries of the rule modules, declared from rules/rules.def with the type of their
// kind. The rule table is the only caller.
#pragma once

#include "rules/check_entry.h"

namespace zorvik::rules {

#define ZORVIK_RULE(code, name, kind, entry, summary) kind##Check entry;
#include "rules/rules.def"

}  // namespace zorvik::rules
