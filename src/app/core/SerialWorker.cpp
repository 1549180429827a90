/*
 * Runs posted jobs one at a time, in posting order, on a single thread that starts with the first
 * Post. Post and Run share the queue and the stop flag under one mutex. Stop drops queued jobs,
 * lets the running one finish and joins.
 */
#include "SerialWorker.h"

TSerialWorker::~TSerialWorker() { Stop(); }

void TSerialWorker::Post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping) return;
    FJobs.push_back(std::move(job));
    if (!FThread.joinable()) FThread = std::thread(&TSerialWorker::Run, this);
    FWake.notify_one();
}

void TSerialWorker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FJobs.clear();
        FWake.notify_one();
    }
    if (FThread.joinable()) FThread.join();
}

void TSerialWorker::Run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
            if (FStopping) return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        job();
    }
}
