// TStructDef: construction, clean-up, lookups by name and number, and the field orderings.
#include "uStructDef.h"

#include <algorithm>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "SecretNames.h"
#include "uDBManager.h"
#include "uXDS.h"

// Called from extra() only while there is no block; a second call would replace the block and lose
// the values in it.
void TFld::makeExtra() { extra_ = std::make_unique<Extra>(); }

// One shared instance serves each field that has no block, so it has to keep its initial values;
// that is why it is handed out as const only.
const TFld::Extra& TFld::emptyExtra() {
    static const Extra empty;
    return empty;
}

QString TFld::TracedValue(const QString& value) const {
    if (pwchar != 0 && !value.isEmpty()) return QStringLiteral("*****");
    return ::TracedValue(FieldName, value);
}

// ---- construction ----

TStructDef::TStructDef(TMvProvider* mvprovide, const QString& pName, TXmlDoc x) {
    Init(mvprovide, pName, QString(), QString(), x);
    // Init has just set Transid to the provider's name for the structure when it loaded from the
    // store; this puts the requested name back.
    Transid = pName;
    // The property is set without loading again: with x null the document read from the store is
    // not offered through XML (the nodes the model holds stay valid through loadedDoc_).
    fXML = x;
    CeatedFlds = std::make_unique<TStringList>();
    CreatedDcs = std::make_unique<TStringList>();
    FldCreaedOrder = std::make_unique<TStringList>();
}

TStructDef::TStructDef(TMvProvider* mvprovide, const QString& pName, const QString& pCaption,
                       const QString& Purpose, TXmlDoc x) {
    Init(mvprovide, pName, pCaption, Purpose, x);
    // Init has already asked the store once. A null loadedDoc_ here means that nothing was loaded,
    // so the request is made a second time.
    if (!x && !loadedDoc_) {
        TXmlDoc doc = mvprovider->GetStructure(QStringLiteral("tstructs"), pName, pCaption, Purpose);
        if (doc) {
            Transid = mvprovider->GetStructName;
            Caption = mvprovider->GetStructCaption;
            SetXML(doc);
        }
    }
    if (x) {
        // Only a document handed in by the caller is examined here; one fetched from the store
        // leaves QuickDataFlag as it was.
        const XmlNode header = x->DocumentElement().Child(0);
        if (header && !header.Attribute(QStringLiteral("wsflds")).isEmpty()) QuickDataFlag = true;
    }
}

TStructDef::TStructDef(TMvProvider* mvprovide, const QString& pName, const QString& pCaption,
                       const QString& Purpose)
    : TStructDef(mvprovide, pName, pCaption, Purpose, nullptr) {
    rPurpose = Purpose;
}

// The provider check must come before CreateRapidObjects, which reaches through mvprovider->dbm to
// get its datasets. Transid and Caption are set before SetXML so that they are in place while the
// document loads. When the store has no document, the object stays without fields, and both names
// stay empty.
void TStructDef::Init(TMvProvider* mvprovide, const QString& name, const QString& caption, const QString& purpose,
                      TXmlDoc x) {
    fcount = 0;
    rPurpose = purpose;
    mvprovider = mvprovide;
    if (!mvprovider || !mvprovider->dbm)
        throw Exception(QStringLiteral("The form model needs a data provider with a database manager"));
    CreateRapidObjects();
    SaveXDS.reset(mvprovider->dbm->GetXDS(nullptr));
    if (x) {
        Transid = name;
        Caption = caption;
        SetXML(x);
        return;
    }
    TXmlDoc doc = mvprovider->GetStructure(QStringLiteral("tstructs"), name, caption, purpose);
    if (!doc) return;
    Transid = mvprovider->GetStructName;
    Caption = mvprovider->GetStructCaption;
    SetXML(doc);
}

TStructDef::~TStructDef() {
    // Each step on its own: a failure in one does not keep the next from running.
    const auto guarded = [](auto&& step) {
        // An exception that leaves a destructor ends the program, so those derived from
        // std::exception stop here.
        try {
            step();
        } catch (const std::exception&) {
        }
    };
    guarded([this] { ClearFields(); });
    guarded([this] { frames.clear(); });
    guarded([this] { fgs.clear(); });
    guarded([this] { popgrids.clear(); });
    guarded([this] { SaveXDS.reset(); });
    guarded([this] { FreeRapidObjects(); });
}

void TStructDef::ClearFields() {
    // Every field owns its lists and datasets; the closer of each dataset swallows its own
    // failure, so freeing a field never stops half-way.
    tmpfld = nullptr;
    // Both pointers refer to fields that flds owns, so they are nulled before the fields are
    // freed.
    fld = nullptr;
    flds.clear();
}

// Puts the transaction state back to that of a form with nothing loaded and replaces the two load
// datasets. mvprovider->dbm must be set by then.
void TStructDef::CreateRapidObjects() {
    RowCountList.Clear();
    RecordIdList.Clear();
    ParentControl = 0;
    EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
    CancelRemarks.clear();
    IsCreatedOnDefined = IsModifiedOnDefined = IsUserNameDefined = IsSiteNoDefined = IsMapNameDefined =
        IsCancelDefined = IsTransIdDefined = IsAppDescDefined = false;
    ChildTrans = false;
    ChildDoc = QStringLiteral("F");
    Loading = false;
    xtemp.reset();
    DQLoad.reset(mvprovider->dbm->GetXDS(nullptr));
    DQLoadQualified.reset(mvprovider->dbm->GetXDS(nullptr));
}

void TStructDef::FreeRapidObjects() {
    RowCountList.Clear();
    RecordIdList.Clear();
    DQLoad.reset();
    DQLoadQualified.reset();
    xtemp.reset();
}

TGeneralFunctions& TStructDef::gf() const { return *mvprovider->dbm->gf; }

// Does nothing when the provider, its database manager or the general functions are missing, so it
// can be called from a half-built object.
void TStructDef::logError(const QString& routine, const QString& message) const {
    if (mvprovider && mvprovider->dbm && mvprovider->dbm->gf)
        gf().LogError(QStringLiteral("uStructDef"), routine, message);
}

void TStructDef::trace(const QString& line) const {
    if (!mvprovider || !mvprovider->dbm || !mvprovider->dbm->gf) return;
    TDoDebug* d = gf().DoDebug.get();
    if (d && d->Msg) d->Msg(line);
}

// Lets a caller skip building a line nobody would receive. Beyond the checks trace() makes, it
// also asks TakesLines().
bool TStructDef::tracingOn() const {
    if (!mvprovider || !mvprovider->dbm || !mvprovider->dbm->gf) return false;
    const TDoDebug* d = gf().DoDebug.get();
    return d && d->Msg && d->TakesLines();
}

// Raises both when no document was loaded and when the loaded one has no root element, so callers
// can use the result without a test.
XmlNode TStructDef::rootNode() const {
    const XmlNode root = loadedDoc_ ? loadedDoc_->DocumentElement() : XmlNode();
    if (!root) throw Exception(QStringLiteral("Structure document not loaded"));
    return root;
}

// ---- lookups ----

namespace {

bool isAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// a.toLower() == b.toLower() for an ASCII b, without the copies.
bool sameAsciiNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    const QChar* p = a.constData();
    const QChar* q = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t c = p[i].unicode();
        char16_t d = q[i].unicode();
        // A letter outside ASCII can still lower-case to an ASCII one, as the Kelvin sign (U+212A)
        // does to "k", so the full comparison decides instead of a plain false.
        if (c >= 0x80) return a.toLower() == b.toLower();
        if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
        if (d >= u'A' && d <= u'Z') d = char16_t(d + (u'a' - u'A'));
        if (c != d) return false;
    }
    return true;
}

}  // namespace

// The pointer stays owned by flds. It survives SortFields, which moves only the owning pointers,
// but not ClearFields.
pFld TStructDef::GetField(const QString& fieldname) {
    if (quickload) return fieldOnDemand(fieldname);
    const int i = GetFieldIndex(fieldname);
    return i < 0 ? nullptr : flds[size_t(i)].get();
}

// A linear search in list order, so the first of two equal names wins. It does not look at
// quickload: a field not created yet gives -1.
int TStructDef::GetFieldIndex(const QString& fieldname) const {
    if (isAscii(fieldname)) {
        // ASCII names compare letter by letter without a lower-case copy of either side.
        for (size_t i = 0; i < flds.size(); ++i)
            if (sameAsciiNoCase(flds[i]->FieldName, fieldname)) return int(i);
        return -1;
    }
    const QString name = fieldname.toLower();
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i]->FieldName.toLower() == name) return int(i);
    return -1;
}

pFld TStructDef::SearchDisplayName(const QString& s) const {
    for (const auto& f : flds)
        if (f->DispName.compare(s, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

pfrm TStructDef::GetFrame(const QString& framename) const {
    // The first two characters are dropped unread, so "dc12" gives 12. The search goes by FrameNo,
    // not by position as in FrameAt.
    const int no = StrToInt(framename.mid(2));
    for (const auto& f : frames)
        if (f->FrameNo == no) return f.get();
    return nullptr;
}

// Not const because GetField may create the field when quickload is on.
int TStructDef::GetFrameNo(const QString& fldname) {
    const pFld f = GetField(fldname);
    return f ? f->FrameNo : -1;
}

int TStructDef::GetFirstFieldIndex(int Frameno) const {
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i]->FrameNo == Frameno) return int(i);
    return -1;
}

// Relies on flds being in ascending frame order, since it stops at the first higher number. With
// frames 1, 1, 2, 2, 3 and Frameno 2, last becomes 2, then 3, and the loop ends at index 4, giving
// 3.
int TStructDef::GetLastFieldIndex(int Frameno) const {
    int last = -1;
    for (size_t i = 0; i < flds.size(); ++i) {
        if (flds[i]->FrameNo > Frameno) break;
        if (flds[i]->FrameNo == Frameno) last = int(i);
    }
    return last;
}

QString TStructDef::GetFirstEnabledFldName(int Frameno) const {
    for (const auto& f : flds)
        if (f->FrameNo == Frameno && !f->hidden && !f->readonly) return f->FieldName;
    return QString();
}

// Walks backwards to the last field that is neither hidden, read-only nor of type "i". If there is
// none, LastFieldNo keeps its earlier value.
void TStructDef::SetLastEnabledFieldNo() {
    for (int i = int(flds.size()) - 1; i >= 0; --i) {
        const TFld& f = *flds[i];
        if (!f.hidden && !f.readonly && f.DataType != u"i") {
            LastFieldNo = i;
            return;
        }
    }
}

QString TStructDef::GetParents(const QString& fldname) const { return ParentList.Values(fldname); }

QString TStructDef::GetPopParents(int frmno) const {
    // The keys are "f" plus the frame number, so frame 3 is looked up as "f3".
    return PopParentList.Values(QStringLiteral("f") + QString::number(frmno));
}

void TStructDef::AddToDynamicLabel(const QString& lblName) {
    // Commas around both sides make only whole names match: "lbl1" is not taken as present when
    // the list holds "lbl10". Case counts.
    if ((u',' + DynamicLabels + u',').contains(u',' + lblName + u',')) return;
    if (!DynamicLabels.isEmpty()) DynamicLabels += u',';
    DynamicLabels += lblName;
}

// Goes by position, so it finds the right frame only while frames are numbered 1, 2, 3 in list
// order. The message shows the zero-based index: FrameNo 0 reports -1.
pfrm TStructDef::FrameAt(int FrameNo) const {
    if (FrameNo < 1 || FrameNo > int(frames.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(FrameNo - 1));
    return frames[FrameNo - 1].get();
}

// ---- orderings ----

namespace {
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
}  // namespace

// Frame comes first, so each frame's fields stay together; orderno decides only between fields of
// the same table. Comparing with < instead of subtracting avoids integer overflow.
int TStructDef::CompareFieldsByFrameTable(const TFld* a, const TFld* b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
    const int t = sign(CompareStr(a->Tablename, b->Tablename));
    if (t != 0) return t;
    if (a->orderno != b->orderno) return a->orderno < b->orderno ? -1 : 1;
    return 0;
}

int TStructDef::CompareFieldsByFrame(const TFld* a, const TFld* b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
    if (a->orderno != b->orderno) return a->orderno < b->orderno ? -1 : 1;
    return 0;
}

// The sort is stable: fields that compare equal keep their present order. Positions in flds
// change, so indexes kept elsewhere, such as a frame's StartIndex or LastFieldNo, are not adjusted
// here.
void TStructDef::SortFields(int (*compare)(const TFld*, const TFld*)) {
    std::stable_sort(flds.begin(), flds.end(),
                     [compare](const std::unique_ptr<TFld>& a, const std::unique_ptr<TFld>& b) {
                         return compare(a.get(), b.get()) < 0;
                     });
}
