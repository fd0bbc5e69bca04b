// Byte streams: an abstract TStream with position and size, a memory stream, a file stream and
// a string stream that keeps its text in a chosen encoding.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;          // bytes actually read
    virtual int64_t Write(const void* buffer, int64_t count) = 0;   // bytes actually written
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;   // new position
    virtual int64_t Size() const = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() const;
    void SetPosition(int64_t pos);
    // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short transfer.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position (count 0: the whole source from its start).
    int64_t CopyFrom(TStream& source, int64_t count);
    QByteArray ReadAll();      // from the position to the end
    void WriteBytes(const QByteArray& bytes);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray bytes) : data_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() const override { return data_.size(); }
    void SetSize(int64_t size) override;
    void Clear();
    void LoadFromFile(const QString& fileName);        // EFOpenError "Cannot open file \"<name>\"..."
    void SaveToFile(const QString& fileName) const;    // EFCreateError-like EFOpenError on failure
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& dest) const;
    const QByteArray& Bytes() const { return data_; }
    QByteArray& Bytes() { return data_; }
private:
    QByteArray data_;
    int64_t pos_ = 0;
};

enum class TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
public:
    TFileStream(const QString& fileName, TFileMode mode);   // EFOpenError when it cannot open
    TFileStream(const QString& fileName, TFileMode mode, unsigned rights);   // rights of a created file (0644 otherwise)
    ~TFileStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() const override;
    void SetSize(int64_t size) override;
    const QString& FileName() const { return fileName_; }
private:
    QString fileName_;
    int fd_ = -1;
};

// Ansi follows the configured ANSI code page; Cp1252 is windows-1252 whatever that setting is.
enum class TTextEncoding { Ansi, UTF8, UTF16LE, Cp1252 };

class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const QString& text = QString(), TTextEncoding enc = TTextEncoding::Ansi);
    QString DataString() const;                   // the bytes decoded with the stream's encoding
    void WriteString(const QString& text);        // encoded and written at the position
    TTextEncoding Encoding() const { return enc_; }
    // Changes how the bytes are read and written as text from now on; the bytes stay as they are.
    void SetEncoding(TTextEncoding enc) { enc_ = enc; }
private:
    TTextEncoding enc_;
};
