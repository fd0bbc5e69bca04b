// The most the heap grew by while an object lives, for tests that bound what a hostile input may
// take. Under AddressSanitizer every allocation and release is counted through the allocator's
// hooks, so the figure is the peak of the bytes held, whatever ran before; without it the peak
// resident size is set back to the present size when the object is made (/proc/self/clear_refs),
// and the figure is how far it rose above that: the same bound, only coarser (pages, not bytes).
#pragma once
#include <QtGlobal>

namespace testsupport {

class HeapGrowth {
public:
    HeapGrowth();
    ~HeapGrowth();
    HeapGrowth(const HeapGrowth&) = delete;
    HeapGrowth& operator=(const HeapGrowth&) = delete;
    // Bytes: the most that was held at once above what was held when the object was made.
    qint64 peak() const;

private:
    [[maybe_unused]] qint64 startRss_ = 0;
};

}  // namespace testsupport
