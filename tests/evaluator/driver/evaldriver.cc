// evaldriver: evaluates one expression or runs one script file with the evaluator and prints the
// result with its type letter, or the error text.
//
//   evaldriver [name=value:letter ...] <expression>
//   evaldriver [name=value:letter ...] -f <script file>
//
// A script prints every variable it leaves, one "name=value:letter" line each. Exit status 0 on
// success, 1 on an evaluation error, 2 on a usage error.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "TStringList.h"
#include "UParse.h"

namespace {

int usage()
{
    std::fputs("usage: evaldriver [name=value:letter ...] (<expression> | -f <script file>)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    TEVAL eval(nullptr);
    const int systemCount = eval.Varlist.count();

    QString expression, scriptFile;
    for (int i = 0; i < args.count(); ++i) {
        const QString& a = args.at(i);
        if (a == u"-f") {
            if (i + 1 >= args.count())
                return usage();
            scriptFile = args.at(++i);
            continue;
        }
        const int eq = a.indexOf(u'=');
        const int colon = a.lastIndexOf(u':');
        if (eq > 0 && colon > eq && colon == a.length() - 2 && expression.isEmpty()) {
            eval.RegisterVar(a.left(eq), a.at(colon + 1), a.mid(eq + 1, colon - eq - 1));
            continue;
        }
        if (!expression.isEmpty())
            return usage();
        expression = a;
    }
    if (expression.isEmpty() == scriptFile.isEmpty())
        return usage();

    if (!scriptFile.isEmpty()) {
        TStringList script;
        try {
            script.LoadFromFile(scriptFile);
            eval.EvalExps(&script);
        } catch (const Exception& e) {
            out << "error: " << e.Message() << Qt::endl;
            return 1;
        }
        for (int i = systemCount; i < eval.Varlist.count(); ++i)
            out << eval.Varlist.at(i) << '=' << eval.ValueList.at(i) << ':' << eval.VarTypeStr.at(i) << Qt::endl;
        return 0;
    }
    try {
        if (!eval.Evaluate(expression)) {
            out << "error: " << eval.ErrorMsg << Qt::endl;
            return 1;
        }
    } catch (const Exception& e) {
        out << "error: " << e.Message() << Qt::endl;
        return 1;
    }
    out << eval.Value << ':' << eval.ExpressionType << Qt::endl;
    return 0;
}
