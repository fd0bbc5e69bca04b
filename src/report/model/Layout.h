// A report layout (".fr3"): the component tree under the root "TfrxReport" (or "inherited"), read and written
// losslessly, with typed access to what the engine needs.
//
// Shape of a layout:
//   TfrxReport (Version, DotMatrixReport, ScriptLanguage, ScriptText.Text, ReportOptions.*,
//               PropData with Datasets/Variables in some versions)
//     Datasets/item (DataSet, DataSetName)   Variables/item (Name, Value)   Styles/item
//     TfrxDataPage        query, table, database and dataset objects (absent in old versions,
//                         where those objects stand on the report page)
//     TfrxReportPage      paper in mm; bands; views may also stand directly on the page
//       TfrxMasterData ... bands holding views (TfrxMemoView ...), positions in pixels at 96 dpi
//     TfrxDialogPage      dialog forms (not run by the engine)
// Typed wrappers over single components are in Objects.h; the binary property streams in
// hex "PropData" attributes are decoded by PropData.h.
#pragma once
#include "Component.h"
#include "LayoutForm.h"
#include "LayoutParser.h"
#include "Objects.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace rpt {

struct ReportOptions {
    QString name;
    QString author;
    QString description;
    double createDate = 0;   // TDateTime
    double lastChange = 0;
};

class Layout {
public:
    Layout();   // an empty report: just the root element
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // Loading replaces the whole document: a <TfrxReport> or <inherited> root, in any form of
    // file LayoutForm.h lists, which saving gives back. Malformed XML raises EXmlError with the
    // line number; a document that is no report layout, or a form the reader does not take,
    // ELayoutForm; a file that cannot be read EFOpenError.
    void loadFromBytes(const QByteArray& bytes);
    void loadFromFile(const QString& path);
    QByteArray saveToBytes() const;
    // Writes the file whole (a temporary file renamed over the target). Raises EFOpenError or
    // EInOutError.
    void saveToFile(const QString& path) const;
    // Back to an empty report (a declaration and an empty root).
    void clear();
    // Exchanges the whole documents of two layouts (their trees, forms and styles).
    void swap(Layout& other);

    Component* root() const { return root_.get(); }

    // ---- layout style, detected on load and used when values are written ----
    char decimalSeparator() const { return decimalSep_; }
    void setDecimalSeparator(char c) { decimalSep_ = c; }
    bool lowerCaseBooleans() const { return lowerBools_; }
    QByteArray lineBreak() const { return eol_; }

    // ---- report settings ----
    QString version() const;
    bool dotMatrixReport() const;
    void setDotMatrixReport(bool on);
    QString scriptLanguage() const;
    QString scriptText() const;
    void setScriptText(const QString& text);
    ReportOptions reportOptions() const;

    // Dataset links and variables: from the "Datasets"/"Variables" elements, or from the root's
    // PropData stream when the layout keeps them there.
    QList<DatasetLink> datasets() const;
    QList<ReportVariable> variables() const;
    // Variable categories (the entries whose name starts with a blank), names without the blank.
    QStringList variableCategories() const;
    // Named styles ("Styles/item"), in document order.
    QList<Component*> styles() const;
    Component* findStyle(const QString& styleName) const;

    // ---- objects ----
    Component* dataPage() const;
    // Report pages (TfrxReportPage and the dot-matrix TfrxDMPPage), in document order.
    QList<ReportPage> pages() const;
    QList<Component*> dialogPages() const;
    // Every query object (on the data page or, in old versions, on a report page), in order.
    QList<Query> queries() const;
    // Every object in document order (the root excluded).
    QList<Component*> allObjects() const;
    // Case-insensitive search by Name over the whole report.
    Component* findObject(const QString& objectName) const;

private:
    friend class Component;
    void detectStyle();
    void attach(Component* c);

    std::unique_ptr<Component> root_;
    QByteArray prolog_;   // declaration and anything else before the root element
    LayoutParser::Tail epilog_;   // what follows the root element
    LayoutFileForm form_;   // packing and text encoding of the file
    char decimalSep_ = '.';
    bool lowerBools_ = false;
    QByteArray eol_ = "\n";
};

}  // namespace rpt
