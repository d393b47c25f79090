// Forward declarations of the front end's results, for code that only passes them along.
#pragma once

#include <span>

namespace zorvik::syntax {

struct Stmt;
class ParseResult;

/// A list of statements, such as a module's top-level body.
using StmtList = std::span<Stmt* const>;

}  // namespace zorvik::syntax
