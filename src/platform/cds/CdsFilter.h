// The client dataset's filter expressions: comparisons of a field with a literal or another field
// (= <> < > <= >=, IS [NOT] NULL), joined by and/or/not with parentheses.
#pragma once
#include "cds/ClientDataSet.h"

class CdsFilterExpr {
public:
    virtual ~CdsFilterExpr() = default;
    virtual bool Matches(SqlRowRef row) const = 0;
    // Raises EDatabaseError for text that does not parse or names an unknown field.
    static std::shared_ptr<const CdsFilterExpr> Parse(const QString& text, const QList<FieldDef>& fields);
};

// The value converted to what a field of type t holds (exact decimals as text, integers as
// qlonglong, ...); false when it cannot be. A null stays null.
bool CoerceFieldValue(TFieldType t, const QVariant& in, QVariant& out);
// Orders two values of a field of type t: <0, 0, >0. Nulls sort first.
int CompareFieldValues(TFieldType t, const QVariant& a, const QVariant& b, bool caseInsensitive);
