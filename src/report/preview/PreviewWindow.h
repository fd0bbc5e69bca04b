// The preview window: the prepared pages in a scrolling view with zoom, page navigation, find,
// print and an export menu with a file filter for every output format, plus those the host adds;
// its Close button and Escape close it. Every command has a key (the tool bar's buttons take no
// focus), and a failed print or export says why in plain words.
#pragma once
#include "ExportRegistry.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "WindowPlacement.h"
#include "export/OutputFormats.h"
#include "pages/PreparedPages.h"
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;

namespace rpt {

// Asks where to save (title, proposed file, file-type filter); an empty answer cancels.
using SaveFileAsker = std::function<QString(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)>;
// Writes the report in one output format as the options say.
using FormatWriter = std::function<void(const OutputFormat& format, const ExportOptions& options)>;

struct PreviewOptions {
    // false: print and export go straight to their targets and no box is shown (a preview
    // nobody works in); a person's preview always asks where an export goes and which printer
    // prints.
    bool showDialogs = true;
    // false (silent mode): a failed print or export shows no message box; the status bar and
    // the trace still say why.
    bool showMessages = true;
    // The progress window while printing and exporting, with its Cancel.
    bool showProgress = true;
    // The report's name, proposed as the exported file's name (with the format's extension).
    // Empty: the pages' title, else "report".
    QString reportName;
    // The folder of the proposed file; empty: the current folder.
    QString exportFolder;
    // Where a file export asks for its file; empty: a save-file dialog with the proposed name
    // and folder filled in, which asks before it replaces a file.
    SaveFileAsker askFile;
    // What writes a file export; empty: the format's writer over the pages shown.
    FormatWriter write;
    // Where the window opened last (kept as "previewwindow"); empty: centred every time.
    PlacementStore placement;
    // What the engine left out of the pages (its warnings): shown in the status bar, each after
    // "Warning: ", all of them in its tool tip.
    QStringList warnings;
    // Where a failed print or export traces its whole text (its box says it in plain words).
    TraceLine trace;
};

class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PreviewWindow(PreparedReport report, const PreviewOptions& options = {}, QWidget* parent = nullptr);

    const PreparedReport& report() const { return report_; }
    PageView* pageView() const { return view_; }
    // The export filters: one per output format from the start ("PDF file" first).
    ExportRegistry& exporters() { return exporters_; }
    QMenu* exportMenu() const { return exportMenu_; }

    // Finds text (case-insensitive) in the pages' text from the current page on, wrapping around;
    // marks the text item and shows its page. False when no page holds it.
    bool find(const QString& text);
    bool findNext();
    struct FindHit { int page = 0; QRectF rect; };
    FindHit currentHit() const { return hit_; }

    // Names the report: the window's title and the proposed name of exported files.
    void setReportName(const QString& name);
    // Whether a failed print or export shows its box (PreviewOptions::showMessages): a host that
    // read the report silently turns them on for the person who works in its preview.
    void setShowMessages(bool on) { options_.showMessages = on; }
    // The file an export in that format proposes: the report's name with the format's
    // extension, in the export folder (else the current folder), as an absolute path.
    QString proposedFile(const OutputFormat& format) const;
    // The save-file dialog of a person's export: the proposed name and folder filled in; a file
    // that exists is replaced only when the user says so (else the dialog asks again). Empty:
    // cancelled.
    static QString askExportFile(QWidget* parent, const QString& title, const QString& proposed, const QString& filter);

public Q_SLOTS:
    void printPages();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildOutline();
    void buildToolBar();
    void addPageControls(QToolBar* bar);
    void addFindControls(QToolBar* bar);
    void fillExportMenu();
    void exportFile(const OutputFormat& format, QWidget* parent);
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
