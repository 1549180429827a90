// One worker thread that runs posted jobs one after another, in the order
// posted. The window gives it the reading of files (probing, the
// media-information reader, the first picture), so that a slow or damaged
// file never holds up the user-interface thread; each job hands its result
// back itself (a queued call), and never waits for its poster.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TSerialWorker {
public:
    TSerialWorker() = default;
    // Stop().
    ~TSerialWorker();
    TSerialWorker(const TSerialWorker &) = delete;
    TSerialWorker &operator=(const TSerialWorker &) = delete;

    // Queues a job; the thread starts with the first. After Stop: ignored.
    void Post(std::function<void()> job);
    // Drops the jobs not started and waits for the one running.
    void Stop();

private:
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FJobs;
    bool FStopping = false;
    std::thread FThread;
};
