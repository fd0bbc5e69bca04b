// The script part of the census (LayoutCensus.h): every construct of the language and every name
// a layout's script uses, with the engine's answer for it.
#include "LayoutCensus.h"
#include "RtlExceptions.h"
#include "expr/Expr.h"
#include "expr/Functions.h"
#include "expr/Vocabulary.h"
#include "model/Layout.h"
#include "model/Objects.h"
#include "script/Script.h"
#include "script/ScriptNames.h"

#include <QHash>
#include <QSet>

using namespace rpt;

namespace reporttest {

namespace {

// Parses a layout's script, walks its syntax tree and reports constructs and names to a callback
// as a scope, a name and the engine's answer. The walk starts from the main block and the routines
// named by events that run, follows the calls they make, and only then visits the remaining
// routines, because the same empty answer is reported differently in the two phases. Statements
// descend into expressions, and these end in lookups that try the script's own names first, then
// the layout's, then the engine's. Separately, a fixed table of names with the places they were
// seen is answered by the same engine lookups, without a layout.
QString operatorName(BinaryOp op) {
    // Indexed by the numeric value of BinaryOp, so the entries must stay in the enum's order and
    // an operator added there needs its text here. Without it, the lookup reads past the array or
    // names the wrong operator.
    static const char* const names[] = {"*", "/", "div", "mod", "and", "shl", "shr", "+", "-", "or", "xor", "=", "<>", "<", ">", "<=", ">="};
    return QStringLiteral("operator ") + QLatin1String(names[int(op)]);
}

QString statementName(ScriptStatement::Kind k) {
    // Indexed by the numeric value of ScriptStatement::Kind, under the same rule as the operator
    // table: one entry for each kind, in the enum's order.
    static const char* const names[] = {"begin ... end", ":=", "call", "if", "for ... to", "while", "repeat ... until", "case",
                                        "exit", "break", "continue", "Inc", "Dec", "with", "SetLength", "try", "raise"};
    return QLatin1String(names[int(k)]);
}

// One script: what it names, sorted into the census's scopes, and whether the place it is named
// runs (the main block, an event the engine runs, and the routines those call).
class ScriptWalk {
public:
    ScriptWalk(const Layout& layout, const ScriptProgram& prog, const std::function<void(const QString&, const QString&, const QString&)>& note)
        : layout_(layout), prog_(prog), note_(note) {
        for (const ReportVariable& v : layout.variables()) reportNames_.insert(v.name.toUpper());
        for (const DatasetLink& d : layout.datasets()) datasetNames_.insert(d.dataSetName.toUpper());
        // A query can be named in a script by its user name or by its component name, so both go
        // in. The sets hold upper-case text because script names ignore case, and lookups must
        // convert their key the same way.
        for (const Query& q : layout.queries()) datasetNames_ << q.userName().toUpper() << q.name().toUpper();
        // Dataset names count as report names too, so this union has to come after both loops that
        // fill datasetNames_.
        reportNames_ += datasetNames_;
    }

    void run() {
        // The routines events the engine runs name, and the main block, run; the routines they
        // call too. Names met only elsewhere (a dialog's buttons) are never reached.
        QList<Component*> all = layout_.allObjects();
        // The root is put in front of the list so that its own event attributes are read as well.
        all.prepend(layout_.root());
        QStringList pending;
        for (const Component* c : all)
            for (int i = 0; i < c->attrCount(); ++i)
                if (isEventAttribute(c->attrName(i)) && eventAnswer(c, c->attrName(i)) == EventAnswer::Runs)
                    pending << c->attrValue(i).trimmed().toUpper();
        // Set before the main block is walked and kept until the work list is empty, so that an
        // empty answer found in this phase stays empty instead of becoming "never run".
        reached_ = true;
        block(prog_.main);
        // Walking the main block has filled called_. Its names join the work list, and the list is
        // cleared so that the next routine's calls are collected on their own.
        pending << called_;
        called_.clear();
        while (!pending.isEmpty()) {
            const QString name = pending.takeLast();
            const auto r = prog_.routines.constFind(name);
            // called_ also receives the names of variables, and an event may name a routine the
            // script lacks, so names without a routine are dropped here. The test on done_ walks
            // each routine once and ends the loop for recursion: if A calls B and B calls A, the
            // second A is skipped.
            if (r == prog_.routines.constEnd() || done_.contains(name)) continue;
            done_.insert(name);
            routine(**r);
            pending << called_;
            called_.clear();
        }
        // From here on an empty answer is reported as "never run". The loop below takes the
        // routines that done_ lacks, so none is counted twice. What they add to called_ is not
        // followed, since the loop visits every remaining routine anyway.
        reached_ = false;
        for (auto r = prog_.routines.constBegin(); r != prog_.routines.constEnd(); ++r)
            if (!done_.contains(r.key())) routine(**r);
        for (const QString& type : prog_.typeNames) type_(type);
    }

private:
    void routine(const ScriptRoutine& r) {
        construct(r.isFunction ? QStringLiteral("function") : QStringLiteral("procedure"));
        for (bool byRef : r.byReference)
            if (byRef) construct(QStringLiteral("var parameter"));
        // Makes the routine's parameters and locals visible to isOwn and isObjectVariable while
        // its body is walked. It is reset afterwards, so that they do not hide layout names in
        // another routine.
        locals_ = &r;
        block(r.body);
        locals_ = nullptr;
    }
    void block(const ScriptBlock& b) {
        for (const auto& s : b) statement(*s);
    }
    void statement(const ScriptStatement& s) {
        construct(statementName(s.kind));
        if (s.kind == ScriptStatement::Kind::For && s.downTo) construct(QStringLiteral("for ... downto"));
        if (s.kind == ScriptStatement::Kind::For && s.overItems) construct(QStringLiteral("for ... in"));
        // A call statement without arguments, such as Q.Open, is parsed as a field expression. It
        // is sent to method() here, because expr() would count it as a property or a dataset's
        // field.
        if (s.kind == ScriptStatement::Kind::Call && s.call->kind == Expr::Kind::Field) method(s.call->name, s.call->field);
        else if (s.call) expr(*s.call);
        // Splits at the first dot only: "A.B.C" gives the head "A" and the rest "B.C", and a
        // subject without a dot gives an empty rest, which path() treats as a plain name. This
        // runs before the subjects are pushed below, so a subject is not looked up as a member of
        // itself.
        for (const QString& subject : s.subjects) path(subject.section(QLatin1Char('.'), 0, 0), subject.section(QLatin1Char('.'), 1));
        if (s.kind == ScriptStatement::Kind::With) {
            // Pushed in written order, so the last subject of "with A, B do" is at the back, where
            // name() looks. The resize after the body removes exactly as many entries as were
            // pushed, which uncovers the subjects of an enclosing with.
            for (const QString& subject : s.subjects) withs_.push_back(subject);
            block(s.body);
            withs_.resize(withs_.size() - s.subjects.size());
            return;
        }
        // The cast gives the first element the same pointer type as the other two, which a braced
        // list in a range-for needs. Which of the three are set depends on the kind of statement,
        // hence the null test.
        for (const Expr* e : {static_cast<const Expr*>(s.target.get()), s.value.get(), s.limit.get()})
            if (e) expr(*e);
        for (const auto& arm : s.arms) {
            // A label is a single value or a range. For a single value there is no upper end, and
            // "to" is null.
            for (const auto& [from, to] : arm.labels) {
                expr(*from);
                if (to) expr(*to);
            }
            block(arm.body);
        }
        block(s.body);
        for (const ScriptStatement::Handler& h : s.handlers) {
            construct(QStringLiteral("on ... do (exception handler)"));
            // Must come before the handler's body is walked: with E known as the script's own,
            // "E.Message" is counted as a record's field and not as a property of a missing
            // object.
            if (!h.variable.isEmpty()) handlerVariables_.insert(h.variable.toUpper());
            block(h.body);
        }
        block(s.elseBody);
    }
    // Notes the node itself and then, after the switch, descends into its arguments. The cases
    // therefore leave with break: a return would lose the names used inside operands, list items
    // and call arguments.
    void expr(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::Literal: break;
        case Expr::Kind::Binary: construct(operatorName(e.binary)); break;
        case Expr::Kind::Unary: construct(e.unary == UnaryOp::Not ? QStringLiteral("operator not") : QStringLiteral("operator - (sign)")); break;
        case Expr::Kind::List: construct(QStringLiteral("set or list [...]")); break;
        // Only the text before the first parenthesis names the aggregate: a source of "Sum(x,
        // Band)" is counted as "aggregate SUM", so different arguments fall into one entry.
        case Expr::Kind::Aggregate: construct(QStringLiteral("aggregate ") + e.source.section(QLatin1Char('('), 0, 0).trimmed().toUpper()); break;
        case Expr::Kind::Field:
            // A field written with quotes or brackets is taken as a dataset's field without any
            // lookup. Only the plain form "A.B" is ambiguous and needs path().
            if (e.quotedField || e.bracketed) note(QStringLiteral("Name"), QStringLiteral("a dataset's field"), QStringLiteral("applied"));
            else path(e.name, e.field);
            break;
        case Expr::Kind::Name: name(e.name); break;
        case Expr::Kind::Call: call(e); break;
        }
        for (const auto& a : e.args) expr(*a);
    }
    void call(const Expr& e) {
        // Some syntax reaches the walk as a call with a reserved name. The table turns these names
        // into the wording of the census, so that they are not counted as functions.
        static const QHash<QString, QString> constructs{{QStringLiteral("is"), QStringLiteral("operator is")},
                                                        {QStringLiteral("as"), QStringLiteral("operator as")},
                                                        {QStringLiteral("[]"), QStringLiteral("item a[i]")},
                                                        {QStringLiteral("."), QStringLiteral("a record's field")},
                                                        {QStringLiteral("@member"), QStringLiteral("a member of the object a call gives")},
                                                        {QStringLiteral("@call"), QStringLiteral("a method of the object a call gives")},
                                                        {QStringLiteral("Report.Variables[]"), QStringLiteral("Report.Variables[...]")}};
        // Has to precede the test for a dot below, since "." and "Report.Variables[]" contain one
        // and would otherwise be split into an object and a method.
        if (const auto c = constructs.constFind(e.name); c != constructs.constEnd()) {
            construct(*c);
            return;
        }
        if (e.name.contains(QLatin1Char('.'))) {
            method(e.name.section(QLatin1Char('.'), 0, 0), e.name.section(QLatin1Char('.'), 1));
            return;
        }
        if (isOwn(e.name)) {
            // The script's own routine gets no entry in the census. Its name is only queued for
            // run(), which decides from it whether the routine is reached.
            called_ << e.name.toUpper();
            return;
        }
        const QString answer = builtinFunctions().contains(e.name) ? QStringLiteral("applied") : scriptNameAnswer(e.name);
        note(QStringLiteral("Function"), e.name, answer);
    }
    void method(const QString& object, const QString& member) {
        const QString generic = genericObject(object);
        // The answers are tried from the most specific to the most general: a member of a dataset,
        // then the member together with its object's class, then the member name alone. If all
        // three are empty, the empty answer goes to note().
        QString answer = datasetAnswer(object, member);
        if (answer.isEmpty()) answer = scriptNameAnswer(generic + QLatin1Char('.') + member);
        if (answer.isEmpty()) answer = scriptNameAnswer(member);
        note(QStringLiteral("Method"), generic + QLatin1Char('.') + member, answer);
    }
    // Classifies "head.rest", and the order of the tests decides the result. The script's own
    // records hide everything else, known dataset members come before fields, and an object's
    // properties are tried last.
    void path(const QString& head, const QString& rest) {
        if (rest.isEmpty()) return name(head);
        if (isOwn(head) && !isObjectVariable(head)) {
            construct(QStringLiteral("a record's field"));
            return;
        }
        const QString member = datasetAnswer(head, rest);
        // An empty answer does not mean an error here: for a dataset it means that the engine
        // knows no such member, and the next test then counts "M.amount" as a field.
        if (!member.isEmpty()) {
            note(QStringLiteral("Property"), genericObject(head) + QLatin1Char('.') + rest, member);
            return;
        }
        // The second half keeps a view, band or page that shares its name with a report variable
        // or dataset out of this branch, so that its members are looked up as properties below.
        if (reportNames_.contains(head.toUpper()) && (!layout_.findObject(head) || isDataset(head))) {
            note(QStringLiteral("Name"), QStringLiteral("a dataset's field"), QStringLiteral("applied"));
            return;
        }
        const QString generic = genericObject(head);
        const Component* c = layout_.findObject(head);
        // genericObject() returns its argument unchanged when it recognises nothing. "Report" and
        // "Engine" can come back unchanged too without being layout objects, so they are excepted
        // by name. All unknown heads share one entry, whatever they were called.
        if (!c && generic == head && head.compare(QLatin1String("Report"), Qt::CaseInsensitive) != 0
            && head.compare(QLatin1String("Engine"), Qt::CaseInsensitive) != 0) {
            note(QStringLiteral("Property"), QStringLiteral("(no such object)"), scriptNameAnswer(QStringLiteral("(no such object)")));
            return;
        }
        // Looks up the property with its class, then by its name alone, then on the layout object
        // itself. For a variable holding an object, the last resort is whether some object of the
        // layout has such a property.
        QString answer = scriptNameAnswer(generic + QLatin1Char('.') + rest);
        if (answer.isEmpty()) answer = scriptNameAnswer(rest);
        if (answer.isEmpty() && c && scriptPropertyKnown(c, rest)) answer = QStringLiteral("applied");
        if (answer.isEmpty() && isObjectVariable(head)) answer = anyObjectKnows(rest);
        note(QStringLiteral("Property"), generic + QLatin1Char('.') + rest, answer);
    }
    // Classifies a name without a dot by the first test that matches, so reordering the branches
    // changes the counts. Layout objects, report variables and system variables are pooled under a
    // general label, while constants and functions keep their own names.
    void name(const QString& n) {
        Value constant;
        if (isOwn(n)) {
            // A routine can be called by its bare name, without parentheses, so the name is queued
            // as a possible call. Variables land here as well, and run() drops them because no
            // routine has their name.
            called_ << n.toUpper();
        } else if (scriptConstant(n, constant)) {
            note(QStringLiteral("Constant"), n, QStringLiteral("applied"));
        } else if (layout_.findObject(n)) {
            note(QStringLiteral("Name"), QStringLiteral("a layout object"), QStringLiteral("applied"));
        } else if (reportNames_.contains(n.toUpper())) {
            note(QStringLiteral("Name"), QStringLiteral("a report variable or dataset"), QStringLiteral("applied"));
        } else if (isSystemVariable(n) && !builtinFunctions().contains(n)) {
            note(QStringLiteral("Name"), QStringLiteral("a system variable"), QStringLiteral("applied"));
        } else if (!withs_.empty()) {
            // A field of the record or a property of the object a with-statement names.
            const QString subject = withs_.back();
            // Fields of the script's own records are left out of the census. For other subjects
            // the name becomes a member of the innermost one. The rest passed to path() is the
            // name itself, so path() does not come back here through its test for an empty rest.
            if (!isOwn(subject.section(QLatin1Char('.'), 0, 0)) || isObjectVariable(subject)) path(subject, n);
        } else if (builtinFunctions().contains(n) || !scriptNameAnswer(n).isEmpty()) {
            note(QStringLiteral("Name"), n, builtinFunctions().contains(n) ? QStringLiteral("applied") : scriptNameAnswer(n));
        } else {
            // Any other name is a variable the host gives the run (its parameters), or an error
            // naming it.
            note(QStringLiteral("Name"), QStringLiteral("a variable the host gives"), QStringLiteral("applied"));
        }
    }
    void type_(const QString& t) {
        static const QSet<QString> simple{QStringLiteral("INTEGER"), QStringLiteral("BYTE"), QStringLiteral("WORD"), QStringLiteral("LONGINT"),
            QStringLiteral("CARDINAL"), QStringLiteral("SMALLINT"), QStringLiteral("SHORTINT"), QStringLiteral("INT64"), QStringLiteral("LONGWORD"),
            QStringLiteral("REAL"), QStringLiteral("DOUBLE"), QStringLiteral("EXTENDED"), QStringLiteral("SINGLE"), QStringLiteral("CURRENCY"),
            QStringLiteral("BOOLEAN"), QStringLiteral("STRING"), QStringLiteral("CHAR"), QStringLiteral("WIDESTRING"), QStringLiteral("TDATETIME"),
            QStringLiteral("TDATE"), QStringLiteral("TTIME"), QStringLiteral("VARIANT")};
        // Types the script declares itself are no question to the engine and get no entry.
        if (prog_.types.contains(t.toUpper())) return;
        const QString answer = simple.contains(t.toUpper()) || isScriptClass(t) ? QStringLiteral("applied") : scriptNameAnswer(t);
        // run() calls this after the walk, when reached_ is already false. Without the switch, a
        // type with no answer would be reported as "never run" instead of with its empty answer.
        reached_ = true;   // a type is answered wherever it is named
        note(QStringLiteral("Type"), t, answer);
        reached_ = false;
    }

    // A member of a dataset or query of the report as the engine answers it ("DataSet.Open");
    // empty when head is none of them or the member is none the engine knows (DS.amount: a
    // field).
    QString datasetAnswer(const QString& head, const QString& member) const {
        return isDataset(head) ? scriptNameAnswer(QStringLiteral("DataSet.") + member) : QString();
    }
    // A dataset or query of the report, as the engine finds it by name: a view, band or page of
    // that name comes first.
    bool isDataset(const QString& head) const {
        if (isOwn(head) || !datasetNames_.contains(head.toUpper())) return false;
        // A query can itself be a component that findObject() returns, so finding one does not
        // rule out a dataset. Only a view, a band or one of the two page classes does.
        Component* c = layout_.findObject(head);
        return !c || (View(c).kind() == ViewKind::NotAView && Band(c).kind() == BandKind::NotABand
                      && c->className() != QLatin1String("TfrxReportPage") && c->className() != QLatin1String("TfrxDMPPage"));
    }

    // Names that are the script's own: its routines, variables, constants and parameters.
    // The exception objects handlers name (on E: Exception do): records of Message and ClassName.
    QSet<QString> handlerVariables_;
    bool isOwn(const QString& n) const {
        const QString key = n.toUpper();
        // The keys are compared in upper case. locals_ is null while the main block is walked, so
        // only names of the whole script and handler variables count there.
        return prog_.routines.contains(key) || prog_.globals.contains(key) || prog_.types.contains(key) || handlerVariables_.contains(key)
               || (locals_ && (locals_->locals.contains(key) || locals_->params.contains(key)));
    }
    // A variable or parameter that holds an object (Sender, M: TfrxMemoView): not a record.
    bool isObjectVariable(const QString& n) const {
        const QString key = n.toUpper();
        // Parameters pass without a look at their type or value, so a parameter holding a number
        // counts as an object variable too.
        if (locals_ && locals_->params.contains(key)) return true;
        // A local hides a global of the same name, as in the language. Routines, types and handler
        // variables are in neither table, which leaves the pointer null and the answer false.
        const QHash<QString, Value>* scope = locals_ && locals_->locals.contains(key) ? &locals_->locals
                                             : prog_.globals.contains(key)             ? &prog_.globals
                                                                                       : nullptr;
        if (!scope) return false;
        const Value v = scope->value(key);
        return !v.isRecord() && v.type() != Value::Type::List;
    }
    // A layout object stands for its kind in the census: "Memo1.Visible" is "Object.Visible".
    QString genericObject(const QString& object) const {
        if (object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0) return QStringLiteral("Engine");
        if (isObjectVariable(object)) return QStringLiteral("(variable)");
        // The class name replaces the object's own name, so two memos of class TfrxMemoView add to
        // the same entry, "TfrxMemoView.Visible", however they are named.
        if (const Component* c = layout_.findObject(object)) return c->className();
        return object;
    }
    // The walk does not know which object a variable holds at run time, so a property counts as
    // applied as soon as one object of the layout has it.
    QString anyObjectKnows(const QString& property) const {
        for (const Component* c : layout_.allObjects())
            if (scriptPropertyKnown(c, property)) return QStringLiteral("applied");
        return QString();
    }

    void construct(const QString& c) { note(QStringLiteral("Construct"), c, QStringLiteral("applied")); }
    void note(const QString& scope, const QString& n, const QString& answer) {
        // What only the events the engine never runs name is never reached.
        note_(scope, n, !answer.isEmpty() || reached_ ? answer : QStringLiteral("never run"));
    }

    // The layout and the program are held by reference and must outlive the walk; the callback is
    // held as a copy.
    const Layout& layout_;
    const ScriptProgram& prog_;
    std::function<void(const QString&, const QString&, const QString&)> note_;
    QSet<QString> reportNames_, datasetNames_, done_;
    // Upper-case names met since run() last cleared the list: possible calls, not yet checked
    // against the script's routines.
    QStringList called_;
    std::vector<QString> withs_;
    // Points into prog_ during routine() and is null otherwise, so each use has to test it first.
    const ScriptRoutine* locals_ = nullptr;
    bool reached_ = false;
};

}  // namespace

const std::vector<VocabularyName>& publicVocabulary() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. An entry gives the family, the name and where it was seen; the name may carry
    // angle brackets and a remark after a space, which vocabularyAnswer() strips.
    static const std::vector<VocabularyName> names{
        {"System variable", "TotalPages", "public code index, Delphi forms 38640111613, 22190762420, 37000457309 ('[Page] de [TotalPages]')"},
        {"System variable", "TOTALPAGES#", "public code index, Delphi form 12024057631"},
        {"System variable", "<Page>", "public code index, Delphi forms 1064825086, 75842924391 ('[<Page>] de [<TotalPages#>]')"},
        {"System variable", "<Date>", "public code index, Delphi forms 37396344824, 45551011274"},
        {"System variable", "<Time>", "public code index, Delphi form 37396344824 (FormatDateTime('hh:nn', <Time>))"},
        {"System variable", "CopyName#", "public code index, Delphi form 40937529861"},
        {"System variable", "<TotalPages#> in a script", "public code index, Delphi forms 18713127202, 34119685481, 32914138525 (if <Page#> = <TotalPages#>)"},
        {"Constant", "fr1cm", "public code index, Delphi forms 78115122179, 59187454046, 28016699070 (Engine.CurY := 20.5 * fr1cm)"},
        {"Constant", "fr01cm", "public code index, program code 75730508505 that builds a layout (277 * fr01cm)"},
        {"Constant", "fr01in", "the family of fr1cm; not met in a layout"},
        {"Constant", "fr1in", "the family of fr1cm; not met in a layout"},
        {"Constant", "fr1CharX", "the family of fr1cm; not met in a layout"},
        {"Constant", "fr1CharY", "the family of fr1cm; not met in a layout"},
        {"Constant", "mtConfirmation", "public code index 30747410703 (MessageDlg(..., mtConfirmation, mbYesNo, 0) = mrYes)"},
        {"Constant", "mbYesNo", "public code index 30747410703"},
        {"Constant", "mtWarning", "public code index 3820344428 (MessageDlg(Msg, mtWarning, mbYes + mbNo, 0))"},
        {"Constant", "mbYes", "public code index 3820344428"},
        {"Constant", "mbNo", "public code index 3820344428"},
        {"Constant", "mrYes", "public code index 30747410703, 3820344428"},
        {"Function", "MessageDlg", "public code index 30747410703, 3820344428"},
        {"Function", "InputBox", "the family of MessageDlg; not met in a layout"},
        {"Function", "InputQuery", "the family of MessageDlg; not met in a layout"},
        {"Function", "DaysInMonth", "KonstantinViktorovich/ARM_Stacionar:PEREVED.fr3, DTEXTRACT.fr3; public code index 3389094750 (DaysInMonth(Y, M))"},
        {"Function", "Chr", "kevinlexus/Fins:Unit_print_xito5.dfm, Unit_print_opl_xito10_3.dfm ('[Chr(15)]'); isaqueribeiro/sge:Sys/UDMNFe.dfm "
                            "(IIF(..., Chr(13) + ...)); public code index, Delphi forms 46149256291, 45531540996 "
                            "(Chr(13) + a field of its dataset), 370561782 (a cross-tab's row field 'PROGRAMADO' + chr(13) + 'REAL')"},
        {"Function", "Ord", "public code index, Delphi form 75548001699 (Result := Ord(c) - Ord('0'), a colour read from a hexadecimal text)"},
        {"Function", "VarIsNull", "public code index, Delphi form 75842924391 (not VarIsNull(<Lineas Facturas.\"FECHA_OPERACION_CAJA\">))"},
        {"Function", "SimpleRoundTo", "public code index 21453800372, a user's notes quoting a memo "
                                      "([IIF(SimpleRoundTo(<Document_Detail.\"Qty\">*<Document_Detail.\"UnitPrice\">,-2) <> 0, ...)])"},
        {"Function", "AnsiUpperCase", "KonstantinViktorovich/ARM_Stacionar:ReestrTFOMS.fr3, ReestrSMO.fr3, ReestrXML_SMO.fr3, ReestrXML_TFOMS.fr3, "
                                      "in a line their scripts have commented out"},
        {"Function", "CurrToStr", "KonstantinViktorovich/ARM_Stacionar:ReestrTFOMS.fr3, ReestrSMO.fr3, ReestrXML_SMO.fr3, ReestrXML_TFOMS.fr3, "
                                  "in a line their scripts have commented out"},
    };
    return names;
}

QString vocabularyAnswer(const VocabularyName& n) {
    QString name = QLatin1String(n.name);
    // Keeps the first word and drops the angle brackets: "<TotalPages#> in a script" becomes
    // "TotalPages#", the form the lookups below are given.
    name = name.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    const QString family = QLatin1String(n.family);
    // Used for system variables and constants the engine does not apply: "refused" if it has a
    // reason for not running the name, otherwise empty, which means no answer. Functions and other
    // families take their answer from scriptNameAnswer().
    const QString refused = notRunReason(name).isEmpty() ? QString() : QStringLiteral("refused");
    Value constant;
    if (family == QLatin1String("System variable")) return isSystemVariable(name) ? QStringLiteral("applied") : refused;
    if (family == QLatin1String("Constant")) return scriptConstant(name, constant) ? QStringLiteral("applied") : refused;
    if (family == QLatin1String("Function"))
        return builtinFunctions().contains(name) ? QStringLiteral("applied") : scriptNameAnswer(name);
    return scriptNameAnswer(name);
}

void countScript(const Layout& layout, const std::function<void(const QString&, const QString&, const QString&)>& note) {
    const QString text = layout.scriptText();
    // A layout without a script, or with only white space in it, adds nothing to the census, not
    // even an empty entry.
    if (text.trimmed().isEmpty()) return;
    // Declared outside the try block because the walk below keeps a reference to the program,
    // which this pointer has to keep alive until run() returns.
    std::shared_ptr<const ScriptProgram> prog;
    try {
        prog = parseScript(text);
    } catch (const Exception& ex) {
        // A script that does not parse leaves a single entry with the parser's message and an
        // empty answer; none of its names are counted.
        note(QStringLiteral("Script"), QStringLiteral("does not parse: ") + ex.Message(), QString());
        return;
    }
    ScriptWalk(layout, *prog, note).run();
}

}  // namespace reporttest
