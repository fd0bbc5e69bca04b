// The preview window: the prepared pages in a scrolling view with zoom, page navigation, find,
// print and an export menu of the filters the host registers.
#pragma once
#include "ExportRegistry.h"
#include "PageView.h"
#include "pages/PreparedPages.h"
#include <QMainWindow>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;

namespace rpt {

struct PreviewOptions {
    bool showDialogs = true;   // false: print and export go straight to their targets
    QString pdfFileName;       // the PDF export's file (proposed in its dialog when there is one)
};

class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PreviewWindow(PreparedReport report, const PreviewOptions& options = {}, QWidget* parent = nullptr);

    const PreparedReport& report() const { return report_; }
    PageView* pageView() const { return view_; }
    // The export filters; "PDF file" is there from the start.
    ExportRegistry& exporters() { return exporters_; }
    QMenu* exportMenu() const { return exportMenu_; }

    // Finds text (case-insensitive) in the pages' text from the current page on, wrapping around;
    // marks the text item and shows its page. False when no page holds it.
    bool find(const QString& text);
    bool findNext();
    struct FindHit { int page = 0; QRectF rect; };
    FindHit currentHit() const { return hit_; }

    // The menu entry of the window's own PDF filter (the output formats' "pdf" row).
    static QString pdfExportName();

public Q_SLOTS:
    void printPages();

private:
    void buildToolBar();
    void fillExportMenu();
    void exportPdf(const PreparedReport& report, QWidget* parent);
    void showPageNumber(int page);
    void showZoom(double zoom);
    bool findFrom(int page, int itemAfter);

    PreparedReport report_;
    PreviewOptions options_;
    ExportRegistry exporters_;
    PageView* view_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageTotal_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QString findText_;
    FindHit hit_;
    int hitItem_ = -1;   // index of the found item in its page's items
};

}  // namespace rpt
