// Formula texts to expression trees.
//
// The scanner and parser are reentrant (all their state lives in the call), so parsing itself
// needs no lock; the formula cache that hands trees out (cRuntime::GetFormula) serialises
// parsing under the engine mutex so that one text is parsed once per process.
#pragma once

#include <cstdint>

namespace gik {

class pExpression;

// Deepest expression tree a formula may build; deeper ones fail like an exhausted parser stack,
// so that evaluating or destroying a tree never runs the thread's stack dry.
constexpr uint32_t kMaxFormulaDepth = 1024;

// Parses a formula. 0 with *tree set to the root, retained for the caller (null when a node could
// not be made); 1 on a syntax error; 2 when the parser's stack or the depth limit is exhausted.
// Errors are logged as "Parsing error = syntax error" or "Parsing error = memory exhausted".
// Characters the scanner cannot read are written to standard output and skipped.
uint32_t ParseText(const char* text, pExpression** tree);

} // namespace gik
