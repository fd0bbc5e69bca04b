// DesignerWindow: the report designer. It edits the layout of one rpt::Report in place: the data
// tree of queries and fields on the left, the page canvas in the middle (one tab per report page),
// the property panel on the right, a tool bar to save, preview, undo and redo, add bands,
// objects and queries, delete and align, and a status bar with the zoom commands. Saving goes through the report's save event (the host
// stores the layout); a report without one is written to its file name.
//
// The window is modal (exec). Closing it with unsaved changes asks whether to save them. Its
// title names the report; it opens where the report's placement store says (else centred on most
// of the screen) and the canvas opens at the page's width.
#pragma once
#include "DesignDocument.h"
#include <QDialog>
#include <functional>

class QAction;
class QMenu;
class QStatusBar;
class QTabBar;
class QToolBar;

class QScrollArea;
class QSplitter;

namespace rpt {

class DataTree;
class DesignCanvas;
class PropertyPanel;
class Report;

class DesignerWindow : public QDialog {
    Q_OBJECT
public:
    DesignerWindow(Report& report, const DesignDefaults& defaults = {}, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    DesignDocument& document() { return doc_; }
    DesignCanvas* canvas() const { return canvas_; }
    DataTree* dataTree() const { return tree_; }
    PropertyPanel* properties() const { return props_; }
    // The editing commands above the page; the zoom commands sit in the status bar's right end.
    QToolBar* toolBar() const { return toolBar_; }
    QToolBar* zoomBar() const { return zoomBar_; }
    // Says what the last save did ("Report saved at ..." or that it was not saved).
    QStatusBar* statusBar() const { return statusBar_; }
    QTabBar* pageTabs() const { return tabs_; }

    // Saves through the report's save event; false when it refused or failed (an error box
    // says why). True when at least one save succeeded since the window opened.
    bool save();
    bool savedOnce() const { return savedOnce_; }
    // Prepares the layout as it stands and shows it in a preview window.
    void preview();
    void undo();
    void redo();
    Component* addBand(BandKind kind);
    // A new object of the class on the selected band (or the band of the selected object, or the
    // page's first band); nullptr when the page has no band.
    Component* insertObject(const QString& className);
    // A new page after the one shown, shown; the page shown deleted (not the only one); the
    // page shown moved one place back (-1) or on (+1). Each is one undo step.
    Component* addPage();
    bool removePage();
    bool movePage(int delta);
    // Shows the page of that index (its tab), with the keys on it.
    void showPage(int index);
    // Opens the query editor for query (nullptr: a new query); true when it was accepted.
    bool editQuery(Component* query);
    void alignSelection(AlignMode mode);

    void reject() override;
    void done(int result) override;

protected:
    // Shares the width between the panels and the page at the first showing, at the size the
    // window opens with.
    void showEvent(QShowEvent* event) override;
    // Shares it again at each new size, until the user moves the splitter.
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sharePanels();
    void buildToolBar();
    void buildPageMenu(QMenu* menu);
    void reloadAll();
    void restore(bool back);
    void selectionChanged();
    void edited();
    void commandStarts();
    void updateActions();
    QStringList fieldsOf(Component* source) const;
    QString refusal(Component* query, const QString& userName, const QString& sql) const;

    Report& report_;
    DesignDocument doc_;
    QToolBar* toolBar_ = nullptr;
    QToolBar* zoomBar_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QTabBar* tabs_ = nullptr;
    DesignCanvas* canvas_ = nullptr;
    DataTree* tree_ = nullptr;
    PropertyPanel* props_ = nullptr;
    QAction* undoAct_ = nullptr;
    QAction* redoAct_ = nullptr;
    QAction* snapAct_ = nullptr;
    bool savedOnce_ = false;
    bool panelsShared_ = false;
    bool splitByUser_ = false;
    QSplitter* split_ = nullptr;
    QScrollArea* propsArea_ = nullptr;
};

}  // namespace rpt
