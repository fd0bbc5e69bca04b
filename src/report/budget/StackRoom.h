// StackRoom: how much of the calling thread's stack is left.
//
// The walks that follow what a stored layout references (child bands, report variables, query
// parameters, subreports, script calls, bands a script shows) each have a cycle check and a
// depth bound of their own. Their levels can also nest in each other (a variable read by a memo
// of a band shown by a script inside a subreport ...), which no single bound sees: each of those
// walks also asks stackRunsLow() before it goes a level deeper, and ends the run with a sentence
// naming its object when the thread's stack is close to its end, instead of overflowing it.
//
// The readers of stored text that recurse (the script and expression parsers, the layout XML
// reader) bound their nesting by a count of levels, and ask nestsTooDeep() at each level they
// enter, so that they end with their own error whichever of the two comes first.
#pragma once
#include <QtGlobal>

namespace rpt {

// Bytes of the calling thread's stack below the caller's frame (-1 when the thread's stack is
// not known).
qint64 stackLeft();
// True when less than the reserve is left: a quarter of the thread's stack, 256 KB to 4 MB, room
// for the deepest work a walk does between two of its checks (an expression or a script statement
// nested as deep as their parsers allow, a page laid out, the sanitizers' larger frames).
bool stackRunsLow();
// True when a reader entering nesting level `level` (counted from 1) goes past `limit` levels, or
// when the thread's stack runs low before that.
inline bool nestsTooDeep(int level, int limit) { return level > limit || stackRunsLow(); }

}  // namespace rpt
