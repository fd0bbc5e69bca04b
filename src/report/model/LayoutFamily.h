// Layouts that name a parent layout. A child layout stores only what differs from its parent: its
// root (<inherited>) names the parent in ParentReport, and under it
//   - <inherited Name="X" ...> elements change the listed properties of the parent's object X and
//     hold the objects the child adds inside X (and further <inherited> elements for X's objects);
//   - objects of the child's own (a page, a band, a query) stand beside them;
//   - a list property (Datasets, Variables, Styles) is stored whole when the child's differs.
// The joined report is the parent's, with the child's changes applied and its objects added after
// the parent's in the same container (a child's own page prints after the parent's pages). A
// parent may itself name a parent; the chain is joined from its first layout down.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace rpt {

class Layout;

// The bytes of the project's stored layout of that name (the file name the attribute gives, its
// folder part and extension aside), or no value when the project stores none of that name.
using StoredLayoutLookup = std::function<std::optional<QByteArray>(const QString& name)>;

// Parents in one chain at most (a child, its parent, the parent's parent, ...).
constexpr int kMaxParentLayouts = 16;

// The parent a layout's root names (ParentReport), empty when none.
QString parentLayoutName(const Layout& layout);

// When the layout names a parent, replaces it with the joined report: the parent is the stored
// layout of that name (stored), else the file of that name beside the child's (fileName) or, for
// a parent's own parent, beside the parent's file. The joined report no longer names a parent; it
// is a report of its own, and saved it is written whole. Returns the warnings of the join: a
// parent that is not found (the child's own pages and the objects it adds print, each object of
// the parent it changes left out) and an object the child changes that its parent does not hold.
// Raises ELayoutForm naming the layouts for a chain that comes back to one of its layouts, a chain
// longer than kMaxParentLayouts, or a parent that cannot be read; a parent is read as the child
// is, within the same run's budget.
QStringList joinParentLayouts(Layout& layout, const QString& fileName, const StoredLayoutLookup& stored);

}  // namespace rpt
