#include "RtlStreams.h"

#include "AnsiCodec.h"
#include "RtlExceptions.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- TStream ----

int64_t TStream::Position() const { return const_cast<TStream*>(this)->Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count) throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(QStringLiteral("Stream write error"));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 64 * 1024;
    QByteArray buffer(int(std::min(count, kChunk)), Qt::Uninitialized);
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.constData(), n);
        left -= n;
    }
    return count;
}

QByteArray TStream::ReadAll()
{
    const int64_t n = std::max<int64_t>(0, Size() - Position());
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    bytes.resize(qsizetype(std::max<int64_t>(0, Read(bytes.data(), n))));
    return bytes;
}

void TStream::WriteBytes(const QByteArray& bytes) { WriteBuffer(bytes.constData(), bytes.size()); }

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    if (pos_ < 0 || count <= 0 || pos_ >= data_.size()) return 0;
    const int64_t n = std::min<int64_t>(count, data_.size() - pos_);
    std::memcpy(buffer, data_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (pos_ < 0 || count <= 0) return 0;
    const int64_t end = pos_ + count;
    if (end > data_.size()) {
        const qsizetype old = data_.size();
        data_.resize(qsizetype(end));
        if (pos_ > old) std::memset(data_.data() + old, 0, size_t(pos_ - old));   // gap after a seek past the end
    }
    std::memcpy(data_.data() + pos_, buffer, size_t(count));
    pos_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: pos_ = offset; break;
    case TSeekOrigin::soCurrent: pos_ += offset; break;
    case TSeekOrigin::soEnd: pos_ = data_.size() + offset; break;
    }
    return pos_;
}

void TMemoryStream::SetSize(int64_t size)
{
    const qsizetype old = data_.size();
    data_.resize(qsizetype(std::max<int64_t>(0, size)));
    if (data_.size() > old) std::memset(data_.data() + old, 0, size_t(data_.size() - old));
    pos_ = std::min<int64_t>(pos_, data_.size());
}

void TMemoryStream::Clear()
{
    data_.clear();
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const QString& fileName)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const QString& fileName) const
{
    TFileStream file(fileName, TFileMode::fmCreate);
    SaveToStream(file);
}

// Replaces the content with the whole source; the own position is kept (within the new size).
void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const int64_t count = source.Size();
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    source.ReadBuffer(bytes.data(), count);
    data_ = std::move(bytes);
    pos_ = std::min<int64_t>(pos_, data_.size());
}

void TMemoryStream::SaveToStream(TStream& dest) const { dest.WriteBuffer(data_.constData(), data_.size()); }

// ---- TFileStream ----

TFileStream::TFileStream(const QString& fileName, TFileMode mode) : TFileStream(fileName, mode, 0644) {}

TFileStream::TFileStream(const QString& fileName, TFileMode mode, unsigned rights) : fileName_(fileName)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenWrite: flags |= O_WRONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const QByteArray path = QFile::encodeName(fileName);
    do {
        fd_ = ::open(path.constData(), flags, mode_t(rights));
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        const QString what = mode == TFileMode::fmCreate ? QStringLiteral("Cannot create file \"%1\". %2")
                                                          : QStringLiteral("Cannot open file \"%1\". %2");
        throw EFOpenError(what.arg(fileName, reason));
    }
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent   ? SEEK_CUR
                                                          : SEEK_END;
    return ::lseek(fd_, off_t(offset), whence);
}

int64_t TFileStream::Size() const
{
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

// Cuts or extends the file; the position moves to the new end.
void TFileStream::SetSize(int64_t size)
{
    if (::ftruncate(fd_, off_t(size)) != 0 || ::lseek(fd_, off_t(size), SEEK_SET) < 0)
        throw EInOutError(QStringLiteral("Cannot set the size of \"%1\". %2")
                              .arg(fileName_, QString::fromLocal8Bit(std::strerror(errno))));
}

// ---- TStringStream ----

namespace {

QByteArray encodeText(const QString& text, TTextEncoding enc)
{
    switch (enc) {
    case TTextEncoding::Ansi: return ToAnsi(text);
    case TTextEncoding::UTF8: return text.toUtf8();
    case TTextEncoding::Cp1252: return ToCp1252(text);
    case TTextEncoding::UTF16LE: {
        QStringEncoder encode(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return encode(text);
    }
    }
    return QByteArray();
}

QString decodeText(const QByteArray& bytes, TTextEncoding enc)
{
    switch (enc) {
    case TTextEncoding::Ansi: return FromAnsi(bytes);
    case TTextEncoding::UTF8: return QString::fromUtf8(bytes);
    case TTextEncoding::Cp1252: return FromCp1252(bytes);
    case TTextEncoding::UTF16LE: {
        QStringDecoder decode(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return decode(bytes.left(bytes.size() & ~qsizetype(1)));   // an odd last byte is no character
    }
    }
    return QString();
}

}  // namespace

TStringStream::TStringStream(const QString& text, TTextEncoding enc)
    : TMemoryStream(encodeText(text, enc)), enc_(enc)
{
}

QString TStringStream::DataString() const { return decodeText(Bytes(), enc_); }

void TStringStream::WriteString(const QString& text) { WriteBytes(encodeText(text, enc_)); }
