#pragma once
// Two pools: task threads for the asynchronous commands, and blocking
// workers for the long file and network work those tasks hand off.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace velkin {

class ThreadPool {
public:
    // Starts no thread until the first job; grows up to `max_threads`, reusing idle ones.
    explicit ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> job);

    // Runs `fn` on the pool; the future carries its result or its exception.
    template <class F>
    auto submit(F fn) -> std::future<decltype(fn())> {
        using T = decltype(fn());
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
        auto fut = task->get_future();
        post([task] { (*task)(); });
        return fut;
    }

private:
    void worker();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    bool stop_ = false;
};

}  // namespace velkin
