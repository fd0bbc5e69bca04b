// The engine's named constants and classes as layout scripts name them.
#include "ScriptNames.h"
#include "expr/Vocabulary.h"
#include "model/Objects.h"
#include "model/PropertyValues.h"

namespace rpt {

namespace {

struct NamedNumber {
    const char* name;
    qint64 value;
};

// Sets of font styles and frame sides are their bits, as a layout stores them (Font.Style="3");
// a dialog's modal results are the numbers the dialog returns.
constexpr NamedNumber kNumbers[] = {
    {"fsBold", 1}, {"fsItalic", 2}, {"fsUnderline", 4}, {"fsStrikeOut", 8},
    {"ftLeft", 1}, {"ftRight", 2}, {"ftTop", 4}, {"ftBottom", 8},
    {"mrNone", 0}, {"mrOk", 1}, {"mrCancel", 2}, {"mrAbort", 3}, {"mrRetry", 4}, {"mrIgnore", 5},
    {"mrYes", 6}, {"mrNo", 7}, {"mrAll", 8},
};

// Units of length in the layout's own unit, the pixel (kPixelsPerMm): a script moves and sizes
// objects by them (Memo1.Left := 1.75 * fr1cm). fr01cm is a millimetre.
struct NamedLength {
    const char* name;
    double pixels;
};
constexpr NamedLength kLengths[] = {
    {"fr01cm", kPixelsPerMm}, {"fr1cm", 10 * kPixelsPerMm}, {"fr01in", 2.54 * kPixelsPerMm}, {"fr1in", 25.4 * kPixelsPerMm},
};

// Each class and the class it descends from, as far as scripts ask (`is`, typecasts); the
// classes of the engine's objects not listed descend from TfrxView.
struct ClassParent {
    const char* name;
    const char* parent;
};
constexpr ClassParent kClasses[] = {
    {"TfrxComponent", ""}, {"TfrxReport", "TfrxComponent"}, {"TfrxPage", "TfrxComponent"},
    {"TfrxReportPage", "TfrxPage"}, {"TfrxDMPPage", "TfrxReportPage"}, {"TfrxDialogPage", "TfrxPage"},
    {"TfrxReportComponent", "TfrxComponent"}, {"TfrxView", "TfrxReportComponent"}, {"TfrxBand", "TfrxReportComponent"},
    {"TfrxDataBand", "TfrxBand"}, {"TfrxMasterData", "TfrxDataBand"}, {"TfrxDetailData", "TfrxDataBand"},
    {"TfrxSubdetailData", "TfrxDataBand"}, {"TfrxDataBand4", "TfrxDataBand"}, {"TfrxDataBand5", "TfrxDataBand"},
    {"TfrxDataBand6", "TfrxDataBand"}, {"TfrxReportTitle", "TfrxBand"}, {"TfrxReportSummary", "TfrxBand"},
    {"TfrxPageHeader", "TfrxBand"}, {"TfrxPageFooter", "TfrxBand"}, {"TfrxColumnHeader", "TfrxBand"},
    {"TfrxColumnFooter", "TfrxBand"}, {"TfrxHeader", "TfrxBand"}, {"TfrxFooter", "TfrxBand"},
    {"TfrxGroupHeader", "TfrxBand"}, {"TfrxGroupFooter", "TfrxBand"}, {"TfrxChild", "TfrxBand"},
    {"TfrxOverlay", "TfrxBand"}, {"TfrxStretcheable", "TfrxView"}, {"TfrxCustomMemoView", "TfrxStretcheable"},
    {"TfrxMemoView", "TfrxCustomMemoView"}, {"TfrxSysMemoView", "TfrxCustomMemoView"},
    {"TfrxDMPMemoView", "TfrxCustomMemoView"}, {"TfrxCustomCrossView", "TfrxView"},
    {"TfrxCrossView", "TfrxCustomCrossView"}, {"TfrxDBCrossView", "TfrxCustomCrossView"},
    {"TfrxRichView", "TfrxStretcheable"}, {"TfrxSubreport", "TfrxView"},
    // Parts of objects a script casts to reach their properties: TfrxBrushFill(Memo1.Fill).
    {"TfrxCustomFill", ""}, {"TfrxBrushFill", "TfrxCustomFill"}, {"TfrxGradientFill", "TfrxCustomFill"},
    {"TfrxFrame", ""}, {"TfrxFrameLine", ""},
};

const ClassParent* classEntry(const QString& name) {
    for (const ClassParent& c : kClasses)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// The class a class descends from: its entry's, or TfrxView for the engine's other objects.
QString parentOf(const QString& name) {
    if (const ClassParent* c = classEntry(name)) return QLatin1String(c->parent);
    return name.startsWith(QLatin1String("Tfrx"), Qt::CaseInsensitive) ? QStringLiteral("TfrxView") : QString();
}

// Names the engine answers beyond the layout's own. Members of objects as scripts write them
// after the object's name.
struct NameAnswer {
    const char* name;
    const char* answer;
};
constexpr NameAnswer kNameAnswers[] = {
    // The procedures of the runner (ScriptRunner.cpp) and the members the host answers.
    {"Set", "applied"}, {"Get", "applied"}, {"Low", "applied"}, {"High", "applied"}, {"Delete", "applied"},
    {"Insert", "applied"}, {"DecodeDate", "applied"}, {"DecodeTime", "applied"}, {"Inc", "applied"}, {"Dec", "applied"},
    {"SetLength", "applied"},
    {"Memo.Clear", "applied"}, {"Lines.Clear", "applied"}, {"Memo.Add", "applied"}, {"Lines.Add", "applied"},
    {"Memo.Delete", "applied"}, {"Lines.Delete", "applied"},
    {"Engine.FinalPass", "applied"}, {"Engine.DoublePass", "applied"}, {"Engine.FreeSpace", "applied"},
    {"Engine.CurY", "applied"}, {"Engine.CurX", "applied"}, {"Engine.CurColumn", "applied"}, {"Engine.CurLine", "applied"},
    {"Engine.PageHeight", "applied"}, {"Engine.PageWidth", "applied"}, {"Engine.PageNo", "applied"},
    {"Engine.TotalPages", "applied"}, {"Engine.ShowBand", "applied"}, {"Engine.NewPage", "applied"},
    {"Engine.NewColumn", "applied"}, {"Engine.StopReport", "applied"},
    // Scripts do not reach the file system: the picture keeps what the layout stored.
    {"Picture.LoadFromFile", "warned"}, {"LoadFromFile", "warned"},
    // StringReplace's flags, read by the expression layer.
    {"rfReplaceAll", "applied"}, {"rfIgnoreCase", "applied"},
    // Types of parameters of a dialog's mouse events: declared, never given a value.
    {"TMouseButton", "applied"}, {"TShiftState", "applied"},
    // Members of the report's datasets and queries, and of a data band's (Band.DataSet.X): the
    // row count (at the server for a query), the one cursor and its current row, a query closed,
    // given parameter values and opened again. What would change data or reach outside the run
    // (a statement run, SQL text set, another connection) ends it, naming the member.
    {"DataSet.RecordCount", "applied"}, {"DataSet.Eof", "applied"}, {"DataSet.Bof", "applied"}, {"DataSet.RecNo", "applied"},
    {"DataSet.Active", "applied"}, {"DataSet.FieldByName", "applied"}, {"DataSet.ParamByName", "applied"},
    {"DataSet.Params.ParamByName", "applied"}, {"DataSet.Open", "applied"}, {"DataSet.Close", "applied"},
    {"DataSet.First", "applied"}, {"DataSet.Next", "applied"}, {"DataSet.Last", "applied"},
    {"DataSet.ExecSQL", "refused"}, {"DataSet.SQL", "refused"}, {"DataSet.SQL.Text", "refused"}, {"DataSet.SQL.Add", "refused"},
    {"DataSet.SQL.Clear", "refused"}, {"DataSet.Database", "refused"}, {"DataSet.Filter", "applied"},
    {"DataSet.RangeEndCount", "refused"},
    // A dialog's check box reads as the layout stores it; a message a script shows is named in a
    // warning (nothing waits for it to be closed).
    {"Checked", "applied"}, {"ShowMessage", "warned"},
    // A picture object's Picture given to another: the picture its layout stores.
    {"Picture.Assign", "applied"}, {"Picture", "applied"},
    // What the run cannot answer truly ends it with an error naming it: a memo's height measured,
    // a question in an unattended run, an object the layout does not have,
    // objects of other libraries a script makes.
    {"CalcHeight", "refused"},
    {"(no such object)", "refused"}, {"TForm", "refused"}, {"TButton", "refused"}, {"TFileStream", "refused"},
    {"TOpenDialog", "refused"}, {"Create", "refused"},
    // The same members of an object a variable holds: the census cannot tell that it is one of
    // the report's datasets (a dialog's form, the range of a dataset of the host's are not).
    {"Open", "refused"}, {"Close", "refused"}, {"First", "refused"}, {"Next", "refused"}, {"Last", "refused"},
    {"FieldByName", "refused"}, {"ParamByName", "refused"}, {"RecNo", "refused"}, {"RangeEndCount", "refused"},
    // Members of the dialog a script makes (after TForm.Create, which ends the run).
    {"Caption", "refused"}, {"BorderStyle", "refused"}, {"Position", "refused"}, {"Parent", "refused"},
    {"SetBounds", "refused"}, {"OnClick", "refused"}, {"OnMouseMove", "refused"}, {"ShowModal", "refused"},
    {"Free", "refused"},
};

}  // namespace

QString scriptNameAnswer(const QString& name) {
    for (const NameAnswer& n : kNameAnswers)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return QLatin1String(n.answer);
    // The names of the language the run ends at, saying why (expr/Vocabulary.h).
    if (!notRunReason(name).isEmpty()) return QStringLiteral("refused");
    return QString();
}

bool scriptConstant(const QString& name, Value& out) {
    for (const NamedNumber& n : kNumbers)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            out = Value(int64_t(n.value));
            return true;
        }
    for (const NamedLength& n : kLengths)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            out = Value(n.pixels);
            return true;
        }
    if (name.startsWith(QLatin1String("cl"), Qt::CaseInsensitive) && name.size() > 2 && name[2].isLetterOrNumber()) {
        if (const std::optional<qint32> tcolor = tcolorFromText(name)) {
            out = Value(int64_t(*tcolor));
            return true;
        }
    }
    if (const QString coded = codedValueName(name); !coded.isEmpty()) {
        out = Value(coded);
        return true;
    }
    return false;
}

bool isScriptClass(const QString& name) {
    return classEntry(name) || (name.startsWith(QLatin1String("Tfrx"), Qt::CaseInsensitive) && name.size() > 4);
}

bool classIs(const QString& objectClass, const QString& type) {
    // The chain is short and ends at a class without a parent; the bound keeps it finite.
    QString c = objectClass;
    for (int i = 0; i < 16 && !c.isEmpty(); ++i, c = parentOf(c))
        if (c.compare(type, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace rpt
