#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/rule_table.h"

namespace zorvik {
namespace {

// Rules whose explanation is still only its title line. This list may only shrink.
const std::vector<std::string_view> kTitleOnly = {};

// Every explanation follows one outline: the title, the four sections in order, a
// suppression example naming the rule's own code with a reason, and one final line feed.
TEST(RuleDocs, ExplanationsFollowTheOutline) {
  for (const Rule& rule : rule_table()) {
    const std::string title = "# " + std::string(rule.name) + " (" + std::string(rule.code) + ")\n";
    const std::string_view doc = rule.explanation;
    ASSERT_TRUE(doc.starts_with(title)) << rule.code;
    if (std::find(kTitleOnly.begin(), kTitleOnly.end(), rule.code) != kTitleOnly.end()) {
      EXPECT_EQ(doc, title) << rule.code << " has an explanation now: drop it from kTitleOnly";
      continue;
    }
    EXPECT_TRUE(doc.substr(title.size()).starts_with("\n## What it does\n")) << rule.code;
    std::size_t at = 0;
    for (const char* section :
         {"\n## What it does\n", "\n## Why\n", "\n## Example\n", "\n## When to suppress\n"}) {
      const std::size_t found = doc.find(section, at);
      ASSERT_NE(found, std::string_view::npos) << rule.code << ": " << section;
      at = found + 1;
    }
    const std::string directive = "# noqa: " + std::string(rule.code) + " -- ";
    EXPECT_NE(doc.find(directive, at), std::string_view::npos) << rule.code;
    // A fenced Python block; words after the language mark the example's role.
    EXPECT_NE(doc.find("\n```python", at), std::string_view::npos) << rule.code;
    EXPECT_TRUE(doc.ends_with("\n") && !doc.ends_with("\n\n")) << rule.code;
  }
}

}  // namespace
}  // namespace zorvik
