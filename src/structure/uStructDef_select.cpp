// TStructDef: selective loading: frames, requested fields, their dependents and fill grids made
// one by one from the document, each once, with flds kept in document order however the fields
// are asked for; afterwards GetField creates missing fields on demand. Every field made here is
// registered in the host's evaluator with its expressions prepared.
#include "uStructDef.h"

#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "StructXml.h"
#include "UParse.h"

using namespace structxml;

// Turns requested parts of an XML structure document into frames, fields and fill grids.
// CreateSelectedFlds picks a route by its act argument, fieldOnDemand makes a single field later,
// and both end in LoadSelectedField, which reads one node and files the result. The methods hand
// over through shared state: a new field joins whatever frame frm points to, so the right frame
// must be made current first, and the outcome is left in fld. CeatedFlds and FldCreaedOrder run
// parallel to flds, and CreatedDcs to frames, so a position found in a list serves as an index
// into its container.
int TStructDef::childIndex(const XmlNode& node) const {
    const XmlNode root = rootNode();
    for (int i = 0; i < root.ChildCount(); ++i)
        if (root.Child(i) == node) return i;
    return -1;
}

// Looks among the made fields first, then in the document by exact name, lower case and finally
// without regard to case. The result is null when no node has the name, and also when
// LoadSelectedField declines the node, because that method clears fld before its checks.
pFld TStructDef::fieldOnDemand(const QString& fieldname) {
    const QString lower = fieldname.toLower();
    if (CeatedFlds) {
        const int k = CeatedFlds->IndexOf(lower);
        if (k >= 0 && k < int(flds.size())) return flds[k].get();
    }
    const XmlNode root = rootNode();
    XmlNode node = root.FindChild(fieldname);
    if (!node) node = root.FindChild(lower);
    if (!node) node = root.FindChildNoCase(lower);
    if (!node) return nullptr;
    SetCurrentFrame(node.Attribute(QStringLiteral("dcno")));
    LoadSelectedField(node);
    return fld;
}

// A number that is not in CreatedDcs leaves frm as it was, so a caller cannot tell from here that
// the frame is unknown.
void TStructDef::SetCurrentFrame(const QString& dcno) {
    if (!CreatedDcs) return;
    const int k = CreatedDcs->IndexOf(dcno);
    if (k >= 0 && k < int(frames.size())) frm = frames[k].get();
}

void TStructDef::LoadSelectedFrame(const XmlNode& node) {
    if (!node) return;
    const QString no = textOf(node, QStringLiteral("a3"));
    // Asking for a frame a second time only makes it current again.
    const int k = CreatedDcs->IndexOf(no);
    if (k >= 0 && k < int(frames.size())) {
        frm = frames[k].get();
        return;
    }
    LoadFrame(node);
    // Numbers are added in the order the frames are made, because lookups use the position in
    // CreatedDcs as the index into frames.
    CreatedDcs->Add(no);
}

void TStructDef::LoadSelectedField(const XmlNode& node) {
    // Cleared first so that a node that is no field leaves null behind instead of the field from
    // an earlier call.
    fld = nullptr;
    if (!FldLoadedDuringStructLoad || !node || node.Attribute(QStringLiteral("cat")) != u"field") return;
    const QString name = textOf(node, QStringLiteral("a1"));
    // Names are kept in lower case, so a field asked for in another case is found here and not
    // made again.
    const int k = CeatedFlds->IndexOf(name.toLower());
    if (k >= 0 && k < int(flds.size())) {
        fld = flds[k].get();
        return;
    }
    // Both checks come before the node is read, so a failure here leaves the lists and the
    // evaluator untouched.
    if (!Parser) throw Exception(QStringLiteral("Evaluator not set: field \"%1\" cannot be created").arg(name));
    if (!frm) throw Exception(QStringLiteral("Field \"%1\" has no frame to belong to").arg(name));
    const int J = childIndex(node);
    std::unique_ptr<TFld> made = readField(node, true);
    // The raw pointer stays good after the move into flds, since moving a unique_ptr hands over
    // the same object.
    const pFld f = made.get();
    if (!f->readonly && !f->hidden) LastFieldNo = int(flds.size());
    if (f->FieldName.left(3).toLower() == u"old") oldfieldslist += f->FieldName + u',';
    // The evaluator gets the first letter of the data type, or c when the type is empty. The name
    // is registered before the field's own expressions are prepared.
    Parser->RegisterVar(f->FieldName, f->DataType.isEmpty() ? QChar(u'c') : f->DataType.at(0), QString());
    if (!f->cexp.isEmpty()) f->Exprn = Parser->Prepare(f->cexp);
    if (!f->cvalexp.isEmpty()) f->ValExprn = Parser->Prepare(f->cvalexp);
    // A start index of -1 marks a frame without fields so far; its first field fixes it at the
    // number of fields made up to now.
    if (frm->StartIndex == -1) frm->StartIndex = fcount;
    f->orderno = J;
    // Start indexes are worked out again only when the field belongs to another frame than the one
    // before it.
    if (priorfrmno != frm->FrameNo) {
        priorfrmno = frm->FrameNo;
        MakeProperStartIndex();
    }
    // Document order: after the node just before this one when that is made, else before the
    // first field made from a later node.
    int at = FldCreaedOrder->IndexOf(QString::number(J - 1));
    // With order entries 3, 4, 9 a new node 5 finds 4 at position 1 and goes to 2. Node 7 has no 6
    // before it, so the loop below stops at 9 and also gives 2. Node 12 finds neither and goes to
    // the end.
    if (at >= 0) {
        ++at;
    } else {
        at = int(flds.size());
        for (int s = 0; s < FldCreaedOrder->Count(); ++s)
            if (FldCreaedOrder->Strings(s).toInt() >= J) {
                at = s;
                break;
            }
    }
    at = qMin(at, int(flds.size()));
    // These three inserts must use the same position. If one differed, a name found in CeatedFlds
    // would lead to another field in flds.
    flds.insert(flds.begin() + at, std::move(made));
    CeatedFlds->Insert(at, f->FieldName.toLower());
    FldCreaedOrder->Insert(at, QString::number(J));
    ++frm->FieldCount;
    ++fcount;
    fld = f;
}

// Frames are numbered dc1, dc2 and so on, and the first missing number ends the loop. Each frame
// also gets the first field node that follows it, whatever fields were asked for.
void TStructDef::CreateAllFrames() {
    const XmlNode root = rootNode();
    for (int n = 1;; ++n) {
        const XmlNode dc = root.FindChild(QStringLiteral("dc") + QString::number(n));
        if (!dc) break;
        LoadSelectedFrame(dc);
        for (XmlNode c = dc.NextSibling(); c; c = c.NextSibling())
            if (c.IsElement() && c.Attribute(QStringLiteral("cat")) == u"field") {
                LoadSelectedField(c);
                break;
            }
    }
}

// Names without a node are passed over. The counter i runs on across the items, so each frame
// number is visited once: a field in dc3 brings in frames 1 to 3, a later one in dc2 adds none,
// and one in dc5 continues with 4 and 5.
void TStructDef::LoadSelectedFields(const QString& fldlist, const QString& visibleDCs, const QString& fglist,
                                    const QString& fillgriddc) {
    const XmlNode root = rootNode();
    QString handled;
    int i = 1;
    bool found = false;
    for (const QString& item : commaItems(fldlist)) {
        const XmlNode node = root.FindChild(item);
        if (!node) continue;
        const QString d = node.Attribute(QStringLiteral("dcno"));
        // The comma after the number keeps dc1 from being found inside dc11.
        if (!handled.contains(QStringLiteral("dc") + d + u',')) {
            const int dn = StrToInt(d);
            for (; i <= dn; ++i) {
                const QString dc = QStringLiteral("dc") + QString::number(i);
                QString part;
                if (!visibleDCs.isEmpty() && !fglist.isEmpty() && visibleDCs.contains(dc) && fglist.contains(dc)) {
                    part = LoadGridForFrame(fldlist, QString(), dc, fglist);
                    found = true;
                }
                // An empty part means no fill grid item matched the frame, so the plain frame is
                // loaded instead.
                if (!part.isEmpty()) {
                    handled += part + u',';
                } else {
                    LoadSelectedFrame(root.FindChild(dc));
                    handled += dc + u',';
                }
            }
        }
        SetCurrentFrame(d);
        if (GetPList) LoadParentFields();
        LoadSelectedField(node);
    }
    // Reached with found unset when no frame took the grid route above; the grids of the visible
    // frames are then handled in one pass.
    if (!found) LoadGridForFrame(fldlist, visibleDCs, QString(), fglist);
}

// ParentList maps a field name to a comma list of parent names. The names come from the field that
// fld holds at the time of the call.
void TStructDef::LoadParentFields() {
    if (!fld) return;
    const QString parents = ParentList.Values(fld->FieldName);
    if (parents.isEmpty()) return;
    for (const QString& name : commaItems(parents)) GetField(name);
}

// Works in two ways. An item whose frame equals dcname is loaded and ends the search; other items
// are loaded when their frame stands in single quotes in visibleDCs. The answer lists the frames
// handled, such as ",dc2," for a direct match, and is empty when nothing matched.
QString TStructDef::LoadGridForFrame(const QString& fldlist, const QString& visibleDCs, const QString& dcname,
                                     const QString& fglist) {
    const XmlNode root = rootNode();
    QString r;
    for (const QString& item : commaItems(fglist)) {
        // Character 96 parts frame from grid: dc2`g1 gives dc2 on the left and g1 on the right.
        // Without it the left part is empty and the whole item is the grid name.
        const int grave = item.indexOf(QChar(96));
        const QString left = grave < 0 ? QString() : item.left(grave);
        const QString right = grave < 0 ? item : item.mid(grave + 1);
        if (left == dcname) {
            SetCurrentFrame(left.mid(2));
            LoadFrameFields(left.mid(2), fldlist);
            if (right != left) {
                if (const XmlNode g = root.FindChild(right)) {
                    LoadFillGrid(g);
                    LoadFillGridMapFields();
                }
            }
            r += u',' + left + u',';
            break;
        }
        if (visibleDCs.contains(u'\'' + left + u'\'')) {
            SetCurrentFrame(left.mid(2));
            LoadFrameFields(left.mid(2), fldlist);
            if (const XmlNode g = root.FindChild(right)) {
                LoadFillGrid(g);
                LoadFillGridMapFields();
            }
            r += u',' + left + QStringLiteral(",,");
        }
    }
    return r;
}

QString TStructDef::LoadFillGridsSelective(const QString& fldlist, const QString& visibleDCs,
                                           const QString& fillgriddc, const QString& fglist) {
    const QString r = LoadGridForFrame(fldlist, visibleDCs, fillgriddc, fglist);
    // Without a matching grid item the fields are still loaded, only without a grid.
    if (r.isEmpty() && !fldlist.isEmpty()) {
        SetCurrentFrame(fillgriddc.mid(2));
        LoadFrameFields(fillgriddc.mid(2), fldlist);
    }
    return r;
}

// Fields go into frm, so callers set the current frame first. The walk starts behind the dc node
// and ends at the first element with another dcno, which means a frame's fields must stand
// together right after it.
void TStructDef::LoadFrameFields(const QString& dcno, const QString& fldnames) {
    const XmlNode root = rootNode();
    if (const XmlNode dc = root.FindChild(QStringLiteral("dc") + dcno)) {
        for (XmlNode c = dc.NextSibling(); c; c = c.NextSibling()) {
            if (!c.IsElement()) continue;
            if (c.Attribute(QStringLiteral("dcno")) != dcno) break;
            LoadSelectedField(c);
        }
    }
    // With ForDep set the requested names are left to LoadSelectedFields, which goes through the
    // same list itself.
    if (ForDep) return;
    for (const QString& name : commaItems(fldnames)) {
        const XmlNode node = root.FindChild(name);
        if (!node) continue;
        SetCurrentFrame(node.Attribute(QStringLiteral("dcno")));
        LoadSelectedField(node);
    }
}

void TStructDef::LoadFillGridMapFields() {
    if (!fg) return;
    const XmlNode root = rootNode();
    for (int i = 0; i < fg->Map.Count(); ++i) {
        const XmlNode node = root.FindChild(fg->Map.Names(i));
        // A mapped field belongs to its own frame, not to whichever frame was made last.
        if (node) SetCurrentFrame(node.Attribute(QStringLiteral("dcno")));
        // A mapped name without a node is harmless: LoadSelectedField returns at once on an empty
        // node.
        LoadSelectedField(node);
    }
}

void TStructDef::CreateSelectedFlds(const QString& act, const QString& sname, const QString& fldlist,
                                    const QString& visibleDCs, const QString& fglist, const QString& fillgriddc) {
    if (!CeatedFlds) CeatedFlds = std::make_unique<TStringList>();
    if (!CreatedDcs) CreatedDcs = std::make_unique<TStringList>();
    if (!FldCreaedOrder) FldCreaedOrder = std::make_unique<TStringList>();
    const XmlNode root = rootNode();
    // The constructors read every node; the first selective load starts from the document
    // alone, so that no frame or field exists twice.
    if (CeatedFlds->Count() == 0 && CreatedDcs->Count() == 0) forgetDefinition();
    GetDependants = false;
    // The header is the node called sname, or else the first child of the root; a document without
    // children raises the list error.
    XmlNode header = root.FindChild(sname);
    if (!header) header = root.Child(0);
    if (!header) throw EListError(QStringLiteral("List index out of bounds (0)"));
    LoadHeader(header);
    if (act == u"fload") {
        GetPList = true;
        ForDep = true;
        CreateAllFrames();
        LoadSelectedFields(fldlist, visibleDCs, fglist, fillgriddc);
    } else if (act == u"dep") {
        ForDep = true;
        GetDependants = true;
        CreateAllFrames();
        LoadSelectedFields(fldlist, visibleDCs, fglist, fillgriddc);
    } else if (act == u"dcload") {
        // A named frame takes precedence; the visible frames are considered only when fillgriddc
        // is empty.
        GetDependants = true;
        CreateAllFrames();
        if (!fillgriddc.isEmpty()) LoadFillGridsSelective(fldlist, QString(), fillgriddc, fglist);
        else if (!fglist.isEmpty()) LoadFillGridsSelective(fldlist, visibleDCs, QString(), fglist);
    } else {
        CreateAllFrames();
    }
    GetDependants = false;
    quickload = true;
}

pfg TStructDef::CreateFgsInActions(const QString& fgname) {
    try {
        const XmlNode node = rootNode().FindChild(fgname);
        if (!node) return nullptr;
        LoadFillGrid(node);
        LoadFillGridMapFields();
        return fg;
    } catch (const std::exception& e) {
        // The action goes on without the grid; the reason is kept in the error log.
        logError(QStringLiteral("CreateFgsInActions"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// frm, fg and popgrid are plain pointers, so they are reset together with the containers. The
// caller runs this only while CeatedFlds and CreatedDcs are empty, which lets positions in the
// lists and the containers start together from 0.
void TStructDef::forgetDefinition() {
    ClearFields();
    frames.clear();
    fgs.clear();
    popgrids.clear();
    frm = nullptr;
    fg = nullptr;
    popgrid = nullptr;
    fcount = framecount = 0;
    fieldno = 1;
    priorfrmno = 0;
    LastFieldNo = 0;
    framenames.clear();
    gridstring.clear();
    tables.clear();
    PrimaryFields.clear();
    MastFrameNos.clear();
    DynamicLabels.clear();
    NoEmptyImgFlds.clear();
    oldfieldslist.clear();
    for (TStringList* l : {&TableList, &ImgFldList, &AutogenFields, &ParentList, &PopParentList, &oldfields})
        l->Clear();
}

// Each start index is the sum of the field counts of the frames before it: counts 3, 2, 4 give
// starts 3 and 5 for the second and third frame. The first frame keeps its own value.
void TStructDef::MakeProperStartIndex() {
    if (frames.size() < 2) return;
    int sum = 0;
    for (size_t k = 1; k < frames.size(); ++k) {
        sum += frames[k - 1]->FieldCount;
        frames[k]->StartIndex = sum;
    }
}
