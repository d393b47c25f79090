/*
 * Prints a failed ZORVIK_ASSERT's place and condition to stderr, then aborts so the program never
 * continues past a broken contract.
 */
#include "support/assert.h"

#include <cstdio>
#include <cstdlib>

namespace zorvik::support {

void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken contract: %s\n", file, line, condition);
  std::abort();
}

}  // namespace zorvik::support
