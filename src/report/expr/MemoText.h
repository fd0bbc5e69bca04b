// Memo texts with embedded expressions: splitting a text at the view's expression delimiters,
// display formats applied to an expression's value, and the expansion of a whole memo.
#pragma once
#include "Expr.h"
#include "model/Objects.h"
#include <QList>
#include <QString>
#include <optional>

namespace rpt {

struct TextPart {
    bool isExpression = false;
    QString text;   // the literal text, or the expression between the delimiters
};

// Splits text at the delimiters ("[,]", "<%,%>": opening and closing mark separated by a comma).
// Brackets nest inside an expression and quoted strings are skipped, so "[IIF(a, '[x]', '')]" is
// one expression. An opening mark without its closing mark, and an empty "[]", stay literal
// text. With allowExpressions off the whole text is one literal part.
QList<TextPart> splitMemoText(const QString& text, const QString& delimiters = QStringLiteral("[,]"),
                              bool allowExpressions = true);

// The text of a value under a display format. fkNumeric: "%..." through Format, other patterns
// through FormatFloat; fkDateTime: FormatDateTime; fkBoolean: "False text,True text"; a
// FormatStr with fkText is applied by the value's type. The format's separators replace the
// settings' ones. A value the format does not fit, or a failing pattern, gives its plain text.
// hideZeros: a numeric zero gives "".
QString formatValue(const Value& v, const DisplayFormat& format, bool hideZeros = false);

// An expression part may end in its own display format: "[<Total> #n%2.2f]" (a "%" directive
// through Format; "#n%2,2f" asks for a comma as the decimal separator), "[<Qty> #n#,##0]" (a
// picture through FormatFloat), "[Date #ddd.mm.yyyy]" (the letter "d", then the pattern),
// "[<Paid> #bNo,Yes]". The marker is a "#" and one of n, d, b outside quotes, brackets and
// parentheses, not right after a name (Page#) nor followed by a digit (#13 is a character).
// Returns false, leaving expression and format alone, when the text has no such marker.
bool splitInlineFormat(const QString& text, QString& expression, DisplayFormat& format);

struct MemoOptions {
    QString delimiters = QStringLiteral("[,]");
    bool allowExpressions = true;
    QList<DisplayFormat> formats;   // one per expression part; the last serves the rest
    bool hideZeros = false;
    static MemoOptions fromView(const View& view);
};

// The longest text a memo holds, in its layout or expanded: far more than a memo of many pages,
// while one of millions of characters (each of which the engine lays out and may parse as an
// expression) would take minutes and gigabytes. Past it is an error, EMemoTooLong.
constexpr qsizetype kMaxMemoLength = 1024 * 1024;
RIVLET_DECLARE_EXCEPTION(EMemoTooLong, EExpressionError)

// A memo text parsed once and expanded for each row.
class MemoTemplate {
public:
    struct Part {
        TextPart text;
        ExprPtr expr;   // expression parts only
        std::optional<DisplayFormat> format;   // the part's own "#n..." format
    };
    // Raises EExpressionError for an expression that does not parse, EMemoTooLong for a text
    // longer than kMaxMemoLength (before any of it is parsed).
    MemoTemplate(const QString& text, const MemoOptions& options);
    // Evaluates each expression and joins the parts; errors of the evaluation propagate, and a
    // joined text longer than kMaxMemoLength raises EMemoTooLong. last, when given, receives the
    // value of the last expression (left alone when the text has none).
    QString expand(ExprContext& ctx, Value* last = nullptr) const;
    const QList<Part>& parts() const { return parts_; }
    // The aggregate nodes of all expressions, in text order (they live as long as this object).
    std::vector<const Expr*> aggregates() const;
private:
    QList<Part> parts_;
    MemoOptions options_;
};

}  // namespace rpt
