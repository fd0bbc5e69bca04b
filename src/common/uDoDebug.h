// TDoDebug: the trace and error log of one session. `Msg` traces a line (written to the trace
// file while tracing is on, otherwise collected or dropped); `Log` appends one error line to the
// error-log file. Writing never fails the caller: a file that cannot be written is reported once
// on stderr and the traced operation goes on.
#pragma once

#include <QString>
#include <functional>

#include "TStringList.h"

// The trace entry point: one line of text, no result.
using TOnDebug = std::function<void(const QString&)>;

class TDoDebug {
public:
    TDoDebug();
    virtual ~TDoDebug();
    TDoDebug(const TDoDebug&) = delete;
    TDoDebug& operator=(const TDoDebug&) = delete;

    // Tracing on or off. Switching on starts a new trace file (the old one is deleted, except
    // for a service) whose first line is `exedetails`; `Msg` is rebound to the matching writer.
    bool Active() const { return fActive; }
    void SwitchTracing(bool value);
    void SetActive(bool value) { SwitchTracing(value); }

    // Bound to WriteTraceLine while tracing is on, to CollectTraceLine while it is off.
    TOnDebug Msg;
    // False when a line given to Msg goes nowhere (Msg is the collector and nothing is being
    // collected), so that a caller may skip composing it.
    bool TakesLines() const;

    QString filename;       // the trace file; "tracemsg.txt" in the current folder when empty
    QString debugcomp;      // when set, lines traced while tracing is off are kept in tracefile
    QString exedetails;     // first line of every new trace file
    QString Mvr_logfname;   // the error-log file; empty: no error log
    TStringList tracefile;  // lines collected while tracing is off
    bool isservice = false; // a service host: no file deleted, nothing collected, no error log
    bool bWriteFlag = true; // the trace writer writes only while this is set

    // Appends one line to the error log (nothing for a service or without a file name).
    void Log(const QString& s);
    // Kept for callers; does nothing.
    void clear() {}

    void WriteTraceLine(const QString& line);
    void CollectTraceLine(const QString& line);

private:
    bool fActive = false;
    bool traceFailureReported_ = false;
    bool logFailureReported_ = false;
};
