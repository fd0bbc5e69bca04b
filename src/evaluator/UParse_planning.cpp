// The planning built-in domrp and the remainder built-in mod.
//
// domrp plans the demand between two dates through MRPRunner, which the layer that holds the
// material requirements run installs (this layer sits below it). A blank date takes the first or
// last demand date of the table demand; those dates are read only when a blank needs one, so an
// empty demand table does not stop a run whose dates are both given. A failing run is logged and
// swallowed: the script goes on and the result is empty either way.
#include <memory>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "uXDS.h"

bool TEVAL::CallPlanningBuiltin(const QString& name, const TParamArray& a, QString& result)
{
    if (name == QLatin1String("domrp")) {
        DoMRP(a[0], a[1]);
    } else if (name == QLatin1String("mod")) {
        result = IntToStr(Modulo(StrToInt(a[0]), StrToInt(a[1])));
    } else {
        return false;
    }
    return true;
}

int TEVAL::Modulo(int dividend, int divisor)
{
    if (divisor == 0)
        throw Exception(QStringLiteral("Division by zero"));
    // INT_MIN % -1 overflows in C++; its remainder is 0.
    if (divisor == -1)
        return 0;
    return dividend % divisor;
}

void TEVAL::DoMRP(const QString& start, const QString& end)
{
    if (!MRPRunner)
        throw EBuiltinNotAvailable(QStringLiteral("domrp"));
    const bool startBlank = Trim(start).isEmpty(), endBlank = Trim(end).isEmpty();
    TDateTime from = 0, to = 0;
    if (startBlank || endBlank) {
        std::unique_ptr<TXDS> aa = NewDataset(QStringLiteral("aa"));
        aa->SetSqlText(QStringLiteral("select min(demanddate) fdate,max(demanddate) tdate from demand"));
        aa->open();
        if (!aa->isempty()) {
            // An empty demand table gives empty dates, which fail to convert here.
            if (startBlank)
                from = StrToDateTime(aa->fieldbyname(QStringLiteral("fdate"))->AsString());
            if (endBlank)
                to = StrToDateTime(aa->fieldbyname(QStringLiteral("tdate"))->AsString());
        }
        aa->close();
    }
    if (!startBlank)
        from = StrToDateTime(start);
    if (!endBlank)
        to = StrToDateTime(end);
    try {
        MRPRunner(from, to, SetProgress);
    } catch (const Exception& e) {
        LogError(QStringLiteral("DoMRP"), e.Message());
    }
}
