// ZORVIK_ASSERT(condition): a contract check that costs nothing in release builds. Debug and
// sanitizer builds stop at the first broken contract with its place, instead of letting a
// wrong offset travel on into a wrong row or an out-of-bounds read far from its cause.
#pragma once

namespace zorvik::support {

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace zorvik::support

#ifdef NDEBUG
// Unevaluated, so the condition still has to compile and its names count as used.
#define ZORVIK_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#else
#define ZORVIK_ASSERT(condition)      \
  ((condition) ? static_cast<void>(0) \
               : ::zorvik::support::assertion_failed(#condition, __FILE__, __LINE__))
#endif
