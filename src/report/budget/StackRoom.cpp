// The calling thread's stack: its bounds read once per thread, the room left below the caller.
#include "StackRoom.h"
#include <algorithm>
#include <pthread.h>

namespace rpt {

namespace {

struct ThreadStack {
    quintptr low = 0;   // the lowest address of the stack (it grows down towards it)
    quintptr size = 0;
};

ThreadStack readThreadStack() {
    ThreadStack s;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        s.low = reinterpret_cast<quintptr>(addr);
        s.size = size;
    }
    pthread_attr_destroy(&attr);
    return s;
}

const ThreadStack& threadStack() {
    thread_local const ThreadStack stack = readThreadStack();
    return stack;
}

}  // namespace

qint64 stackLeft() {
    const ThreadStack& s = threadStack();
    // The frame's own address, also where the address sanitizer keeps locals on a heap of its own.
    const quintptr here = reinterpret_cast<quintptr>(__builtin_frame_address(0));
    if (s.size == 0 || here < s.low || here - s.low > s.size) return -1;
    return qint64(here - s.low);
}

bool stackRunsLow() {
    const qint64 left = stackLeft();
    if (left < 0) return false;
    const qint64 reserve = std::clamp<qint64>(qint64(threadStack().size) / 4, 256 * 1024, 4 * 1024 * 1024);
    return left < reserve;
}

}  // namespace rpt
