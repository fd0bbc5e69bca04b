// TStructDef: reading a structure document: the header with its tracking element, frames with
// their pop grids, fill grids, the table list, and the hyperlink node written back in memory.
#include "uStructDef.h"

#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "StructXml.h"
#include "sql/SqlPlaceholders.h"
#include "uDBManager.h"
#include "uXDS.h"

using namespace structxml;

namespace {

// The ":name" parameters of a statement in the connection's dialect (PostgreSQL for a type the
// dialects do not know).
QStringList statementParams(const TConnection& c, const QString& text) {
    const SqlDialect dialect = TryDialectFromDbType(c.DbType).value_or(SqlDialect::PostgreSql);
    return ParseSqlParams(text, dialect, PlaceholderStyle::Keep).Names();
}

// The dataset in client-dataset mode, its client dataset holding the statement and parameters.
void applyStatement(TXDS& ds, const QString& text, const QStringList& params) {
    ds.SetClientDatasetMode(true);
    ds.CDS->CommandText = text;
    ds.CDS->Params().Reshape(params);
}

// A buffered dataset whose client dataset holds the statement (not opened); true when the
// statement has ":name" parameters.
bool setBufferedStatement(TXDS& ds, const QString& text) {
    ds.SetClientDatasetMode(true);
    ds.CDS->CommandText = text;
    ds.CDS->Params().Reshape(statementParams(*ds.Connection, text));
    return ds.CDS->Params().Count() > 0;
}

}  // namespace

// Shared with the field reader.
bool StructDefSetStatement(TXDS& ds, const QString& text) { return setBufferedStatement(ds, text); }

// Parses the parameters at once, so the caller learns whether the statement has any, but leaves
// creating the dataset to the first get(). A text such as "select a from t where b = :c" returns
// true with no TXDS made yet.
bool StructDefDeclareStatement(TDeferredXDS& ds, TDBManager& dbm, const QString& text) {
    TConnection* c = dbm.Connection;
    if (!c) {
        // Made at once: the missing connection raises while the form loads, as it always has.
        ds.reset(dbm.GetXDS(nullptr));
        return setBufferedStatement(*ds, text);
    }
    QStringList params = statementParams(*c, text);
    // Read before the list is moved into declare, which leaves params unspecified.
    const bool found = !params.isEmpty();
    ds.declare(dbm.NextXDSName(), c, dbm.gf, text, std::move(params));
    return found;
}

// ---- deferred datasets ----

TDeferredXDS::~TDeferredXDS() = default;

// Drops any dataset already held, so the next get() builds one from this declaration. The name,
// statement and parameters are kept by value, while connection and gf are plain pointers that must
// stay valid until that get().
void TDeferredXDS::declare(QString name, TConnection* connection, TGeneralFunctions* gf, QString statement,
                           QStringList params) {
    ds_.reset();
    pending_ = std::make_unique<Pending>(
        Pending{std::move(name), connection, gf, std::move(statement), std::move(params)});
}

// Creates the declared dataset on the first call and returns the same one afterwards. Returns null
// when there was neither a declaration nor a dataset handed in through reset.
TXDS* TDeferredXDS::get() {
    if (!ds_ && pending_) {
        const Pending& p = *pending_;
        auto made = std::make_unique<TXDS>(p.name, nullptr, p.connection, p.gf);
        applyStatement(*made, p.statement, p.params);
        ds_.reset(made.release());
        // Cleared last: p refers into it, and if the constructor or applyStatement throws, the
        // declaration survives for another get().
        pending_.reset();
    }
    return ds_.get();
}

// Also forgets a pending declaration. Otherwise, after reset(nullptr), get() would still create
// the dataset declared earlier.
void TDeferredXDS::reset(TXDS* x) {
    pending_.reset();
    ds_.reset(x);
}

void TStructDef::SetXML(TXmlDoc value) {
    fXML = value;
    // A null document is stored, but loadDocument does not run, so what an earlier load filled
    // stays as it was.
    if (!value) return;
    loadDocument(value);
}

// Searches the root directly outside a load. During one it builds the index on first use and
// rebuilds it when it is missing or belongs to another root, which is why code that adds a root
// child only has to drop the index.
XmlNode TStructDef::rootChild(const QString& name) {
    const XmlNode root = rootNode();
    if (!indexingRoot_) return root.FindChild(name);
    if (!rootIndex_ || !(rootIndex_->Parent() == root)) rootIndex_ = std::make_unique<XmlChildIndex>(root);
    return rootIndex_->Find(name.toUtf8().constData());
}

void TStructDef::loadDocument(const TXmlDoc& doc) {
    // The root's index lives only while this document loads: the host may change the document
    // afterwards.
    struct RootIndexScope {
        TStructDef& s;
        explicit RootIndexScope(TStructDef& def) : s(def) {
            s.rootIndex_.reset();
            s.indexingRoot_ = true;
        }
        // Runs when the load throws as well, so rootChild cannot go on answering from an index of
        // a half-loaded document.
        ~RootIndexScope() {
            s.indexingRoot_ = false;
            s.rootIndex_.reset();
        }
    } rootIndexScope(*this);
    loadedDoc_ = doc;
    framenames.clear();
    gridstring.clear();
    tables.clear();
    MastFrameNos.clear();
    const XmlNode root = doc->DocumentElement();
    if (!root) throw EXmlError(QStringLiteral("Structure document has no root element"));
    tree = root.Attribute(QStringLiteral("tree"));
    primaryfield = root.Attribute(QStringLiteral("primaryfield"));
    // The root's children are gathered in one walk by sibling (finding each by its index would
    // make a long document quadratic): the hyperlink node may be appended while fields load; it
    // is not read.
    QVarLengthArray<XmlNode, 512> children;
    for (XmlNode c = root.Child(0); c; c = c.NextSibling()) children.append(c);
    if (children.isEmpty()) throw EListError(QStringLiteral("List index out of bounds (0)"));
    // The first child is the header. It is read before the frames because LoadFrame needs
    // SchemaName to qualify its table names.
    LoadHeader(children[0]);
    // Room for a field per child, made once: growing the list step by step would ask for blocks
    // of a kilobyte and more, each of which makes the allocator gather its freed small blocks.
    flds.reserve(flds.size() + size_t(children.size()));
    // Document order matters: LoadFrame makes its frame the current one in frm and restarts
    // fieldno, and LoadPopGrid looks up fields and a parent frame by name or number while the load
    // is still under way.
    for (qsizetype i = 1; i < children.size(); ++i) {
        const XmlNode n = children[i];
        if (n.NameIs("iframes")) continue;
        // Children without a cat, or with one not matched below, are passed over. That includes
        // the "hyperlinks" node AddHyperlinkNode writes, so loading an already extended document
        // does not take it for a field.
        const char* cat = n.AttributeInPlace("cat");
        if (!cat) continue;
        if (std::strcmp(cat, "dc") == 0) LoadFrame(n);
        else if (std::strcmp(cat, "field") == 0) xloadfield(n);
        else if (std::strcmp(cat, "fillgrid") == 0) LoadFillGrid(n);
    }
    if (!PrimaryFields.isEmpty()) PrimaryFields.remove(0, 1);
    // Has to follow the loop: it reads each frame's StartIndex and FieldCount, which LoadFrame
    // only sets to -1 and 0.
    BuildTableList();
    CheckDependents();
    if (!oldfieldslist.isEmpty()) LoadOldFields();
    // LoadFrame puts a comma before each name, so ",dc1,dc2" becomes "dc1,dc2" here.
    if (!framenames.isEmpty()) framenames.remove(0, 1);
    if (!MastFrameNos.isEmpty()) MastFrameNos.remove(0, 1);
    if (gf().IsRapidPost) CheckSystemColumns();
}

// Reads the header's settings and decides whether changes are tracked for the current user.
// Tracking needs track="t" on a6 and then either ausers="t" or a match in the a21 list.
void TStructDef::LoadHeader(const XmlNode& node) {
    track = false;
    attach = false;
    DocDateField = textOf(node, QStringLiteral("a9"));
    attach = isTrue(node, QStringLiteral("a18"));
    HasWorkFlow = isTrue(node, QStringLiteral("a25"));
    sdraft = isTrue(node, QStringLiteral("a26"));

    if (const XmlNode a6 = node.FindChild(QStringLiteral("a6"))) {
        track_chng = a6.Attribute(QStringLiteral("tchng")).toLower() == u"y";
        if (a6.Attribute(QStringLiteral("track")) == u"t") {
            if (a6.Attribute(QStringLiteral("ausers")) == u"t") {
                track = true;
            } else if (const XmlNode a21 = a6.FindChild(QStringLiteral("a21"))) {
                // Stops at the first entry equal to the user's name or group, ignoring case, so an
                // entry "Sales" matches the group "sales".
                for (int i = 0; i < a21.ChildCount() && !track; ++i) {
                    const QString who = a21.Child(i).TextOrEmpty();
                    track = who.compare(gf().username, Qt::CaseInsensitive) == 0 ||
                            who.compare(gf().usergroup, Qt::CaseInsensitive) == 0;
                }
            }
        }
        // The field list is gathered only if tracking applies to this user and aflds does not
        // already cover all fields.
        if (track) {
            TrackAllFields = a6.Attribute(QStringLiteral("aflds")) == u"t";
            if (!TrackAllFields)
                if (const XmlNode a22 = a6.FindChild(QStringLiteral("a22")))
                    for (int i = 0; i < a22.ChildCount(); ++i) TrackFieldsList.Add(a22.Child(i).TextOrEmpty());
        }
    } else {
        track_chng = false;
    }

    delcontrol = textOf(node, QStringLiteral("a5"));
    savecontrol = textOf(node, QStringLiteral("a4"));
    Transid = textOf(node, QStringLiteral("a1"));
    Caption = textOf(node, QStringLiteral("a2"));
    treeparents = textOf(node, QStringLiteral("a17"));
    // Joined with no separator added, so any separator has to come with the a17 text.
    treetables = Transid + treeparents;
    SchemaName = textOf(node, QStringLiteral("a24")).trimmed();
    SearchCond.clear();
    // The condition lies in an l child of a19's own l node. SearchCond stays empty if a19 or that
    // outer l is missing.
    if (const XmlNode a19 = node.FindChild(QStringLiteral("a19")))
        if (const XmlNode l = a19.FindChild(QStringLiteral("l")))
            SearchCond = textOf(l, QStringLiteral("l")).trimmed();
    ListView = isTrue(node, QStringLiteral("a20"));
    WorkFlow = HasWorkFlow;
    Traceability = isTrue(node, QStringLiteral("a27"));
}

// Builds one frame from a "dc" node, makes it the current frame and adds it to the document-wide
// strings. For a popup, LoadPopGrid also links it to its parent's fields.
void TStructDef::LoadFrame(const XmlNode& frameNode) {
    // The frame's children are asked for by name through an index of them, made once.
    const XmlChildIndex node(frameNode);
    auto f = std::make_unique<TFrm>();
    f->FrameNo = requiredInt(node, "a3");
    f->Parent = 0;
    f->PageNo = -1;
    f->PopParent = -1;
    f->TableName = textOf(node, "a5");
    const QString a6 = textOf(node, "a6");
    // One letter for each frame with a non-empty a6: "True" then "False" gives "tf". A frame with
    // an empty a6 adds no letter, so positions need not match frame order.
    if (!a6.isEmpty()) gridstring += a6.left(1).toLower();
    f->AsGrid = a6 == u"True";
    const XmlNode a9 = node.Find("a9");
    f->Popup = a9 && attributeIs(a9, "pop", "t");
    f->AllowEmpty = isTrue(node, "a17");
    f->AllowChange = isTrue(node, "a7");
    const QString a26 = textOf(node, "a26");
    const QString a27 = textOf(node, "a27");
    // A blank a26 or a27 means allowed. Otherwise only the exact text "True" allows it, so "False"
    // and "true" both refuse.
    f->AllowAddRow = a26.trimmed().isEmpty() || a26 == u"True";
    f->AllowDeleteRow = a27.trimmed().isEmpty() || a27 == u"True";
    f->ReadOnly = true;
    ++framecount;
    framenames += u',' + frameNode.NodeName();
    // With the schema "hr" and table "emp" this appends ",hr.emp"; without a schema, ",emp".
    tables += u',' + (SchemaName.isEmpty() ? f->TableName : SchemaName + u'.' + f->TableName);
    if (f->FrameNo == 1) PrimaryTable = f->TableName;
    f->caption = textOf(node, "a2");
    f->Comp = nullptr;
    f->ActRowDeps = attributeOf(frameNode, "rdf");
    // Stays valid after the move into frames below, since moving the unique_ptr does not move the
    // frame it owns.
    frm = f.get();
    f->PopIndex = -1;
    if (f->Popup) f->PopIndex = LoadPopGrid(frameNode);
    f->StartIndex = -1;
    f->FieldCount = 0;
    f->Rowcount = 0;
    f->HasDataRows = false;
    frames.push_back(std::move(f));
    fieldno = 1;
}

// Returns the new pop grid's index in popgrids, or -1 when the frame is no popup. It also marks
// the fields that open, display or supply the popup with that index.
int TStructDef::LoadPopGrid(const XmlNode& node) {
    const XmlNode a9 = node.FindChild(QStringLiteral("a9"));
    if (!a9 || a9.Attribute(QStringLiteral("pop")) != u"t") return -1;
    auto p = std::make_unique<TPopgrid>();
    p->popname = a9.NodeName();
    p->FrameNo = requiredInt(textOf(node, QStringLiteral("a3")));
    p->Heading = textOf(a9, QStringLiteral("a18"));
    p->Parent = textOf(a9, QStringLiteral("a19"));
    // Takes up to three characters from the third on, counting from 1, so "dc12" gives 12.
    p->ParentFrameNo = requiredInt(Copy(p->Parent, 3, 3));
    p->ParentField = textOf(a9, QStringLiteral("a20"));
    if (const XmlNode a23 = a9.FindChild(QStringLiteral("a23"))) p->Popcond = a23.Attribute(QStringLiteral("cond"));
    p->ShowButtons = textOf(a9, QStringLiteral("a21"));
    p->AutoShow = isTrue(a9, QStringLiteral("a22"));
    if (const XmlNode a24 = a9.FindChild(QStringLiteral("a24"))) {
        p->FirmBind = a24.Attribute(QStringLiteral("firm")) == u"t";
        p->AutoFillFld = a24.Attribute(QStringLiteral("auto")) == u"t";
        p->keyCols = a24.Attribute(QStringLiteral("kcol"));
        // AutoFill is allocated only when a24 has children, so it can be null and must be tested
        // before use.
        if (a24.HasChildNodes()) {
            p->AutoFill = std::make_unique<TStringList>();
            for (int i = 0; i < a24.ChildCount(); ++i) p->AutoFill->Add(a24.Child(i).TextOrEmpty());
        }
    }
    if (const XmlNode a25 = a9.FindChild(QStringLiteral("a25"))) {
        p->DispField = a25.Attribute(QStringLiteral("disp"));
        p->SumFormat = a25.Attribute(QStringLiteral("sum"));
        p->Delimiter = a25.Attribute(QStringLiteral("deli"));
    }
    popgrid = p.get();
    popgrids.push_back(std::move(p));
    const int i = int(popgrids.size()) - 1;
    // The list ends at the first blank item: "a,,b" marks only a. Names GetField does not find are
    // skipped.
    for (const QString& raw : popgrid->ParentField.split(u',')) {
        const QString item = raw.trimmed();
        if (item.isEmpty()) break;
        if (const pFld f = GetField(item)) {
            f->PopIndex = i;
            f->IsParentField = true;
        }
    }
    if (const pFld f = GetField(popgrid->DispField); f && !popgrid->DispField.isEmpty()) {
        f->PopIndex = i;
        f->DispField = true;
    }
    if (const pFld f = GetField(popgrid->ShowButtons); f && !popgrid->ShowButtons.isEmpty()) {
        f->PopIndex = i;
        f->IsBtnField = true;
        popgrid->PopAt = f->orderno;
        // The frame being loaded joins frames only after this method returns, so the parent must
        // be a frame loaded earlier.
        FrameAt(popgrid->ParentFrameNo)->PopParent = i;
    }
    return i;
}

namespace {
// Drops the two-character prefix: "dc3" gives 3, while an empty name or a bare "dc" gives 0. Other
// text that is not a number makes StrToInt raise.
int dcNumber(const QString& dcName) {
    const QString rest = dcName.mid(2);
    return rest.trimmed().isEmpty() ? 0 : StrToInt(rest);
}
}  // namespace

void TStructDef::LoadFillGrid(const XmlNode& node) {
    auto g = std::make_unique<TFg>();
    g->fname = node.NodeName();
    g->name = textOf(node, QStringLiteral("a4"));
    const QStringList lines = linesOf(node, QStringLiteral("a5"));
    const QString text = lines.join(u'\n');
    if (!lines.isEmpty() && !text.trimmed().isEmpty()) {
        g->q.reset(mvprovider->dbm->GetXDS(nullptr));
        const bool found = setBufferedStatement(*g->q, text);
        // A "{" or "(:" marks the text as dynamic. "where y = :y" is static and lives only in the
        // dataset's command text, whereas "where y in (:y)" is also kept in SQLText.
        if (!text.contains(u'{') && !text.contains(QStringLiteral("(:"))) {
            g->SQLText.clear();
            g->HasParams = found;
            g->DynamicParams = false;
        } else {
            g->SQLText = text;
            // Set regardless of found, because a text with "{" may hold no ":name" parameter at
            // all.
            g->HasParams = true;
            g->DynamicParams = true;
        }
        g->ParamNames = node.FindChild(QStringLiteral("a5")).Attribute(QStringLiteral("plist"));
    }
    g->FromIView = isTrue(node, QStringLiteral("a2"));
    g->MultiSelect = isTrue(node, QStringLiteral("a8"));
    g->AutoShow = isTrue(node, QStringLiteral("a9"));
    g->ValidateRow = isTrue(node, QStringLiteral("a11"));
    g->ExecuteOnSave = isTrue(node, QStringLiteral("a13"));
    g->firmbind = isTrue(node, QStringLiteral("a14"));
    g->SelectAllRows = isTrue(node, QStringLiteral("a20"));
    g->TargetDcName = textOf(node, QStringLiteral("a6"));
    g->TargetFrame = dcNumber(g->TargetDcName);
    g->SourceDcName = textOf(node, QStringLiteral("a10"));
    g->SourceFrame = dcNumber(g->SourceDcName);
    g->SelectOn = textOf(node, QStringLiteral("a15"));
    g->cAddRows = textOf(node, QStringLiteral("a18")).trimmed();
    // The wording is compared exactly after trimming. A blank or unknown text ends up as AddRows
    // 1.
    if (g->cAddRows.isEmpty()) g->cAddRows = QStringLiteral("Add only when grid is empty");
    if (g->cAddRows == u"Initialize grid and add") g->AddRows = 2;
    else if (g->cAddRows == u"Append rows to grid" || g->cAddRows == u"Append selected rows to grid") g->AddRows = 3;
    else g->AddRows = 1;
    const QString footer = textOf(node, QStringLiteral("a16"));
    if (!footer.trimmed().isEmpty()) g->FooterStr = footer;
    g->VExp = textOf(node, QStringLiteral("a17")).trimmed();
    g->colwidths.clear();
    if (const XmlNode a7 = node.FindChild(QStringLiteral("a7"))) {
        for (int i = 0; i < a7.ChildCount(); ++i) {
            const XmlNode c = a7.Child(i);
            const QString source = c.Text();
            // The target field is the node name and the source its text. A child qty with text q1
            // and cap "Quantity" gives "qty=q1" in Map and "q1=Quantity" in Caps.
            g->Map.Add(c.NodeName() + u'=' + source);
            if (a7.HasAttribute(QStringLiteral("width"))) g->colwidths += a7.Attribute(QStringLiteral("width")) + u',';
            if (c.HasAttribute(QStringLiteral("cap"))) g->Caps.Add(source + u'=' + c.Attribute(QStringLiteral("cap")));
        }
        g->Groupfield = a7.Attribute(QStringLiteral("gfld"));
    }
    fg = g.get();
    fgs.push_back(std::move(g));
}

// Writes one "table=kind,frame,first,last" entry per frame, N for plain frames and G for grids,
// with the grids after all plain ones.
void TStructDef::BuildTableList() {
    TableList.Clear();
    QStringList grids;
    for (const auto& f : frames) {
        const int s = f->StartIndex;
        // Start 4 with 3 fields gives last 6. A frame still at its initial -1 and 0 gives -1 and
        // -2.
        const int l = s + f->FieldCount - 1;
        const QString rest = QString::number(f->FrameNo) + u',' + QString::number(s) + u',' + QString::number(l);
        if (f->AsGrid) {
            grids << f->TableName + QStringLiteral("=G,") + rest;
            continue;
        }
        const QString entry = f->TableName + QStringLiteral("=N,") + rest;
        const int at = TableList.IndexOfName(f->TableName);
        // Keeps entries of one table together. Insertion goes right after the first match, so
        // three plain frames 1, 2 and 3 on one table are listed as 1, 3, 2.
        if (at < 0) TableList.Add(entry);
        else TableList.Insert(at + 1, entry);
    }
    for (const QString& g : grids) TableList.Add(g);
}

// Turns the text between <h> and </h> in the field's display detail into a dhl__ node under the
// root's hyperlinks node. Does nothing without a detail or an <h>.
void TStructDef::AddHyperlinkNode(pFld f) {
    if (!f || !f->displaydetail) return;
    const QString d = f->displaydetail->toQStringList().join(QStringLiteral("\r\n"));
    const QString lower = d.toLower();
    const int start = lower.indexOf(QStringLiteral("<h>"));
    if (start < 0) return;
    const int end = lower.indexOf(QStringLiteral("</h>"));
    // Without a closing tag after the opening one, the rest of the text is taken.
    QString text = end > start ? d.mid(start + 3, end - start - 3) : d.mid(start + 3);
    // Removes these six literal characters, not real line breaks.
    text.remove(QStringLiteral("#$D#$A"));

    QString type, name, popup, refresh, load, param;
    const auto flag = [](const QString& v) {
        return v.startsWith(u't') || v.startsWith(u'T') ? QStringLiteral("True") : QStringLiteral("False");
    };
    for (const QString& item : commaItems(text)) {
        const int eq = item.indexOf(u'=');
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (key == u"type") type = value.left(1).toLower();
        else if (key == u"name") name = value;
        else if (key == u"popup") popup = flag(value);
        else if (key == u"refresh") refresh = flag(value);
        else if (key == u"load") load = flag(value);
        else if (key == u"param") param = value;
    }
    // flag never returns an empty string, so empty here means the key was absent.
    if (popup.isEmpty()) popup = QStringLiteral("True");
    if (refresh.isEmpty()) refresh = QStringLiteral("False");
    if (load.isEmpty()) load = QStringLiteral("False");

    XmlNode root = rootNode();
    XmlNode links = root.FindChild(QStringLiteral("hyperlinks"));
    if (!links) {
        links = root.AddChild(QStringLiteral("hyperlinks"));
        rootIndex_.reset();   // it does not hold the new child
        links.SetAttribute(QStringLiteral("cat"), QStringLiteral("hyperlinks"));
    }
    const QString nodeName = QStringLiteral("dhl__") + f->FieldName;
    // Replaces the field's earlier node, so repeating the call does not pile up duplicates.
    if (const XmlNode old = links.FindChild(nodeName)) links.RemoveChild(old);
    XmlNode h = links.AddChild(nodeName);
    // Only the first letter of the type is kept: "type=form,name=ord" gives "ford".
    h.SetAttribute(QStringLiteral("sname"), type + name);
    h.SetAttribute(QStringLiteral("source"), f->FieldName);
    h.SetAttribute(QStringLiteral("pop"), popup);
    h.SetAttribute(QStringLiteral("refresh"), refresh);
    h.SetAttribute(QStringLiteral("load"), load);
    int no = 0;
    // "a=b~c=d" gives p1 with n=a, v=b and p2 with n=c, v=d. The first empty part ends the list,
    // so an empty param writes no p nodes.
    for (const QString& part : param.split(u'~')) {
        if (part.isEmpty()) break;
        const QStringList bits = part.split(u'=');
        XmlNode p = h.AddChild(QStringLiteral("p") + QString::number(++no));
        p.SetAttribute(QStringLiteral("n"), bits.value(0).trimmed());
        // value(1) yields an empty string for a part without "=", so v is still written.
        p.SetAttribute(QStringLiteral("v"), bits.value(1).trimmed());
    }
}
