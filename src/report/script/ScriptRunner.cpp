// The interpreter of parsed layout scripts: variables and routines, statements, and the bridge
// from names in expressions to the host's objects, variables and data.
#include "Script.h"

namespace rpt {

namespace {

enum class Flow { Normal, Exit, Break, Continue };

// Colour constants scripts use for Font.Color and Fill.BackColor (TColor values).
bool colorConstant(const QString& name, Value& out) {
    static const struct { const char* name; qint64 value; } colors[] = {
        {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
        {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
        {"clNone", 0x1FFFFFFF}};
    if (!name.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) return false;
    for (const auto& c : colors)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            out = Value(int64_t(c.value));
            return true;
        }
    return false;
}

}  // namespace

class ScriptRunner::Impl : public ExprContext {
public:
    Impl(std::shared_ptr<const ScriptProgram> program, ScriptHost& host) : prog_(std::move(program)), host_(host) {
        globals_ = prog_->globals;
        registry_.setFallback(host_.functions());
        for (auto it = prog_->routines.constBegin(); it != prog_->routines.constEnd(); ++it) {
            const ScriptRoutine* r = it.value().get();
            registry_.add(r->name, int(r->params.size()), int(r->params.size()),
                          [this, r](const QList<Value>& args, ExprContext&) { return callRoutine(*r, args); });
        }
        for (const QString& dotted : prog_->methodNames) {
            const qsizetype dot = dotted.indexOf(QLatin1Char('.'));
            const QString object = dotted.left(dot), method = dotted.mid(dot + 1);
            registry_.add(dotted, 0, -1, [this, object, method](const QList<Value>& args, ExprContext&) {
                Value result;
                if (!host_.callObjectMethod(object, method, args, result))
                    throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(object));
                return result;
            });
        }
        registry_.add(QStringLiteral("Report.Variables[]"), 1, 1, [this](const QList<Value>& args, ExprContext&) {
            Value v;
            if (!host_.variable(args[0].toString(), v))
                throw EExpressionError(QStringLiteral("Unknown variable \"%1\"").arg(args[0].toString()));
            return v;
        });
    }

    void start() {
        steps_ = 0;
        frames_.clear();
    }

    void runMain() {
        start();
        exec(prog_->main);
    }

    void callEvent(const QString& name, const QString& sender) {
        const auto it = prog_->routines.constFind(name.toUpper());
        if (it == prog_->routines.constEnd()) throw EScriptError(QStringLiteral("Script: there is no procedure \"%1\"").arg(name), 0);
        start();
        const ScriptRoutine& r = *it.value();
        QList<Value> args;
        if (!r.params.isEmpty()) args << Value(sender);
        while (args.size() < r.params.size()) args << Value();
        callRoutine(r, args);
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
    FieldLookup field(const QString& dataset, const QString& fieldName, Value& out) override {
        if (host_.objectProperty(dataset, fieldName, out)) return FieldLookup::Found;
        return host_.field(dataset, fieldName, out);
    }
    bool variable(const QString& name, Value& out) override {
        const QString key = name.toUpper();
        if (!frames_.empty()) {
            Frame& f = frames_.back();
            auto it = f.locals.constFind(key);
            if (it != f.locals.constEnd()) { out = *it; return true; }
        }
        auto g = globals_.constFind(key);
        if (g != globals_.constEnd()) { out = *g; return true; }
        if (colorConstant(name, out)) return true;
        return host_.variable(name, out);
    }
    Value systemVariable(SystemVariable v) override { return host_.systemVariable(v); }
    TDateTime now() override { return host_.now(); }
    Value aggregate(const Expr& call) override { return host_.aggregate(call); }
    const FunctionRegistry* functions() const override { return &registry_; }

private:
    struct Frame {
        const ScriptRoutine* routine;
        QHash<QString, Value> locals;
    };

    Value callRoutine(const ScriptRoutine& r, const QList<Value>& args) {
        if (frames_.size() >= 200) throw EExpressionError(QStringLiteral("Routine \"%1\" calls itself too deeply").arg(r.name));
        Frame f{&r, r.locals};
        for (int i = 0; i < r.params.size(); ++i) f.locals.insert(r.params[i], i < args.size() ? args[i] : Value());
        frames_.push_back(std::move(f));
        struct Pop {
            std::vector<Frame>& frames;
            ~Pop() { frames.pop_back(); }
        } pop{frames_};
        exec(r.body);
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
        if (++steps_ > kStepLimit)
            throw EScriptError(QStringLiteral("Script line %1: the script ran too long and was stopped").arg(s.line), s.line);
        try {
            return run(s);
        } catch (const EScriptError&) {
            throw;
        } catch (const Exception& ex) {
            throw EScriptError(QStringLiteral("Script line %1: %2").arg(s.line).arg(ex.Message()), s.line);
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
            for (const auto& arm : s.arms)
                for (const auto& [from, to] : arm.labels) {
                    const bool hit = to ? compareValues(v, eval(*from)) >= 0 && compareValues(v, eval(*to)) <= 0
                                        : compareValues(v, eval(*from)) == 0;
                    if (hit) return exec(arm.body);
                }
            return exec(s.elseBody);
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

    void countStep(const ScriptStatement& s) {
        if (++steps_ > kStepLimit)
            throw EScriptError(QStringLiteral("Script line %1: the script ran too long and was stopped").arg(s.line), s.line);
    }

    void assign(const Expr& target, const Value& v) {
        if (target.kind == Expr::Kind::Name) {
            const QString key = target.name.toUpper();
            if (!frames_.empty()) {
                Frame& f = frames_.back();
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
            if (!host_.setObjectProperty(target.name, target.field, v))
                throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(target.name));
            return;
        }
        // Report.Variables['name'] := value
        host_.setReportVariable(eval(*target.args[0]).toString(), v);
    }

    void call(const Expr& e) {
        if (e.kind == Expr::Kind::Name) {
            const auto it = prog_->routines.constFind(e.name.toUpper());
            if (it != prog_->routines.constEnd()) {
                callRoutine(*it.value(), {});
                return;
            }
        }
        if (e.kind == Expr::Kind::Field) {
            // Memo1.Memo.Clear: a method without arguments.
            Value result;
            if (!host_.callObjectMethod(e.name, e.field, {}, result))
                throw EExpressionError(QStringLiteral("Unknown object \"%1\"").arg(e.name));
            return;
        }
        eval(e);
    }

    std::shared_ptr<const ScriptProgram> prog_;
    ScriptHost& host_;
    QHash<QString, Value> globals_;
    std::vector<Frame> frames_;
    FunctionRegistry registry_;
    qint64 steps_ = 0;
};

ScriptRunner::ScriptRunner(std::shared_ptr<const ScriptProgram> program, ScriptHost& host)
    : d_(std::make_unique<Impl>(std::move(program), host)) {}
ScriptRunner::~ScriptRunner() = default;
void ScriptRunner::runMain() { d_->runMain(); }
bool ScriptRunner::hasRoutine(const QString& name) const { return d_->hasRoutine(name); }
void ScriptRunner::callEvent(const QString& routine, const QString& sender) { d_->callEvent(routine, sender); }
bool ScriptRunner::globalVariable(const QString& name, Value& out) const { return d_->globalVariable(name, out); }
const FunctionRegistry* ScriptRunner::functions() const { return d_->functions(); }

}  // namespace rpt
