// The one rule for names that hold secrets: every trace, log and job row that writes a name with
// its value asks IsSecretName before it writes the value in clear.
#pragma once
#include <QString>

// Whether a name looks like it holds a secret. Two kinds of stem, in any letter case:
// - pass, pwd, pswd, token, secret, key, auth, credential, cookie, session, bearer, jwt and
//   signature count wherever they stand in the name;
// - pin, otp, totp, sig, cvv, cvc, iban, ssn and the card-number stems (creditcard, cardnum,
//   cardno, ccnum, ccno) count when they begin or end a word of the name. Words are split at
//   anything but a letter (digits, "_", "-", ".", blanks) and before a capital that follows a
//   small letter ("smsPin", "api_sig", "cvv2"); a run of letters without such a change is one
//   word, so "userpin" and "smspin" end with "pin", "PINNUMBER" and "PINs" begin with it. A stem may run on over the next words when it begins a word
//   ("card_number", "CreditCard"), never when it starts inside one ("stepIn" is no pin).
// Masking a harmless value costs nothing and writing a secret in clear cannot be undone, so the
// rule leans to masking ("pinned" and "signal" are masked); "spinner", "shipping", "option" and
// "className" are kept.
bool IsSecretName(const QString& name);

// A value as a trace may show it beside its name: "*****" when the name looks secret and the
// value is not empty, the value itself otherwise.
QString TracedValue(const QString& name, const QString& value);
