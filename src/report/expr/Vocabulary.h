// Names of the report language that this program knows and does not run. A layout that uses one
// ends its run with a sentence that names it and says why, instead of "Unknown variable".
#pragma once
#include "Value.h"
#include <QString>

namespace rpt {

// The error refuseName raises: it ends the run, and a script's except-part does not catch it.
RIVLET_DECLARE_EXCEPTION(ENameNotRun, EExpressionError)

// Why the name is not run (message boxes and questions, which wait for a person; the size of a
// dot-matrix character cell), or "" for a name that is not one of them. Any case.
QString notRunReason(const QString& name);

// The error a run that meets such a name ends with: the report uses "X", which this program
// does not run, and why.
[[noreturn]] void refuseName(const QString& name, const QString& reason);

// True when a text may read the number of pages: TotalPages# or TotalPages, bracketed or not,
// or the Engine object's TotalPages, in any case. A run whose layout holds one counts its pages
// in a first pass.
bool mentionsTotalPages(const QString& text);

}  // namespace rpt
