// Worker threads and the one lock and wake-up signal they share. The
// decoding that runs ahead of the writer (extract/decode_ahead.h) uses them;
// everything that shows, asks or ends stays on the thread that started the
// run. Each object is made once and lives for the whole pipeline.
#pragma once
#include <cstdint>

namespace mv::os {

struct Thread;
struct ThreadLock;
struct ThreadSignal;

// Processors this process may run on (its affinity), at least 1.
uint32_t usable_processors();

// Starts body(context) on a new thread; nullptr when no thread could be made.
Thread* start_thread(void (*body)(void*), void* context);
// Waits for the thread to end and frees it.
void join_thread(Thread* thread);

// nullptr when it could not be made.
ThreadLock* make_lock();
void free_lock(ThreadLock* lock);
void take_lock(ThreadLock* lock);
void give_lock(ThreadLock* lock);

ThreadSignal* make_signal();
void free_signal(ThreadSignal* signal);
// Gives the lock, sleeps until the signal is woken, takes the lock again
// (a wake-up may also come for no reason: callers test their condition).
void wait_signal(ThreadSignal* signal, ThreadLock* lock);
// The same, but back after about milliseconds at the latest.
void wait_signal_for(ThreadSignal* signal, ThreadLock* lock, uint32_t milliseconds);
void wake_all(ThreadSignal* signal);

}  // namespace mv::os
