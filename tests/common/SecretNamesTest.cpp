// The one rule for secret names: a table of names that are masked and names that are kept.
#include <gtest/gtest.h>

#include "SecretNames.h"

namespace {

TEST(SecretNames, NamesAreMaskedByTheirStemsAndWords)
{
    struct Case {
        const char* name;
        bool secret;
    };
    const Case cases[] = {
        // Stems that count anywhere in the name.
        {"password", true}, {"pdf_password", true}, {"mailpassword", true}, {"dbpasswordold", true}, {"pwd", true},
        {"API_KEY", true}, {"apikey", true}, {"aeskey", true}, {"accessToken", true}, {"client_secret", true},
        {"Authorization", true}, {"sessionid", true}, {"bearer", true}, {"api_jwt", true}, {"req_signature", true},
        // pin: a word of its own, or the beginning or the end of one, in any case.
        {"pin", true}, {"PIN", true}, {"pincode", true}, {"userpin", true}, {"smspin", true}, {"PINNUMBER", true},
        {"user_pin", true}, {"cardPin", true}, {"pin2", true}, {"Pin-Code", true}, {"atm.pin", true}, {"PINs", true},
        // one-time codes.
        {"otp", true}, {"otpcode", true}, {"otp_code", true}, {"smsOtp", true}, {"totp", true}, {"TOTP_SEED", true},
        {"hotp", true},
        // signatures, card numbers and other personal numbers.
        {"apiSig", true}, {"sig", true}, {"hmac_sig", true}, {"cvv", true}, {"CVV2", true}, {"cardCvc", true},
        {"iban", true}, {"IBAN", true}, {"payee_iban", true}, {"ssn", true}, {"employeeSSN", true}, {"creditcard", true},
        {"CreditCardNo", true}, {"credit_card", true}, {"cardnumber", true}, {"card_number", true}, {"cardNo", true},
        {"ccnum", true}, {"cc_no", true},
        // The rule leans to masking: these begin with a stem.
        {"pinned", true}, {"signal", true},
        // Names that hold the letters inside a word, or across words from inside one, are kept.
        {"spinner", false}, {"shipping", false}, {"mapping", false}, {"option", false}, {"footprint", false},
        {"hotpot", false}, {"hotplate", false}, {"stepIn", false}, {"className", false}, {"bossName", false},
        {"assigned", false}, {"design", false}, {"discardNumber", false}, {"Caribbean", false}, {"custid", false},
        {"report", false}, {"outfile", false}, {"language", false}, {"", false}, {"_-.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSecretName(QString::fromLatin1(c.name)), c.secret) << c.name;
}

}  // namespace
