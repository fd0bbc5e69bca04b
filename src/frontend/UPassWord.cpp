// TFPassWord: the login form's controls, its lists (applications, languages), one login attempt
// and the hand-offs to the connection manager and the change-password dialog.
#include "UPassWord.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QToolButton>

#include "RtlDateTime.h"
#include "RtlStrings.h"
#include "uChangepassword.h"
#include "uControls.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uManage.h"
#include "uManagenewform.h"
#include "MessageDigest_5.h"
#include "http/SoapClient.h"
#include "uQVS.h"
#include "Keyboard.h"
#include "MessageBoxes.h"
#include "WindowPlacement.h"

namespace {

// Positions of the controls on the 615 x 427 form.
constexpr int kLeft = 270, kEditWidth = 200, kAppWidth = 168, kNarrowAppWidth = 137, kRowHeight = 26;

}  // namespace

// A manager passed in stays the caller's. Without one the form makes its own and keeps it in
// ownDbm_. dbm must be settled before TUserLogin is made and before buildForm, since both work on
// it.
TFPassWord::TFPassWord(TDBManager* manager, QWidget* parent) : QDialog(parent), dbm(manager)
{
    if (!dbm) {
        ownDbm_ = std::make_unique<TDBManager>();
        dbm = ownDbm_.get();
    }
    login = std::make_unique<TUserLogin>(dbm);
    buildForm();
}

TFPassWord::~TFPassWord() = default;

// Makes every control at a fixed place on a form of fixed size, so no layout is involved. The
// order of creation matters where controls overlap: a later sibling lies above an earlier one. It
// only builds and wires; the texts and lists are filled when the form is first shown.
void TFPassWord::buildForm()
{
    setObjectName(QStringLiteral("FPassWord"));
    setWindowTitle(QStringLiteral("Login"));
    // Without a window frame there is no title bar, so the form draws its own border and supplies
    // its own minimise and close buttons further down.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(615, 427);
    // Centred on the desktop (its hidden owner, the main window, has no place yet).
    rpt::centreWindow(this, size());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF8));
    setPalette(pal);

    auto* title = new QLabel(QStringLiteral("Login"), this);
    QFont tf = title->font();
    tf.setPointSize(20);
    tf.setBold(true);
    title->setFont(tf);
    title->setGeometry(kLeft, 48, kEditWidth, 40);

    auto label = [this](const char* name, const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        // The captions run from x = 150 for 110 pixels, so their right-aligned text ends at 260,
        // ten pixels before the fields at 270.
        l->setGeometry(150, y, kLeft - 160, kRowHeight);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    label("Label3", QStringLiteral("Application"), 120);
    label("Label4", QStringLiteral("User Name"), 160);
    label("Label5", QStringLiteral("Password"), 200);
    QLabel* remote = label("Label6", QStringLiteral("Remote Login"), 320);
    remote->hide();

    // The frame drawn around the application list while a choice is still needed; behind it.
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setStyleSheet(QStringLiteral("#Shape1 { border: 2px solid #d04040; }"));
    Shape1->hide();

    cbApp = new QComboBox(this);
    cbApp->setObjectName(QStringLiteral("cbApp"));
    // The list has a line edit only once it is editable, so this must come before the uses of
    // lineEdit() below.
    cbApp->setEditable(true);
    // Enter in the field must not add the typed name to the list: attempt() accepts an application
    // only when it finds it there.
    cbApp->setInsertPolicy(QComboBox::NoInsert);
    cbApp->setToolTip(QStringLiteral("Application"));
    cbApp->lineEdit()->setPlaceholderText(QStringLiteral("Application"));
    cbApp->setGeometry(kLeft, 120, kAppWidth, kRowHeight);
    connect(cbApp, &QComboBox::activated, this, [this] { cbAppSelect(); });
    // textEdited comes only from the user's typing. Text set by code, as in FormShow and
    // LoadConnections, does not reach this handler, so such code calls LoadLanguages itself when
    // it needs the languages renewed.
    connect(cbApp->lineEdit(), &QLineEdit::textEdited, this, [this] { LoadLanguages(); });
    // The frame asks for a choice: once the user picks or types an application it goes.
    connect(cbApp, &QComboBox::activated, Shape1, &QWidget::hide);
    connect(cbApp->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty()) Shape1->hide();
    });

    spbnew = new QToolButton(this);
    spbnew->setObjectName(QStringLiteral("spbnew"));
    spbnew->setText(QStringLiteral("+"));
    spbnew->setAutoRaise(true);
    spbnew->setToolTip(QStringLiteral("Go to Molvar Connection Manager ( Ctrl + G )"));
    // The button spans x = 444 to 470, level with the right edge of the fields below. The
    // application list at its usual width ends at 438, which leaves a gap of six pixels.
    spbnew->setGeometry(kLeft + kEditWidth - kRowHeight, 120, kRowHeight, kRowHeight);
    connect(spbnew, &QToolButton::clicked, this, [this] { spbnewClick(); });

    EditUserName = new QLineEdit(this);
    EditUserName->setObjectName(QStringLiteral("EditUserName"));
    EditUserName->setToolTip(QStringLiteral("User Name"));
    EditUserName->setPlaceholderText(QStringLiteral("User Name"));
    EditUserName->setGeometry(kLeft, 160, kEditWidth, kRowHeight);

    EditUserPassword = new QLineEdit(this);
    EditUserPassword->setObjectName(QStringLiteral("EditUserPassword"));
    EditUserPassword->setEchoMode(QLineEdit::Password);
    EditUserPassword->setToolTip(QStringLiteral("Password"));
    EditUserPassword->setPlaceholderText(QStringLiteral("Password"));
    EditUserPassword->setGeometry(kLeft, 200, kEditWidth, kRowHeight);

    cblang = new QComboBox(this);
    cblang->setObjectName(QStringLiteral("cblang"));
    cblang->setPlaceholderText(QStringLiteral("Language"));
    cblang->setGeometry(kLeft, 240, kEditWidth, kRowHeight);

    BitBtn1 = new QPushButton(QStringLiteral("Login"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button it is pressed by Enter in the edit fields.
    BitBtn1->setDefault(true);
    BitBtn1->setGeometry(kLeft, 284, kEditWidth, 32);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    pngsbtnMinimize = new QToolButton(this);
    pngsbtnMinimize->setObjectName(QStringLiteral("pngsbtnMinimize"));
    pngsbtnMinimize->setText(QStringLiteral("\u2013"));
    pngsbtnMinimize->setAutoRaise(true);
    pngsbtnMinimize->setToolTip(QStringLiteral("Minimize"));
    pngsbtnMinimize->setGeometry(615 - 60, 6, 26, 24);
    connect(pngsbtnMinimize, &QToolButton::clicked, this, [this] { showMinimized(); });
    pngsbtnClose = new QToolButton(this);
    pngsbtnClose->setObjectName(QStringLiteral("pngsbtnClose"));
    pngsbtnClose->setText(QStringLiteral("\u00d7"));
    pngsbtnClose->setAutoRaise(true);
    pngsbtnClose->setToolTip(QStringLiteral("Close"));
    pngsbtnClose->setGeometry(615 - 32, 6, 26, 24);
    // Closing by this button ends the dialog with 8, which the caller can tell from an accepted
    // login (1) and from an attempt that ended without a result (0).
    connect(pngsbtnClose, &QToolButton::clicked, this, [this] {
        LoginResult = 8;
        done(8);
    });

    lblAppVersion = new QLabel(this);
    lblAppVersion->setObjectName(QStringLiteral("lblAppVersion"));
    lblAppVersion->setGeometry(16, 427 - 32, 300, 20);

    Shape2 = new TShape(this, TShape::Align::Top, clGray);
    Shape3 = new TShape(this, TShape::Align::Left, clGray);
    Shape4 = new TShape(this, TShape::Align::Right, clGray);
    Shape5 = new TShape(this, TShape::Align::Bottom, clGray);
    // The border strips are made last and so lie above the other controls; they let mouse events
    // through so that they never take a click.
    for (QWidget* s : {Shape2, Shape3, Shape4, Shape5}) s->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Enter on a focused tool button (the connection manager, minimise, close) presses it
    // instead of logging in.
    rpt::enterPressesToolButtons(this);
}

QString TFPassWord::remembered(const char* key) const { return dbm->gf->GetRegistry(QString::fromLatin1(key)); }

// Makes sure that both the settings document and its root node exist. They are loaded from
// mvprops.xml when it is there; otherwise an empty document stands in, in memory only. Calling it
// again does nothing once both are set, so FormShow and attempt() can each call it.
void TFPassWord::ensureLocalSettings()
{
    TGeneralFunctions* gf = dbm->gf;
    if (gf->MvProps && gf->LocalProps) return;
    const QString file = gf->StartPathFile(QStringLiteral("mvprops.xml"));
    if (QFileInfo::exists(file)) {
        gf->LoadLocalSettings(file);
        return;
    }
    gf->MvProps = std::make_unique<XmlDocument>();
    gf->MvProps->LoadFromXml(QStringLiteral("<root/>"));
    // LocalProps is the root node of the document MvProps owns, so the two are set together and
    // the document has to stay alive as long as the node is used.
    gf->LocalProps = gf->MvProps->DocumentElement();
}

// Gives the four border strips the configured colour. With no colour set they keep the grey they
// were made with.
void TFPassWord::ApplyBorderColor()
{
    const QString color = dbm->gf->Bordercolor;
    if (color.isEmpty()) return;
    const TColor c = StringToColor(color);
    for (QWidget* s : {Shape2, Shape3, Shape4, Shape5}) static_cast<TShape*>(s)->SetPenColor(c);
}

void TFPassWord::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Neither that nor a second show may run the set-up again, as it would overwrite
    // what the user has typed.
    if (shown_ || e->spontaneous()) return;
    shown_ = true;
    // FormShow goes first: it fills in the user name, and LoadConnections looks at that field to
    // decide where the cursor goes.
    FormShow();
    // The first activation follows the showing.
    LoadConnections();
}

// Fills the form from the remembered values. A missing mvprops.xml is reported but does not stop
// the login, because ensureLocalSettings then supplies an empty document.
void TFPassWord::FormShow()
{
    TGeneralFunctions* gf = dbm->gf;
    ApplyBorderColor();
    lblAppVersion->setText(QStringLiteral("Version ") + gf->exeverno);
    QDir().mkpath(gf->StartPath + QStringLiteral("temp"));
    if (!QFileInfo::exists(gf->StartPath + QStringLiteral("mvprops.xml")))
        rpt::showBox(this, QMessageBox::Critical, windowTitle(), QStringLiteral("File << mvprops.xml>> not found"));
    ensureLocalSettings();
    // Only the value "f" keeps the last user name from being shown; with nothing remembered it is
    // shown.
    if (remembered("showuser") != u"f") EditUserName->setText(remembered("lastusername"));
    cbApp->setEditText(remembered("lastlogin"));
    // The languages depend on the application, so its text is set first, and the remembered
    // language can be looked up only after the list is filled.
    LoadLanguages();
    const int lang = cblang->findText(remembered("lastlang"), Qt::MatchFixedString);
    // A remembered language that is no longer listed falls back to entry 0, which is ENGLISH.
    cblang->setCurrentIndex(lang >= 0 ? lang : 0);
    if (cbApp->currentText().isEmpty()) cbApp->setFocus();
}

// Reads the connections file and offers its applications, then settles the width of the list, the
// red frame, the connection manager button and the focus from what it found. It runs at the first
// show and again after the connection manager closes, so it must leave a correct state from any
// earlier one.
void TFPassWord::LoadConnections()
{
    TGeneralFunctions* gf = dbm->gf;
    const QString startFile = gf->StartPathFile(QStringLiteral("mvapps.xml"));
    const QString currentFile = QDir::current().filePath(QStringLiteral("mvapps.xml"));
    // An empty connections file is written only when neither the program's folder nor the current
    // folder has one. When both have one, the program's folder wins.
    if (!QFileInfo::exists(startFile) && !QFileInfo::exists(currentFile)) {
        WriteNewConnectionsFile(startFile, QStringLiteral("<connections show=\"t\"> </connections>"));
    }
    bxml1 = std::make_unique<XmlDocument>();
    bxml1->LoadFromFile(QFileInfo::exists(startFile) ? startFile : currentFile);
    // enode3 is a node of bxml1. attempt() and RemoteLogin look up the chosen application in it
    // later, so the document is kept as a member instead of ending with this method.
    enode3 = bxml1->DocumentElement();

    const bool managerHidden = enode3.Attribute(QStringLiteral("show")).toLower() == u"f";
    spbnew->setVisible(!managerHidden);
    int width = managerHidden ? EditUserName->width() : kAppWidth;

    const QString lastlogin = remembered("lastlogin");
    cbApp->clear();
    for (int i = 0; i < enode3.ChildCount(); ++i) {
        const XmlNode c = enode3.Child(i);
        // Text between the elements is also a child node and is no connection.
        if (!c.IsElement()) continue;
        const bool remote = c.Attribute(QStringLiteral("remoteconnection")) == u"true";
        // Shows one kind of connection at a time: those marked remoteconnection="true" when
        // MvrLocalDB is set, all others when it is not.
        if (remote == gf->MvrLocalDB) cbApp->addItem(c.NodeName());
    }
    // A single application is chosen for the user. Otherwise the remembered name replaces the
    // first entry, which Qt selects by itself when items are added to an empty list; with nothing
    // remembered the field ends up empty and the frame below appears.
    cbApp->setEditText(cbApp->count() == 1 ? cbApp->itemText(0) : lastlogin);

    Shape1->hide();
    cbApp->show();
    // The button is shown here even if the file hides it with show="f": with at most one
    // application, or none chosen, the user may need to reach the connection manager.
    if (cbApp->count() <= 1 || cbApp->currentText().isEmpty()) {
        spbnew->show();
        if (cbApp->count() == 0 || cbApp->currentText().isEmpty()) width = kNarrowAppWidth;
    }
    // The frame asks for an application only while none is chosen.
    if (cbApp->currentText().isEmpty()) {
        // The frame stands out three pixels on each side. For the narrow list of 137 by 26 at
        // (270, 120) it is 143 by 32 at (267, 117).
        Shape1->setGeometry(cbApp->x() - 3, cbApp->y() - 3, width + 6, kRowHeight + 6);
        Shape1->show();
        Shape1->lower();
    }
    cbApp->resize(width, kRowHeight);

    if (cbApp->currentText().isEmpty() && cbApp->isVisible())
        cbApp->setFocus();
    else if (EditUserName->text().isEmpty())
        EditUserName->setFocus();
    else
        EditUserPassword->setFocus();
}

// Offers ENGLISH first, then one entry for each .res file in languages/<application> under the
// start path, named by the file without its last extension: FRENCH.res gives FRENCH. ENGLISH is
// there even when the folder is missing, so entry 0 always exists.
void TFPassWord::LoadLanguages()
{
    cblang->clear();
    const QDir folder(dbm->gf->StartPath + QStringLiteral("languages/") + cbApp->currentText());
    cblang->addItem(QStringLiteral("ENGLISH"));
    if (!cbApp->currentText().isEmpty() && folder.exists()) {
        for (const QFileInfo& f : folder.entryInfoList({QStringLiteral("*.res")}, QDir::Files, QDir::Unsorted))
            cblang->addItem(f.completeBaseName());
        cblang->setCurrentIndex(-1);   // the caller chooses the entry shown
    } else {
        cblang->setCurrentIndex(0);
    }
}

void TFPassWord::cbAppSelect()
{
    LoadLanguages();
    const int lang = cblang->findText(remembered("lastlang"), Qt::MatchFixedString);
    cblang->setCurrentIndex(lang >= 0 ? lang : 0);
}

// Connects and keeps the connection's record in the member connection, which attempt() tests to
// see whether it still has to connect. Failure comes back in two ways: as an exception, or as the
// text of ErrorStr. In the second case the record is not set. An empty string means success.
QString TFPassWord::ConnectToProject(const QString& name)
{
    TGeneralFunctions* gf = dbm->gf;
    if (gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(QStringLiteral("Connecting to project ") + name);
    gf->connectionname = name;
    try {
        dbm->ConnectToDatabase(name);
    } catch (...) {
        // A connection that failed is not kept: the next attempt connects again.
        if (dbm->Connection) dbm->Disconnect(name);
        dbm->Connection = nullptr;
        // The caller needs the original error for its message, so it is passed on after the
        // tidying up.
        throw;
    }
    if (!dbm->ErrorStr.isEmpty()) return dbm->ErrorStr;
    int index = -1;
    connection = dbm->Connect->GetConnectionRecord(name, index);
    if (gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(QStringLiteral("Connection Successful"));
    return QString();
}

// Ends an attempt without ending the dialog: result 2 makes BitBtn1Click keep the form open. An
// empty message shows no box, and the focus moves only after the box has closed.
void TFPassWord::refuse(const QString& message, QWidget* focus)
{
    if (!message.isEmpty()) rpt::showBox(this, QMessageBox::Information, windowTitle(), message);
    LoginResult = 2;
    if (focus) focus->setFocus();
}

// Runs one attempt and turns its LoginResult into the fate of the dialog: 1 closes it as logged
// in, 2 keeps it open, 0 closes it without a login. The result is cleared first so that nothing
// from an earlier attempt counts.
void TFPassWord::BitBtn1Click()
{
    LoginResult = 0;
    LoginError.clear();
    passwordAccepted_ = false;
    try {
        attempt();
    } catch (const std::exception& e) {
        LoginError = QString::fromUtf8(e.what());
        // The box says what failed in plain words; the driver's own text goes to the trace.
        TGeneralFunctions* gf = dbm->gf;
        rpt::showErrorBox(this, windowTitle(), LoginError, [gf](const QString& line) {
            if (gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(QStringLiteral("Login failed: ") + line);
        });
        // An error refuses the attempt and the form stays open for another one (another project,
        // the connection manager, or Close): the access, policy and group checks are never
        // skipped, and a connection that failed is not kept.
        LoginResult = 2;
        EditUserName->setFocus();
    }
    if (LoginResult == 1)
        done(1);
    else if (LoginResult == 2) {
        // Refused: the form stays open for another attempt, and a login closed after it ends
        // without this error.
        LoginResult = 0;
        LoginError.clear();
    }
    else if (LoginResult == 0)
        done(0);
}

// One login attempt. It checks the fields, then takes one of two roads: an application with a
// dataurl logs in at the remote server, any other connects to its database and checks the user
// there. The outcome is left in LoginResult; errors are thrown to BitBtn1Click.
void TFPassWord::attempt()
{
    TGeneralFunctions* gf = dbm->gf;
    login->Status = QStringLiteral("Success");
    login->Reason.clear();
    login->Message.clear();

    QString app = cbApp->currentText();
    if (app.isEmpty()) return refuse(QStringLiteral("Please Select an Application.."), cbApp);
    // The typed name is matched without regard to case, and app then takes the spelling of the
    // list: "sales" becomes "SALES" if that is the entry. That spelling is what is connected to
    // and remembered.
    int index = -1;
    for (int i = 0; i < cbApp->count() && index < 0; ++i)
        if (cbApp->itemText(i).toLower() == app.toLower()) index = i;
    if (index < 0) return refuse(QStringLiteral("Invalid Application Selection, Please Select from list."), cbApp);
    app = cbApp->itemText(index);
    if (EditUserName->text().trimmed().isEmpty()) return refuse(QStringLiteral("Please enter Username."), EditUserName);
    if (EditUserPassword->text().trimmed().isEmpty())
        return refuse(QStringLiteral("Please enter your Password."), EditUserPassword);
    if (cblang->currentText().trimmed().isEmpty()) return refuse(QStringLiteral("Please select the Language."), cblang);

    gf->IntializeLDSObjects(app);
    gf->UserLevel = 3;
    gf->RemoteLogin = false;
    const XmlNode element = enode3.FindChild(app);
    gf->structURL = element.ChildText(QStringLiteral("structurl")).trimmed();
    if (!gf->structURL.isEmpty()) SetStructUrl();
    gf->dataURL = element.ChildText(QStringLiteral("dataurl")).trimmed();
    if (gf->MvrLocalDB && element.Attribute(QStringLiteral("remoteconnection")) == u"true")
        gf->URL = element.ChildText(QStringLiteral("remoteurl")).trimmed();
    if (!gf->dataURL.isEmpty()) {
        RemoteLogin();
        // A refused remote login keeps the form open; nothing is remembered or connected.
        if (LoginResult != 1) return;
        // From here an error refuses the attempt rather than ending the login.
        passwordAccepted_ = true;
        gf->SetRegistry(QStringLiteral("lastlogin"), app);
        gf->SetRegistry(QStringLiteral("lastusername"),
                        remembered("showuser") == u"f" ? QString() : gf->username);
        gf->SetRegistry(QStringLiteral("login"), QStringLiteral("remote"));
        QDir().mkpath(gf->StartPath + QStringLiteral("Images"));
        QDir().mkpath(gf->StartPath + QStringLiteral("Docs"));
        dbm->ConnectToDatabase(app);
        login->FinishSessionRoles();
        login->Audit();
        return;
    }

    gf->dataURL.clear();
    gf->d_sessionid = QStringLiteral("D_") + TGeneralFunctions::EncryptString(Now());
    // The record of a connection made earlier is still set after a refused password, so a retry
    // goes straight to checking the user. spbnewClick clears it to force a new connection.
    if (!connection) {
        // Painting is off while the connection is made. Every way out of the block, both
        // exceptions included, has to turn it on again, or the form would stay frozen on screen.
        setUpdatesEnabled(false);
        // What failed first, in plain words, then the driver's own text.
        const QString failed = QStringLiteral("Cannot connect to the database of project %1: ").arg(app);
        QString error;
        try {
            error = ConnectToProject(app);
        } catch (const Exception& e) {
            setUpdatesEnabled(true);
            throw Exception(failed + e.Message());
        } catch (...) {
            setUpdatesEnabled(true);
            throw;
        }
        setUpdatesEnabled(true);
        // An error returned as text becomes an exception with the same opening words, so both
        // kinds of failure reach the user through the one handler in BitBtn1Click.
        if (!error.isEmpty()) throw Exception(failed + error);
    }
    const QString user = EditUserName->text();
    gf->username = user;
    login->UserNameText = user;
    if (!login->ValidateUser(user, EditUserPassword->text())) {
        // There is no return after this refusal: a wrong password goes on to the Audit call at the
        // end of the method.
        login->CountFailedLogin();
        refuse(login->Message, EditUserName);
    } else {
        passwordAccepted_ = true;
        gf->username = user;
        gf->AppName = app;
        TLoginStep step = login->ApplyUserAccess();
        // Groups and roles are loaded only when the access check lets the user go on; the first
        // step that does not say Go decides the outcome.
        if (step == TLoginStep::Go) step = login->LoadGroupsAndRoles();
        if (step != TLoginStep::Go) {
            // After a change the old password is of no use: the field is emptied for the new one.
            if (step == TLoginStep::ChangePassword && ShowChangePassword(QString())) {
                EditUserPassword->clear();
                return refuse(login->Message, EditUserPassword);
            }
            return refuse(login->Message, EditUserName);
        }
        // The application, user and language are remembered only from here on, when the password,
        // the access check and the groups have all passed.
        ensureLocalSettings();
        gf->SetRegistry(QStringLiteral("lastlogin"), app);
        gf->SetRegistry(QStringLiteral("lastusername"), gf->username);
        gf->SetRegistry(QStringLiteral("login"), QStringLiteral("local"));
        gf->SetRegistry(QStringLiteral("lastlang"), cblang->currentText());
        gf->currlang = cblang->currentText();
        if (connection) {
            gf->projectname = connection->ProjectName;
            gf->SiteNo = connection->SiteNo;
        }
        QDir().mkpath(gf->StartPath + QStringLiteral("Images"));
        QDir().mkpath(gf->StartPath + QStringLiteral("Docs"));
        LoginResult = 1;
    }
    // An exception from either call still refuses the login, even though LoginResult may already
    // be 1: the handler in BitBtn1Click sets it to 2.
    login->FinishSessionRoles();
    login->Audit();
}

void TFPassWord::SetStructUrl()
{
    QVSClient(dbm->gf->AMSCall)->URL = QVSAddress(dbm->gf->structURL);
}

// Builds the request for the remote login from the form's fields. The password goes in as its MD5
// digest in lower-case hex. The url attribute is made from gf->URL, so RemoteLogin must have set
// that to the application's dataurl before calling this.
QString TFPassWord::BuildLoginXml() const
{
    XmlDocument doc;
    doc.LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc.DocumentElement();
    root.SetAttribute(QStringLiteral("mvrapp"), cbApp->currentText());
    root.SetAttribute(QStringLiteral("username"), EditUserName->text());
    const std::shared_ptr<IMD5> mdn5 = NewMD5();
    mdn5->Update(EditUserPassword->text());
    root.SetAttribute(QStringLiteral("password"), mdn5->AsString().toLower());
    root.SetAttribute(QStringLiteral("url"), QStringLiteral("\\\\") + dbm->gf->URL +
                                                 QStringLiteral("\\Inetpub\\wwwroot\\Scripts\\Molvar\\"));
    root.SetAttribute(QStringLiteral("trace"), QStringLiteral("true"));
    return doc.Xml();
}

// Logs in at the remote application server and fills the session from its answer. LoginResult
// becomes 1 only after the whole answer has been checked; on a refusal it is 2, and attempt()
// stops there.
void TFPassWord::RemoteLogin()
{
    TGeneralFunctions* gf = dbm->gf;
    const XmlNode element = enode3.FindChild(cbApp->currentText());
    // gf->URL serves twice: it holds the structurl while the AMSDataCall client gets its address,
    // then the dataurl for the login client and for BuildLoginXml. The order of these lines
    // matters.
    gf->URL = gf->structURL;
    QVSClient(gf->AMSDataCall)->URL = QVSAddress(gf->URL);
    gf->URL = element.ChildText(QStringLiteral("dataurl")).trimmed();
    gf->dataURL = gf->URL;
    if (gf->dataURL.trimmed().isEmpty()) return;
    gf->RemoteLogin = true;
    THTTPRIO* client = QVSClient(gf->AESCall);
    client->URL = QVSAddress(gf->URL);
    // A timeout of zero or less leaves the client's own settings alone.
    if (gf->iHTTPReceiveTimeoutInMs > 0) {
        client->ConnectTimeout = gf->iHTTPReceiveTimeoutInMs;
        client->ReceiveTimeout = gf->iHTTPReceiveTimeoutInMs;
        client->SendTimeout = gf->iHTTPReceiveTimeoutInMs;
    }
    // A refusal leaves no remote session behind.
    const auto refuseRemote = [&](const QString& message) {
        gf->RemoteLogin = false;
        gf->SessionId.clear();
        refuse(message, EditUserName);
    };

    QString answer;
    try {
        answer = QVS(client).Login(BuildLoginXml());
    } catch (const Exception& e) {
        return refuseRemote(QStringLiteral("The remote login failed: ") + e.Message());
    }
    if (answer.startsWith(u"<error>")) {
        // Removes the opening tag, which is seven characters long.
        answer.remove(0, 7);
        // The message ends where the closing error tag (eight characters up to its ">") begins.
        const qsizetype gt = answer.indexOf(u'>');
        // For "<error>Bad user</error>" the text is now "Bad user</error>" and its ">" is at 15;
        // 15 - 7 = 8 characters leave "Bad user". The lower bound of 0 covers a ">" that comes
        // earlier than a closing tag could, and without any ">" the whole rest is shown.
        return refuseRemote(gt >= 0 ? answer.left(std::max<qsizetype>(0, gt - 7)) : answer);
    }
    // Nineteen fields: eighteen ended by "~", the project name the rest. Anything shorter, or a
    // site number that is not a whole number, is no login: it is refused, never half taken.
    const QStringList fields = answer.split(u'~');
    bool siteOk = false;
    // The site number is read only when there are at least 19 fields. In a shorter answer siteOk
    // stays false, so one test covers both a short answer and a bad number.
    const int site = fields.size() >= 19 ? fields[17].trimmed().toInt(&siteOk) : 0;
    if (!siteOk)
        return refuseRemote(QStringLiteral("The remote application server's answer to the login is incomplete."));

    gf->username = EditUserName->text();
    gf->AppName = cbApp->currentText();
    LoginResult = 1;
    // A right is granted only by "t" or "T"; anything else, an empty field included, withholds it.
    const auto flag = [&fields](int i) { return fields[i].compare(u"t", Qt::CaseInsensitive) == 0; };
    gf->SessionId = fields[0];
    gf->remotedbType = fields[1];
    gf->usergroup = fields[2];
    gf->usergroupno = fields[3];
    gf->AcsBuild = flag(4);
    gf->AcsManage = flag(5);
    gf->AcsTools = flag(6);
    gf->AcsWorkFlow = flag(7);
    gf->AcsSend = flag(8);
    gf->MailFrom = fields[9];
    gf->currencytable = fields[10];
    gf->SQLLower = fields[11];
    gf->DbDateString = fields[14];
    gf->userroles = fields[16];
    gf->SiteNo = site;
    // A project name may itself contain "~" and is then split too: "A~B" arrives as fields 18 and
    // 19 and is joined again here.
    gf->projectname = fields.mid(18).join(u'~');
}

// Opens the change-password dialog and waits for it. True means that it was accepted; attempt()
// then empties the password field, while after a cancel it refuses the login and leaves the field
// as it was.
bool TFPassWord::ShowChangePassword(const QString& adminPassword)
{
    Tfmchangepwd dialog(this);
    dialog.dbm = dbm;
    dialog.adminpassword = adminPassword;
    dialog.prev_pwds = login->prev_pwds;
    // The login goes no further: the user logs in again with the new password.
    if (!login->ChangeReason.isEmpty())
        dialog.reason = login->ChangeReason + QStringLiteral(" Then log in with the new password.");
    return dialog.exec() == QDialog::Accepted;
}

// Opens the connection manager on the current application and reloads the list afterwards, as the
// connections may have changed. The text the user had is put back last, because LoadConnections
// sets its own choice.
void TFPassWord::spbnewClick()
{
    const QString saved = cbApp->currentText();
    {
        TfmManagenew manager(this);
        manager.SelAppName = saved;
        manager.dbm = dbm;
        manager.exec();
    }
    cbApp->clear();
    LoadConnections();
    cbApp->setEditText(saved);
    connection = nullptr;   // the next login connects again
}

void TFPassWord::keyPressEvent(QKeyEvent* e)
{
    // Ctrl+G from any field that leaves the key to the form.
    if (e->key() == Qt::Key_G && (e->modifiers() & Qt::ControlModifier)) {
        // The shortcut follows the button: while the button is hidden it opens nothing, but the
        // key is still used up.
        if (spbnew->isVisible()) spbnewClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFPassWord::closeEvent(QCloseEvent* e)
{
    // A close that arrives while a refusal is still marked is ignored once and clears the mark, so
    // the next close goes through.
    if (LoginResult == 2) {
        LoginResult = 0;
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
