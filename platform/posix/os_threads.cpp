/*
 * Wraps POSIX threads, mutexes and condition variables in heap-allocated handles, and counts the
 * processors this process may run on. A thread handle carries its body and context into the new
 * thread and lives until join_thread frees it. Both waits need the lock held by the caller: they
 * release it while sleeping and hold it again on return. Creation returns null on failure, and the
 * join and free functions accept null.
 */
#include "platform/os_threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <new>

namespace mv::os {

struct Thread {
    pthread_t id;
    void (*body)(void*);
    void* context;
};
struct ThreadLock {
    pthread_mutex_t mutex;
};
struct ThreadSignal {
    pthread_cond_t cond;
};

namespace {
void* thread_entry(void* p) {
    Thread* t = static_cast<Thread*>(p);
    t->body(t->context);
    return nullptr;
}
}  // namespace

uint32_t usable_processors() {
    cpu_set_t set;
    // Counts the processors in the affinity mask, so a process pinned to two of eight gets 2.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<uint32_t>(n) : 1;
}

Thread* start_thread(void (*body)(void*), void* context) {
    Thread* t = new (std::nothrow) Thread{};
    if (!t) return nullptr;
    t->body = body;
    t->context = context;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete t;
        return nullptr;
    }
    // The decoders keep their state on the heap; a small stack is enough.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    // The body and context must be set by now, since the new thread may read them before
    // pthread_create returns.
    const bool started = pthread_create(&t->id, &attr, thread_entry, t) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete t;
        return nullptr;
    }
    return t;
}

void join_thread(Thread* t) {
    if (!t) return;
    pthread_join(t->id, nullptr);
    delete t;
}

ThreadLock* make_lock() {
    ThreadLock* l = new (std::nothrow) ThreadLock;
    if (l && pthread_mutex_init(&l->mutex, nullptr) != 0) {
        delete l;
        return nullptr;
    }
    return l;
}

void free_lock(ThreadLock* l) {
    if (!l) return;
    pthread_mutex_destroy(&l->mutex);
    delete l;
}

void take_lock(ThreadLock* l) { pthread_mutex_lock(&l->mutex); }
void give_lock(ThreadLock* l) { pthread_mutex_unlock(&l->mutex); }

ThreadSignal* make_signal() {
    ThreadSignal* s = new (std::nothrow) ThreadSignal;
    if (s && pthread_cond_init(&s->cond, nullptr) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

void free_signal(ThreadSignal* s) {
    if (!s) return;
    pthread_cond_destroy(&s->cond);
    delete s;
}

void wait_signal(ThreadSignal* s, ThreadLock* l) { pthread_cond_wait(&s->cond, &l->mutex); }
void wait_signal_for(ThreadSignal* s, ThreadLock* l, uint32_t milliseconds) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // The remainder is at most 999 ms, so one carry is enough: 1500 ms from 10.7 s gives 11 s and
    // 1200000000 ns, which becomes 12.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&s->cond, &l->mutex, &until);
}

void wake_all(ThreadSignal* s) { pthread_cond_broadcast(&s->cond); }

}  // namespace mv::os
