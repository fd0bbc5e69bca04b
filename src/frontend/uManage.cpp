// TfrmMvrManager: the connection list, the settings panel, adding, saving, deleting and the test.
#include "uManage.h"
#include "Keyboard.h"
#include "MessageBoxes.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "AtomicSave.h"
#include "PlainFileName.h"
#include "RtlExceptions.h"
#include "uConnect.h"
#include "uControls.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"

namespace {

const QString kNew = QStringLiteral("New Connection");
const QString kTitle = QStringLiteral("Molvar Connection Manager");

// The child of element named name; a missing one is added at the end of the element.
void setChild(XmlNode element, const QString& name, const QString& value)
{
    XmlNode child = element.FindChild(name);
    if (!child) child = element.AddChild(name);
    child.SetText(value);
}

QString childText(const XmlNode& element, const char* name)
{
    return element.ChildText(QString::fromLatin1(name));
}

}  // namespace

void WriteNewConnectionsFile(const QString& fileName, const QString& text)
{
    // Empty and owner-only first: the atomic save keeps the permissions of the file it replaces.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    SaveBytesAtomically(fileName, text.toUtf8());
}

TfrmMvrManager::TfrmMvrManager(QWidget* parent) : QWidget(parent)
{
    buildFrame();
    // Enter on a focused tool button (Add New, Delete) presses it rather than the dialog's
    // default button.
    rpt::enterPressesToolButtons(this);
}

TfrmMvrManager::~TfrmMvrManager() = default;

void TfrmMvrManager::buildFrame()
{
    setObjectName(QStringLiteral("frmMvrManager"));
    auto* title = new QLabel(kTitle, this);
    QFont tf = title->font();
    tf.setPointSize(tf.pointSize() + 3);
    tf.setBold(true);
    title->setFont(tf);

    // The connection list.
    auto* connections = new QLabel(QStringLiteral("Connections"), this);
    sgApp = new TStringGrid(this);
    sgApp->setObjectName(QStringLiteral("sgApp"));
    sgApp->SetColCount(1);
    sgApp->SetRowCount(2);
    sgApp->horizontalHeader()->hide();
    sgApp->verticalHeader()->hide();
    sgApp->horizontalHeader()->setStretchLastSection(true);
    sgApp->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgApp->setSelectionMode(QAbstractItemView::SingleSelection);
    sgApp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgApp->setFixedWidth(170);
    connect(sgApp, &QTableWidget::currentCellChanged, this, [this] {
        if (!selecting_) sgAppClick();
    });
    connect(sgApp, &QTableWidget::cellClicked, this, [this] {
        if (!selecting_) sgAppClick();
    });
    spbAdd = new QToolButton(this);
    spbAdd->setObjectName(QStringLiteral("spbAdd"));
    spbAdd->setText(QStringLiteral("Add New"));
    spbAdd->setToolTip(QStringLiteral("Add New"));
    connect(spbAdd, &QToolButton::clicked, this, [this] { spbAddClick(); });
    spbDel = new QToolButton(this);
    spbDel->setObjectName(QStringLiteral("spbDel"));
    spbDel->setText(QStringLiteral("Delete"));
    spbDel->setToolTip(QStringLiteral("Delete Selected"));
    connect(spbDel, &QToolButton::clicked, this, [this] { spbDelClick(); });
    auto* left = new QVBoxLayout;
    left->addWidget(connections);
    left->addWidget(sgApp, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(spbAdd);
    listButtons->addWidget(spbDel);
    listButtons->addStretch(1);
    left->addLayout(listButtons);

    // The settings panel.
    stconnection = new QLabel(QStringLiteral("stconnection"), this);
    stconnection->setObjectName(QStringLiteral("stconnection"));
    QFont hf = stconnection->font();
    hf.setBold(true);
    stconnection->setFont(hf);

    cmbdb = new QComboBox(this);
    cmbdb->setObjectName(QStringLiteral("cmbdb"));
    cmbdb->addItems({QStringLiteral("Oracle"), QStringLiteral("MS SQL"), QStringLiteral("MYSQL"),
                     QStringLiteral("MariaDB"), QStringLiteral("Postgre"), QStringLiteral("Db2")});
    cmbdb->setCurrentIndex(-1);
    connect(cmbdb, &QComboBox::activated, this, [this] {
        changed();
        EnableVersion(cmbdb->currentText().toLower() == u"ms sql");
    });
    cbdbverno = new QComboBox(this);   // a choice only: typed keys go nowhere
    cbdbverno->setObjectName(QStringLiteral("cbdbverno"));
    connect(cbdbverno, &QComboBox::currentTextChanged, this, [this](const QString& v) {
        Label5->setText(v.isEmpty() ? QString()
                        : (v == u"2008" || v == u"2012") ? QStringLiteral("(SQL Server Name)")
                                                         : QStringLiteral("(ODBC Data Source Name)"));
        if (bbApply) bbApply->setEnabled(false);
    });
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    QFont small = Label5->font();
    small.setPointSize(qMax(6, small.pointSize() - 2));
    Label5->setFont(small);

    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    txtsname = edit("txtsname");
    txtuname = edit("txtuname");
    // Letters, digits, "\" and "_" only (a database user may carry its database after "\").
    txtuname->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Za-z\\\\_]*")),
                                                           txtuname));
    txtpwd = edit("txtpwd");
    txtpwd->setEchoMode(QLineEdit::Password);
    pwd1 = edit("pwd1");
    pwd1->hide();
    edremoteURL = edit("edremoteURL");
    for (QLineEdit* e : {txtsname, txtuname, txtpwd})
        connect(e, &QLineEdit::textChanged, this, [this] { changed(); });
    connect(edremoteURL, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (dbm) dbm->gf->URL = t;
    });
    cmbdrv = new QComboBox(this);
    cmbdrv->setObjectName(QStringLiteral("cmbdrv"));
    cmbdrv->addItems({QStringLiteral("dbx"), QStringLiteral("ado"), QStringLiteral("bde")});
    cmbdrv->hide();
    connect(cmbdrv, &QComboBox::activated, this, [this] { isChanged = true; });

    lblVersion = new QLabel(QStringLiteral("Database Version"), this);
    lblSname = new QLabel(QStringLiteral("Client connection name"), this);
    lblUname = new QLabel(QStringLiteral("User name"), this);
    lblUname->setObjectName(QStringLiteral("lblUname"));
    lblPwd = new QLabel(QStringLiteral("Password"), this);
    lblUrl = new QLabel(QStringLiteral("URL"), this);
    auto* snameCell = new QVBoxLayout;
    snameCell->setSpacing(0);
    snameCell->addWidget(lblSname);
    snameCell->addWidget(Label5);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Database"), this), 0, 0);
    grid->addWidget(cmbdb, 0, 1);
    grid->addWidget(lblVersion, 1, 0);
    grid->addWidget(cbdbverno, 1, 1);
    grid->addLayout(snameCell, 2, 0);
    grid->addWidget(txtsname, 2, 1);
    grid->addWidget(lblUname, 3, 0);
    grid->addWidget(txtuname, 3, 1);
    grid->addWidget(lblPwd, 4, 0);
    grid->addWidget(txtpwd, 4, 1);
    grid->addWidget(lblUrl, 5, 0);
    grid->addWidget(edremoteURL, 5, 1);
    grid->setColumnStretch(1, 1);

    spbClear = new QPushButton(QStringLiteral("&Test Connection"), this);
    spbClear->setObjectName(QStringLiteral("spbClear"));
    connect(spbClear, &QPushButton::clicked, this, [this] { spbClearClick(); });
    bbApply = new QPushButton(QStringLiteral("&Apply"), this);
    bbApply->setObjectName(QStringLiteral("bbApply"));
    connect(bbApply, &QPushButton::clicked, this, [this] { bbApplyClick(); });
    bbclose = new QPushButton(QStringLiteral("&Cancel"), this);
    bbclose->setObjectName(QStringLiteral("bbclose"));
    connect(bbclose, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(spbClear);
    buttons->addStretch(1);
    buttons->addWidget(bbApply);
    buttons->addWidget(bbclose);

    auto* right = new QVBoxLayout;
    right->addWidget(stconnection);
    right->addLayout(grid);
    right->addStretch(1);
    right->addLayout(buttons);

    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addSpacing(8);
    body->addLayout(right, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(title);
    outer->addLayout(body, 1);

    // Ctrl+N adds, Ctrl+D deletes, from any field of the frame.
    auto* addKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    addKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(addKey, &QShortcut::activated, this, [this] { spbAddClick(); });
    auto* delKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    delKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(delKey, &QShortcut::activated, this, [this] { spbDelClick(); });
}

bool TfrmMvrManager::remoteKind() const { return dbm && dbm->gf->MvrLocalDB; }

QString TfrmMvrManager::startFile() const { return dbm->gf->StartPathFile(QStringLiteral("mvapps.xml")); }

void TfrmMvrManager::changed()
{
    isChanged = true;
    bbApply->setEnabled(false);
}

QString TfrmMvrManager::selectedText() const
{
    const int row = sgApp->currentRow();
    return row >= 0 ? sgApp->Cells(0, row) : QString();
}

void TfrmMvrManager::selectRow(int row)
{
    selecting_ = true;
    sgApp->setCurrentCell(row, 0);
    selecting_ = false;
}

// ---- opening ----

void TfrmMvrManager::FrameInit()
{
    UpdateMode();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, dbm->gf->defbackcolor.isEmpty() ? QColor(Qt::white)
                                                                   : ToQColor(StringToColor(dbm->gf->defbackcolor)));
    setPalette(pal);
    if (dbm->gf->Titlefont) stconnection->setFont(*dbm->gf->Titlefont);
    FillVersions();
    isChanged = false;
    oldname.clear();
    LoadConnections();
    oldrow = sgApp->currentRow();
    if (sgApp->RowCount() > 1) {
        selectRow(1);
        for (int r = 1; r < sgApp->RowCount(); ++r)
            if (sgApp->Cells(0, r).compare(selAppName, Qt::CaseInsensitive) == 0) {
                selectRow(r);
                break;
            }
        sgAppClick();
    }
    bbApply->setEnabled(false);
}

void TfrmMvrManager::UpdateMode()
{
    if (stconnection->text() == u"stconnection") stconnection->setText(kNew);
    const bool remote = remoteKind();
    for (QWidget* w : {static_cast<QWidget*>(cbdbverno), static_cast<QWidget*>(lblVersion),
                       static_cast<QWidget*>(txtsname), static_cast<QWidget*>(lblSname), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(txtpwd), static_cast<QWidget*>(lblPwd)})
        w->setVisible(!remote);
    edremoteURL->setVisible(remote);
    lblUrl->setVisible(remote);
    lblUname->setText(remote ? QStringLiteral("Remote project name") : QStringLiteral("User name"));
}

void TfrmMvrManager::FillVersions()
{
    cbdbverno->setEnabled(true);
    cbdbverno->clear();
    cbdbverno->addItems({QStringLiteral("2008"), QStringLiteral("2012"), QStringLiteral("Above 2012")});
}

void TfrmMvrManager::EnableVersion(bool on)
{
    if (!on) cbdbverno->setCurrentIndex(-1);
    cbdbverno->setEnabled(on);
    Label5->setVisible(on && !remoteKind());
}

void TfrmMvrManager::LoadConnections()
{
    const QString file = startFile();
    if (!QFileInfo::exists(file) && !QFileInfo::exists(QDir::current().filePath(QStringLiteral("mvapps.xml")))) {
        WriteNewConnectionsFile(file, QStringLiteral("<connections> </connections>"));
    }
    appsxml = std::make_unique<XmlDocument>();
    appsxml->LoadFromFile(QFileInfo::exists(file) ? file : QDir::current().filePath(QStringLiteral("mvapps.xml")));
    enode = appsxml->DocumentElement();
    selecting_ = true;
    sgApp->clearContents();
    QStringList names;
    for (int i = 0; i < enode.ChildCount(); ++i) {
        const XmlNode c = enode.Child(i);
        if (!c.IsElement()) continue;
        if ((c.Attribute(QStringLiteral("remoteconnection")) == u"true") == remoteKind()) names << c.NodeName();
    }
    sgApp->SetRowCount(1 + qMax<qsizetype>(names.size(), enode.HasChildNodes() ? 0 : 1));
    sgApp->SetCells(0, 0, QStringLiteral("Name"));
    if (QTableWidgetItem* heading = sgApp->item(0, 0)) {
        QFont f = dbm->gf->Gridfont ? *dbm->gf->Gridfont : heading->font();
        f.setBold(true);
        heading->setFont(f);
        heading->setBackground(QColor(0xE8, 0xE8, 0xE8));
        heading->setFlags(Qt::ItemIsEnabled);
    }
    for (int i = 0; i < names.size(); ++i) sgApp->SetCells(0, i + 1, names[i]);
    sgApp->setCurrentCell(-1, -1);
    selecting_ = false;
}

void TfrmMvrManager::ClearFields()
{
    cmbdb->setCurrentIndex(-1);
    cmbdrv->setCurrentIndex(-1);
    txtsname->clear();
    txtuname->clear();
    txtpwd->clear();
    edremoteURL->clear();
    pwd1->clear();
}

// ---- the selection step ----

int TfrmMvrManager::askSave(const QString& name)
{
    const QMessageBox::StandardButton answer = rpt::showBox(this, QMessageBox::Question, kTitle, QStringLiteral("Save Changes to ") + name + u'?',
                                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer == QMessageBox::Yes || answer == QMessageBox::No ? int(answer) : 0;
}

void TfrmMvrManager::sgAppClick()
{
    const QString text = selectedText();
    if (text == oldname) return;
    try {
        if (!oldname.isEmpty() && isChanged) {
            const int answer = askSave(oldname);
            if (answer == QMessageBox::Yes) {
                save(false);
            } else if (answer == 0) {
                selectRow(oldrow);
                sgApp->setFocus();
                return;
            }
        }
        oldrow = sgApp->currentRow();
        if (oldname == kNew && sgApp->Cells(0, sgApp->RowCount() - 1) == kNew) {
            selecting_ = true;
            sgApp->SetRowCount(sgApp->RowCount() - 1);
            selecting_ = false;
        }
        if (sgApp->currentRow() <= 0) return;
        stconnection->setText(text);
        const XmlNode element = enode.FindChild(text);
        if (!element) return;
        pnode = element;
        const QString db = childText(pnode, "db");
        cmbdrv->setCurrentText(childText(pnode, "driver"));
        txtsname->setText(childText(pnode, "dbcon"));
        txtuname->setText(childText(pnode, "dbuser"));
        pwd1->setText(childText(pnode, "pwd"));
        txtpwd->clear();
        if (db.toLower() == u"ms sql") {
            EnableVersion(true);
            cbdbverno->setCurrentText(childText(pnode, "version"));
        } else {
            EnableVersion(false);
        }
        oldname = text;
        isChanged = false;
        cmbdb->setCurrentIndex(cmbdb->findText(db, Qt::MatchFixedString));
        edremoteURL->clear();
        if (remoteKind() && pnode.Attribute(QStringLiteral("remoteconnection")) == u"true")
            edremoteURL->setText(childText(pnode, "remoteurl"));
    } catch (const std::exception& e) {
        dbm->gf->LogError(QStringLiteral("uManage"), QStringLiteral("sgAppClick"), QString::fromUtf8(e.what()));
    }
}

// ---- adding, saving, deleting ----

void TfrmMvrManager::spbAddClick()
{
    if (!oldname.isEmpty() && isChanged && askSave(selectedText()) == QMessageBox::Yes) save(false);
    stconnection->setText(kNew);
    ClearFields();
    isChanged = false;
    if (selectedText() != kNew) {
        selecting_ = true;
        if (!sgApp->Cells(0, sgApp->RowCount() - 1).isEmpty()) sgApp->SetRowCount(sgApp->RowCount() + 1);
        sgApp->SetCells(0, sgApp->RowCount() - 1, kNew);
        sgApp->setCurrentCell(sgApp->RowCount() - 1, 0);
        selecting_ = false;
        sgAppClick();
    }
    oldname = kNew;
}

bool TfrmMvrManager::ValidateConnectionName(const QString& name)
{
    errString.clear();
    if (!name.isEmpty() && name[0].isDigit() && name[0].unicode() < 128)
        errString = QStringLiteral("Connection Name should start with alphabet.");
    else if (!TGeneralFunctions::IsAlphaNumeric(name.trimmed()))
        errString = QStringLiteral("Special characters are not allowed in Connection Name.");
    else if (name.contains(u' '))
        errString = QStringLiteral("Space Not Allowed in Connection Name.");
    return errString.isEmpty();
}

bool TfrmMvrManager::ValidateFields()
{
    errString.clear();
    QWidget* focus = nullptr;
    if (cmbdb->currentText().isEmpty()) {
        errString = QStringLiteral("Database name should not be left empty.");
        focus = cmbdb;
    } else if (cmbdb->currentText().trimmed().toLower() == u"ms sql" && cbdbverno->currentText().trimmed().isEmpty()) {
        errString = QStringLiteral("Database verion should not be left empty.");
        focus = cbdbverno;
    } else if (txtsname->text().isEmpty()) {
        errString = QStringLiteral("Connection name should not be left empty.");
        focus = txtsname;
    } else if (txtuname->text().isEmpty()) {
        errString = QStringLiteral("User name should not be left empty.");
        focus = txtuname;
    }
    if (focus) focus->setFocus();
    return !focus;
}

bool TfrmMvrManager::ValidateRemoteFields()
{
    errString.clear();
    QWidget* focus = nullptr;
    if (cmbdb->currentText().isEmpty()) {
        errString = QStringLiteral("Database name should not be left empty.");
        focus = cmbdb;
    } else if (edremoteURL->text().isEmpty()) {
        errString = QStringLiteral("Remote URL should not be left empty.");
        focus = edremoteURL;
    } else if (txtuname->text().isEmpty()) {
        errString = QStringLiteral("Remote project name should not be left empty.");
        focus = txtuname;
    }
    if (focus) focus->setFocus();
    return !focus;
}

bool TfrmMvrManager::bbApplyClick() { return save(true); }

bool TfrmMvrManager::save(bool fromApply)
{
    if (!(remoteKind() ? ValidateRemoteFields() : ValidateFields())) {
        rpt::showBox(this, QMessageBox::Critical, kTitle, errString);
        return false;
    }
    QString name = oldname;
    const bool isNew = stconnection->text() == kNew;
    if (isNew) {
        bool ok = false;
        name = QInputDialog::getText(this, kNew, QStringLiteral("Name"), QLineEdit::Normal, QString(), &ok);
        if (!ok) {
            isChanged = false;
            selectRow(1);
            return false;
        }
        QString refusal;
        if (name.isEmpty())
            refusal = QStringLiteral("Connection Name should not be left empty.");
        else if (!ValidateConnectionName(name))
            refusal = errString;
        else
            for (int i = 0; i < enode.ChildCount() && refusal.isEmpty(); ++i)
                if (enode.Child(i).IsElement() && enode.Child(i).NodeName().compare(name, Qt::CaseInsensitive) == 0)
                    refusal = QStringLiteral("Connection Name already exists.");
        if (!refusal.isEmpty()) {
            rpt::showBox(this, QMessageBox::Critical, kTitle, refusal);
            return false;
        }
        TConnectionElementValues values;
        values.remote = remoteKind();
        AppendConnectionElement(enode, name, values);
        sgApp->SetCells(0, sgApp->RowCount() - 1, name);
        oldname = name;
    }
    pnode = enode.FindChild(name);
    const QString kind = cmbdb->currentText();
    setChild(pnode, QStringLiteral("db"), kind);
    cmbdrv->setCurrentText(kind.toLower() == u"ms sql" ? QStringLiteral("ado") : QStringLiteral("dbx"));
    setChild(pnode, QStringLiteral("driver"), cmbdrv->currentText());
    setChild(pnode, QStringLiteral("version"), cbdbverno->currentText().trimmed());
    setChild(pnode, QStringLiteral("dbcon"), txtsname->text());
    setChild(pnode, QStringLiteral("dbuser"), txtuname->text());
    // An empty password field keeps the stored password.
    if (!txtpwd->text().isEmpty()) {
        const QString scrambled = TGeneralFunctions::EncryptPwd(txtpwd->text());
        if (scrambled != pwd1->text()) pwd1->setText(scrambled);
    }
    setChild(pnode, QStringLiteral("pwd"), pwd1->text());
    if (remoteKind()) setChild(pnode, QStringLiteral("remoteurl"), edremoteURL->text());
    SaveConnectionsFile(*appsxml, startFile());
    txtpwd->clear();
    isChanged = false;
    if (fromApply && stconnection->text() == kNew) {
        stconnection->setText(name);
        selectRow(sgApp->RowCount() - 1);
    }
    rpt::showBox(this, QMessageBox::Information, kTitle, QStringLiteral("Connection is created successfully."));
    return true;
}

void TfrmMvrManager::spbDelClick()
{
    const int row = sgApp->currentRow();
    if (oldname == kNew || row <= 0 || sgApp->Cells(0, 1).isEmpty()) return;
    if (rpt::showBox(this, QMessageBox::Question, kTitle,
                     QStringLiteral("Deleted Application Informations cannot be retreived.\n\n\nDo you want to delete?"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (const XmlNode element = enode.FindChild(sgApp->Cells(0, row))) enode.RemoveChild(element);
    SaveConnectionsFile(*appsxml, startFile());
    ClearFields();
    selecting_ = true;
    for (int r = row; r < sgApp->RowCount() - 1; ++r) sgApp->SetCells(0, r, sgApp->Cells(0, r + 1));
    if (sgApp->RowCount() <= 2)
        sgApp->SetCells(0, 1, QString());
    else
        sgApp->SetRowCount(sgApp->RowCount() - 1);
    selecting_ = false;
    const int current = sgApp->currentRow();
    if (current == 1 && sgApp->Cells(0, 1).isEmpty()) {
        stconnection->setText(kNew);
    } else if (current >= 0 && !sgApp->Cells(0, 1).isEmpty()) {
        stconnection->setText(sgApp->Cells(0, current));
        isChanged = false;
        sgAppClick();
    }
}

// ---- Test Connection ----

void TfrmMvrManager::spbClearClick()
{
    isChanged = true;
    const bool remote = remoteKind();
    QString docPwd;
    if (!remote) {
        if (!txtpwd->text().isEmpty()) {
            docPwd = TGeneralFunctions::EncryptPwd(txtpwd->text());
        } else if (!pwd1->text().isEmpty()) {
            if (!dbm->gf->Isnumeral(pwd1->text())) {
                rpt::showBox(this, QMessageBox::Information, kTitle, QStringLiteral("Please enter password."));
                txtpwd->setFocus();
                return;
            }
            docPwd = pwd1->text();
        }
        // No password at all: the connect routine uses the default database password.
    }
    cmbdrv->setCurrentText(cmbdb->currentText().toLower() == u"ms sql" ? QStringLiteral("ado") : QStringLiteral("dbx"));
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc->DocumentElement();
    const std::pair<const char*, QString> children[] = {
        {"type", QStringLiteral("db")},   {"db", cmbdb->currentText()},       {"version", cbdbverno->currentText()},
        {"driver", cmbdrv->currentText()}, {"dbcon", txtsname->text()},       {"dbuser", txtuname->text()},
        {"pwd", docPwd},                   {"remoteurl", edremoteURL->text()},
    };
    for (const auto& [name, value] : children) root.AddChild(QString::fromLatin1(name)).SetText(value);
    if (!(remote ? ValidateRemoteFields() : ValidateFields())) {
        rpt::showBox(this, QMessageBox::Critical, kTitle, errString);
        return;
    }

    // A database manager of its own: the session's manager, its settings and its current
    // connection are not touched, and nothing is left registered afterwards.
    const QString name = txtuname->text();
    try {
        TDBManager test;
        TGeneralFunctions* tgf = test.gf;
        const TGeneralFunctions* sgf = dbm->gf;
        tgf->StartPath = sgf->StartPath;
        tgf->exepath = sgf->exepath;
        tgf->MvrLocalDB = sgf->MvrLocalDB;
        tgf->URL = sgf->URL;
        if (sgf->MvProps) {
            tgf->MvProps = sgf->MvProps->Clone();
            tgf->LocalProps = tgf->MvProps->DocumentElement();
        }
        test.conXML = doc;
        test.remoteOpen = false;       // no connection number is taken for a test
        test.SetDefaultValues = false; // nor are the project's settings read
        tgf->connectionname = name;
        if (tgf->MvrLocalDB) tgf->IntializeLDSObjects(name);
        test.ConnectToDatabase(name);
        if (!test.ErrorStr.isEmpty()) throw Exception(test.ErrorStr);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        dbm->gf->LogError(QStringLiteral("uManage"), QStringLiteral("spbClearClick"), message);
        // The reason in plain words; the driver's own text is in the error log and the trace.
        if (dbm->gf->DoDebug && dbm->gf->DoDebug->Msg) dbm->gf->DoDebug->Msg(QStringLiteral("Test Connection failed: ") + message.simplified());
        rpt::showBox(this, QMessageBox::Critical, kTitle,
                     QStringLiteral("Test Connection was failed.\n\n") + rpt::errorSentence(message, QStringLiteral("The connection was not opened")),
                     QMessageBox::Cancel);
        return;
    }
    rpt::showBox(this, QMessageBox::Information, kTitle, QStringLiteral("Test Connection was Successful."));
    // The structure cache of the selected connection is out of date once its settings change.
    const QString row = selectedText().toLower();
    if (IsPlainFileName(row)) {
        QDir cache(dbm->gf->StartPath + QStringLiteral("Structures/") + row);
        if (cache.exists()) cache.removeRecursively();
    }
    bbApply->setEnabled(true);
}
