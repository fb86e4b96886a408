/*
 * A growable thread pool: post queues a job and starts a worker only while queued jobs outnumber
 * idle workers, up to max_threads_. Workers take jobs in order and run them unlocked.
 */
#include "core/task_pool.hpp"

namespace velkin {

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lk(m_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void ThreadPool::post(std::function<void()> job) {
    {
        std::lock_guard lk(m_);
        jobs_.push_back(std::move(job));
        if (idle_ < jobs_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { worker(); });
    }
    cv_.notify_one();
}

void ThreadPool::worker() {
    std::unique_lock lk(m_);
    for (;;) {
        ++idle_;
        cv_.wait(lk, [this] { return stop_ || !jobs_.empty(); });
        --idle_;
        // On stop, workers keep running queued jobs and return only once the queue is empty.
        if (jobs_.empty()) return;  // stopping
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lk.unlock();
        job();
        lk.lock();
    }
}

}  // namespace velkin
