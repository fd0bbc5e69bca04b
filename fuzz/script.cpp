// Layout scripts: any text either parses or raises the script error, and a parsed program runs
// its main block and one event over a host with a memo, a band and the Engine object (or raises
// the script or expression error) without crashing, hanging or growing without bound.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include "script/Script.h"

namespace {

// Objects Memo1 (Visible, Text, Lines) and MasterData1, the Engine object, and report variables.
class Host : public rpt::ScriptHost {
public:
    // The two failures are kept apart: a dataset other than D is reported before the field name is
    // looked at, and out is written only when the field is found.
    rpt::FieldLookup field(const QString& dataset, const QString& field, rpt::Value& out) override
    {
        if (dataset.compare(QStringLiteral("D"), Qt::CaseInsensitive) != 0) return rpt::FieldLookup::UnknownDataset;
        if (field.compare(QStringLiteral("Amount"), Qt::CaseInsensitive) != 0) return rpt::FieldLookup::UnknownField;
        out = rpt::Value(12.5);
        return rpt::FieldLookup::Found;
    }
    bool variable(const QString& name, rpt::Value& out) override
    {
        // Keys are stored in upper case by setReportVariable, so the lookup must fold the name the
        // same way: a variable set as "Total" is found as "TOTAL".
        const auto it = vars_.constFind(name.toUpper());
        if (it == vars_.constEnd()) return false;
        out = *it;
        return true;
    }
    // False means the object is not known here; a known object with an unknown property raises the
    // expression error instead.
    bool objectProperty(const QString& object, const QString& property, rpt::Value& out) override
    {
        const QString o = object.toUpper(), p = property.toUpper();
        if (o == QLatin1String("ENGINE")) {
            if (p == QLatin1String("FINALPASS")) out = rpt::Value(true);
            else if (p == QLatin1String("FREESPACE")) out = rpt::Value(300.0);
            else throw rpt::EExpressionError(QStringLiteral("no such property"));
            return true;
        }
        // Both objects read and write the same visible_ and text_, so a text set on MasterData1
        // reads back from Memo1.
        if (o != QLatin1String("MEMO1") && o != QLatin1String("MASTERDATA1")) return false;
        if (p == QLatin1String("VISIBLE")) out = rpt::Value(visible_);
        else if (p == QLatin1String("NAME")) out = rpt::Value(object);
        else if (p == QLatin1String("TEXT") || p == QLatin1String("MEMO")) out = rpt::Value(text_);
        else if (p == QLatin1String("LINES")) {
            QList<rpt::Value> lines;
            // Empty parts are kept, so "a\n\nb" gives three lines and an empty text gives one
            // empty line.
            for (const QString& l : text_.split(QLatin1Char('\n'))) lines << rpt::Value(l);
            out = rpt::Value::array(lines, 0);
        } else throw rpt::EExpressionError(QStringLiteral("no such property"));
        return true;
    }
    // Engine is not among the objects accepted here, so its properties can be read but not set.
    // NAME is likewise read-only and raises the error.
    bool setObjectProperty(const QString& object, const QString& property, const rpt::Value& v) override
    {
        const QString o = object.toUpper(), p = property.toUpper();
        if (o != QLatin1String("MEMO1") && o != QLatin1String("MASTERDATA1")) return false;
        if (p == QLatin1String("VISIBLE")) visible_ = v.toBool();
        else if (p == QLatin1String("TEXT") || p == QLatin1String("MEMO")) text_ = v.toString();
        else if (p == QLatin1String("LINES") && v.type() == rpt::Value::Type::List) {
            // Joining undoes the split done on reading: the items "a" and "b" become "a\nb". An
            // item that itself holds a line feed reads back as more than one line.
            QStringList lines;
            for (const rpt::Value& l : v.items()) lines << l.toString();
            text_ = lines.join(QLatin1Char('\n'));
        } else throw rpt::EExpressionError(QStringLiteral("no such property"));
        return true;
    }
    bool callObjectMethod(const QString& object, const QString& method, const QList<rpt::Value>& args, rpt::Value& result) override
    {
        const QString o = object.toUpper(), m = method.toUpper();
        // The two Engine methods are accepted without doing anything, and result stays as the
        // caller passed it. An unknown Engine method returns false, while an unknown Memo1 method
        // raises the error.
        if (o == QLatin1String("ENGINE")) return m == QLatin1String("SHOWBAND") || m == QLatin1String("NEWPAGE");
        if (o != QLatin1String("MEMO1")) return false;
        if (m == QLatin1String("LINES.CLEAR")) text_.clear();
        else if (m == QLatin1String("LINES.ADD") && args.size() == 1) {
            // The length is tested before the append, so a refused line leaves the text as it was.
            // Without the test a script could lengthen the memo on each turn of a loop.
            if (text_.size() + args[0].toString().size() > rpt::kMaxTextLength) throw rpt::EExpressionError(QStringLiteral("too long"));
            text_ += QLatin1Char('\n') + args[0].toString();
        } else throw rpt::EExpressionError(QStringLiteral("no such method"));
        result = rpt::Value();
        return true;
    }
    void setReportVariable(const QString& name, const rpt::Value& value) override { vars_.insert(name.toUpper(), value); }
    qint64 scriptHeldBytes() const override
    {
        // A QString holds two bytes for each UTF-16 unit, so a text of 100 units counts as 200
        // bytes. The cast comes first so that the doubling is done in 64 bits.
        qint64 bytes = qint64(text_.size()) * 2;
        for (const rpt::Value& v : vars_) bytes += rpt::valueBytes(v);
        return bytes;
    }

private:
    QHash<QString, rpt::Value> vars_;
    bool visible_ = true;
    QString text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    std::shared_ptr<const rpt::ScriptProgram> program;
    try {
        program = rpt::parseScript(text);
    } catch (const Exception&) {
        // Returning 0 rather than -1 lets libFuzzer keep refused texts in its corpus when they
        // reach new parser code.
        return 0;
    }
    // An endless loop is stopped by the run's statement limit; a smaller one keeps each input
    // quick. Each input is a run of its own.
    rpt::RunBudget::Limits limits;
    limits.steps = 20000;
    // Declared before the runner and alive until the function returns, so the main block and the
    // event both run inside this one scope.
    rpt::RunBudget::Scope budget(limits);
    // The runner is given this host by name, so the host is declared first and destroyed after it.
    Host host;
    rpt::ScriptRunner runner(program, host);
    try {
        runner.runMain();
        // Only the first routine with no parameter or one is called, after the main block, so it
        // sees the variables and memo text that block left. If the main block raises, no event is
        // called.
        for (const auto& r : program->routines)
            if (r->params.size() <= 1) {
                runner.callEvent(r->name, QStringLiteral("Memo1"));
                break;
            }
    } catch (const Exception&) {
    }
    return 0;
}
