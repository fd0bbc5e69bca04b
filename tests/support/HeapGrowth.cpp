#include "HeapGrowth.h"

#include <QFile>
#include <atomic>
#include <stdexcept>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define RIVLET_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIVLET_HEAP_HOOKS 1
#endif
#endif

#ifdef RIVLET_HEAP_HOOKS
// The sanitizer allocator's interface (GCC ships the library but not this header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace testsupport {

namespace {

#ifdef RIVLET_HEAP_HOOKS
std::atomic<bool> counting{false};
std::atomic<qint64> held{0}, most{0};

void onMalloc(const volatile void*, size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const qint64 now = held.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    qint64 seen = most.load(std::memory_order_relaxed);
    while (now > seen && !most.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* p)
{
    // A block made before counting started lowers the count too: the peak is of the net growth.
    if (counting.load(std::memory_order_relaxed))
        held.fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}
#else
// The process's peak resident size (VmHWM of /proc/self/status), in bytes.
qint64 peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/status");
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    throw std::runtime_error("/proc/self/status has no VmHWM");
}

// Sets the peak resident size back to the present size, so that what earlier tests of the
// process took does not count.
void resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1 || !f.flush())
        throw std::runtime_error("cannot reset the peak resident size through /proc/self/clear_refs");
}

// The resident size now, from /proc/self/statm (pages).
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/statm");
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}
#endif

}  // namespace

HeapGrowth::HeapGrowth()
{
#ifdef RIVLET_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    if (!installed)
        throw std::runtime_error("cannot install the allocator's hooks");
    if (counting.load())
        throw std::runtime_error("one HeapGrowth at a time");
    held = 0;
    most = 0;
    counting = true;
#else
    resetPeakResident();
    startRss_ = residentBytes();
#endif
}

HeapGrowth::~HeapGrowth()
{
#ifdef RIVLET_HEAP_HOOKS
    counting = false;
#endif
}

qint64 HeapGrowth::peak() const
{
#ifdef RIVLET_HEAP_HOOKS
    return most.load();
#else
    return std::max<qint64>(0, peakResidentBytes() - startRss_);
#endif
}

}  // namespace testsupport
