// TRivletDefForm: the new-report dialog of the workbench. It asks for a report name (letters and
// digits only, shown in lower case, at most 41 characters) and an output format, asks the host
// whether the name is free (CheckDuplicateReport raises to refuse it), and gives back the name
// and the format, "doc" given as "msword".
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TRivletDefForm : public QDialog {
    Q_OBJECT
public:
    explicit TRivletDefForm(QWidget* parent = nullptr);

    // Both take the accepted name; CheckDuplicateReport raises to keep the dialog open.
    using TInsertCaption = std::function<void(const QString& pTemplateCaption)>;
    using TCheckDuplicateReport = std::function<void(const QString& pTemplateCaption)>;
    TInsertCaption InsertCaption;
    TCheckDuplicateReport CheckDuplicateReport;

    QString TemplateName;   // the accepted name, trimmed and lower-cased
    QString TemplateOutputFormat;   // the accepted format, trimmed and lower-cased ("doc" as "msword")

    void ResetFields();
    // The name's key filter: false when the key is refused.
    bool edTemplateCaptionKeyPress(QChar key);
    void edTemplateCaptionExit();
    // The accept panel; raises the refusals (the click handler shows them in an error box).
    void pnlDesignreportClick();

    QLineEdit* edTemplateCaption = nullptr;
    QComboBox* cbooutputformat = nullptr;
    QPushButton* pnlDesignreport = nullptr;
    QLabel* lbldesignerror = nullptr;

    static constexpr int kMaxNameLength = 41;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
