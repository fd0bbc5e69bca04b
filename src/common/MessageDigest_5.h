// The MD5 message digest (RFC 1321) behind the reference-counted interface IMD5.
// Order of use: NewMD5 (or a new TMD5), any number of Update calls, then exactly one of Final,
// AsString or AsGUID. Final does not reset the context; hashing another message starts with Init.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

using ArrayOfLWord = std::vector<uint32_t>;

inline constexpr char IID_IMD5[] = "{887C9EF0-15B9-41B4-A403-0431793B6E41}";

class IMD5 {
public:
    virtual ~IMD5() = default;
    virtual void Init() = 0;
    // Adds the first Len bytes of Input (never more than Input holds).
    virtual void Update(const QByteArray& Input, uint32_t Len) = 0;
    // Adds the UTF-8 bytes of the text.
    virtual void Update(const QString& Input) = 0;
    // Finishes the message and returns the 16 digest bytes.
    virtual QByteArray Final() = 0;
    // 32 upper-case hexadecimal digits of Final.
    virtual QString AsString() = 0;
    // The same digits as {8-4-4-4-12}, in digest byte order.
    virtual QString AsGUID() = 0;
};

class TMD5 : public IMD5 {
public:
    TMD5();
    void Init() override;
    void Update(const QByteArray& Input, uint32_t Len) override;
    void Update(const QString& Input) override;
    QByteArray Final() override;
    QString AsString() override;
    QString AsGUID() override;

private:
    void Transform(const uint8_t* block, uint32_t shift);
    static void Decode(ArrayOfLWord& Dst, const uint8_t* Src, uint32_t Len, uint32_t shift);
    static void Encode(QByteArray& Dst, const ArrayOfLWord& Src, uint32_t Len);

    ArrayOfLWord FContextState;        // A, B, C, D
    ArrayOfLWord FContextCount;        // message length in bits: low word, high word
    QByteArray FContextBuffer;         // the bytes of the current incomplete 64-byte block
};

// A new, initialised digest; it lives as long as a reference to it does.
std::shared_ptr<IMD5> NewMD5();
