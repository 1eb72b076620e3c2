// Threads on Windows. The wake-up signal is a condition variable, which
// arrived with Vista: its functions are looked up at run time, and on an
// older system no signal can be made, so the caller runs on one thread.
#include "platform/os_threads.h"

#include <windows.h>

#include <new>

namespace mv::os {

// Allocated by start_thread and freed only by join_thread, so the running thread can read it for
// its whole life.
struct Thread {
    HANDLE handle;
    void (*body)(void*);
    void* context;
};
struct ThreadLock {
    CRITICAL_SECTION section;
};
struct ThreadSignal {
    void* cond;  // CONDITION_VARIABLE: one pointer
};

namespace {
using InitFn = void(WINAPI*)(void*);
using SleepFn = BOOL(WINAPI*)(void*, CRITICAL_SECTION*, DWORD);
using WakeFn = void(WINAPI*)(void*);

struct ConditionCalls {
    InitFn init = nullptr;
    SleepFn sleep = nullptr;
    WakeFn wake_all = nullptr;
};

// The static is filled on the first call and kept. A function that is absent stays null, and only
// make_signal checks for that; the wait and wake calls rely on a signal existing.
const ConditionCalls& condition_calls() {
    static ConditionCalls calls = [] {
        ConditionCalls c;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel) {
            c.init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "InitializeConditionVariable")));
            c.sleep = reinterpret_cast<SleepFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SleepConditionVariableCS")));
            c.wake_all = reinterpret_cast<WakeFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "WakeAllConditionVariable")));
        }
        return c;
    }();
    return calls;
}

DWORD WINAPI thread_entry(void* p) {
    Thread* t = static_cast<Thread*>(p);
    t->body(t->context);
    return 0;
}
}  // namespace

uint32_t usable_processors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    uint32_t n = 0;
    // Each step clears the lowest set bit, so the count is the number of set bits: 1011 becomes
    // 1010, 1000, 0 and gives 3.
    for (; process; process &= process - 1) ++n;
    return n > 0 ? n : 1;
}

Thread* start_thread(void (*body)(void*), void* context) {
    Thread* t = new (std::nothrow) Thread{};
    if (!t) return nullptr;
    t->body = body;
    t->context = context;
    DWORD id = 0;
    // Body and context are set before this call because the thread may run at once. The flag makes
    // 256 KiB the reserved stack, not the committed part, so the body must fit in it.
    t->handle = CreateThread(nullptr, 256 * 1024, thread_entry, t, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (!t->handle) {
        delete t;
        return nullptr;
    }
    return t;
}

// Waits without limit, so a thread must not join itself. The pointer is dead afterwards; null is
// accepted.
void join_thread(Thread* t) {
    if (!t) return;
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
    delete t;
}

ThreadLock* make_lock() {
    ThreadLock* l = new (std::nothrow) ThreadLock;
    if (l) InitializeCriticalSection(&l->section);
    return l;
}

void free_lock(ThreadLock* l) {
    if (!l) return;
    DeleteCriticalSection(&l->section);
    delete l;
}

void take_lock(ThreadLock* l) { EnterCriticalSection(&l->section); }
void give_lock(ThreadLock* l) { LeaveCriticalSection(&l->section); }

ThreadSignal* make_signal() {
    const ConditionCalls& c = condition_calls();
    if (!c.init || !c.sleep || !c.wake_all) return nullptr;
    ThreadSignal* s = new (std::nothrow) ThreadSignal{};
    if (s) c.init(&s->cond);
    return s;
}

void free_signal(ThreadSignal* s) { delete s; }

// The caller must hold the lock: the sleep releases it while waiting and takes it again before
// returning. Wake-ups can be spurious, so callers recheck their condition in a loop.
void wait_signal(ThreadSignal* s, ThreadLock* l) { condition_calls().sleep(&s->cond, &l->section, INFINITE); }
// A timeout and a wake-up look the same here, as the result is dropped.
void wait_signal_for(ThreadSignal* s, ThreadLock* l, uint32_t milliseconds) {
    condition_calls().sleep(&s->cond, &l->section, milliseconds);
}
void wake_all(ThreadSignal* s) { condition_calls().wake_all(&s->cond); }

}  // namespace mv::os
