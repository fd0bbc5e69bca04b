// The interpreter of parsed layout scripts: variables and routines, statements, and the bridge
// from names in expressions to the host's objects, variables and data.
#include "Script.h"
#include "ScriptNames.h"
#include "budget/RunBudget.h"
#include "budget/StackRoom.h"
#include "expr/Vocabulary.h"
#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlStrings.h"
#include <QScopeGuard>
#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <utility>

namespace rpt {

namespace {

enum class Flow { Normal, Exit, Break, Continue };

// An error that ends the run whatever the script does (its budget, a name the program does not
// run): an except-part does not catch it and a finally-part does not run.
RIVLET_DECLARE_EXCEPTION(EScriptStop, EScriptError)
// The values a script holds grew past the limit.
RIVLET_DECLARE_EXCEPTION(EScriptHeld, EExpressionError)

// A list of texts a script made (TStringList.Create). A variable holds it by a name no layout
// object can have (kObjectMark, the class, its number): copies of the variable share the list.
struct ScriptList {
    QList<Value> items;   // texts
    QString delimiter = QStringLiteral(",");
    bool freed = false;
};
constexpr QChar kObjectMark(0x1);

bool isScriptObject(const Value& v) { return v.isString() && v.toString().startsWith(kObjectMark); }

// The classes of lists a script may make: they hold texts and reach nothing outside the run.
bool isListClass(const QString& name) { return name.compare(QLatin1String("TStringList"), Qt::CaseInsensitive) == 0; }

// Items as CommaText and DelimitedText give them: an item holding a blank, the delimiter or a
// quote is quoted, its quotes doubled; one empty item alone is "".
QString joinDelimited(const QList<Value>& items, QChar delimiter) {
    if (items.size() == 1 && items[0].toString().isEmpty()) return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString item = items[i].toString();
        if (i > 0) out += delimiter;
        const bool quote = std::any_of(item.begin(), item.end(), [delimiter](QChar c) { return c <= QLatin1Char(' ') || c == QLatin1Char('"') || c == delimiter; });
        if (!quote) {
            out += item;
            continue;
        }
        out += QLatin1Char('"') + QString(item).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    }
    if (out.size() > kMaxTextLength) throw EExpressionError(QStringLiteral("A text may hold at most %1 characters").arg(kMaxTextLength));
    return out;
}

// The items a CommaText or DelimitedText gives: split at the delimiter and at blanks, a quoted
// item whole (its doubled quotes single).
QList<Value> splitDelimited(const QString& text, QChar delimiter) {
    QList<Value> items;
    qsizetype p = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (p < n && text[p] <= QLatin1Char(' ')) ++p;
    };
    skipBlanks();
    while (p < n) {
        QString item;
        if (text[p] == QLatin1Char('"')) {
            for (++p; p < n; ++p) {
                if (text[p] == QLatin1Char('"')) {
                    if (p + 1 < n && text[p + 1] == QLatin1Char('"')) ++p;
                    else break;
                }
                item += text[p];
            }
            if (p < n) ++p;   // the closing quote
        } else {
            const qsizetype start = p;
            while (p < n && text[p] > QLatin1Char(' ') && text[p] != delimiter) ++p;
            item = text.mid(start, p - start);
        }
        items << Value(item);
        skipBlanks();
        if (p < n && text[p] == delimiter) {
            ++p;
            skipBlanks();
            if (p == n) items << Value(QString());   // a delimiter at the end: an empty item after it
        }
    }
    return items;
}

}  // namespace

class ScriptRunner::Impl : public ExprContext {
public:
    Impl(std::shared_ptr<const ScriptProgram> program, ScriptHost& host) : prog_(std::move(program)), host_(host) {
        globals_ = prog_->globals;
        registry_.setFallback(host_.functions());
        for (auto it = prog_->routines.constBegin(); it != prog_->routines.constEnd(); ++it) {
            const ScriptRoutine* r = it.value().get();
            // A memo may call a routine outside any event: it then counts its steps on its own.
            registry_.add(r->name, r->required, int(r->params.size()), [this, r](const QList<Value>& args, ExprContext&) {
                // What it writes to a var parameter goes back only from a call statement.
                if (std::find(r->byReference.begin(), r->byReference.end(), true) != r->byReference.end())
                    throw EExpressionError(QStringLiteral("\"%1\" has var parameters: call it as a statement, not in an expression").arg(r->name));
                const RunBudget::Scope budget;
                const Running running{*this, start()};
                return callRoutine(*r, args);
            });
        }
        for (const QString& dotted : prog_->methodNames) {
            const qsizetype dot = dotted.indexOf(QLatin1Char('.'));
            const QString object = dotted.left(dot), method = dotted.mid(dot + 1);
            registry_.add(dotted, 0, -1, [this, object, method](const QList<Value>& args, ExprContext&) {
                Value result;
                if (listMethod(objectOf(object), method, args, result)) return result;
                chargeMethod(objectOf(object), method);
                if (host_.callObjectMethod(objectOf(object), method, args, result)) return result;
                // with Memo1 do Lines.Add('x')
                for (auto w = withs_.rbegin(); w != withs_.rend(); ++w)
                    if (host_.callObjectMethod(*w, object + QLatin1Char('.') + method, args, result)) return result;
                throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
            });
        }
        // Items of arrays, texts and memo lines; fields of records.
        registry_.add(QStringLiteral("[]"), 2, 2, [this](const QList<Value>& args, ExprContext&) {
            if (!lists_.empty() && isScriptObject(args[0])) return itemOf(Value::array(listOf(args[0].toString()).items, 0), args[1]);
            return itemOf(args[0], args[1]);
        });
        registry_.add(QStringLiteral("."), 2, 2, [](const QList<Value>& args, ExprContext&) {
            const int i = args[0].fieldIndex(args[1].toString());
            if (i < 0) throw EExpressionError(QStringLiteral("There is no field \"%1\"").arg(args[1].toString()));
            return args[0].items()[i];
        });
        registry_.add(QStringLiteral("Low"), 1, 1, [](const QList<Value>& args, ExprContext&) {
            return Value(args[0].type() == Value::Type::List ? args[0].low() : int64_t(1));
        });
        registry_.add(QStringLiteral("High"), 1, 1, [](const QList<Value>& args, ExprContext&) {
            const Value& a = args[0];
            return Value(int64_t(a.type() == Value::Type::List ? a.low() + a.items().size() - 1 : a.toString().size()));
        });
        // Sender is TfrxMemoView: an object (by its name, as a variable of an object type holds
        // it) is of the class or of one it descends from; a value that names no object is not.
        registry_.add(QStringLiteral("is"), 2, 2, [this](const QList<Value>& args, ExprContext&) {
            const QString cls = classOf(args[0]);
            return Value(!cls.isEmpty() && classIs(cls, args[1].toString()));
        });
        // Sender as TfrxMemoView: the object, when it is of the class (nil stays nil).
        registry_.add(QStringLiteral("as"), 2, 2, [this](const QList<Value>& args, ExprContext&) {
            if (args[0].isNull() || (args[0].isString() && args[0].toString().isEmpty())) return args[0];
            const QString cls = classOf(args[0]);
            if (cls.isEmpty() || !classIs(cls, args[1].toString()))
                throw EExpressionError(QStringLiteral("Invalid typecast: \"%1\" is not a %2")
                                           .arg(isScriptObject(args[0]) ? cls : args[0].toString(), args[1].toString()));
            return args[0];
        });
        // TfrxMemoView(Report.FindObject('M')).Memo.Text: a property of the object a value
        // names, and a method of it (...).Memo.Add('x').
        registry_.add(QStringLiteral("@member"), 2, 2, [this](const QList<Value>& args, ExprContext&) {
            const QString object = objectIn(args[0], args[1].toString(), QStringLiteral("read"));
            if (object.startsWith(kObjectMark)) return listProperty(object, args[1].toString());
            Value out;
            if (!host_.objectProperty(object, args[1].toString(), out)) throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
            spend(madeBytes(out));
            return out;
        });
        registry_.add(QStringLiteral("@call"), 2, -1, [this](const QList<Value>& args, ExprContext&) {
            const QString method = args[1].toString();
            return callMethodOf(objectIn(args[0], method, QStringLiteral("called")), method, args.mid(2));
        });
        // Set('name', value) and Get('name'): the report's variables.
        registry_.add(QStringLiteral("Set"), 2, 2, [this](const QList<Value>& args, ExprContext&) {
            host_.setReportVariable(args[0].toString(), args[1]);
            return Value();
        });
        registry_.add(QStringLiteral("Get"), 1, 1, [this](const QList<Value>& args, ExprContext&) {
            Value v;
            if (!host_.variable(args[0].toString(), v))
                throw EExpressionError(QStringLiteral("Unknown variable \"%1\"").arg(args[0].toString()));
            return v;
        });
        registry_.add(QStringLiteral("Report.Variables[]"), 1, 1, [this](const QList<Value>& args, ExprContext&) {
            Value v;
            if (!host_.variable(args[0].toString(), v))
                throw EExpressionError(QStringLiteral("Unknown variable \"%1\"").arg(args[0].toString()));
            return v;
        });
        // Passing a text to a routine, taking one item or a field reads no text whole.
        for (const QString& name : {QStringLiteral("[]"), QStringLiteral("."), QStringLiteral("Low"), QStringLiteral("High"), QStringLiteral("is"), QStringLiteral("as"),
                                    QStringLiteral("@member"), QStringLiteral("@call")})
            registry_.setReadsPart(name);
        for (const auto& r : prog_->routines) {
            registry_.setReadsPart(r->name);
            addNested(*r);
        }
    }

    // The routines declared inside r (and inside them): called in expressions by name, each
    // found where the call stands (the routine running and those it is declared in).
    void addNested(const ScriptRoutine& r) {
        for (const auto& inner : r.nested) {
            addNested(*inner);
            const QString key = inner->name.toUpper();
            if (prog_->routines.contains(key) || registry_.contains(inner->name)) continue;
            registry_.add(inner->name, 0, -1, [this, key](const QList<Value>& args, ExprContext&) {
                const ScriptRoutine* found = findRoutine(key);
                if (!found) throw EExpressionError(QStringLiteral("Unknown function \"%1\"").arg(key));
                if (args.size() < found->required || args.size() > found->params.size())
                    throw EExpressionError(QStringLiteral("\"%1\" expects %2 argument(s), not %3").arg(found->name).arg(found->params.size()).arg(args.size()));
                if (std::find(found->byReference.begin(), found->byReference.end(), true) != found->byReference.end())
                    throw EExpressionError(QStringLiteral("\"%1\" has var parameters: call it as a statement, not in an expression").arg(found->name));
                return callRoutine(*found, args);
            });
            registry_.setReadsPart(inner->name);
        }
    }

    // A run from the outside starts the stack budget; a run an event starts inside another (a
    // handler that shows a band) goes on with the outer one. Statements and work count against
    // the run's budget (RunBudget), the same over every call and event of the run.
    bool start() {
        if (running_) return false;
        frames_.clear();
        withs_.clear();
        stackBase_ = reinterpret_cast<quintptr>(__builtin_frame_address(0));
        running_ = true;
        return true;
    }
    struct Running {
        Impl& impl;
        bool outer;
        ~Running() { if (outer) impl.running_ = false; }
    };

    // A call made without a run around it (not from a report) is a run of its own.
    void runMain() {
        const RunBudget::Scope budget;
        const Running running{*this, start()};
        exec(prog_->main);
    }

    void callEvent(const QString& name, const QString& sender) {
        const auto it = prog_->routines.constFind(name.toUpper());
        if (it == prog_->routines.constEnd()) throw EScriptError(QStringLiteral("Script: there is no procedure \"%1\"").arg(name), 0);
        const RunBudget::Scope budget;
        const Running running{*this, start()};
        const ScriptRoutine& r = *it.value();
        QList<Value> args;
        if (!r.params.isEmpty()) args << Value(sender);   // the rest take their default values
        callRoutine(r, args);
    }

    QList<Value> callEvent(const QString& name, const QList<Value>& args) {
        const auto it = prog_->routines.constFind(name.toUpper());
        if (it == prog_->routines.constEnd()) throw EScriptError(QStringLiteral("Script: there is no procedure \"%1\"").arg(name), 0);
        const RunBudget::Scope budget;
        const Running running{*this, start()};
        const ScriptRoutine& r = *it.value();
        QHash<QString, Value> locals;
        callRoutine(r, args.mid(0, r.params.size()), &locals);
        QList<Value> out;
        for (const QString& p : r.params) out << locals.value(p);
        return out;
    }

    bool hasRoutine(const QString& name) const { return prog_->routines.contains(name.toUpper()); }
    bool globalVariable(const QString& name, Value& out) const {
        if (globals_.isEmpty()) return false;
        auto g = globals_.constFind(name.toUpper());
        if (g == globals_.constEnd()) return false;
        out = *g;
        return true;
    }

    // ---- ExprContext ----
    FieldLookup fieldOf(const Expr& node, Value& out) override {
        // DS."F" is always a field of a dataset, even where an object (a band) or a record
        // variable has the dataset's name; DS.F may be either.
        if (node.quotedField) return host_.fieldOf(node, out);
        return field(node.name, node.field, out);
    }
    FieldLookup field(const QString& dataset, const QString& fieldName, Value& out) override {
        // TStringList.Create, and a property of a list the script made (L.Count, L.Text).
        if (fieldName.compare(QLatin1String("Create"), Qt::CaseInsensitive) == 0 && isListClass(dataset)) {
            out = newList();
            return FieldLookup::Found;
        }
        if (!lists_.empty()) {
            if (const QString object = objectOf(dataset); object.startsWith(kObjectMark)) {
                out = listProperty(object, fieldName);
                return FieldLookup::Found;
            }
        }
        // A record variable's field (R.X, R.Inner.X).
        if (const Value* record = variableSlot(dataset)) {
            if (const Value* f = fieldSlot(*record, fieldName)) {
                out = *f;
                return FieldLookup::Found;
            }
        }
        for (auto w = withs_.rbegin(); w != withs_.rend(); ++w) {
            if (const Value* f = withField(*w, dataset + QLatin1Char('.') + fieldName)) {
                out = *f;
                return FieldLookup::Found;
            }
            if (tryObjectProperty(*w, dataset + QLatin1Char('.') + fieldName, out)) {
                spend(madeBytes(out));
                return FieldLookup::Found;
            }
        }
        if (host_.objectProperty(objectOf(dataset), fieldName, out)) {
            // An object's text or lines are read whole (Memo1.Lines is made from the text).
            spend(madeBytes(out));
            return FieldLookup::Found;
        }
        return host_.field(dataset, fieldName, out);
    }
    bool variable(const QString& name, Value& out) override {
        for (auto w = withs_.rbegin(); w != withs_.rend(); ++w) {
            if (const Value* f = withField(*w, name)) {
                out = *f;
                return true;
            }
            if (tryObjectProperty(*w, name, out)) return true;
        }
        if (const Value* v = variableSlot(name)) {
            out = *v;
            return true;
        }
        if (scriptConstant(name, out)) return true;
        if (host_.variable(name, out)) return true;
        // An object named alone (Engine.ShowBand(Child1)) stands for itself: its name.
        return host_.objectProperty(name, QStringLiteral("Name"), out);
    }
    Value systemVariable(SystemVariable v) override { return host_.systemVariable(v); }
    TDateTime now() override { return host_.now(); }
    Value aggregate(const Expr& call) override { return host_.aggregate(call); }
    const FunctionRegistry* functions() const override { return &registry_; }
    void textWork(qint64 characters) override { spend(characters * qint64(sizeof(QChar))); }
    bool passMessage(const QString& text) override { return host_.passMessage(text); }

private:
    static constexpr size_t kNoFrame = size_t(-1);
    struct Frame {
        const ScriptRoutine* routine;
        QHash<QString, Value> locals;
        size_t outer = kNoFrame;   // a nested routine's: the frame of the routine it is declared in
    };

    // The routine a call names where it stands: one declared in the routine running or in those
    // it is declared in, else one of the script's.
    const ScriptRoutine* findRoutine(const QString& key) const {
        if (!frames_.empty())
            for (const ScriptRoutine* r = frames_.back().routine; r; r = r->outer)
                if (auto it = r->nested.constFind(key); it != r->nested.constEnd()) return it.value().get();
        auto it = prog_->routines.constFind(key);
        return it != prog_->routines.constEnd() ? it.value().get() : nullptr;
    }

    // locals: where the routine's parameters and variables are left as it ends (var parameters).
    Value callRoutine(const ScriptRoutine& r, const QList<Value>& args, QHash<QString, Value>* locals = nullptr) {
        // Routines nest 200 deep, and never deeper than the stack budget allows (each level may
        // hold statements and expressions nested as deep as the parser lets them), nor where the
        // thread's stack runs low: the script may run inside bands, subreports and variables
        // nested deep already.
        const quintptr here = reinterpret_cast<quintptr>(__builtin_frame_address(0));
        const bool stackSpent = (running_ && stackBase_ > here && stackBase_ - here > kStackBudget) || stackRunsLow();
        if (frames_.size() >= 200 || stackSpent)
            throw EExpressionError(QStringLiteral("Routine \"%1\" calls itself too deeply").arg(r.name));
        Frame f{&r, r.locals, kNoFrame};
        for (int i = 0; i < r.params.size(); ++i) f.locals.insert(r.params[i], i < args.size() ? args[i] : r.defaults[i]);
        if (r.outer) {
            // The latest frame of the routine it is declared in: its locals are this one's too.
            for (size_t k = frames_.size(); k-- > 0;)
                if (frames_[k].routine == r.outer) {
                    f.outer = k;
                    break;
                }
            if (f.outer == kNoFrame) throw EExpressionError(QStringLiteral("\"%1\" is called outside the routine it is declared in").arg(r.name));
        }
        frames_.push_back(std::move(f));
        // A with-statement names its subjects for its own body, not for the routines it calls.
        struct Pop {
            std::vector<Frame>& frames;
            std::vector<QString>& withs;
            std::vector<QString> callerWiths;
            ~Pop() {
                frames.pop_back();
                withs = std::move(callerWiths);
            }
        } pop{frames_, withs_, std::exchange(withs_, {})};
        exec(r.body);
        if (locals) *locals = frames_.back().locals;
        return r.isFunction ? frames_.back().locals.value(QStringLiteral("RESULT")) : Value();
    }

    Value eval(const Expr& e) { return evaluate(e, *this); }

    Flow exec(const ScriptBlock& block) {
        for (const auto& s : block) {
            const Flow f = execOne(*s);
            if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
    }

    Flow execOne(const ScriptStatement& s) {
        try {
            countStep(s);
            return run(s);
        } catch (const EScriptError&) {
            throw;
        } catch (const ERunBudget& ex) {
            throw EScriptStop(QStringLiteral("Script line %1: %2").arg(s.line).arg(ex.Message()), s.line);
        } catch (const ENameNotRun& ex) {
            throw EScriptStop(QStringLiteral("Script line %1: %2").arg(s.line).arg(ex.Message()), s.line);
        } catch (const EScriptHeld& ex) {
            throw EScriptStop(QStringLiteral("Script line %1: %2").arg(s.line).arg(ex.Message()), s.line);
        } catch (const Exception& ex) {
            // A text that is not a number or date is of the class scripts know for it.
            const bool conversion = dynamic_cast<const EConvertError*>(&ex) != nullptr;
            throw EScriptError(QStringLiteral("Script line %1: %2").arg(s.line).arg(ex.Message()), s.line, ex.Message(),
                               conversion ? QStringLiteral("EConvertError") : QStringLiteral("Exception"));
        }
    }

    Flow run(const ScriptStatement& s) {
        using K = ScriptStatement::Kind;
        switch (s.kind) {
        case K::Block: return exec(s.body);
        case K::Assign: assign(*s.target, eval(*s.value)); return Flow::Normal;
        case K::Call: call(*s.call); return Flow::Normal;
        case K::If: return exec(eval(*s.value).toBool() ? s.body : s.elseBody);
        case K::While:
            while (eval(*s.value).toBool()) {
                const Flow f = exec(s.body);
                if (f == Flow::Break) break;
                if (f == Flow::Exit) return f;
                countStep(s);
            }
            return Flow::Normal;
        case K::Repeat:
            for (;;) {
                const Flow f = exec(s.body);
                if (f == Flow::Break) break;
                if (f == Flow::Exit) return f;
                if (eval(*s.value).toBool()) break;
                countStep(s);
            }
            return Flow::Normal;
        case K::For: {
            if (s.overItems) return forItems(s);
            const int64_t from = eval(*s.value).toInt(), to = eval(*s.limit).toInt();
            for (int64_t i = from; s.downTo ? i >= to : i <= to; s.downTo ? --i : ++i) {
                assign(*s.target, Value(i));
                const Flow f = exec(s.body);
                if (f == Flow::Break) break;
                if (f == Flow::Exit) return f;
                countStep(s);
            }
            return Flow::Normal;
        }
        case K::Case: {
            const Value v = eval(*s.value);
            // Each label compares the selector's text again.
            const qint64 selectorBytes = madeBytes(v);
            for (const auto& arm : s.arms)
                for (const auto& [from, to] : arm.labels) {
                    spend(selectorBytes);
                    const bool hit = to ? compareValues(v, eval(*from)) >= 0 && compareValues(v, eval(*to)) <= 0
                                        : compareValues(v, eval(*from)) == 0;
                    if (hit) return exec(arm.body);
                }
            return exec(s.elseBody);
        }
        case K::With: {
            // "with l, B do" is "with l do with B do": B may be a field of l.
            for (const QString& subject : s.subjects) withs_.push_back(withSubject(subject));
            struct Pop {
                std::vector<QString>& withs;
                size_t n;
                ~Pop() { withs.resize(withs.size() - n); }
            } pop{withs_, s.subjects.size()};
            return exec(s.body);
        }
        case K::SetLength: {
            const int64_t n = eval(*s.value).toInt();
            if (n < 0 || n > kMaxArrayItems)
                throw EExpressionError(QStringLiteral("SetLength: %1 items; an array holds 0 to %2").arg(n).arg(kMaxArrayItems));
            Value& a = slot(*s.target);
            spend(n * qint64(a.isString() ? sizeof(QChar) : sizeof(Value)));
            if (a.isString()) {
                QString text = a.toString();
                text.resize(n, QLatin1Char(' '));
                a = Value(text);
                return Flow::Normal;
            }
            if (a.type() != Value::Type::List || a.isRecord()) throw EExpressionError(QStringLiteral("SetLength needs an array or a text"));
            const Expr* root = s.target.get();
            while (root->kind == Expr::Kind::Call && !root->args.empty()) root = root->args[0].get();
            const Value fill = prog_->arrayElements.value(root->name.toUpper());
            a.mutableItems().resize(n, fill);
            return Flow::Normal;
        }
        case K::Try: return s.finally ? tryFinally(s) : tryExcept(s);
        case K::Raise: {
            if (!s.value) {
                // raise again what the except-part being run caught
                if (caught_.empty()) throw EExpressionError(QStringLiteral("\"raise\" alone raises again only in an except-part"));
                std::rethrow_exception(caught_.back());
            }
            const Value raised = eval(*s.value);
            // raise E: the exception object an except-part caught, raised again.
            if (raised.isRecord() && raised.fieldIndex(QStringLiteral("Message")) >= 0 && raised.fieldIndex(QStringLiteral("ClassName")) >= 0) {
                const QString message = raised.items()[raised.fieldIndex(QStringLiteral("Message"))].toString();
                throw EScriptError(QStringLiteral("Script line %1: %2").arg(s.line).arg(message), s.line, message,
                                   raised.items()[raised.fieldIndex(QStringLiteral("ClassName"))].toString());
            }
            const QString message = raised.toString();
            throw EScriptError(QStringLiteral("Script line %1: %2").arg(s.line).arg(message), s.line, message,
                               s.className.isEmpty() ? QStringLiteral("Exception") : s.className);
        }
        case K::Exit: return Flow::Exit;
        case K::Break: return Flow::Break;
        case K::Continue: return Flow::Continue;
        case K::Inc:
        case K::Dec: {
            const Value step = s.value ? eval(*s.value) : Value(1);
            const Value now = eval(*s.target);
            const Value next = s.kind == K::Inc ? Value(now.toInt() + step.toInt()) : Value(now.toInt() - step.toInt());
            assign(*s.target, next);
            return Flow::Normal;
        }
        }
        return Flow::Normal;
    }

    // for V in E do S: over the items of an array or of a list the script made, or the
    // characters of a text, as they stood when the loop started.
    Flow forItems(const ScriptStatement& s) {
        const Value c = eval(*s.value);
        QList<Value> items;
        QString text;
        if (isScriptObject(c)) items = listOf(c.toString()).items;
        else if (c.isString()) text = c.toString();
        else if (c.type() == Value::Type::List && !c.isRecord()) items = c.items();
        else throw EExpressionError(QStringLiteral("\"for ... in\" walks an array, a list or a text, not a %1 value").arg(typeName(c.type())));
        const qsizetype n = c.isString() && !isScriptObject(c) ? text.size() : items.size();
        for (qsizetype i = 0; i < n; ++i) {
            assign(*s.target, items.isEmpty() ? Value(QString(text[i])) : items[i]);
            const Flow f = exec(s.body);
            if (f == Flow::Break) break;
            if (f == Flow::Exit) return f;
            countStep(s);
        }
        return Flow::Normal;
    }

    // try S except H end: an error of S's statements (not one that ends the run) runs H, and the
    // script goes on after the statement. "raise" alone in H raises it again. With handlers
    // (on E: EClass do H1; ... else H), the first whose class the error is of runs, with E the
    // exception object, else the else-part; without either the error goes on up.
    Flow tryExcept(const ScriptStatement& s) {
        std::exception_ptr error;
        QString text, className;
        try {
            return exec(s.body);
        } catch (const EScriptStop&) {
            throw;
        } catch (const EScriptError& ex) {
            error = std::current_exception();
            text = ex.text();
            className = ex.className();
        }
        // The frames and with-subjects of what the try-part called are gone with the error.
        caught_.push_back(error);
        struct Pop {
            std::vector<std::exception_ptr>& caught;
            ~Pop() { caught.pop_back(); }
        } pop{caught_};
        if (s.handlers.empty()) return exec(s.elseBody);
        for (const ScriptStatement::Handler& h : s.handlers) {
            if (!exceptionIs(className, h.className)) continue;
            if (h.variable.isEmpty()) return exec(h.body);
            return withExceptionObject(h.variable, text, className, h.body);
        }
        if (s.handlersElse) return exec(s.elseBody);
        std::rethrow_exception(error);
    }

    // Every error a script meets is an Exception; one of a class of its own (a conversion's
    // EConvertError, a class a raise created) is also of that class.
    static bool exceptionIs(const QString& errorClass, const QString& handlerClass) {
        return handlerClass.compare(QLatin1String("Exception"), Qt::CaseInsensitive) == 0
            || handlerClass.compare(errorClass, Qt::CaseInsensitive) == 0;
    }

    // Runs a handler with its variable holding the exception object (a record of Message and
    // ClassName) in the scope running, which holds it only while the handler runs.
    Flow withExceptionObject(const QString& variable, const QString& text, const QString& className, const ScriptBlock& body) {
        const QString key = variable.toUpper();
        const auto scope = [this]() -> QHash<QString, Value>& { return frames_.empty() ? globals_ : frames_.back().locals; };
        std::optional<Value> before;
        if (const auto it = scope().constFind(key); it != scope().constEnd()) before = *it;
        scope().insert(key, Value::record({QStringLiteral("Message"), QStringLiteral("ClassName")}, {Value(text), Value(className)}));
        const auto restore = qScopeGuard([&] {
            if (before) scope().insert(key, *before);
            else scope().remove(key);
        });
        return exec(body);
    }

    // try S finally F end: F runs after S however S ends (an error of S is raised again after F),
    // except where the run is ended.
    Flow tryFinally(const ScriptStatement& s) {
        Flow f = Flow::Normal;
        try {
            f = exec(s.body);
        } catch (const EScriptStop&) {
            throw;
        } catch (const EScriptError&) {
            exec(s.elseBody);
            throw;
        }
        const Flow after = exec(s.elseBody);
        return after != Flow::Normal ? after : f;
    }

    void countStep(const ScriptStatement& s) {
        if (!RunBudget::step())
            throw EScriptStop(QStringLiteral("Script line %1: the script ran too long (more than %2 statements in this run) and was stopped")
                                   .arg(s.line).arg(RunBudget::current()->stepLimit()), s.line);
    }

    // The storage of a script variable by name (the current routine's, then the globals); nullptr
    // for a name the script does not declare.
    Value* variableSlot(const QString& name) {
        const QString key = name.toUpper();
        for (size_t k = frames_.empty() ? kNoFrame : frames_.size() - 1; k != kNoFrame; k = frames_[k].outer) {
            Frame& f = frames_[k];
            auto it = f.locals.find(key);
            if (it != f.locals.end()) return &*it;
        }
        auto g = globals_.find(key);
        return g != globals_.end() ? &*g : nullptr;
    }
    // A field of a record by its dotted path ("X", "Inner.X"); nullptr when there is none.
    static Value* fieldSlot(Value& record, const QString& path) {
        Value* v = &record;
        for (const QString& part : path.split(QLatin1Char('.'))) {
            const int i = v->fieldIndex(part);
            if (i < 0) return nullptr;
            v = &v->mutableItems()[i];
        }
        return v;
    }
    static const Value* fieldSlot(const Value& record, const QString& path) {
        return fieldSlot(const_cast<Value&>(record), path);
    }
    // A field of the record variable a with-statement names.
    Value* withField(const QString& subject, const QString& path) {
        const qsizetype dot = subject.indexOf(QLatin1Char('.'));
        Value* record = variableSlot(dot < 0 ? subject : subject.left(dot));
        if (record && dot >= 0) record = fieldSlot(*record, subject.mid(dot + 1));
        return record && record->isRecord() ? fieldSlot(*record, path) : nullptr;
    }
    // What a with-statement names: a field of an open with's record, the object a variable
    // names (with TfrxMemoView(Sender) do), or the object or record itself.
    QString withSubject(const QString& subject) {
        for (auto w = withs_.rbegin(); w != withs_.rend(); ++w)
            if (withField(*w, subject)) return *w + QLatin1Char('.') + subject;
        const qsizetype dot = subject.indexOf(QLatin1Char('.'));
        return dot < 0 ? objectOf(subject) : objectOf(subject.left(dot)) + subject.mid(dot);
    }

    // The report object a name stands for: the one a script variable names (Sender, a variable
    // of an object type, a typecast of one), else the name itself.
    QString objectOf(const QString& name) {
        const Value* v = variableSlot(name);
        if (!v || !v->isString()) return name;
        const QString object = v->toString();
        if (object.startsWith(kObjectMark)) return object;
        return host_.objectClass(object).isEmpty() ? name : object;
    }
    // The object a value names (what Report.FindObject gives, a variable holding an object, a
    // list the script made), whose member is read, set or called; nil ends the statement.
    static QString objectIn(const Value& v, const QString& member, const QString& use) {
        if (v.isNull() || (v.isString() && v.toString().isEmpty()))
            throw EExpressionError(QStringLiteral("The object is nil (the report has no such object): its \"%1\" cannot be %2.").arg(member, use));
        if (!v.isString()) throw EExpressionError(QStringLiteral("A %1 value is not an object: its \"%2\" cannot be %3.").arg(typeName(v.type()), member, use));
        return v.toString();
    }
    Value callMethodOf(const QString& object, const QString& method, const QList<Value>& args) {
        Value result;
        if (listMethod(object, method, args, result)) return result;
        chargeMethod(object, method);
        if (!host_.callObjectMethod(object, method, args, result)) throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
        return result;
    }
    bool tryObjectProperty(const QString& object, const QString& property, Value& out) {
        try {
            return host_.objectProperty(object, property, out);
        } catch (const EExpressionError&) {
            return false;   // not a property of that object: the name means something else
        }
    }

    static Value itemOf(const Value& container, const Value& index) {
        const int64_t i = index.toInt();
        if (container.isString()) {
            const QString text = container.toString();
            if (i < 1 || i > text.size()) throw EExpressionError(QStringLiteral("Index %1 is outside the text (1 to %2)").arg(i).arg(text.size()));
            return Value(QString(text[i - 1]));
        }
        if (container.type() != Value::Type::List || container.isRecord())
            throw EExpressionError(QStringLiteral("A %1 value has no items").arg(typeName(container.type())));
        const int64_t at = i - container.low();
        if (at < 0 || at >= container.items().size())
            throw EExpressionError(QStringLiteral("Index %1 is outside the array (%2 to %3)")
                                       .arg(i).arg(container.low()).arg(container.low() + container.items().size() - 1));
        return container.items()[at];
    }

    // The storage an assignment writes: a variable, a record's field, an array's item.
    Value& slot(const Expr& target) {
        if (target.kind == Expr::Kind::Name) {
            for (auto w = withs_.rbegin(); w != withs_.rend(); ++w)
                if (Value* f = withField(*w, target.name)) return *f;
            if (Value* v = variableSlot(target.name)) return *v;
            throw EExpressionError(QStringLiteral("Unknown variable \"%1\"").arg(target.name));
        }
        if (target.kind == Expr::Kind::Field) {
            if (Value* record = variableSlot(target.name))
                if (Value* f = fieldSlot(*record, target.field)) return *f;
            throw EExpressionError(QStringLiteral("\"%1.%2\" is not a variable").arg(target.name, target.field));
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String(".")) {
            Value& record = slot(*target.args[0]);
            const QString name = target.args[1]->literal.toString();
            const int i = record.fieldIndex(name);
            if (i < 0) throw EExpressionError(QStringLiteral("There is no field \"%1\"").arg(name));
            return record.mutableItems()[i];
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String("[]")) {
            Value& container = slot(*target.args[0]);
            const Value index = eval(*target.args[1]);
            itemOf(container, index);   // raises for a wrong index or a value without items
            if (container.isString()) throw EExpressionError(QStringLiteral("A character of a text cannot be assigned here"));
            // An array another variable shares is copied before one item changes.
            if (!container.items().isDetached()) spend(container.items().size() * qint64(sizeof(Value)));
            return container.mutableItems()[index.toInt() - container.low()];
        }
        // A member of what a method gives (Q.ParamByName('P').Value): the method answers first.
        if (target.kind == Expr::Kind::Call) eval(target);
        throw EExpressionError(QStringLiteral("This cannot be assigned"));
    }

    void assign(const Expr& target, const Value& v) {
        if (target.kind == Expr::Kind::Name) {
            const QString key = target.name.toUpper();
            for (auto w = withs_.rbegin(); w != withs_.rend(); ++w) {
                if (Value* f = withField(*w, target.name)) { *f = v; return; }
                Value old;
                if (tryObjectProperty(*w, target.name, old) && host_.setObjectProperty(*w, target.name, v)) return;
            }
            for (size_t k = frames_.empty() ? kNoFrame : frames_.size() - 1; k != kNoFrame; k = frames_[k].outer) {
                Frame& f = frames_[k];
                auto it = f.locals.find(key);
                if (it != f.locals.end()) { *it = v; return; }
                if (f.routine->isFunction && key == f.routine->name.toUpper()) { f.locals[QStringLiteral("RESULT")] = v; return; }
            }
            auto g = globals_.find(key);
            if (g != globals_.end()) { *g = v; return; }
            Value old;
            if (host_.variable(target.name, old)) {
                host_.setReportVariable(target.name, v);
                return;
            }
            throw EExpressionError(QStringLiteral("Unknown variable \"%1\"").arg(target.name));
        }
        if (target.kind == Expr::Kind::Field) {
            if (Value* record = variableSlot(target.name); record && record->isRecord()) {
                Value* f = fieldSlot(*record, target.field);
                if (!f) throw EExpressionError(QStringLiteral("\"%1.%2\": there is no such field").arg(target.name, target.field));
                *f = v;
                return;
            }
            for (auto w = withs_.rbegin(); w != withs_.rend(); ++w) {
                const QString path = target.name + QLatin1Char('.') + target.field;
                if (Value* f = withField(*w, path)) { *f = v; return; }
                Value old;
                if (tryObjectProperty(*w, path, old) && host_.setObjectProperty(*w, path, v)) return;
            }
            const QString object = objectOf(target.name);
            if (object.startsWith(kObjectMark)) {
                setListProperty(object, target.field, v);
                return;
            }
            if (!host_.setObjectProperty(object, target.field, v))
                throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(target.name));
            return;
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String("@member")) {
            // TfrxMemoView(Report.FindObject('M')).Text := v
            const QString member = target.args[1]->literal.toString();
            const QString object = objectIn(eval(*target.args[0]), member, QStringLiteral("set"));
            if (object.startsWith(kObjectMark)) setListProperty(object, member, v);
            else if (!host_.setObjectProperty(object, member, v)) throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
            return;
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String("[]") && target.args[0]->kind == Expr::Kind::Call
            && target.args[0]->name == QLatin1String("@member")) {
            // TfrxMemoView(Report.FindObject('M')).Lines[i] := text: a line of the object's text.
            const Expr& lines = *target.args[0];
            const QString member = lines.args[1]->literal.toString();
            const QString object = objectIn(eval(*lines.args[0]), member, QStringLiteral("set"));
            const Value index = eval(*target.args[1]);
            if (object.startsWith(kObjectMark)) {
                setListItem(listOf(object), index.toInt(), v);
                return;
            }
            Value all;
            if (!host_.objectProperty(object, member, all)) throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
            itemOf(all, index);
            if (all.isString()) throw EExpressionError(QStringLiteral("A character of a text cannot be assigned here"));
            all.mutableItems()[index.toInt() - all.low()] = v;
            if (!host_.setObjectProperty(object, member, all)) throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
            return;
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String("[]") && !lists_.empty() && assignListItem(target, v)) return;
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String("[]") && target.args[0]->kind == Expr::Kind::Field
            && !variableSlot(target.args[0]->name)) {
            // Memo1.Lines[i] := text: a line of an object's text.
            const Expr& lines = *target.args[0];
            Value all = eval(lines);
            itemOf(all, eval(*target.args[1]));
            all.mutableItems()[eval(*target.args[1]).toInt() - all.low()] = v;
            if (!host_.setObjectProperty(lines.name, lines.field, all))
                throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(lines.name));
            return;
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String(".") && isMethodCall(*target.args[0])) {
            // Q.ParamByName('P').Value := v: the member of what the method gives, set by the host.
            const Expr& call = *target.args[0];
            const qsizetype dot = call.name.indexOf(QLatin1Char('.'));
            QList<Value> args;
            for (const auto& a : call.args) args << eval(*a);
            if (!host_.setCallMember(objectOf(call.name.left(dot)), call.name.mid(dot + 1), args, target.args[1]->literal.toString(), v))
                throw EExpressionError(QStringLiteral("%1(...).%2 cannot be assigned").arg(call.name, target.args[1]->literal.toString()));
            return;
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String("[]")) {
            assignIndexed(target, v);
            return;
        }
        if (target.kind == Expr::Kind::Call && target.name == QLatin1String(".")) {
            slot(target) = v;
            return;
        }
        // Report.Variables['name'] := value
        host_.setReportVariable(eval(*target.args[0]).toString(), v);
    }

    // An item assigned in a list the script made, named by a variable (L[i], L.Strings[i]);
    // false for any other item.
    bool assignListItem(const Expr& target, const Value& v) {
        const Expr& base = *target.args[0];
        if (base.kind != Expr::Kind::Name
            && !(base.kind == Expr::Kind::Field && !base.quotedField && base.field.compare(QLatin1String("Lines"), Qt::CaseInsensitive) == 0))
            return false;
        const QString object = objectOf(base.name);
        if (!object.startsWith(kObjectMark)) return false;
        setListItem(listOf(object), eval(*target.args[1]).toInt(), v);
        return true;
    }
    void setListItem(ScriptList& l, int64_t i, const Value& v) {
        if (i < 0 || i >= l.items.size())
            throw EExpressionError(QStringLiteral("Index %1 is outside the list (0 to %2)").arg(i).arg(l.items.size() - 1));
        const QString text = v.toString();
        spend(qint64(text.size()) * qint64(sizeof(QChar)));
        l.items[i] = Value(text);
    }
    // a[i] := v: an array's item, a character of a text (s[i] := c), an item of a list.
    void assignIndexed(const Expr& target, const Value& v) {
        Value& container = slot(*target.args[0]);
        const Value index = eval(*target.args[1]);
        if (isScriptObject(container)) {
            setListItem(listOf(container.toString()), index.toInt(), v);
            return;
        }
        if (container.isString()) {
            const int64_t i = index.toInt();
            QString text = container.toString();
            if (i < 1 || i > text.size()) throw EExpressionError(QStringLiteral("Index %1 is outside the text (1 to %2)").arg(i).arg(text.size()));
            const QString c = v.toString();
            if (c.size() != 1) throw EExpressionError(QStringLiteral("A character of a text takes one character, not %1").arg(c.size()));
            container = Value();   // the text alone holds its characters: changed in place
            // Only a text another value shares (or a constant's) is copied for the change: that
            // copy is made and counted; a text built a character at a time makes nothing new.
            if (!text.isDetached()) spend(qint64(text.size()) * qint64(sizeof(QChar)));
            text[i - 1] = c[0];
            container = Value(text);
            return;
        }
        itemOf(container, index);   // raises for a wrong index or a value without items
        // An array another variable shares is copied before one item changes.
        if (!container.items().isDetached()) spend(container.items().size() * qint64(sizeof(Value)));
        container.mutableItems()[index.toInt() - container.low()] = v;
    }

    // ---- lists the script made ----

    Value newList() {
        if (qint64(lists_.size()) >= kMaxArrayItems)
            throw EExpressionError(QStringLiteral("A script may make at most %1 lists").arg(kMaxArrayItems));
        spend(qint64(sizeof(ScriptList)));
        lists_.emplace_back();
        return Value(QString(kObjectMark) + QStringLiteral("TStringList %1").arg(lists_.size() - 1));
    }
    ScriptList& listOf(const QString& object) {
        bool ok = false;
        const qlonglong i = object.section(QLatin1Char(' '), 1).toLongLong(&ok);
        if (!ok || i < 0 || i >= qlonglong(lists_.size())) throw EExpressionError(QStringLiteral("There is no such list"));
        ScriptList& l = lists_[size_t(i)];
        if (l.freed) throw EExpressionError(QStringLiteral("The TStringList is used after it was freed"));
        return l;
    }
    void addItem(ScriptList& l, qsizetype at, const QString& text) {
        if (l.items.size() >= kMaxArrayItems) throw EExpressionError(QStringLiteral("A list holds at most %1 items").arg(kMaxArrayItems));
        spend(qint64(text.size()) * qint64(sizeof(QChar)) + qint64(sizeof(Value)));
        l.items.insert(at, Value(text));
    }
    // The list's texts one after another, each with a line break after it (L.Text).
    QString listText(const ScriptList& l) {
        QString out;
        for (const Value& item : l.items) {
            const QString t = item.toString();
            if (qint64(out.size()) + t.size() + 2 > kMaxTextLength)
                throw EExpressionError(QStringLiteral("A text may hold at most %1 characters").arg(kMaxTextLength));
            out += t + QStringLiteral("\r\n");
        }
        return out;
    }
    QString listClass(const QString& object) const { return object.section(QLatin1Char(' '), 0, 0).mid(1); }
    // The class of an object a value names: a list the script made, or a report object.
    QString classOf(const Value& v) {
        if (!v.isString()) return QString();
        const QString name = v.toString();
        return name.startsWith(kObjectMark) ? listClass(name) : host_.objectClass(name);
    }

    Value listProperty(const QString& object, const QString& property) {
        ScriptList& l = listOf(object);
        const QString p = property.toUpper();
        Value out;
        if (p == QLatin1String("COUNT")) return Value(int64_t(l.items.size()));
        if (p == QLatin1String("LINES") || p == QLatin1String("STRINGS")) return Value::array(l.items, 0);   // shared, not copied
        if (p == QLatin1String("DELIMITER")) return Value(l.delimiter);
        if (p == QLatin1String("TEXT")) out = Value(listText(l));
        else if (p == QLatin1String("COMMATEXT")) out = Value(joinDelimited(l.items, QLatin1Char(',')));
        else if (p == QLatin1String("DELIMITEDTEXT")) out = Value(joinDelimited(l.items, l.delimiter.at(0)));
        else throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be read by a script").arg(listClass(object), property));
        spend(madeBytes(out));
        return out;
    }
    void setListProperty(const QString& object, const QString& property, const Value& v) {
        ScriptList& l = listOf(object);
        const QString p = property.toUpper();
        const QString text = v.toString();
        QList<Value> items;
        if (p == QLatin1String("DELIMITER")) {
            if (text.size() != 1) throw EExpressionError(QStringLiteral("%1: a delimiter is one character").arg(listClass(object)));
            l.delimiter = text;
            return;
        }
        if (p == QLatin1String("TEXT")) {
            if (!text.isEmpty())
                for (const QString& line : QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n').split(u'\n'))
                    items << Value(line);
            if (!items.isEmpty() && text.endsWith(u'\n')) items.removeLast();
        } else if (p == QLatin1String("COMMATEXT")) {
            items = splitDelimited(text, QLatin1Char(','));
        } else if (p == QLatin1String("DELIMITEDTEXT")) {
            items = splitDelimited(text, l.delimiter.at(0));
        } else {
            throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be set by a script").arg(listClass(object), property));
        }
        spend(qint64(text.size()) * qint64(sizeof(QChar)) + qint64(items.size()) * qint64(sizeof(Value)));
        l.items.clear();
        for (const Value& item : std::as_const(items)) addItem(l, l.items.size(), item.toString());
    }
    // A method of a list the script made, or TStringList.Create; false for any other object.
    bool listMethod(const QString& object, const QString& method, const QList<Value>& args, Value& result) {
        result = Value();
        if (method.compare(QLatin1String("Create"), Qt::CaseInsensitive) == 0 && isListClass(object)) {
            result = newList();
            return true;
        }
        if (lists_.empty() || !object.startsWith(kObjectMark)) return false;
        ScriptList& l = listOf(object);
        const QString m = method.toUpper();
        const auto index = [&](qsizetype last) {
            const int64_t i = args[0].toInt();
            if (i < 0 || i > last) throw EExpressionError(QStringLiteral("Index %1 is outside the list (0 to %2)").arg(i).arg(last));
            return qsizetype(i);
        };
        if ((m == QLatin1String("ADD") || m == QLatin1String("APPEND")) && args.size() == 1) {
            addItem(l, l.items.size(), args[0].toString());
            if (m == QLatin1String("ADD")) result = Value(int64_t(l.items.size() - 1));
        } else if (m == QLatin1String("INSERT") && args.size() == 2) {
            addItem(l, index(l.items.size()), args[1].toString());
        } else if (m == QLatin1String("DELETE") && args.size() == 1) {
            l.items.removeAt(index(l.items.size() - 1));
        } else if (m == QLatin1String("CLEAR") && args.isEmpty()) {
            l.items.clear();
        } else if (m == QLatin1String("INDEXOF") && args.size() == 1) {
            // Texts compare without regard to case, as the list does by default.
            const QString wanted = args[0].toString();
            spend(qint64(l.items.size()) * qint64(sizeof(Value)));
            const auto it = std::find_if(l.items.cbegin(), l.items.cend(),
                                         [&wanted](const Value& item) { return item.toString().compare(wanted, Qt::CaseInsensitive) == 0; });
            result = Value(int64_t(it == l.items.cend() ? -1 : it - l.items.cbegin()));
        } else if (m == QLatin1String("SORT") && args.isEmpty()) {
            spend(qint64(l.items.size()) * qint64(sizeof(Value)));
            std::stable_sort(l.items.begin(), l.items.end(),
                             [](const Value& a, const Value& b) { return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0; });
        } else if (m == QLatin1String("ADDSTRINGS") && args.size() == 1 && isScriptObject(args[0])) {
            const QList<Value> more = listOf(args[0].toString()).items;
            for (const Value& item : more) addItem(l, l.items.size(), item.toString());
        } else if ((m == QLatin1String("FREE") || m == QLatin1String("DESTROY")) && args.isEmpty()) {
            l.items.clear();
            l.freed = true;
        } else if (m.endsWith(QLatin1String("FROMFILE")) || m.endsWith(QLatin1String("TOFILE"))) {
            throw EExpressionError(QStringLiteral("%1.%2: scripts do not read or write files").arg(listClass(object), method));
        } else {
            throw EExpressionError(QStringLiteral("%1: method \"%2\" is not available to scripts").arg(listClass(object), method));
        }
        return true;
    }

    // A call of an object's method (Q.ParamByName('P')), not an item, a record's field or a
    // routine.
    static bool isMethodCall(const Expr& e) {
        return e.kind == Expr::Kind::Call && e.name.contains(QLatin1Char('.')) && e.name != QLatin1String(".")
               && e.name != QLatin1String("Report.Variables[]");
    }

    void call(const Expr& e) {
        if (e.kind == Expr::Kind::Call && procedureWithVariables(e)) return;
        if (e.kind == Expr::Kind::Call && routineWithVariables(e)) return;
        if (e.kind == Expr::Kind::Name) {
            if (const ScriptRoutine* r = findRoutine(e.name.toUpper())) {
                callRoutine(*r, {});
                return;
            }
        }
        if (e.kind == Expr::Kind::Field) {
            // Memo1.Memo.Clear: a method without arguments.
            Value result;
            if (listMethod(objectOf(e.name), e.field, {}, result)) return;
            chargeMethod(objectOf(e.name), e.field);
            if (host_.callObjectMethod(objectOf(e.name), e.field, {}, result)) return;
            for (auto w = withs_.rbegin(); w != withs_.rend(); ++w)
                if (host_.callObjectMethod(*w, e.name + QLatin1Char('.') + e.field, {}, result)) return;
            throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(e.name));
        }
        if (e.kind == Expr::Kind::Call && e.name == QLatin1String("@member")) {
            // TfrxMemoView(Report.FindObject('M')).Memo.Clear: a method without arguments.
            const QString method = e.args[1]->literal.toString();
            callMethodOf(objectIn(eval(*e.args[0]), method, QStringLiteral("called")), method, {});
            return;
        }
        if (!withs_.empty() && (e.kind == Expr::Kind::Name || e.kind == Expr::Kind::Call) && !e.name.contains(QLatin1Char('.'))
            && !builtinFunctions().contains(e.name) && !registry_.contains(e.name)) {
            // with Engine do NewPage; with Memo1 do SetText(...): a method of the subject.
            QList<Value> args;
            for (const auto& a : e.args) args << eval(*a);
            Value result;
            for (auto w = withs_.rbegin(); w != withs_.rend(); ++w)
                if (host_.callObjectMethod(*w, e.name, args, result)) return;
        }
        eval(e);
    }

    // The run-time procedures that change the variables they are given: Delete(s, index, count),
    // Insert(text, s, index), DecodeDate(date, y, m, d), DecodeTime(time, h, m, s, ms). A routine
    // of the script with the same name comes first. False for any other call.
    bool procedureWithVariables(const Expr& e) {
        static const struct { const char* name; int args; int firstVariable; int variables; } procedures[] = {
            {"Delete", 3, 0, 1}, {"Insert", 3, 1, 1}, {"DecodeDate", 4, 1, 3}, {"DecodeTime", 5, 1, 4}};
        const auto* p = std::find_if(std::begin(procedures), std::end(procedures), [&e](const auto& p) {
            return e.name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0;
        });
        if (p == std::end(procedures) || findRoutine(e.name.toUpper())) return false;
        if (int(e.args.size()) != p->args)
            throw EExpressionError(QStringLiteral("Procedure \"%1\" expects %2 argument(s), not %3").arg(QLatin1String(p->name)).arg(p->args).arg(e.args.size()));
        for (size_t i = size_t(p->firstVariable); i < size_t(p->firstVariable + p->variables); ++i) {
            const Expr& a = *e.args[i];
            const bool variable = isVariable(a);
            if (!variable) throw EExpressionError(QStringLiteral("%1: argument %2 must be a variable").arg(QLatin1String(p->name)).arg(i + 1));
        }
        const auto number = [this, &e](size_t i) { return int(std::clamp<int64_t>(eval(*e.args[i]).toInt(), INT_MIN, INT_MAX)); };
        if (p->args == 3) {
            const Expr& target = *e.args[p->firstVariable];
            QString text = eval(target).toString();
            if (p->firstVariable == 0) {
                Delete(text, number(1), number(2));
            } else {
                const QString inserted = eval(*e.args[0]).toString();
                if (qint64(text.size()) + inserted.size() > kMaxTextLength)
                    throw EExpressionError(QStringLiteral("Insert: a text may hold at most %1 characters").arg(kMaxTextLength));
                Insert(inserted, text, number(2));
            }
            textWork(text.size());
            assign(target, Value(text));
            return true;
        }
        const TDateTime when = eval(*e.args[0]).toDateTime();
        int parts[4] = {};
        if (p->args == 4) DecodeDate(when, parts[0], parts[1], parts[2]);
        else DecodeTime(when, parts[0], parts[1], parts[2], parts[3]);
        for (size_t i = 1; i < e.args.size(); ++i) assign(*e.args[i], Value(parts[i - 1]));
        return true;
    }

    // An argument a procedure may write to: a variable, a record's field, an array's item.
    static bool isVariable(const Expr& a) {
        return a.kind == Expr::Kind::Name || (a.kind == Expr::Kind::Field && !a.quotedField)
               || (a.kind == Expr::Kind::Call && (a.name == QLatin1String("[]") || a.name == QLatin1String(".")));
    }

    // A call statement of a routine of the script with var parameters: what the routine leaves
    // in them is assigned to the variables given (ReplaceAll(S, ' ', '_')). False for any other.
    bool routineWithVariables(const Expr& e) {
        const ScriptRoutine* found = findRoutine(e.name.toUpper());
        if (!found) return false;
        const ScriptRoutine& r = *found;
        if (std::find(r.byReference.begin(), r.byReference.end(), true) == r.byReference.end()) return false;
        if (e.args.size() < size_t(r.required) || e.args.size() > size_t(r.params.size()))
            throw EExpressionError(QStringLiteral("\"%1\" expects %2 argument(s), not %3")
                                       .arg(r.name,
                                            r.required == r.params.size() ? QString::number(r.params.size())
                                                                          : QStringLiteral("%1 to %2").arg(r.required).arg(r.params.size()),
                                            QString::number(e.args.size())));
        QList<Value> args;
        for (size_t i = 0; i < e.args.size(); ++i) {
            const Expr& a = *e.args[i];
            const bool variable = isVariable(a);
            if (r.byReference[i] && !variable)
                throw EExpressionError(QStringLiteral("%1: argument %2 must be a variable").arg(r.name).arg(i + 1));
            args << eval(a);
        }
        QHash<QString, Value> locals;
        callRoutine(r, args, &locals);
        for (size_t i = 0; i < e.args.size(); ++i)
            if (r.byReference[i]) assign(*e.args[i], locals.value(r.params[qsizetype(i)]));
        return true;
    }

    // Deleting a line rewrites an object's whole text: it counts as reading it.
    void chargeMethod(const QString& object, const QString& method) {
        Value text;
        if (method.endsWith(QLatin1String("Delete"), Qt::CaseInsensitive) && tryObjectProperty(object, QStringLiteral("Text"), text))
            spend(madeBytes(text));
    }

    // The bytes a value read or made stands for: its text and items; a number costs nothing.
    static qint64 madeBytes(const Value& v) {
        if (v.isString()) return qint64(v.toString().size()) * qint64(sizeof(QChar));
        return v.type() == Value::Type::List ? valueBytes(v) : 0;
    }
    // Counts bytes made, copied or read whole against the run's work budget, and looks at what
    // the script holds each time another kAuditInterval bytes were made.
    void spend(qint64 bytes) {
        if (bytes <= 0) return;
        RunBudget::work(bytes);
        sinceAudit_ += bytes;
        if (sinceAudit_ >= kAuditInterval) audit();
    }
    void audit() {
        sinceAudit_ = 0;
        qint64 held = host_.scriptHeldBytes();
        for (const Value& v : std::as_const(globals_)) held += valueBytes(v);
        for (const Frame& f : frames_)
            for (const Value& v : f.locals) held += valueBytes(v);
        for (const ScriptList& l : lists_) held += qint64(sizeof(ScriptList)) + valueBytes(Value::array(l.items, 0));
        if (held > kHeldLimit)
            throw EScriptHeld(QStringLiteral("the script's values hold more than %1 MB and it was stopped").arg(kHeldLimit / (1024 * 1024)));
    }

    std::shared_ptr<const ScriptProgram> prog_;
    ScriptHost& host_;
    QHash<QString, Value> globals_;
    std::vector<Frame> frames_;
    FunctionRegistry registry_;
    qint64 sinceAudit_ = 0;   // bytes made since the held values were last looked at
    std::vector<QString> withs_;   // the subjects of the open with-statements, innermost last
    std::vector<ScriptList> lists_;   // the lists the script made, for the whole run
    std::vector<std::exception_ptr> caught_;   // the errors the except-parts being run caught
    bool running_ = false;
    quintptr stackBase_ = 0;
    static constexpr quintptr kStackBudget = 3 * 1024 * 1024;
};

ScriptRunner::ScriptRunner(std::shared_ptr<const ScriptProgram> program, ScriptHost& host)
    : d_(std::make_unique<Impl>(std::move(program), host)) {}
ScriptRunner::~ScriptRunner() = default;
void ScriptRunner::runMain() { d_->runMain(); }
bool ScriptRunner::hasRoutine(const QString& name) const { return d_->hasRoutine(name); }
void ScriptRunner::callEvent(const QString& routine, const QString& sender) { d_->callEvent(routine, sender); }
QList<Value> ScriptRunner::callEvent(const QString& routine, const QList<Value>& args) { return d_->callEvent(routine, args); }
bool ScriptRunner::globalVariable(const QString& name, Value& out) const { return d_->globalVariable(name, out); }
const FunctionRegistry* ScriptRunner::functions() const { return d_->functions(); }

}  // namespace rpt
