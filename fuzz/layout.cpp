// The layout reader: any bytes either load or raise the system's error; what loaded saves, loads
// again to the same component tree and saves to the same bytes; the typed views over the model
// read it without crashing (a damaged property stream raises).
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "model/Layout.h"

namespace {

bool sameTree(const rpt::Component* a, const rpt::Component* b)
{
    if (a->className() != b->className() || a->attrCount() != b->attrCount() || a->childCount() != b->childCount())
        return false;
    for (int i = 0; i < a->attrCount(); ++i)
        if (a->attrName(i) != b->attrName(i) || a->attrValue(i) != b->attrValue(i)) return false;
    for (int i = 0; i < a->childCount(); ++i)
        if (!sameTree(a->child(i), b->child(i))) return false;
    return true;
}

template <typename F>
void tolerant(F&& f)
{
    try {
        f();
    } catch (const Exception&) {
    }
}

void readViews(const rpt::Layout& l)
{
    tolerant([&] { l.version(); l.dotMatrixReport(); l.scriptLanguage(); l.scriptText(); l.reportOptions(); });
    tolerant([&] { l.datasets(); });
    tolerant([&] { l.variables(); l.variableCategories(); });
    tolerant([&] { l.styles(); l.findStyle(QStringLiteral("Title")); });
    tolerant([&] {
        for (const rpt::ReportPage& p : l.pages()) p.bands();
    });
    tolerant([&] {
        for (const rpt::Query& q : l.queries()) {
            q.sql();
            q.params();
        }
    });
    tolerant([&] { l.findObject(QStringLiteral("Memo1")); l.dialogPages(); l.dataPage(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    rpt::Layout first;
    try {
        first.loadFromBytes(bytes);
    } catch (const Exception&) {
        return -1;   // refused as the reader documents: not worth keeping in the corpus
    }
    readViews(first);
    const QByteArray saved = first.saveToBytes();
    rpt::Layout second;
    try {
        second.loadFromBytes(saved);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::fail("a saved layout does not load again");
    }
    fuzz::check(sameTree(first.root(), second.root()), "a saved and reloaded layout differs from the one saved");
    fuzz::check(second.saveToBytes() == saved, "saving a reloaded layout gives other bytes");
    return 0;
}
