// TTarvoEVAL: the expression evaluator bound to the data of one form transaction. It keeps
// everything of TEVAL and adds the variables of stock valuation, grid position, workflow and
// attachments, its own built-in functions (registered after the base's, so a name both register
// keeps the base's result letter), the two ways of reaching form data (a structure model or a
// transaction buffer, both owned by the host) and a stock valuator made and freed with it.
//
// Dispatch: CallFunction clears the result, turns "~e~" arguments into empty texts, runs the base
// dispatcher for every name and then this class's branch of the name, converting the arguments
// the branch needs (integer, number, date-time, date, first character). A failing built-in is
// logged ("\uTarvoEval\CallFunction - ") and traced, and raised only while `raiseonactionerr` is
// set or an action error is pending in the settings object; otherwise evaluation goes on with the
// result the call had when it failed. A built-in whose body is not part of this build raises
// EBuiltinNotAvailable, which passes that path, so the evaluation fails with its text.
#pragma once

#include <QString>
#include <memory>

#include "UParse.h"

class TBOM;
class TDBManager;
class TMvProvider;
class TStoreData;
class TStructDef;
class TValueStock;
class TXDS;

class TTarvoEVAL : public TEVAL {
public:
    // MvPro: the session's provider (not owned). Its manager `MvPro->dbm` is the connection's and
    // must have a current connection: the two work datasets are made on it. A failure frees what
    // was built and passes the error on.
    explicit TTarvoEVAL(TMvProvider* MvPro);
    ~TTarvoEVAL() override;

    void CallFunction(const QString& FncName, TParamArray Params, int ParamCount, QString& Result) override;

    // Form data, owned by the host. Assigning a structure model (null included) switches to
    // structure mode; nothing switches back except a host clearing WorkOnStructDef.
    TStoreData* StoreData() const { return fStoreData; }
    void SetStoreData(TStoreData* Value) { fStoreData = Value; }
    TStoreData* WithTransStoreData() const { return wStoreData; }
    void SetWithTransStoreData(TStoreData* Value) { wStoreData = Value; }
    TStructDef* StructDef() const { return fStructDef; }
    void SetStructDef(TStructDef* Value);

    // The length of a text in 16-bit units (the base's getlength answers the same).
    int GetLength(const QString& value) const;

    TXDS* work = nullptr;               // working dataset of the actions; made by them
    TBOM* BOM = nullptr;                // bill-of-materials worker, made and freed per call
    int FieldWidth = 0;                 // width of the field last read by GetValue; 0 = none
    int FieldDec = 0;                   // its decimals
    QString lastRandomNo;               // clock part of the last randomno
    int nownum = 0;                     // randomno counter within one second
    std::unique_ptr<TValueStock> valuestock;
    bool WorkOnStoreData = true;
    bool WorkOnStructDef = false;
    bool FromDev = false;               // form-data functions record the fields they touch
    QString BulkFileOutput;
    std::unique_ptr<TXDS> mvds;         // work dataset of the web calls' job rows
    std::unique_ptr<TXDS> cxds;         // a second work dataset on the same connection
    QString SchJobid;
    bool ForMvScript = false;

private:
    // This class's branch of a (lower-case) name after the base dispatcher has run.
    void Dispatch(const QString& name, const TParamArray& p, QString& Result);
    void CopyFile(const QString& source, const QString& target);

    TStoreData* fStoreData = nullptr;
    TStoreData* wStoreData = nullptr;
    TStructDef* fStructDef = nullptr;
};
