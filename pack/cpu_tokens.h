// The number of threads of a packing job that may compute at once. Every
// worker holds a token while it packs an entry and every segment parser
// while it parses a segment; a worker waiting for its entry's segments gives
// its token to the parsers meanwhile. So a job of N threads keeps N cores
// busy, not N workers plus the parsers of a large entry.
#pragma once
#include <condition_variable>
#include <mutex>

namespace mv {

class CpuTokens {
public:
    explicit CpuTokens(int count) : free_(count) {}
    void acquire() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return free_ > 0; });
        --free_;
    }
    void release() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++free_;
        }
        changed_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int free_;
};

}  // namespace mv
