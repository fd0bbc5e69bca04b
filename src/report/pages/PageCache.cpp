// The page list: pages in memory up to a bound, the rest in an unnamed cache file, and the
// compact binary form a page's items take there.
#include "budget/RunBudget.h"
#include "PreparedPages.h"
#include "RtlExceptions.h"
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <array>
#include <bit>
#include <type_traits>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <type_traits>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rpt {

// One cache file shared by a page list and its copies. It is opened without a name where the
// file system allows it, else created and unlinked at once: the open descriptor is the only way
// to it, and the file goes when the descriptor is closed or the process ends.
//
// Pictures are kept apart from the pages, once for each content: a page's picture item refers
// to its stored copy, so a logo or a gradient printed on every row of a long list takes its
// bytes once. The file's growth counts against the run's budget (RunBudget::pageFile), and a
// file system running short of room ends the run before it is full.
class PageCacheFile {
public:
    // Where a stored picture lies in the file.
    struct Stored {
        qint64 offset = -1;   // -1: a null image
        qint64 length = 0;
    };

    PageCacheFile() : folder_(QDir::tempPath()) {
        // The temp folder as Qt resolves it: empty when TMPDIR names a folder that is not there.
        if (folder_.isEmpty())
            throw EInOutError(QStringLiteral("Cannot create the page cache file: the temp folder \"%1\" does not exist")
                                  .arg(qEnvironmentVariable("TMPDIR")));
        const QByteArray dir = QFile::encodeName(folder_);
#ifdef O_TMPFILE
        fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (fd_ < 0) {
            QByteArray name = dir + "/rivlet-pages-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(name.constData());
        }
        if (fd_ < 0)
            throw EInOutError(QStringLiteral("Cannot create the page cache file in %1: %2")
                                  .arg(folder_, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~PageCacheFile() { ::close(fd_); }
    PageCacheFile(const PageCacheFile&) = delete;
    PageCacheFile& operator=(const PageCacheFile&) = delete;

    qint64 size() const { return size_; }

    // Appends the bytes; returns where they start.
    qint64 append(const char* data, qint64 length) {
        const qint64 at = size_;
        RunBudget::pageFile(size_ + length, folder_);
        if (size_ + length > nextRoomCheck_) checkRoom(length);
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(fd_, data + done, size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EInOutError(QStringLiteral("Cannot write the page cache file in %1: %2")
                                      .arg(folder_, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC))));
            done += n;
        }
        size_ += length;
        return at;
    }

    QByteArray read(qint64 offset, qint64 length) const {
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EInOutError(QStringLiteral("Cannot read the page cache file in %1: %2")
                                      .arg(folder_, n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it ends early")));
            done += n;
        }
        return bytes;
    }

    // The picture's stored copy, written the first time its content is seen.
    Stored store(const QImage& image);
    // The stored picture; the same stored copy gives the same image (shared pixels) while it is
    // among the pictures read back last, so that a PDF holds it once.
    QImage picture(const Stored& at) const;

private:
    // Room the file system keeps free: the run ends before it writes into it.
    static constexpr qint64 kKeepFree = 256LL * 1024 * 1024;
    // The file system's room is looked at each time the file has grown by this much.
    static constexpr qint64 kRoomCheckBytes = 64LL * 1024 * 1024;
    // Pictures read back that stay decoded: this many at most, and this many bytes.
    static constexpr size_t kReadPictures = 32;
    static constexpr qint64 kReadPictureBytes = 64LL * 1024 * 1024;

    void checkRoom(qint64 length) {
        nextRoomCheck_ = size_ + length + kRoomCheckBytes;
        struct statvfs fs {};
        if (::fstatvfs(fd_, &fs) != 0) return;
        const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (room - kRoomCheckBytes - length < kKeepFree)
            throw EInOutError(QStringLiteral("Cannot write the page cache file in %1: it holds %2 MB and the disk has only %3 MB "
                                             "left, of which %4 MB are kept free")
                                  .arg(folder_).arg(size_ >> 20).arg(room >> 20).arg(kKeepFree >> 20));
    }

    QString folder_;
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 nextRoomCheck_ = 0;
    // Pictures stored: by the image's cache key (the same shared image printed again), and by
    // a digest of their content (the same pixels made again).
    std::unordered_map<qint64, Stored> byKey_;
    std::map<QByteArray, Stored> byContent_;
    mutable std::deque<std::pair<qint64, QImage>> read_;   // by offset, oldest first
    mutable qint64 readBytes_ = 0;
};

namespace {

// ---- the binary form of a page's items ----
//
// The file lives only as long as the process that wrote it, so values go as their bytes in
// memory, appended and read back with a copy each rather than through a stream. A dense list
// puts hundreds of texts on each of tens of thousands of pages, so an item goes against what
// the items before it on the same page left (WrittenPage, ReadPage), and a text of a list row
// takes little more than its characters:
//  - counts and string lengths go as variable-length numbers, seven bits a byte;
//  - Latin-1 strings go a byte a character;
//  - each edge of a box (left, top, width, height) goes as its place among the last values of
//    that edge on the page where it is one of them (a row's texts share their top and height,
//    a list's columns their left edges and widths), else in full;
//  - a text's look (font, colour, alignment, spacing) goes once per page, then as its place;
//  - a frame's pens that are those of the frame before, and a picture stored as the picture
//    before, go as a bit each.
// An item's first byte holds its tag in the low three bits and flags of its kind above them.
// An item that does not show in every output comes after a byte of its own (OutputsTag, the
// outputs above it); the others, nearly all, take no byte for it. So does a turned frame, fill
// or picture, the byte's kTurnedItem set and its turn and turned box after it, and an item cut
// to a part of the page (itemCut), the byte's kCutItem set and the part after those.

enum Tag : quint8 { TextTag, FrameTag, FillTag, LineTag, ShapeTag, PictureTag, BarsTag, OutputsTag };
constexpr quint8 kTagBits = 3;
constexpr quint8 kTagMask = (1 << kTagBits) - 1;
// A text's flags: it is turned (its turn and turned box follow); it tells its paragraphs (its
// line marks and indent follow).
constexpr quint8 kTurned = 1 << kTagBits;
constexpr quint8 kParagraphs = 1 << (kTagBits + 1);
constexpr quint8 kCellBox = 1 << 7;   // a frame's or fill's: a rich-text table cell's
constexpr quint8 kTurnedItem = 1 << 7;   // an OutputsTag's: the item after it is turned
constexpr quint8 kCutItem = 1 << 6;      // an OutputsTag's: the item after it is cut
static_assert((kAllOutputs << kTagBits) < kCutItem);
// A picture's flags: its fit in two bits, drawn as the page's back, stored as the picture before.
constexpr quint8 kPictureBack = 1 << 6;
constexpr quint8 kSamePicture = 1 << 7;

static_assert(std::is_trivially_copyable_v<QColor> && std::is_trivially_copyable_v<QRectF> &&
              std::is_trivially_copyable_v<QPointF>);

[[noreturn]] void unreadable() { throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read")); }

// Writes into a std::string: a page is thousands of small appends, which it takes without the
// checks of a shared byte array.
struct ByteWriter {
    std::string& b;
    template <typename T>
    void put(const T& v) const {
        static_assert(std::is_trivially_copyable_v<T>);
        b.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void putCount(quint64 n) const {
        for (; n >= 0x80; n >>= 7) b.push_back(char(n | 0x80));
        b.push_back(char(n));
    }
    // A null string goes as 0, apart from an empty one; any other as one more than its length
    // times two, plus one where every character is Latin-1 and takes a byte.
    void put(const QString& text) const {
        if (text.isNull()) return putCount(0);
        const qsizetype n = text.size();
        const QChar* c = text.constData();
        bool latin1 = true;
        for (qsizetype i = 0; i < n && latin1; ++i) latin1 = c[i].unicode() < 0x100;
        putCount(quint64(n) * 2 + (latin1 ? 1 : 0) + 1);
        if (!latin1) return void(b.append(reinterpret_cast<const char*>(c), size_t(n) * sizeof(QChar)));
        const size_t at = b.size();
        b.resize(at + size_t(n));
        for (qsizetype i = 0; i < n; ++i) b[at + size_t(i)] = char(c[i].unicode());
    }
    void put(const QStringList& list) const {
        putCount(quint64(list.size()));
        for (const QString& text : list) put(text);
    }
    void put(const Pen& pen) const {
        put(pen.color);
        put(pen.width);
        put(quint8(pen.style));
    }
};

class ByteReader {
public:
    explicit ByteReader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    size_t left() const { return size_t(end_ - p_); }

    template <typename T>
    void get(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (const char* at = take(sizeof v)) std::memcpy(&v, at, sizeof v);
    }
    quint64 count() {
        quint64 n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const char* at = take(1);
            if (!at) return 0;
            n |= quint64(quint8(*at) & 0x7F) << shift;
            if (!(quint8(*at) & 0x80)) return n;
        }
        fail();
        return 0;
    }
    void get(QString& text) {
        const quint64 header = count();
        if (header == 0) {
            text = QString();
            return;
        }
        const quint64 size = (header - 1) / 2;
        if (size > left()) return fail();
        if ((header - 1) & 1) {
            if (const char* at = take(size_t(size))) text = QString::fromLatin1(at, qsizetype(size));
        } else if (const char* at = take(size_t(size) * sizeof(QChar))) {
            text = QString(reinterpret_cast<const QChar*>(at), qsizetype(size));
        }
    }
    void get(QStringList& list) {
        const quint64 n = count();
        if (n > left()) return fail();   // every string takes a byte at least
        list.clear();
        list.reserve(qsizetype(n));
        for (quint64 i = 0; i < n && ok_; ++i) get(list.emplace_back());
    }
    void get(Pen& pen) {
        quint8 style = 0;
        get(pen.color);
        get(pen.width);
        get(style);
        pen.style = LineStyle(style);
    }
    void fail() {
        ok_ = false;
        p_ = end_;
    }

private:
    const char* take(size_t n) {
        if (!ok_ || left() < n) {
            fail();
            return nullptr;
        }
        const char* at = p_;
        p_ += n;
        return at;
    }
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

// Images go as their pixels in their own format, so they come back exactly as they were.
QByteArray imageBytes(const QImage& image) {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << qint32(image.format());
    if (image.isNull()) return bytes;
    s << qint32(image.width()) << qint32(image.height()) << qint32(image.dotsPerMeterX()) << qint32(image.dotsPerMeterY())
      << image.colorTable();
    s.writeRawData(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    return bytes;
}
QImage imageOf(const QByteArray& bytes, bool& ok) {
    QDataStream s(bytes);
    qint32 format = 0, w = 0, h = 0, dpmX = 0, dpmY = 0;
    s >> format;
    if (format == QImage::Format_Invalid) return QImage();
    QList<QRgb> colors;
    s >> w >> h >> dpmX >> dpmY >> colors;
    if (s.status() != QDataStream::Ok || w <= 0 || h <= 0 || format <= 0 || format >= QImage::NImageFormats) {
        ok = false;
        return QImage();
    }
    QImage image(w, h, QImage::Format(format));
    image.setDotsPerMeterX(dpmX);
    image.setDotsPerMeterY(dpmY);
    if (!colors.isEmpty()) image.setColorTable(colors);
    if (s.readRawData(reinterpret_cast<char*>(image.bits()), int(image.sizeInBytes())) != image.sizeInBytes()) ok = false;
    return image;
}

// The last values of one edge of the boxes on a page, the newest taking the place of the
// oldest. Values are told apart by their bits, so every value comes back exactly.
class RecentValues {
public:
    static constexpr quint8 kNone = 15;   // not among them: the value follows in full
    quint8 find(double v) const {
        const quint64 bits = std::bit_cast<quint64>(v);
        for (quint8 i = 0; i < count_; ++i)
            if (bits_[i] == bits) return i;
        return kNone;
    }
    void add(double v) {
        bits_[next_] = std::bit_cast<quint64>(v);
        next_ = quint8((next_ + 1) % kNone);
        if (count_ < kNone) ++count_;
    }
    bool has(quint8 i) const { return i < count_; }
    double at(quint8 i) const { return std::bit_cast<double>(bits_[i]); }

private:
    std::array<quint64, kNone> bits_{};
    quint8 count_ = 0;
    quint8 next_ = 0;
};

// A box as two bytes of four places (left, top, width, height), each edge not among the recent
// values then in full.
void putBox(const ByteWriter& w, RecentValues (&edges)[4], const QRectF& box) {
    const double now[4] = {box.x(), box.y(), box.width(), box.height()};
    quint8 place[4];
    for (int i = 0; i < 4; ++i) place[i] = edges[i].find(now[i]);
    w.put(quint8(place[0] | place[1] << 4));
    w.put(quint8(place[2] | place[3] << 4));
    for (int i = 0; i < 4; ++i) {
        if (place[i] != RecentValues::kNone) continue;
        w.put(now[i]);
        edges[i].add(now[i]);
    }
}
QRectF getBox(ByteReader& r, RecentValues (&edges)[4]) {
    quint8 low = 0, high = 0;
    r.get(low);
    r.get(high);
    const quint8 place[4] = {quint8(low & 15), quint8(low >> 4), quint8(high & 15), quint8(high >> 4)};
    double v[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (place[i] != RecentValues::kNone) {
            if (!edges[i].has(place[i])) unreadable();
            v[i] = edges[i].at(place[i]);
            continue;
        }
        r.get(v[i]);
        if (!r.ok()) unreadable();
        edges[i].add(v[i]);
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

bool samePen(const Pen& a, const Pen& b) {
    return a.color == b.color && std::bit_cast<quint64>(a.width) == std::bit_cast<quint64>(b.width) && a.style == b.style;
}

bool sameLook(const TextItem& a, const TextItem& b) {
    return a.font == b.font && a.font.family.isNull() == b.font.family.isNull() && a.color == b.color && a.hAlign == b.hAlign && a.vAlign == b.vAlign && a.lineHeight == b.lineHeight
           && a.gapX == b.gapX && a.gapY == b.gapY && a.rotation == b.rotation && a.clip == b.clip && a.rightToLeft == b.rightToLeft
           && a.printerStyle == b.printerStyle;
}

// A page's texts come in a handful of looks: each look goes once per page, and a text names
// the one it has by one more than its place in that list (0: a new look follows).
constexpr size_t kMostLooks = 4096;   // later new looks go with their text each time

// What the items written so far on a page leave for the next ones.
struct WrittenPage {
    std::vector<const TextItem*> looks;
    size_t lastLook = 0;
    RecentValues edges[4];
    const FrameItem* frame = nullptr;                // the frame before
    PageCacheFile::Stored picture{-2, 0};            // the picture before; none yet
    // One more than the look's place, or 0 when it is new.
    quint64 findLook(const TextItem& t) {
        if (lastLook < looks.size() && sameLook(*looks[lastLook], t)) return lastLook + 1;
        for (size_t i = looks.size(); i-- > 0;)
            if (sameLook(*looks[i], t)) return (lastLook = i) + 1;
        return 0;
    }
};

// The same as the reader sees it.
struct ReadPage {
    std::vector<TextItem> looks;
    RecentValues edges[4];
    std::optional<std::array<Pen, 4>> pens;          // the pens of the frame before
    PageCacheFile::Stored picture{-2, 0};
};

bool dotMatrixLook(const TextItem& t) { return t.font.pitch != 0 || t.printerStyle != 0; }

void putLook(const ByteWriter& w, const TextItem& t) {
    const quint8 flags = quint8(t.font.bold) | quint8(t.font.italic) << 1 | quint8(t.font.underline) << 2
                        | quint8(t.font.strikeOut) << 3 | quint8(t.clip) << 4 | quint8(t.font.charSpacing != 0) << 5 | quint8(t.rightToLeft) << 6
                        | quint8(dotMatrixLook(t)) << 7;
    w.put(t.font.family);
    w.put(qint32(t.font.pixelSize));
    w.put(flags);
    w.put(t.color);
    w.put(quint8(t.hAlign));
    w.put(quint8(t.vAlign));
    w.put(t.lineHeight);
    w.put(t.gapX);
    w.put(t.gapY);
    w.put(qint16(t.rotation));
    if (t.font.charSpacing != 0) w.put(t.font.charSpacing);   // most texts have none: no bytes
    if (dotMatrixLook(t)) {   // only dot-matrix memos have them
        w.put(t.font.pitch);
        w.put(t.printerStyle);
    }
}
void getLook(ByteReader& r, TextItem& t) {
    qint32 pixelSize = 0;
    quint8 flags = 0, h = 0, v = 0;
    qint16 rotation = 0;
    r.get(t.font.family);
    r.get(pixelSize);
    r.get(flags);
    r.get(t.color);
    r.get(h);
    r.get(v);
    r.get(t.lineHeight);
    r.get(t.gapX);
    r.get(t.gapY);
    r.get(rotation);
    t.font.pixelSize = pixelSize;
    t.font.bold = flags & 1;
    t.font.italic = flags & 2;
    t.font.underline = flags & 4;
    t.font.strikeOut = flags & 8;
    t.clip = flags & 16;
    t.rightToLeft = flags & 64;
    t.hAlign = HAlign(h);
    t.vAlign = VAlign(v);
    t.rotation = rotation;
    t.font.charSpacing = 0;
    if (flags & 32) r.get(t.font.charSpacing);
    t.font.pitch = 0;
    t.printerStyle = 0;
    if (flags & 128) {
        r.get(t.font.pitch);
        r.get(t.printerStyle);
    }
}

struct ItemWriter {
    ByteWriter w;
    PageCacheFile& file;
    WrittenPage& page;
    void operator()(const TextItem& t) const {
        const bool paragraphs = !t.lineMarks.isEmpty() || t.indent != 0;
        w.put(quint8(TextTag | (t.turn != 0 ? kTurned : 0) | (paragraphs ? kParagraphs : 0)));
        putBox(w, page.edges, t.rect);
        w.put(t.lines);
        if (paragraphs) {
            w.putCount(quint64(t.lineMarks.size()));
            w.b.append(t.lineMarks.constData(), size_t(t.lineMarks.size()));
            w.put(t.indent);
        }
        const quint64 look = page.findLook(t);
        w.putCount(look);
        if (look == 0) {
            putLook(w, t);
            if (page.looks.size() < kMostLooks) page.looks.push_back(&t);
        }
        if (t.turn == 0) return;
        w.put(qint16(t.turn));
        w.put(t.turnBox);
    }
    void operator()(const FrameItem& f) const {
        const Pen* pens[4] = {&f.leftPen, &f.topPen, &f.rightPen, &f.bottomPen};
        quint8 same = 0;
        if (const FrameItem* b = page.frame) {
            const Pen* before[4] = {&b->leftPen, &b->topPen, &b->rightPen, &b->bottomPen};
            for (int i = 0; i < 4; ++i) same |= quint8(samePen(*before[i], *pens[i])) << i;
        }
        const quint8 sides = quint8(f.left) | quint8(f.top) << 1 | quint8(f.right) << 2 | quint8(f.bottom) << 3;
        w.put(quint8(FrameTag | sides << kTagBits | (f.cell ? kCellBox : 0)));
        putBox(w, page.edges, f.rect);
        w.put(same);
        for (int i = 0; i < 4; ++i)
            if (!(same & 1 << i)) w.put(*pens[i]);
        page.frame = &f;
    }
    void operator()(const FillItem& f) const {
        // A hatch in the tag's free bits: a plain fill takes no byte more.
        static_assert(int(Hatch::DiagCross) < 8);
        w.put(quint8(FillTag | quint8(f.hatch) << kTagBits | (f.cell ? kCellBox : 0)));
        putBox(w, page.edges, f.rect);
        w.put(f.color);
        if (f.hatch != Hatch::None) w.put(f.hatchColor);
    }
    void operator()(const LineItem& l) const {
        w.put(quint8(LineTag));
        w.put(l.from);
        w.put(l.to);
        w.put(l.pen);
    }
    void operator()(const ShapeItem& sh) const {
        w.put(quint8(ShapeTag));
        putBox(w, page.edges, sh.rect);
        w.put(quint8(sh.shape));
        w.put(sh.pen);
        w.put(sh.fill);
        w.put(sh.curve);
    }
    void operator()(const PictureItem& p) const {
        const PageCacheFile::Stored stored = file.store(p.image);
        const bool same = stored.offset == page.picture.offset && stored.length == page.picture.length;
        static_assert(int(PictureFit::TopLeft) < 4);
        w.put(quint8(PictureTag | quint8(p.fit) << kTagBits | (p.back ? kPictureBack : 0) | (same ? kSamePicture : 0)));
        putBox(w, page.edges, p.rect);
        if (same) return;
        w.put(stored.offset);
        w.put(stored.length);
        page.picture = stored;
    }
    void operator()(const BarsItem& b) const {
        w.put(quint8(BarsTag));
        putBox(w, page.edges, b.rect);
        w.put(b.color);
        w.putCount(b.bars.size());
        for (const QRectF& bar : b.bars) w.put(bar);
    }
};

TextItem readText(ByteReader& r, quint8 first, ReadPage& page) {
    const QRectF rect = getBox(r, page.edges);
    QStringList lines;
    r.get(lines);
    QByteArray marks;
    double indent = 0;
    if (first & kParagraphs) {
        const quint64 n = r.count();
        if (n > r.left()) unreadable();
        marks.resize(qsizetype(n));
        for (char& m : marks) r.get(m);
        r.get(indent);
    }
    const quint64 look = r.count();
    TextItem t;
    if (look != 0) {
        if (look > page.looks.size()) unreadable();
        t = page.looks[size_t(look - 1)];
    } else {
        getLook(r, t);
        if (page.looks.size() < kMostLooks) page.looks.push_back(t);
    }
    if (first & kTurned) {
        qint16 turn = 0;
        r.get(turn);
        r.get(t.turnBox);
        t.turn = turn;
    } else {
        t.turn = 0;
        t.turnBox = QRectF();
    }
    t.rect = rect;
    t.lines = std::move(lines);
    t.lineMarks = std::move(marks);
    t.indent = indent;
    return t;
}

FrameItem readFrame(ByteReader& r, quint8 first, ReadPage& page) {
    FrameItem f;
    const quint8 sides = (first & ~kCellBox) >> kTagBits;
    f.cell = first & kCellBox;
    f.rect = getBox(r, page.edges);
    quint8 same = 0;
    r.get(same);
    Pen* pens[4] = {&f.leftPen, &f.topPen, &f.rightPen, &f.bottomPen};
    for (int i = 0; i < 4; ++i) {
        if (!(same & 1 << i)) r.get(*pens[i]);
        else if (page.pens) *pens[i] = (*page.pens)[size_t(i)];
        else unreadable();
    }
    page.pens = std::array<Pen, 4>{f.leftPen, f.topPen, f.rightPen, f.bottomPen};
    f.left = sides & 1;
    f.top = sides & 2;
    f.right = sides & 4;
    f.bottom = sides & 8;
    return f;
}

PictureItem readPicture(ByteReader& r, quint8 first, ReadPage& page, const PageCacheFile& file) {
    PictureItem p;
    p.fit = PictureFit((first >> kTagBits) & 3);
    p.back = first & kPictureBack;
    p.rect = getBox(r, page.edges);
    if (!(first & kSamePicture)) {
        r.get(page.picture.offset);
        r.get(page.picture.length);
    } else if (page.picture.offset == -2) {
        unreadable();
    }
    if (r.ok()) p.image = file.picture(page.picture);
    return p;
}

// One item whose first byte is first (page as the items before it on the page left it; pictures
// from file).
PageItem readItemAfter(quint8 first, ByteReader& r, ReadPage& page, const PageCacheFile& file) {
    switch (Tag(first & kTagMask)) {
    case TextTag: return readText(r, first, page);
    case FrameTag: return readFrame(r, first, page);
    case FillTag: {
        FillItem f;
        const quint8 hatch = quint8(first & ~kCellBox) >> kTagBits;
        f.cell = first & kCellBox;
        if (hatch > quint8(Hatch::DiagCross)) {
            r.fail();
            return f;
        }
        f.hatch = Hatch(hatch);
        f.rect = getBox(r, page.edges);
        r.get(f.color);
        if (f.hatch != Hatch::None) r.get(f.hatchColor);
        return f;
    }
    case LineTag: {
        LineItem l;
        r.get(l.from);
        r.get(l.to);
        r.get(l.pen);
        return l;
    }
    case ShapeTag: {
        ShapeItem sh;
        quint8 kind = 0;
        sh.rect = getBox(r, page.edges);
        r.get(kind);
        r.get(sh.pen);
        r.get(sh.fill);
        r.get(sh.curve);
        sh.shape = ShapeKind(kind);
        return sh;
    }
    case PictureTag: return readPicture(r, first, page, file);
    case BarsTag: {
        BarsItem b;
        b.rect = getBox(r, page.edges);
        r.get(b.color);
        const quint64 count = r.count();
        if (count > r.left() / sizeof(QRectF)) unreadable();
        b.bars.resize(size_t(count));
        for (QRectF& bar : b.bars) r.get(bar);
        return b;
    }
    case OutputsTag: break;
    }
    throw EInOutError(QStringLiteral("The page cache file holds an item it does not know"));
}

// The turn of a frame, fill or picture; null for the other items, which turn otherwise or never.
template <typename Item>
auto* turnOf(Item& item) {
    using Turn = std::conditional_t<std::is_const_v<Item>, const int, int>;
    return std::visit([](auto& it) -> Turn* {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, FrameItem> || std::is_same_v<T, FillItem> || std::is_same_v<T, PictureItem>) return &it.turn;
        else return nullptr;
    }, item);
}
template <typename Item>
auto* turnBoxOf(Item& item) {
    using Box = std::conditional_t<std::is_const_v<Item>, const QRectF, QRectF>;
    return std::visit([](auto& it) -> Box* {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, FrameItem> || std::is_same_v<T, FillItem> || std::is_same_v<T, PictureItem>) return &it.turnBox;
        else return nullptr;
    }, item);
}

PageItem readItem(ByteReader& r, ReadPage& page, const PageCacheFile& file) {
    quint8 first = 0;
    r.get(first);
    if ((first & kTagMask) != OutputsTag) return readItemAfter(first, r, page, file);
    const quint8 outputs = (first & ~(kTurnedItem | kCutItem)) >> kTagBits;
    const bool turned = first & kTurnedItem;
    qint16 turn = 0;
    QRectF box, cut;
    if (turned) {
        r.get(turn);
        r.get(box);
    }
    if (first & kCutItem) r.get(cut);
    r.get(first);
    PageItem item = readItemAfter(first, r, page, file);
    setItemOutputs(item, outputs);
    if (turned) {
        int* itemTurn = turnOf(item);
        if (!itemTurn) unreadable();
        *itemTurn = turn;
        *turnBoxOf(item) = box;
    }
    setItemCut(item, cut);
    return item;
}

std::string encodeItems(const std::vector<PageItem>& items, PageCacheFile& file) {
    std::string bytes;
    // Room for a page of short texts at once, grown as needed.
    bytes.reserve(items.size() * 32 + 16);
    const ByteWriter w{bytes};
    w.putCount(items.size());
    WrittenPage page;
    const ItemWriter write{w, file, page};
    for (const PageItem& item : items) {
        const int* turn = turnOf(item);
        const bool turned = turn && *turn != 0;
        const QRectF cut = itemCut(item);
        if (const quint8 outputs = itemOutputs(item); outputs != kAllOutputs || turned || !cut.isNull())
            w.put(quint8(OutputsTag | outputs << kTagBits | (turned ? kTurnedItem : 0) | (cut.isNull() ? 0 : kCutItem)));
        if (turned) {
            w.put(qint16(*turn));
            w.put(*turnBoxOf(item));
        }
        if (!cut.isNull()) w.put(cut);
        std::visit(write, item);
    }
    return bytes;
}

std::vector<PageItem> decodeItems(const QByteArray& bytes, const PageCacheFile& file) {
    ByteReader r(bytes);
    const quint64 count = r.count();
    std::vector<PageItem> items;
    if (!r.ok() || count > r.left()) unreadable();   // every item takes a byte at least
    items.reserve(size_t(count));
    ReadPage page;
    for (quint64 i = 0; i < count && r.ok(); ++i) items.push_back(readItem(r, page, file));
    if (!r.ok() || !r.atEnd()) unreadable();
    return items;
}

}  // namespace

// ---- pictures in the file ----

PageCacheFile::Stored PageCacheFile::store(const QImage& image) {
    if (image.isNull()) return Stored{};
    if (const auto known = byKey_.find(image.cacheKey()); known != byKey_.end()) return known->second;
    const QByteArray bytes = imageBytes(image);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
    auto stored = byContent_.find(digest);
    if (stored == byContent_.end()) stored = byContent_.emplace(digest, Stored{append(bytes.constData(), bytes.size()), bytes.size()}).first;
    byKey_.emplace(image.cacheKey(), stored->second);
    return stored->second;
}

QImage PageCacheFile::picture(const Stored& at) const {
    if (at.offset < 0) return QImage();
    if (at.length <= 0 || at.offset > size_ - at.length) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    for (const auto& [offset, image] : read_)
        if (offset == at.offset) return image;
    bool ok = true;
    QImage image = imageOf(read(at.offset, at.length), ok);
    if (!ok || image.isNull()) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    while (!read_.empty() && (read_.size() >= kReadPictures || readBytes_ + image.sizeInBytes() > kReadPictureBytes)) {
        readBytes_ -= read_.front().second.sizeInBytes();
        read_.pop_front();
    }
    readBytes_ += image.sizeInBytes();
    read_.emplace_back(at.offset, image);
    return image;
}

// ---- the page list ----

PageList::PageList(std::initializer_list<PreparedPage> pages) {
    for (const PreparedPage& p : pages) push_back(p);
}

PageList& PageList::operator=(std::initializer_list<PreparedPage> pages) {
    clear();
    for (const PreparedPage& p : pages) push_back(p);
    return *this;
}

PageList::PageList(const PageList& other)
    : pages_(other.pages_), cached_(other.cached_), file_(other.file_), memoryPages_(other.memoryPages_) {}

PageList& PageList::operator=(const PageList& other) {
    if (this != &other) {
        pages_ = other.pages_;
        cached_ = other.cached_;
        file_ = other.file_;
        memoryPages_ = other.memoryPages_;
        readBack_.clear();
    }
    return *this;
}

PageList::PageList(PageList&& other) noexcept
    : pages_(std::move(other.pages_)), cached_(std::move(other.cached_)), file_(std::move(other.file_)),
      memoryPages_(other.memoryPages_), readBack_(std::move(other.readBack_)) {
    other.clear();
}

PageList& PageList::operator=(PageList&& other) noexcept {
    if (this != &other) {
        pages_ = std::move(other.pages_);
        cached_ = std::move(other.cached_);
        file_ = std::move(other.file_);
        memoryPages_ = other.memoryPages_;
        readBack_ = std::move(other.readBack_);
        other.clear();
    }
    return *this;
}

PageList::~PageList() = default;

const PreparedPage& PageList::operator[](size_t i) const {
    // Every page written out (PDF, exports, printing) is read here: a point of the run's budget,
    // and the first reading of a page adds to what the run may do as a page made does.
    RunBudget::pageWritten(this, i);
    if (inMemory(i)) return pages_[i];
    for (const auto& [index, page] : readBack_)
        if (index == i) return page;
    PreparedPage page = pages_[i];
    page.items = decodeItems(file_->read(cached_[i].offset, cached_[i].length), *file_);
    ++fileReads_;
    if (readBack_.size() >= kReadBackPages) readBack_.pop_front();
    readBack_.emplace_back(i, std::move(page));
    return readBack_.back().second;
}

PreparedPage& PageList::operator[](size_t i) {
    if (!inMemory(i)) {
        pages_[i].items = decodeItems(file_->read(cached_[i].offset, cached_[i].length), *file_);
        ++fileReads_;
        cached_[i] = Where{};
        dropReadBack();
    }
    return pages_[i];
}

void PageList::dropReadBack() const { readBack_.clear(); }

qint64 PageList::fileBytes() const { return file_ ? file_->size() : 0; }

void PageList::spill(size_t i) {
    if (!inMemory(i)) return;
    if (!file_) file_ = std::make_shared<PageCacheFile>();
    const std::string bytes = encodeItems(pages_[i].items, *file_);
    const qint64 at = file_->append(bytes.data(), qint64(bytes.size()));
    if (cached_.empty()) cached_.resize(pages_.size());
    cached_[i] = Where{at, qint64(bytes.size())};
    std::vector<PageItem>().swap(pages_[i].items);
}

void PageList::push_back(PreparedPage page) {
    pages_.push_back(std::move(page));
    if (!cached_.empty()) cached_.emplace_back();
    // The first memoryPages_ - 1 pages stay, and the newest; the one before the newest goes.
    const size_t previous = pages_.size() - 2;
    if (pages_.size() >= 2 && previous + 1 >= memoryPages_) spill(previous);
}

PreparedPage& PageList::emplace_back() {
    push_back(PreparedPage{});
    return pages_.back();
}

void PageList::clear() {
    pages_.clear();
    cached_.clear();
    file_.reset();
    readBack_.clear();
}

}  // namespace rpt
