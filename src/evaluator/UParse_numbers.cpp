// The number and text built-ins of the evaluator.
#include "UParse.h"

bool TEVAL::CallNumberTextBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    return false;
}
