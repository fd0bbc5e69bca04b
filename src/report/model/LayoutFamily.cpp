// Layouts that name a parent layout: the chain of parents found and read, then joined.
#include "LayoutFamily.h"
#include "AtomicSave.h"
#include "Layout.h"
#include "LayoutParser.h"
#include "budget/RunBudget.h"
#include "RtlExceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <memory>
#include <vector>

namespace rpt {

namespace {

const QString kParentReport = QStringLiteral("ParentReport");
const QString kInherited = QStringLiteral("inherited");

// The file name a ParentReport value gives, without its folder (either kind of slash).
QString fileNamePart(const QString& parent) {
    return parent.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
}

// The file of that name in the folder, in any case of its letters (the layouts come from
// programs whose file names are read without regard to case); empty when there is none.
QString fileInFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty()) return QString();
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile()) return dir.filePath(name);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return QString();
}

// One layout of the chain: the layout read, the folder a parent of its own is looked for in,
// and the name its child gave it.
struct Link {
    std::unique_ptr<Layout> layout;
    QString folder;
    QString name;
};

class Joiner {
public:
    Joiner(Layout& into, QStringList& warnings) : into_(into), warnings_(warnings) {}

    // Applies one child onto the report joined so far. parentFound: whether the child's parent
    // is in the report (when it is not, no change to one of its objects is named on its own).
    void apply(Layout& child, const QString& parentName, bool parentFound) {
        parentName_ = parentName;
        parentFound_ = parentFound;
        Component* root = into_.root();
        const Component* from = child.root();
        for (int i = 0; i < from->attrCount(); ++i)
            if (from->attrName(i).compare(kParentReport, Qt::CaseInsensitive) != 0) root->setAttr(from->attrName(i), from->attrValue(i));
        root->removeAttr(kParentReport);
        for (Component* el : from->children()) applyElement(root, el);
    }

private:
    void applyElement(Component* container, Component* el) {
        RunBudget::consult();
        if (el->className() == kInherited) {
            const QString name = el->name();
            Component* target = name.isEmpty() ? nullptr : container->findByName(name);
            if (!target && !name.isEmpty()) target = into_.root()->findByName(name);
            if (target) {
                copyChanges(el, target);
                for (Component* sub : el->children()) applyElement(target, sub);
                return;
            }
            if (parentFound_)
                warnings_ << QStringLiteral("The parent layout '%1' holds no object '%2' that the report changes: its changes are left out")
                                 .arg(parentName_, name);
            // The objects it adds go where it stands; on the report, into a page of its name
            // that stands in for the parent's.
            if (el->childCount() == 0) return;
            if (container == into_.root()) {
                Component* page = container->addChild(holdsPrinted(el) ? QStringLiteral("TfrxReportPage") : QStringLiteral("TfrxDataPage"), name);
                copyChanges(el, page);
                container = page;
            }
            for (Component* sub : el->children()) applyElement(container, sub);
            return;
        }
        if (el->isObject()) {
            el->moveTo(container);
            return;
        }
        // A list property is stored whole: it takes the place of the parent's.
        if (Component* old = container->findChild(el->className())) {
            const int at = container->indexOf(old);
            container->removeChild(old);
            el->moveTo(container, at);
        } else {
            el->moveTo(container);
        }
    }

    static void copyChanges(const Component* from, Component* to) {
        for (int i = 0; i < from->attrCount(); ++i)
            if (from->attrName(i) != QLatin1String("Name")) to->setAttr(from->attrName(i), from->attrValue(i));
    }

    // Whether an element holds a band or a view (else only data objects, or nothing).
    static bool holdsPrinted(const Component* el) {
        for (const Component* c : el->children()) {
            if (c->isObject() && (bandKindOf(c->className()) != BandKind::NotABand || viewKindOf(c->className()) != ViewKind::NotAView))
                return true;
            if (holdsPrinted(c)) return true;
        }
        return false;
    }

    Layout& into_;
    QStringList& warnings_;
    QString parentName_;
    bool parentFound_ = true;
};

}  // namespace

QString parentLayoutName(const Layout& layout) { return layout.root()->attr(kParentReport).trimmed(); }

QStringList joinParentLayouts(Layout& layout, const QString& fileName, const StoredLayoutLookup& stored) {
    QStringList warnings;
    if (parentLayoutName(layout).isEmpty()) return warnings;
    const RunBudget::Scope budget;

    // The chain from the child up to the first layout that names no parent (or a parent that
    // is not found).
    std::vector<Link> chain;
    const QFileInfo childFile(fileName);
    chain.push_back(Link{std::make_unique<Layout>(), fileName.isEmpty() ? QString() : childFile.absolutePath(),
                         fileName.isEmpty() ? QStringLiteral("the report") : childFile.fileName()});
    chain.back().layout->swap(layout);
    QSet<QString> seen;
    if (!fileName.isEmpty())
        seen.insert(QStringLiteral("file:") + (childFile.canonicalFilePath().isEmpty() ? childFile.absoluteFilePath() : childFile.canonicalFilePath()));
    QStringList names{chain.back().name};
    QString missing;
    qsizetype objects = chain.back().layout->allObjects().size();
    for (;;) {
        const Link& last = chain.back();
        const QString parent = parentLayoutName(*last.layout);
        if (parent.isEmpty()) break;
        names << parent;
        if (int(chain.size()) > kMaxParentLayouts)
            throw ELayoutForm(QStringLiteral("The layout '%1' has more than %2 parent layouts, one naming the next: %3")
                                  .arg(chain.front().name).arg(kMaxParentLayouts).arg(names.join(QStringLiteral(" -> "))));
        const QString file = fileNamePart(parent);
        const QString storedName = QFileInfo(file).completeBaseName();
        std::optional<QByteArray> bytes;
        QString key;
        QString folder = last.folder;
        if (stored && !storedName.isEmpty()) {
            bytes = stored(storedName);
            key = QStringLiteral("stored:") + storedName.toLower();
        }
        if (!bytes) {
            QString path = fileInFolder(last.folder, file);
            if (path.isEmpty() && QFileInfo(file).suffix().isEmpty()) path = fileInFolder(last.folder, file + QStringLiteral(".fr3"));
            if (path.isEmpty()) {
                missing = parent;
                break;
            }
            key = QStringLiteral("file:") + QFileInfo(path).canonicalFilePath();
            folder = QFileInfo(path).absolutePath();
            try {
                bytes = ReadFileBytes(path);
            } catch (const EFOpenError& e) {
                throw ELayoutForm(QStringLiteral("The parent layout '%1' of '%2' cannot be read: %3").arg(parent, last.name, e.Message()));
            }
        }
        if (seen.contains(key))
            throw ELayoutForm(QStringLiteral("The parent layouts of '%1' come back to '%2': %3")
                                  .arg(chain.front().name, parent, names.join(QStringLiteral(" -> "))));
        seen.insert(key);
        auto read = std::make_unique<Layout>();
        try {
            read->loadFromBytes(*bytes);
        } catch (const ERunBudget&) {
            throw;
        } catch (const Exception& e) {
            throw ELayoutForm(QStringLiteral("The parent layout '%1' of '%2' cannot be read: %3").arg(parent, last.name, e.Message()));
        }
        objects += read->allObjects().size();
        if (objects > LayoutParser::kMaxElements)
            throw ERunBudget(QStringLiteral("the layout and its parent layouts hold more than %1 objects, more than a report is read with")
                                 .arg(LayoutParser::kMaxElements));
        chain.push_back(Link{std::move(read), folder, parent});
    }

    // The first layout of the chain is the report the others change, in order down to the
    // child; without it, the report starts empty and the first child's objects stand alone.
    Joiner join(layout, warnings);
    size_t next = chain.size();
    if (missing.isEmpty()) {
        layout.swap(*chain.back().layout);
        --next;
    } else {
        layout.clear();
        warnings << QStringLiteral("The parent layout '%1' of '%2' was not found: the report prints only what '%2' holds of its own")
                        .arg(missing, chain.back().name);
    }
    while (next-- > 0) {
        const bool parentFound = !(next + 1 == chain.size());
        join.apply(*chain[next].layout, parentLayoutName(*chain[next].layout), parentFound);
    }
    return warnings;
}

}  // namespace rpt
