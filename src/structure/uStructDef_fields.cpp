// TStructDef: reading a field node: its members, the mode of entry, the entry element per mode
// (auto-number, selection with the static-list cache, fill), the query and its pick-list
// parsers, the component, dependents in text and child-node form, the detail form, and the two
// steps after all nodes (dependents check, old fields).
#include "uStructDef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "PlainFileName.h"
#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "StructXml.h"
#include "cds/DataPacket.h"
#include "uDBManager.h"
#include "uXDS.h"

using namespace structxml;

bool StructDefSetStatement(TXDS& ds, const QString& text);   // uStructDef_load.cpp
// Declares ds as a buffered dataset holding text, made on first use; true when the statement has
// ":name" parameters (uStructDef_load.cpp).
bool StructDefDeclareStatement(TDeferredXDS& ds, TDBManager& dbm, const QString& text);

namespace {

// Adds value to the entry `name` of a name=value list: a new entry, or "," + value appended.
void addToEntry(TStringList& list, const QString& name, const QString& value) {
    const int i = list.IndexOfName(name);
    if (i < 0) {
        list.Add(name + u'=' + value);
    } else if (list.Sorted) {
        list.SetString(i, list.Strings(i) + u',' + value);   // raises as for any sorted list
    } else {
        // Appended in place: an entry that collects many names is not copied for each.
        QString& e = list[i];
        e += u',';
        e += value;
    }
}

void addUnlessPresent(TStringList& list, const QString& item) {
    if (list.IndexOf(item) < 0) list.Add(item);
}

std::unique_ptr<TStringList> listOf(const QStringList& lines) {
    auto l = std::make_unique<TStringList>();
    for (const QString& s : lines) l->Add(s);
    return l;
}

// The one-letter texts of the ASCII range, made once over static storage (each letter followed by
// a zero): every field's data type is one of them and refers to it instead of allocating its own.
// A text over static data is copied and released without a reference count, so a field's copy
// costs no atomic operation when it is made nor when it is freed.
const QString& asciiLetterText(char c) {
    static constexpr auto letters = [] {
        std::array<std::array<char16_t, 2>, 128> l{};
        for (size_t i = 0; i < l.size(); ++i) l[i] = {char16_t(i), u'\0'};
        return l;
    }();
    static const std::array<QString, 128> texts = [] {
        std::array<QString, 128> t;
        for (size_t i = 1; i < t.size(); ++i)
            t[i] = QString::fromRawData(reinterpret_cast<const QChar*>(letters[i].data()), 1);
        return t;
    }();
    return texts[size_t(uchar(c))];
}

// The text of the UTF-8 value t; a one-letter ASCII value shares the made-once text of its letter.
QString sharedText(const char* t) {
    if (t[0] > 0 && uchar(t[0]) < 0x80 && t[1] == 0) return asciiLetterText(t[0]);
    return QString::fromUtf8(t);
}

// The data type letter: the type name's first letter in lower case ("Character" gives "c").
QString dataTypeOf(const XmlChildIndex& node) {
    const char* t = node.FindTextInPlace("a3");
    if (t && t[0] > 0 && uchar(t[0]) < 0x80) {
        const char c = t[0] >= 'A' && t[0] <= 'Z' ? char(t[0] - 'A' + 'a') : t[0];
        return asciiLetterText(c);
    }
    if (t && t[0] == 0) return QString();
    return textOf(node, "a3").toLower().left(1);
}

// True when the UTF-8 text equals the lower-case ASCII text `lower` but for the case of letters.
bool equalsAsciiNoCase(const char* text, const char* lower) {
    for (; *lower; ++text, ++lower) {
        const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
        if (c != *lower) return false;
    }
    return *text == 0;
}

// The mode of entry of the three usual texts of a6, as TStructDef::NormalizeModeOfEntry maps
// them, read from the element's text in place; null for any other text, which takes the general
// path (lower-case copy, then the mapping).
const QString* usualModeOfEntry(const XmlChildIndex& node) {
    static const QString accept = QStringLiteral("accept"), calculate = QStringLiteral("calculate"),
                         select = QStringLiteral("select");
    const char* t = node.FindTextInPlace("a6");
    if (!t) return nullptr;
    switch (t[0] | 0x20) {   // the first letter in lower case picks the texts to compare
    case 't':
        if (equalsAsciiNoCase(t, "to be entered")) return &accept;
        if (equalsAsciiNoCase(t, "to be calculated")) return &calculate;
        return nullptr;
    case 'f':
        return equalsAsciiNoCase(t, "from list") ? &select : nullptr;
    default:
        return nullptr;
    }
}

// A key of a name for look-ups that ignore the case of letters: a hash of its letters in lower
// case for an ASCII name, 0 for any other (whose lower-case form is not worked out letter by letter).
quint32 asciiNoCaseKey(QStringView name) {
    quint32 h = 2166136261u;
    for (const QChar ch : name) {
        char16_t c = ch.unicode();
        if (c >= 0x80) return 0;
        if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
        h = (h ^ c) * 16777619u;
    }
    return h ? h : 1;
}

// The fields by name as TStructDef::GetFieldIndex finds them (the first whose name equals the
// given one but for case), for many look-ups in a row. The fields with ASCII names sit in an
// open-addressed table by their key, those of one key chained in field order; a look-up compares
// the name only with the fields of its key, and with the fields whose names are not ASCII (key 0)
// that come before the match.
class FieldNameKeys {
public:
    explicit FieldNameKeys(const std::vector<std::unique_ptr<TFld>>& flds) : flds_(flds), next_(flds.size(), -1) {
        size_t size = 16;
        while (size < flds.size() * 2) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (size_t i = 0; i < flds.size(); ++i) {
            const quint32 key = asciiNoCaseKey(flds[i]->FieldName);
            if (key == 0) {
                others_.push_back(int(i));
                continue;
            }
            Slot& s = slotOf(key);
            if (s.first < 0) {
                s.key = key;
                s.first = s.last = int(i);
            } else {
                next_[size_t(s.last)] = int(i);
                s.last = int(i);
            }
        }
    }
    int IndexOf(const QString& name) const {
        const quint32 key = asciiNoCaseKey(name);
        if (key == 0) return nameIndexNoCase(name);
        int found = -1;
        for (int i = slotOf(key).first; i >= 0; i = next_[size_t(i)]) {
            if (flds_[size_t(i)]->FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        if (!others_.empty()) {
            const QString lower = name.toLower();
            for (const int i : others_) {
                if (found >= 0 && i > found) break;
                if (flds_[size_t(i)]->FieldName.toLower() == lower) return i;
            }
        }
        return found;
    }

private:
    struct Slot {
        quint32 key = 0;
        int first = -1, last = -1;
    };
    // The slot of the key: the one holding it, or the empty one where it would go.
    Slot& slotOf(quint32 key) { return const_cast<Slot&>(std::as_const(*this).slotOf(key)); }
    const Slot& slotOf(quint32 key) const {
        for (size_t at = (key * 2654435761u) & mask_;; at = (at + 1) & mask_) {
            const Slot& s = slots_[at];
            if (s.first < 0 || s.key == key) return s;
        }
    }
    int nameIndexNoCase(const QString& name) const {
        const QString lower = name.toLower();
        for (size_t i = 0; i < flds_.size(); ++i)
            if (flds_[i]->FieldName.toLower() == lower) return int(i);
        return -1;
    }
    const std::vector<std::unique_ptr<TFld>>& flds_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    std::vector<int> next_;     // the next field of the same key, or -1
    std::vector<int> others_;   // the fields whose names are not ASCII, in order
};

// The field's statement as one text (lines joined with line breaks); a statement of one line is
// that line, shared.
QString sqlText(const TStringList& sql) {
    if (sql.Count() == 1) return sql[0];
    return sql.toQStringList().join(QStringLiteral("\r\n"));
}

// s followed by c, made at its final size. A caption is short: its characters are copied by a
// plain loop, which measured faster here than a call of the library's copy.
QString withMark(const QString& s, QChar c) {
    QString out(s.size() + 1, Qt::Uninitialized);
    QChar* d = out.data();
    const QChar* from = s.constData();
    for (qsizetype i = 0, n = s.size(); i < n; ++i) d[i] = from[i];
    d[s.size()] = c;
    return out;
}

// True when s is the one letter c.
bool isLetterText(const QString& s, char16_t c) { return s.size() == 1 && s.front() == c; }

// True when s starts with the lower-case ASCII text `lower` but for the case of letters. No other
// character folds to an ASCII letter but the Kelvin sign (to "k") and the long s (to "s"), so
// for a prefix without those letters comparing ASCII letters alone is the case-blind comparison.
bool startsWithNoCase(const QString& s, QLatin1StringView lower) {
    if (s.size() < lower.size()) return false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char16_t c = s[i].unicode();
        if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(uchar(lower[i].toLatin1()))) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<TFld> TStructDef::readField(const XmlNode& element, bool selective) {
    // About sixty children are asked for by name: each is found in the index, not by a walk.
    const XmlChildIndex node(element);
    // Default-initialised: every member has its initialiser, so the record is not zeroed first
    // (value-initialising it would clear its kilobyte before the members are constructed).
    std::unique_ptr<TFld> owned(new TFld);
    const pFld f = owned.get();
    f->PickListMode = plmNone;

    f->FieldName = textOf(node, "a1");
    f->SaveValue = isTrue(node, "a12");
    f->Tablename = f->SaveValue ? frm->TableName : QString();
    f->DataType = dataTypeOf(node);
    f->Width = requiredInt(node, "a4");
    f->Dec = requiredInt(node, "a5");
    f->CurDec = f->Dec;

    // The caption is kept as read (DefCaption) and, for a field that may not be empty, with a
    // "*" after it, made at its final size: the text read is not shared with the marked one first
    // (a reference taken and given back) nor copied from it and grown.
    QString caption = textOf(node, "a2");
    if (!selective && caption.contains(u'{')) AddToDynamicLabel(QStringLiteral("lbl") + f->FieldName);
    f->FrameNo = frm->FrameNo;
    f->CustType = textOf(node, "a69");
    f->Empty = isTrue(node, "a9");
    if (!f->Empty && !caption.isEmpty()) {
        f->Caption = withMark(caption, u'*');
        if (!selective) f->DefCaption = std::move(caption);
    } else {
        if (!selective) f->DefCaption = caption;
        f->Caption = std::move(caption);
    }

    // Images: "i" fields, and the frame's image-view and image-path fields by name (both
    // named "dc<frame>_image...", so other names are not compared).
    const bool viewName = startsWithNoCase(f->FieldName, QLatin1StringView("dc"));
    const QString view =
        viewName ? QStringLiteral("dc") + QString::number(f->FrameNo) + QStringLiteral("_image") : QString();
    const QString lname = viewName ? f->FieldName.toLower() : QString();
    if (isLetterText(f->DataType, u'i')) {
        ImgFldList.Add(f->FieldName + QStringLiteral("=i"));
        if (!f->Empty) NoEmptyImgFlds += (NoEmptyImgFlds.isEmpty() ? QString() : QStringLiteral(",")) + f->FieldName;
        HasImage = true;
    } else if (viewName && lname == view) {
        ImgFldList.Add(f->FieldName + QStringLiteral("=c"));
        HasViewImgFlds = true;
    }
    if (viewName && lname == view + QStringLiteral("path")) HasImgPath = true;

    f->NoDuplicate = !isTrue(node, "a15");
    if (f->NoDuplicate) {
        PrimaryFields += u',';
        PrimaryFields += f->FieldName;
    }
    f->AsGrid = frm->AsGrid;
    f->ValExprn = -1;
    try {
        f->cvalexp = textOf(node, "a14");
    } catch (const EXmlError& e) {
        logError(QStringLiteral("xloadfield"), e.Message());
        f->cvalexp = node.Find("a14").Attribute(QStringLiteral("expr"));
    }
    if (!selective) f->orderno = fieldno++;
    f->hidden = isTrue(node, "a8");
    f->readonly = isTrue(node, "a10");
    if (frm->ReadOnly) frm->ReadOnly = f->readonly;
    if (!selective) {
        // Read in place where the text allows (no character but an ASCII one lowers to an ASCII
        // letter of these words), else from the lower-case copy.
        if (const char* t = node.FindTextInPlace("a67")) {
            f->Tabstop = equalsAsciiNoCase(t, "true") ? true : equalsAsciiNoCase(t, "false") ? false : !*t ? !f->readonly : false;
        } else {
            const QString tab = textOf(node, "a67").toLower();
            f->Tabstop = tab == u"true" ? true : tab == u"false" ? false : tab.isEmpty() ? !f->readonly : false;
        }
    }
    f->AllowChange = frm->AllowChange;
    f->SetCarry = isTrue(node, "a11");
    f->ApplyComma = isTrue(node, "a52");
    f->OnlyPositive = isTrue(node, "a16");
    f->searchcol = 1;
    f->DispName = f->Caption.isEmpty() ? f->FieldName : f->Caption;
    f->DisplayTotal = isTrue(node, "disptot");
    f->ClientValidation = isTrue(node, "a55");
    f->Mask = textOf(node, "a48");

    LoadDependents(f, node);
    if (!selective) LoadDetailStruct(f, node);

    const QString pattern = textOf(node, "a49");
    static const QStringList kValidations = {QStringLiteral("isalpha"), QStringLiteral("isnumeric"),
                                             QStringLiteral("isemail"), QStringLiteral("isalphanumeric"),
                                             QStringLiteral("isphone"), QStringLiteral("isurl")};
    f->Pattern = pattern.isEmpty() || kValidations.contains(pattern.toLower()) ? QString() : pattern;
    f->Hint = textOf(node, "a51");
    const QString pw = textOf(node, "a50");
    f->pwchar = pw.isEmpty() ? 0 : char(pw.at(0).unicode() & 0xFF);

    const QString* usualMode = usualModeOfEntry(node);
    if (!usualMode) f->ModeofEntry = textOf(node, "a6").toLower();
    f->SourceKey = isTrue(node, "a17");
    if (usualMode) f->ModeofEntry = *usualMode;
    else NormalizeModeOfEntry(f);
    f->Exprn = -1;
    f->cexp = textOf(node, "a13");

    const XmlNode a7node = node.Find("a7");
    const bool autogenerate = f->ModeofEntry == QLatin1StringView("autogenerate");
    if (autogenerate) {
        HasAutoGenFields = true;
        if (!selective) AutogenFields.Add(f->FieldName + u'=' + QString::number(fcount));
        f->prefixflds = std::make_unique<TStringList>();
    }
    if (a7node) {
        // The entry element's children are asked for through an index of them, made only here:
        // most fields have no such element.
        const XmlChildIndex a7(a7node);
        if (autogenerate) {
            f->SequenceNode = a7.Find("a41");
            if (f->SequenceNode)
                for (int i = 0; i < f->SequenceNode.ChildCount(); ++i) {
                    const QString prefix = textOf(f->SequenceNode.Child(i), QStringLiteral("a53")).trimmed();
                    if (!prefix.isEmpty()) f->prefixflds->Add(prefix);
                }
        }
        if (a7.Find("a20")) f->sgwidth = textOf(a7, "a20");
        const QString h = textOf(a7, "a21");
        if (!h.isEmpty()) f->sgheight = requiredInt(h);
        f->CField = textOf(a7, "a18");
        stype.clear();
        if (f->ModeofEntry == QLatin1StringView("fill")) {
            f->LinkField = textOf(a7, "a27");
            f->Sourcetable = textOf(a7, "a29");
            f->SourceField = textOf(a7, "a28");
            f->Suggestive = isTrue(a7, "a30");
        } else if (f->ModeofEntry == QLatin1StringView("accept")) {
            f->Suggestive = isTrue(a7, "a30");
        } else if (f->ModeofEntry == QLatin1StringView("select")) {
            selectionSteps(f, a7, selective);
        }
        componentType(f, node, selective);
        f->txtSelection = false;
        querySteps(f, a7);
    } else {
        stype.clear();
        componentType(f, node, selective);
        f->txtSelection = false;
    }
    f->SelType = stype;

    const QStringList search = linesOf(node, "a64");
    if (!search.isEmpty()) f->SearchSQL = listOf(search);
    const QStringList detail = linesOf(node, "a65");
    if (!detail.isEmpty()) {
        f->displaydetail = listOf(detail);
        AddHyperlinkNode(f);
    }
    return owned;
}

void TStructDef::xloadfield(const XmlNode& node) {
    if (!frm) throw EXmlError(QStringLiteral("Field \"%1\" comes before any frame node").arg(node.NodeName()));
    if (gf().IsService) {
        XmlNode n = node;
        n.SetAttribute(QStringLiteral("dcno"), QString::number(frm->FrameNo));
    }
    std::unique_ptr<TFld> f = readField(node, false);
    if (frm->StartIndex == -1) frm->StartIndex = fcount;
    ++frm->FieldCount;
    if (startsWithNoCase(f->FieldName, QLatin1StringView("old"))) oldfieldslist += f->FieldName + u',';
    fld = f.get();
    flds.push_back(std::move(f));
    if (!fld->readonly && !fld->hidden && !isLetterText(fld->DataType, u'i')) {
        LastFieldNo = int(flds.size());
        frm->LastFieldNo = int(flds.size());
    }
    ++fcount;
}

void TStructDef::NormalizeModeOfEntry(pFld f) {
    const QString m = f->ModeofEntry;
    if (m == u"to be entered") f->ModeofEntry = QStringLiteral("accept");
    else if (m == u"to be calculated") f->ModeofEntry = QStringLiteral("calculate");
    else if (m == u"from list") f->ModeofEntry = QStringLiteral("select");
    else if (f->SourceKey) f->ModeofEntry = QStringLiteral("select");
    else if (m.startsWith(QStringLiteral("from "))) f->ModeofEntry = QStringLiteral("fill");
}

// ---- selection ----

void TStructDef::selectionSteps(pFld f, const XmlChildIndex& a7, bool selective) {
    const XmlNode a26 = a7.Find("a26");
    f->SourceField = textOf(a7, "a26");
    // The source element's attributes are read in place, in one pass (none when it is absent).
    enum { kCap, kStype, kTable, kScol, kCount };
    static constexpr const char* kNames[kCount] = {"cap", "stype", "table", "scol"};
    const char* at[kCount];
    a26.AttributesInPlace(kNames, at, kCount);
    const auto attribute = [](const char* v) { return !v ? QString() : *v ? utf8Text(v) : QString::fromUtf8(v); };
    f->SourceTransid = attribute(at[kCap]);
    if (f->AsGrid && !f->SourceField.isEmpty() && !f->SourceTransid.isEmpty()) f->HasHyperLink = true;
    const char* type = at[kStype];
    if (!type || !*type) stype.clear();
    else if (std::strcmp(type, "sql") == 0) stype = QStringLiteral("s");
    else stype = QString::fromUtf8(type).toLower() == u"sql" ? QStringLiteral("s") : QStringLiteral("t");
    if (f->SourceKey) {
        if (a26) f->Sourcetable = attribute(at[kTable]);
    } else if (const char* scol = at[kScol]; scol && *scol) {
        f->searchcol = requiredInt(QString::fromUtf8(scol));
    }
    const XmlNode a25 = a7.Find("a25");
    if (!a25 || a25.ChildCount() == 0) return;
    stype = QStringLiteral("l");
    if (!selective) loadStaticList(f, a25);
    f->searchcol = 0;
    f->FromList = true;
    f->Autoselect = isTrue(a7, "a23");
}

QString TStructDef::staticListCacheFile(const QString& fieldName) const {
    // The names come from the document: a name that could leave the cache folder gets no cache.
    for (const QString& part : {Transid, fieldName, gf().AppName})
        if (!IsPlainFileName(part)) return QString();
    return mvprovider->StructureCacheFolder() +
           TMvProvider::StructureFileName(Transid + u'_' + fieldName + QStringLiteral(".cds"));
}

void TStructDef::loadStaticList(pFld f, const XmlNode& a25) {
    f->QSelect.reset(mvprovider->dbm->GetXDS(nullptr));
    TXDS& q = *f->QSelect;
    q.SetClientDatasetMode(true);
    const bool service = gf().IsService;
    const QString file = staticListCacheFile(f->FieldName);
    if (!service && !file.isEmpty() && QFileInfo::exists(file)) {
        try {
            LoadPacketFile(*q.CDS, file);
            return;
        } catch (const Exception& e) {
            // A cache that cannot be read (cut short, written by another program) is rebuilt.
            logError(QStringLiteral("xloadfield"), file + QStringLiteral(" : ") + e.Message());
        }
    }
    StructDefSetStatement(q, gf().nullcds);
    q.open();
    ClientDataSet& cds = *q.CDS;
    if (cds.FieldCount() == 0) throw EDatabaseError(QStringLiteral("The blank-list query answered no column: ") + gf().nullcds);
    cds.First();
    if (!cds.IsEmpty()) cds.Delete();
    for (int i = 0; i < a25.ChildCount(); ++i) {
        cds.Append();
        cds.Fields(0).SetValue(a25.Child(i).TextOrEmpty());
        cds.Post();
    }
    cds.First();
    if (service || file.isEmpty()) return;
    try {
        QDir().mkpath(QFileInfo(file).absolutePath());
        SavePacketFile(cds, file, TDataPacketFormat::dfBinary);
    } catch (const Exception& e) {
        // The list is in memory; only the next load misses the cache.
        logError(QStringLiteral("xloadfield"), file + QStringLiteral(" : ") + e.Message());
    }
}

// ---- query, component and pick lists ----

namespace {

// The lines of the statement element c (as linesOf reads them) made straight into a list; a line
// holding one text node, the usual one, is read in place. Null when there is none.
std::unique_ptr<TStringList> statementLines(const XmlNode& c) {
    if (!c) return nullptr;
    auto lines = std::make_unique<TStringList>();
    if (c.HasChildNodes()) {
        for (XmlNode l = c.Child(0); l; l = l.NextSibling()) {
            const char* t = l.TextInPlace();
            lines->Add(!t ? l.TextOrEmpty() : *t ? utf8Text(t) : QString());
        }
    } else {
        const QString t = c.TextOrEmpty();
        if (t.trimmed().isEmpty()) return nullptr;
        lines->Add(t);
    }
    return lines;
}

}  // namespace

void TStructDef::querySteps(pFld f, const XmlChildIndex& a7) {
    f->SQL = statementLines(a7.Find("a22"));
    if (!f->SQL) return;
    const QString text = sqlText(*f->SQL);
    // Blank (white space only, as trimmed() drops it) means no statement.
    const qsizetype n = text.size();
    qsizetype firstSeen = 0;
    while (firstSeen < n && text[firstSeen].isSpace()) ++firstSeen;
    if (firstSeen == n) return;
    const bool found = StructDefDeclareStatement(f->QSelect, *mvprovider->dbm, text);
    // Parameters filled in while the form runs: a "{" anywhere, or a "(:", found in one pass.
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
    bool dynamic = false;
    for (qsizetype i = 0; i < n; ++i)
        if (t[i] == u'{' || (t[i] == u'(' && i + 1 < n && t[i + 1] == u':')) {
            dynamic = true;
            break;
        }
    if (dynamic) {
        f->HasParams = true;
        f->DynamicParams = true;
    } else {
        f->HasParams = found;
        f->DynamicParams = false;
    }
    f->Autoselect = isTrue(a7, "a23");
    f->Refresh = isTrue(a7, "a24");
    if (gf().IsService && !f->ComponentType.isEmpty()) f->FromList = false;
    f->txtSelection = attributeIs(a7.Find("a22"), "txt", "t");
    if (f->txtSelection) {
        HasPickListFlds = true;
        stype = QStringLiteral("p");
        ParseDynamicFilters(f);
    } else if (gf().FastDataFlag && f->ModeofEntry == u"select") {
        ParseFirstSelectColumn(f);
    }
}

void TStructDef::componentType(pFld f, const XmlChildIndex& node, bool selective) {
    f->Kind.clear();
    const XmlNode a31 = node.Find("a31");
    if (!a31) {
        f->CommaSelection = false;
        f->FontStr.clear();
        f->ColorStr.clear();
        f->tlhw.clear();
        f->lbltlhw.clear();
        return;
    }
    f->CommaSelection = false;
    // The attributes are read in place, in one pass: only the values kept become texts.
    enum { kCtype, kType, kSep, kFont, kColor, kTlhw, kLblTlhw, kCount };
    static constexpr const char* kNames[kCount] = {"ctype", "type", "sep", "font", "color", "tlhw", "lbltlhw"};
    const char* at[kCount];
    a31.AttributesInPlace(kNames, at, kCount);
    if (const char* c = at[kCtype]) {
        const bool checkList = std::strcmp(c, "Check list") == 0;
        const bool radioGroup = std::strcmp(c, "Radio group") == 0;
        f->ComponentType = checkList                               ? QStringLiteral("cl")
                           : std::strcmp(c, "Check box") == 0    ? QStringLiteral("cb")
                           : radioGroup                            ? QStringLiteral("rg")
                           : std::strcmp(c, "Radio button") == 0 ? QStringLiteral("rb")
                                                                   : QString();
        if (radioGroup) f->Kind = at[kType] ? QString::fromUtf8(at[kType]) : QString();
        f->Separator = QStringLiteral(",");
        if (checkList) {
            if (at[kSep] && *at[kSep]) f->Separator = QString::fromUtf8(at[kSep]);
            f->CommaSelection = true;
        }
    }
    const char* font = at[kFont];
    f->FontStr = font && std::strcmp(font, ",,,") != 0 ? QString::fromUtf8(font) : QString();
    const char* color = at[kColor];
    f->ColorStr = color ? sharedText(color) : QString();
    if (!selective) {
        f->tlhw = at[kTlhw] ? QString::fromUtf8(at[kTlhw]) : QString();
        f->lbltlhw = at[kLblTlhw] ? QString::fromUtf8(at[kLblTlhw]) : QString();
    }
}

void TStructDef::ParseDynamicFilters(pFld f) {
    QString s = sqlText(*f->SQL);
    f->txtSelection = s.toLower().contains(QStringLiteral("dynamicfilter"));
    if (!f->txtSelection) return;
    f->WordSearch = s.toLower().contains(QStringLiteral("dynamicfilterword"));
    f->pickfields = std::make_unique<TStringList>();
    f->pickcaptions = std::make_unique<TStringList>();
    QString names, captions;
    bool first = true;
    for (int a = Pos(QStringLiteral("dynamicfilter"), s.toLower()); a > 0;
         a = Pos(QStringLiteral("dynamicfilter"), s.toLower())) {
        const int close = PosEx(QStringLiteral("}"), s, a);
        if (close == 0) break;   // a marker without its "}" ends the markers
        const int p = close - a + 1;
        QString m = Copy(s, a - 1, p).trimmed();
        m.remove(0, m.toLower().contains(QStringLiteral("dynamicfilterword")) ? 18 : 14);
        const int tilde = m.indexOf(u'~');
        if (tilde >= 0) {
            const QString fieldsPart = m.left(tilde).trimmed();
            f->pickfields->Add(fieldsPart);
            if (first) {
                names = fieldsPart;
                captions = m.mid(tilde + 1).trimmed();
                first = false;
            }
        }
        s.remove(0, a + p);
    }
    const QStringList c = captions.split(u',');
    const QStringList n = commaItems(names);
    for (int i = 0; i < n.size(); ++i) {
        const QString cap = i < c.size() ? c[i] : QString();
        f->pickcaptions->Add(cap.isEmpty() ? n[i] : cap);
    }
}

void TStructDef::ParseFirstSelectColumn(pFld f) {
    QString t = sqlText(*f->SQL);
    if (t.toLower().contains(QStringLiteral("dynamicfilter"))) return;
    f->pickfields = std::make_unique<TStringList>();
    f->pickcaptions = std::make_unique<TStringList>();
    t = t.toLower().trimmed();
    t.replace(QStringLiteral("  "), QStringLiteral(" "));
    t.remove(0, 7);
    const QStringList words = (t.split(u',').value(0).trimmed() + u' ').split(u' ');
    QString col = gf().IsKeyword(words.value(0)) ? words.value(1).trimmed() : words.value(0);
    const int as = col.indexOf(QStringLiteral(" as "));
    if (as >= 0) col = col.left(as);
    else if (col.indexOf(u' ') >= 0) col = col.left(col.indexOf(u' '));
    for (const QString& item : commaItems(col)) f->pickfields->Add(item);
}

// ---- dependents and detail form ----

void TStructDef::LoadDependents(pFld f, const XmlChildIndex& node) {
    const XmlNode a58 = node.Find("a58");
    if (GetDependants && a58) {
        // The text read in place where the index has it (a text form), else as the element gives it.
        const char* inPlace = node.FindTextInPlace("a58");
        const QString text = inPlace ? (*inPlace ? utf8Text(inPlace) : QString()) : a58.TextOrEmpty();
        if (!text.isEmpty()) {   // the text form
            // Room for every item at once (one per comma and one more, an upper bound): the lists
            // and the type letters are then made in one block each instead of grown item by item.
            const int items = int(QStringView(text).count(u',')) + 1;
            f->deps = std::make_unique<TStringList>();
            f->deps->Reserve(items);
            f->Dependents = std::make_unique<TStringList>();
            f->Dependents->Reserve(items);
            // A list that yields no item leaves the type letters as they were (null when none).
            const bool typesNull = f->DependentTypes.isNull();
            f->DependentTypes.reserve(f->DependentTypes.size() + items);
            // The frames of "d" items, comma-separated; written straight into the text kept.
            QString frames;
            bool anyFrame = false;
            const auto addFrame = [&](QStringView no) {
                if (anyFrame) frames += u',';
                else if (no.isEmpty()) frames = QStringView(u"").toString();   // empty but not null
                anyFrame = true;
                frames += no;
            };
            int b = 0;
            // The items are read as views into the text: only what is kept is copied.
            forEachCommaItem(text, [&](QStringView item) {
                ++b;
                QChar t = item.at(0);
                const QString rest = item.mid(1, 100).toString();
                if (!ForDep) {
                    f->DependentTypes += t;
                    f->Dependents->Add(rest);
                    if (t == u'd') addFrame(item.mid(1, 3).trimmed());
                } else {
                    const QString n = rest.trimmed();
                    const int k = f->Dependents->IndexOf(n);
                    if (k < 0) {
                        f->DependentTypes += t;
                        f->Dependents->Add(n);
                    } else if (k < f->DependentTypes.size() && f->DependentTypes.at(k) == u'e' && t == u's') {
                        f->DependentTypes[k] = u's';
                        t = u'g';
                    }
                    if (t == u'd') addFrame(n);
                }
                if (t != u'd' && t != u'g') {
                    // The name is the rest as kept when that has no blanks around it, the usual case.
                    const QStringView name = item.mid(1).trimmed();
                    AddDependentFields(f, name == rest ? rest : name.toString(), b);
                }
                return true;
            });
            if (typesNull && f->DependentTypes.isEmpty()) f->DependentTypes = QString();
            if (anyFrame) {
                f->DepFrames = std::move(frames);
                AddPopParents(f->DepFrames, f->FieldName);
            }
        } else {
            if (const XmlNode sf = a58.FindChild(QStringLiteral("sf"))) {
                f->DepFrames = sf.Text();
                AddPopParents(f->DepFrames, f->FieldName);
            }
            bool any = false;
            for (const char* kid : {"e", "s", "f", "ag", "fg", "dc", "lbl"})
                any = any || a58.FindChild(QString::fromLatin1(kid));
            // A child-node form without dependents also skips the service's parents.
            if (!any) return;
            if (!f->deps) f->deps = std::make_unique<TStringList>();
            f->deps->Add(f->FieldName);
            for (int i = 0; i < f->deps->Count(); ++i) {
                const XmlNode n = rootChild(f->deps->Strings(i));
                const XmlNode a = n ? n.FindChild(QStringLiteral("a58")) : XmlNode();
                if (!a) continue;
                for (const char* kid : {"e", "s", "f", "ag"})
                    if (const XmlNode c = a.FindChild(QString::fromLatin1(kid))) AddDependentFields(f, c.Text(), i);
                if (const XmlNode c = a.FindChild(QStringLiteral("fg"))) AddDependentFillGrids(f, c.Text());
                if (const XmlNode c = a.FindChild(QStringLiteral("dc"))) AddDependentFrames(f, c.Text(), i);
                if (const XmlNode c = a.FindChild(QStringLiteral("lbl"))) AddDependentLabels(f, c.Text().trimmed());
            }
            f->deps->Delete(0);
        }
    }
    if (!gf().IsService) return;
    const XmlNode a66 = node.Find("a66");
    if (!a66 || a66.HasChildNodes()) return;
    QString t = a66.Text();
    if (t.contains(u'~')) {
        t = t.left(t.indexOf(u'~'));
        const int comma = t.indexOf(u',');
        if (comma >= 0) t.remove(0, comma + 1);
        ParentList.Add(f->FieldName + u'=' + t);
    } else if (t.contains(u',')) {
        t.remove(0, t.indexOf(u',') + 1);
        ParentList.Add(f->FieldName + u'=' + t);
    }
}

void TStructDef::AddDependentFields(pFld f, const QString& list, int level) {
    // A list of one item, the usual case, is that item: it is not copied again.
    forEachCommaItem(list, [&](QStringView view) {
        if (view.startsWith(u'#')) view = view.sliced(1);
        const QString item = view.size() == list.size() ? list : view.toString();
        addUnlessPresent(*f->deps, item);
        if (level == 0) addToEntry(ParentList, item, f->FieldName);
        // Loading on demand creates the dependent's field now; otherwise the look-up has no effect.
        if (quickload) GetField(item);
        return true;
    });
}

void TStructDef::AddDependentFillGrids(pFld f, const QString& list) {
    for (const QString& item : commaItems(list)) addUnlessPresent(*f->deps, u'#' + item.trimmed());
}

void TStructDef::AddDependentLabels(pFld f, const QString& list) {
    for (const QString& item : commaItems(list)) addUnlessPresent(*f->deps, u'~' + item.trimmed());
}

void TStructDef::AddDependentFrames(pFld f, const QString& list, int level) {
    for (const QString& item : commaItems(list)) {
        addUnlessPresent(*f->deps, u'$' + item);
        if (level == 0) addToEntry(ParentList, QStringLiteral("dc") + item, f->FieldName);
    }
}

void TStructDef::AddPopParents(const QString& list, const QString& fieldname) {
    forEachCommaItem(list, [&](QStringView raw) {
        const QStringView item = raw.trimmed();
        if (item.isEmpty()) return false;
        QString name;
        name.reserve(item.size() + 1);
        name += u'f';
        name += item;
        addToEntry(PopParentList, name, fieldname);
        return true;
    });
}

void TStructDef::LoadDetailStruct(pFld f, const XmlChildIndex& node) {
    const XmlNode a60 = node.Find("a60");
    if (!a60 || !a60.FindChild(QStringLiteral("a61"))) return;
    f->DetTransid = textOf(a60, QStringLiteral("a61")).trimmed();
    const QString no = QString::number(f->FrameNo);
    if (!(MastFrameNos + u',').contains(u',' + no + u',')) MastFrameNos += u',' + no;
    if (const XmlNode a62 = a60.FindChild(QStringLiteral("a62"))) {
        if (a62.HasAttribute(QStringLiteral("cond"))) f->DetCondition = a62.Attribute(QStringLiteral("cond"));
        if (a62.HasChildNodes()) {
            f->detmap = std::make_unique<TStringList>();
            for (int i = 0; i < a62.ChildCount(); ++i) {
                const XmlNode c = a62.Child(i);
                f->detmap->Add((c.NodeName() + u'=' + c.Attribute(QStringLiteral("tfld"))).trimmed());
            }
        }
    }
    if (!f->DetTransid.isEmpty()) HasDetStruct = true;
}

// ---- after all nodes ----

void TStructDef::CheckDependents() {
    const bool tracing = tracingOn();
    std::optional<FieldNameKeys> names;   // made for the first dependent
    for (const auto& p : flds) {
        if (!p->Dependents) continue;
        const TStringList& dependents = *p->Dependents;
        for (int i = 0; i < dependents.Count(); ++i) {
            const QString& e = dependents[i];
            if (!names) names.emplace(flds);
            const int at = names->IndexOf(e);
            if (at < 0) {
                // Composed only when a trace takes it: a missing dependent is common.
                if (tracing)
                    trace(QStringLiteral("Field ") + e + QStringLiteral(" dependent of ") + p->FieldName +
                          QStringLiteral(" is not found"));
                continue;
            }
            TFld& f = *flds[at];
            if (p->AsGrid && p->FrameNo == f.FrameNo) f.HasGridParents = true;
            else if (FrameAt(f.FrameNo)->Popup) f.HasGridParents = true;
        }
    }
}

void TStructDef::LoadOldFields() {
    for (const QString& item : commaItems(oldfieldslist))
        if (GetFieldIndex(item.mid(3)) >= 0) oldfields.Add(item);
    oldfieldslist.clear();
}
