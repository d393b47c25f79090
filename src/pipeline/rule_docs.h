// The Markdown documentation of every rule, printed by the `rule` command. The texts live in
// docs/rules/<code>.md; the build compiles them in as the constants kZV001 ... kZV012.
#pragma once

#include <string_view>

namespace zorvik::docs {

#include "rule_explanations.inc"

}  // namespace zorvik::docs
