// The date and time built-ins of the evaluator.
#include "UParse.h"

bool TEVAL::CallDateBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    return false;
}
