// The conversion component: tasks, their queue, run control and events.
#include "ExceptionText.h"
#include "ZUzidiDOR.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "ComponentRegistry.h"
#include "FFmpegLoader.h"

// A worker's wait for the user-interface thread. The queued call holds it
// too, so that a call run after its hand-over was withdrawn finds it and
// does nothing.
struct THandOver {
    // A hand-over starts pending. Run moves it to running and then to done, and it is never
    // withdrawn once running. WithdrawHandOvers, or a dispatcher that failed to queue it, moves it
    // from pending to withdrawn. The waiting thread goes on at done or withdrawn.
    enum TState { hsPending, hsRunning, hsDone, hsWithdrawn };
    std::mutex Lock;
    std::condition_variable Changed;
    TState State = hsPending;
    // Run dereferences this only after moving the state from pending to running, and HandOver
    // waits until done or withdrawn. A late queued Run of a withdrawn hand-over therefore never
    // touches the caller's function after HandOver has returned.
    const std::function<void()> *Call; // the waiting thread's, valid while it waits
    // The task whose thread waits, or null when CallingTask found none. WithdrawHandOvers(task)
    // selects hand-overs by it.
    const TFFmpeg *Task;
    std::exception_ptr Failure;

    // On the user-interface thread.
    void Run()
    {
        {
            std::lock_guard<std::mutex> lock(Lock);
            // A second Run finds the hand-over done or withdrawn and leaves here. This happens
            // when the dispatcher's queued call follows RunHandOversHere, or follows a withdrawal.
            if (State != hsPending) return;
            State = hsRunning;
        }
        std::exception_ptr failure;
        try {
            (*Call)();
        } catch (...) {
            // The call's exception is kept, not let out on this thread; HandOver rethrows it on
            // the waiting thread.
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(Lock);
            // Moved, not copied: the waiting thread takes the only reference,
            // so the exception never outlives it on this thread.
            Failure = std::move(failure);
            State = hsDone;
        }
        // Notified after the lock is released, so the woken waiter can take the lock at once.
        Changed.notify_all();
    }
};

namespace {

// Every handler this file installs sits on a TFFmpeg made by AddTask, so the sender handed back is
// one.
TFFmpeg &Task(TCustomFFmpeg &sender) { return static_cast<TFFmpeg &>(sender); }

// The task whose event this thread raises right now (for HandOver).
thread_local TFFmpeg *DispatchingTask = nullptr;

// Sets DispatchingTask for one dispatch and restores the previous value on exit. A nested dispatch
// on the same thread, such as DoLog raised from inside OnProgress, gives the outer task back
// afterwards.
class TDispatchScope {
public:
    explicit TDispatchScope(TFFmpeg *task) : FPrevious(DispatchingTask) { DispatchingTask = task; }
    ~TDispatchScope() { DispatchingTask = FPrevious; }
    TDispatchScope(const TDispatchScope &) = delete;
    TDispatchScope &operator=(const TDispatchScope &) = delete;

private:
    TFFmpeg *FPrevious;
};
} // namespace

// ---- TFFmpeg --------------------------------------------------------------

TFFmpeg::TFFmpeg(TCustomZUzidiDOR *component) : Component(component), FProbe(std::make_unique<TAVProbe>())
{
    // The new task starts from default input and output options; AddTask and SetOutput later copy
    // the caller's options over them.
    InitInputOptions(InputOptions);
    InitOutputOptions(OutputOptions);
}

// FReportPending is set by StartNextTask or StopConvert before a report can come, and cleared last
// by DoTerminate. Polling it here keeps this object alive until DoTerminate has stopped touching
// it.
TFFmpeg::~TFFmpeg()
{
    // The thread that reports the end still uses this object: a running job
    // is asked to stop, and its report awaited before anything goes.
    if (FReportPending) RequestStop();
    while (FReportPending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FProbe.reset();
}

// ---- TFFmpegList ----------------------------------------------------------

int32_t TFFmpegList::Add(std::unique_ptr<TFFmpeg> engine)
{
    std::lock_guard<std::mutex> lock(FLock);
    const int32_t index = int32_t(FItems.size());
    // The index is the task's position, so the first task gets 0, and a fourth task added to three
    // gets 3.
    engine->TaskIndex = index;
    FItems.push_back(std::move(engine));
    return index;
}

TFFmpeg *TFFmpegList::Item(int32_t index) const
{
    std::lock_guard<std::mutex> lock(FLock);
    // A negative index or one past the end gives null, never an exception.
    return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)].get() : nullptr;
}

int32_t TFFmpegList::Count() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int32_t(FItems.size());
}

void TFFmpegList::Delete(int32_t index)
{
    // Taken out under the lock and destroyed after it. The destructor can wait for a report whose
    // dispatch calls Item or FindByCurrentThread, which need FLock.
    std::unique_ptr<TFFmpeg> victim;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (index < 0 || size_t(index) >= FItems.size()) return;
        victim = std::move(FItems[size_t(index)]);
        FItems.erase(FItems.begin() + index);
        // Later tasks shift down. Deleting index 1 of [A, B, C] leaves C with TaskIndex 1, so
        // indices seen in events change after a delete.
        for (size_t i = size_t(index); i < FItems.size(); ++i) FItems[i]->TaskIndex = int32_t(i);
    }
    // Destroyed outside the lock: a task's last report may still look tasks up.
    victim.reset();
}

void TFFmpegList::Clear()
{
    std::vector<std::unique_ptr<TFFmpeg>> victims;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Swapping empties the list at once; each destructor then waits for its task's report
        // without FLock held.
        victims.swap(FItems);
    }
    for (auto &victim : victims) victim.reset();
}

TFFmpeg *TFFmpegList::FindByThread(uint64_t threadId) const
{
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto &item : FItems)
        if (item->ThreadID == threadId) return item.get();
    return nullptr;
}

TFFmpeg *TFFmpegList::FindByCurrentThread() const
{
    // The first pass matches a thread that already carries its task's id: a sequential run's
    // caller, or a worker seen before.
    const uint64_t self = CurrentThreadID();
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto &item : FItems)
        if (item->ThreadID == self) return item.get();
    // A worker that has not been seen yet: it takes its task's id.
    for (const auto &item : FItems) {
        TFFmpegThread *worker = item->FWorker;
        const uint64_t id = item->ThreadID;
        // Skips tasks without a worker, with id 0 (cleared by DoTerminate or a failed start) and
        // ended tasks, so a reused thread is not matched to a finished job.
        if (worker && id && !item->FEnded && worker->IsCurrentThread()) {
            AdoptThreadID(id);
            return item.get();
        }
    }
    return nullptr;
}

// A snapshot of raw pointers; they stay valid only until RemoveTask or ClearTasks destroys those
// tasks.
std::vector<TFFmpeg *> TFFmpegList::Items() const
{
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TFFmpeg *> items;
    for (const auto &item : FItems) items.push_back(item.get());
    return items;
}

// ---- TCustomZUzidiDOR -----------------------------------------------------

TCustomZUzidiDOR::TCustomZUzidiDOR()
    : FProbe(std::make_unique<TAVProbe>()), FUiThread(std::this_thread::get_id())
{
    // ComponentRegistry keeps every live component; the destructor removes this one before waiting
    // for deliveries.
    ComponentRegistry().Add(this);
}

TCustomZUzidiDOR::~TCustomZUzidiDOR()
{
    // Set first: the dispatchers, RaiseLog and StartNextTask check it and stop raising events or
    // starting tasks.
    FDestroying = true;
    // Workers that wait for this thread are let go first: everything below
    // waits for them.
    WithdrawHandOvers(nullptr);
    ComponentRegistry().Remove(this);
    while (FDeliveries > 0) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> state(FStateLock);
        // No task may start from here on, even from a DoTerminate still running on a worker.
        FPendingCount = 0;
        FPaused = false;
    }
    // Running jobs are asked to stop; FTasks.Clear below waits for each report in the task
    // destructors.
    for (TFFmpeg *task : FTasks.Items()) task->RequestStop();
    // No dispatcher may still be inside the lock.
    {
        std::unique_lock<std::mutex> state(FEventsState);
        // Waits until no thread holds the events' lock, so queued log lines can be dropped without
        // a LeaveEvents still raising them.
        FEventsFree.wait(state, [this] { return FEventsDepth == 0; });
        FQueuedLines.clear();
    }
    FTasks.Clear();
    FProbe.reset();
}

bool TCustomZUzidiDOR::LoadMediaLibraries(const std::u16string &folder)
{
    TFFmpegLoader &loader = FFmpegLoader();
    try {
        // Loader failures come back in two ways: as a false result with the loader's message, or
        // as an exception whose text is kept. Either way the result is false.
        loader.SetLibraryPath(folder);
        if (!loader.LoadLibraries(RequiredLibraries)) {
            FLastError = loader.LastErrorMessage();
            return false;
        }
    } catch (...) {
        FLastError = ExceptionText();
        return false;
    }
    lav::av_log_set_callback(LibraryLogCallback);
    // The component's level minus one is the engine's verbose level, as in AddTask; the level the
    // library reports back is the one kept.
    lav::av_log_set_level(LibraryLevelToAV(int(FLogLevel.load()) - 1));
    LibraryLogLevel = AVLevelToLibrary(lav::av_log_get_level());
    return true;
}

bool TCustomZUzidiDOR::MediaLibrariesLoaded() const
{
    return FFmpegLoader().LibrariesLoaded(RequiredLibraries);
}

void TCustomZUzidiDOR::TranslateInputOptions(TFFmpeg &task, const std::u16string &fileName,
                                             TInputOptions *options)
{
    // Without options the task keeps default input options and nothing is applied.
    if (!options) {
        InitInputOptions(task.InputOptions);
        return;
    }
    // The caller's own structure is changed: an empty FileName takes the name passed in.
    if (options->FileName.empty()) options->FileName = fileName;
    task.InputOptions = *options;
    ApplyInputOptions(task, *options);
}

void TCustomZUzidiDOR::TranslateOutputOptions(TFFmpeg &task, const std::u16string &fileName,
                                              TOutputOptions *options)
{
    if (!options) {
        InitOutputOptions(task.OutputOptions);
        return;
    }
    if (options->FileName.empty()) options->FileName = fileName;
    task.OutputOptions = *options;
    ApplyOutputOptions(task, *options);

    // The custom hook wins over the before-hook. Time ranges apply only when neither hook is asked
    // for.
    if (options->CustomHook) {
        task.CustomHookHandler = [this](TCustomFFmpeg &sender, TBitmap &bitmap, bool &stopHook, bool &update,
                                        int64_t pts, int32_t frameNumber) {
            DoCustomHook(Task(sender), bitmap, stopHook, update, pts, frameNumber);
        };
    } else if (options->BeforeHook) {
        task.BeforeHookHandler = [this](TCustomFFmpeg &sender, THookAction &action, int64_t pts) {
            DoBeforeHook(Task(sender), action, pts);
        };
    } else {
        ApplyTimeRanges(task, options->TimeRanges);
    }
}

int32_t TCustomZUzidiDOR::AddTask(const std::u16string &fileName, TInputOptions *options)
{
    // Refused before any task is made: TFFmpeg's Reset needs the libraries.
    if (!MediaLibrariesLoaded()) {
        FLastError = "The media libraries are not loaded";
        return -1;
    }
    auto task = std::make_unique<TFFmpeg>(this);
    try {
        // Installed first, so messages from Reset, the options and OpenInput already reach OnLog.
        task->LogHandler = [this](TCustomFFmpeg &sender, int level, const std::string &message) {
            DoLog(&Task(sender), level, message);
        };
        // Every failure from here until the list adds the task returns -1 with FLastError, and the
        // unique_ptr destroys the half-made task.
        task->Reset();
        task->SetVerbose(int(FLogLevel.load()) - 1);
        ApplySwitches(*task, SwitchFlags());
        task->PreviewBitmapHandler = [this](TCustomFFmpeg &sender, TBitmap &bitmap, int64_t pts,
                                            int32_t frameNumber) {
            DoPreviewBitmap(Task(sender), bitmap, pts, frameNumber);
        };

        TranslateInputOptions(*task, fileName, options);
        // A failed open leaves the task unlisted, and no terminate handler is installed yet, so no
        // OnTerminate comes from it.
        if (!task->OpenInput(fileName)) {
            FLastError = task->LastError;
            return -1;
        }

        // After a successful OpenInput the input just opened is the last one, at NumInputFiles -
        // 1.
        task->Probe().AttachContext(task->InputFiles[task->NumInputFiles - 1]);
        task->ProgressHandler = [this](TCustomFFmpeg &sender, int32_t frameNumber, int32_t fps,
                                       int32_t currentDuration, float quality, float bitRate,
                                       int64_t currentSize, int32_t totalDuration) {
            DoProgress(Task(sender), frameNumber, fps, currentDuration, quality, bitRate, currentSize,
                       totalDuration);
        };
        // Progress and terminate are wired only after the input is open, so only listed tasks
        // report their end.
        task->TerminateHandler = [this](TCustomFFmpeg &sender) { DoTerminate(&Task(sender)); };
    } catch (...) {
        FLastError = ExceptionText();
        return -1;
    }
    return FTasks.Add(std::move(task));
}

bool TCustomZUzidiDOR::SetOutput(int32_t index, const std::u16string &fileName, TOutputOptions *options)
{
    TFFmpeg *task = FTasks.Item(index);
    if (!task) {
        // With index 5 the message reads "List index out of bounds (5)".
        FLastError = "List index out of bounds (" + std::to_string(index) + ")";
        return false;
    }
    try {
        TranslateOutputOptions(*task, fileName, options);
        // OpenOutput returns the 1-based output count, or -1 on failure.
        if (task->OpenOutput(fileName) < 0) {
            FLastError = task->LastError;
            return false;
        }
        // Options that add streams act on the file just opened.
        if (options) ApplyExtraOptions(*task, options->ExtOptions, true);
    } catch (...) {
        FLastError = ExceptionText();
        return false;
    }
    return true;
}

void TCustomZUzidiDOR::RemoveTask(int32_t index)
{
    TFFmpeg *task = FTasks.Item(index);
    if (!task) return;
    // Set before withdrawing: HandOver checks it under FHandOverLock, so a hand-over arriving
    // after this is refused instead of queued.
    task->FWithdrawn = true;
    WithdrawHandOvers(task);
    FTasks.Delete(index);
}

void TCustomZUzidiDOR::ClearTasks()
{
    {
        std::lock_guard<std::mutex> lock(FHandOverLock);
        // A counter, not a flag: while it is above 0, HandOver refuses every new hand-over,
        // including those from threads CallingTask cannot tie to a task.
        ++FWithdrawAll;
    }
    for (TFFmpeg *task : FTasks.Items()) task->FWithdrawn = true;
    WithdrawHandOvers(nullptr);
    FTasks.Clear();
    {
        std::lock_guard<std::mutex> lock(FHandOverLock);
        --FWithdrawAll;
    }
    FLastError.clear();
    // Whatever run there was has no task left to end it.
    std::lock_guard<std::mutex> state(FStateLock);
    // The run state is reset as if no run had started, so the next StartConvert is accepted.
    FConcurrentRun = false;
    FPendingCount = 0;
    FOwedStarts = 0;
    FFinalOwed = false;
    FPaused = false;
    FRunActive = false;
}

void TCustomZUzidiDOR::StartConvert(int32_t concurrency)
{
    {
        std::lock_guard<std::mutex> state(FStateLock);
        // Only one run at a time; a second call only sets FLastError.
        if (FRunActive) {
            FLastError = "A conversion run is already active";
            return;
        }
        FNextTask = 0;
        FFinishedCount = 0;
        FFinalRaised = false;
        FConcurrentRun = concurrency > 0;
        // Every listed task is pending. With no task, FRunActive stays false, nothing starts and
        // no final terminate is raised.
        FPendingCount = FTasks.Count();
        FOwedStarts = 0;
        FFinalOwed = false;
        FPaused = false;
        FStopRun = false;
        FRunActive = FPendingCount > 0;
    }
    ClearLogList();
    const bool concurrent = concurrency > 0;
    // Sequential (concurrency 0 or less): each StartNextTask runs one task to its end on this
    // thread, so the loop runs them all in turn. Concurrent: the loop starts `concurrency` tasks,
    // and each DoTerminate starts the next. With 3 and five tasks, three start here and the other
    // two follow as tasks end.
    for (;;) {
        {
            std::lock_guard<std::mutex> state(FStateLock);
            if (FPendingCount <= 0) break;
        }
        StartNextTask();
        if (concurrent) {
            if (concurrency < 2) break;
            --concurrency;
        }
    }
}

void TCustomZUzidiDOR::StartNextTask()
{
    // Loops past tasks that cannot start; each one counts as finished without being run.
    for (;;) {
        TFFmpeg *task = nullptr;
        bool concurrent = false;
        bool final = false;
        {
            std::lock_guard<std::mutex> state(FStateLock);
            if (FPendingCount <= 0 || FDestroying) return;
            // Only a concurrent run can be paused, because PauseConvert sets FPaused only then.
            if (FPaused && FConcurrentRun) {
                // Started by ResumeConvert.
                ++FOwedStarts;
                return;
            }
            --FPendingCount;
            task = FTasks.Item(FNextTask++);
            concurrent = FConcurrentRun;
            // A task runs once: one that already ran, runs or was stopped
            // before it started counts as ended without a new report.
            const bool startable = task && !task->FClaimed.exchange(true) && !task->FStopIssued &&
                                   !task->Terminated && !task->Running;
            if (!startable) {
                task = nullptr;
                ++FFinishedCount;
                // When the skipped task was the last one outstanding, the run's end is raised
                // here, outside the lock; the next turn then returns because nothing is pending.
                if (FPendingCount == 0 && !FFinalRaised && FFinishedCount >= FTasks.Count()) {
                    FFinalRaised = true;
                    FRunActive = false;
                    final = true;
                }
            }
        }
        if (!task) {
            if (final) RaiseFinalTerminate();
            continue;
        }

        // The job owns its input from now on.
        task->Probe().CloseFile();
        // Milliseconds to microseconds: 500 becomes 500000, the engine's unit.
        task->ProgressInterval = int64_t(FProgressInterval.load()) * 1000;
        task->SetVerbose(int(FLogLevel.load()) - 1);
        // Switches that ApplySwitches could not apply while PreviewLock was busy are applied
        // before the job starts.
        if (task->FPendingSwitches >= 0) ApplySwitches(*task, uint8_t(task->FPendingSwitches.load()));

        // The job runs on this thread. Its report comes through DoTerminate, which starts nothing
        // in a sequential run; StartConvert's loop starts the next task instead.
        if (!concurrent) {
            task->ThreadID = CurrentThreadID();
            task->Start(false);
            return;
        }
        // Set before Start, so a report sent during Start clears it for good; the destructor waits
        // while it is set.
        task->FReportPending = true;
        TFFmpegThread *thread = task->Start(true, FThreadPriority.load());
        if (!thread) {
            // It failed validation and has reported its end already.
            task->ThreadID = 0;
            return;
        }
        // A stop that came while the engine was preparing its start.
        if (FStopRun) task->RequestStop();
        task->ThreadID = NewThreadID();
        // While FStarting is above 0, DeliverLibraryLine waits for it to drop, so the new worker's
        // first log lines can be matched to this task once FWorker is recorded.
        ++FStarting;
        thread->Start();
        task->FWorker = thread;
        --FStarting;
        return;
    }
}

void TCustomZUzidiDOR::StopConvert()
{
    // Taken before FStateLock; FTasks has its own lock.
    const std::vector<TFFmpeg *> tasks = FTasks.Items();
    bool final = false;
    {
        std::lock_guard<std::mutex> state(FStateLock);
        FPendingCount = 0;
        FOwedStarts = 0;
        FPaused = false;
        FStopRun = true;
        // Every task ended while the run was paused: the end is reported now.
        final = std::exchange(FFinalOwed, false);
        if (final) FRunActive = false;
    }
    for (TFFmpeg *task : tasks) {
        // Claimed tasks started, or were skipped by StartNextTask; they are only asked to stop.
        if (task->FClaimed) {
            task->RequestStop();
        } else if (!task->Terminated && !task->FStopIssued.exchange(true)) {
            // Never started: it reports its end from a thread of its own.
            task->FReportPending = true;
            // FStopIssued makes StartNextTask skip this task later, and stops it being issued
            // twice.
            task->Stop();
        }
    }
    if (final) RaiseFinalTerminate();
}

void TCustomZUzidiDOR::PauseConvert()
{
    {
        std::lock_guard<std::mutex> state(FStateLock);
        // A sequential run is never marked paused, so StartNextTask and DoTerminate never defer
        // work for it.
        if (FRunActive && FConcurrentRun) FPaused = true;
    }
    // The engine's Pause does nothing for a job without a worker thread.
    for (TFFmpeg *task : FTasks.Items()) task->Pause();
}

void TCustomZUzidiDOR::ResumeConvert()
{
    int32_t owed = 0;
    bool final = false;
    {
        std::lock_guard<std::mutex> state(FStateLock);
        if (FPaused) {
            FPaused = false;
            // Each owed start is a StartNextTask call refused during the pause, so the same number
            // of tasks start now.
            owed = std::exchange(FOwedStarts, 0);
            final = std::exchange(FFinalOwed, false);
            if (final) FRunActive = false;
        }
    }
    for (TFFmpeg *task : FTasks.Items()) task->Resume();
    for (; owed > 0; --owed) StartNextTask();
    if (final) RaiseFinalTerminate();
}

// ---- Hand-overs -----------------------------------------------------------

TFFmpeg *TCustomZUzidiDOR::CallingTask() const
{
    // DispatchingTask is per thread and shared by all components; only a task of this component
    // counts.
    if (DispatchingTask && DispatchingTask->Component == this) return DispatchingTask;
    return FTasks.FindByCurrentThread();
}

bool TCustomZUzidiDOR::HandOver(const std::function<void()> &call)
{
    // Without a dispatcher, or on the user-interface thread itself, the call runs at once and
    // counts as run.
    if (!FDispatcher || std::this_thread::get_id() == FUiThread) {
        call();
        return true;
    }
    auto handOver = std::make_shared<THandOver>();
    handOver->Call = &call;
    handOver->Task = CallingTask();
    {
        std::lock_guard<std::mutex> lock(FHandOverLock);
        // Refused while destroying, during ClearTasks, or for a withdrawn task; false means the
        // call did not run.
        if (FDestroying || FWithdrawAll > 0 || (handOver->Task && handOver->Task->FWithdrawn)) return false;
        FHandOvers.push_back(handOver);
    }
    {
        // Wakes the user-interface thread if it waits for the events' lock.
        std::lock_guard<std::mutex> state(FEventsState);
        // Counting under FEventsState lets EnterEvents on the user-interface thread see a new
        // hand-over and run it while it waits for the events' lock.
        ++FHandOverArrivals;
    }
    FEventsFree.notify_all();
    bool queued = true;
    try {
        // The queued call holds the shared_ptr, so the THandOver outlives this function if the
        // dispatcher runs it later.
        FDispatcher([handOver] { handOver->Run(); });
    } catch (...) {
        queued = false;
    }
    THandOver::TState state;
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(handOver->Lock);
        // A failed queueing withdraws the hand-over, unless RunHandOversHere already claimed it;
        // then the wait is for done.
        if (!queued && handOver->State == THandOver::hsPending) handOver->State = THandOver::hsWithdrawn;
        handOver->Changed.wait(lock, [&] {
            return handOver->State == THandOver::hsDone || handOver->State == THandOver::hsWithdrawn;
        });
        state = handOver->State;
        // Taking the exception out leaves the waiting thread with its only reference.
        failure = std::exchange(handOver->Failure, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(FHandOverLock);
        FHandOvers.erase(std::remove(FHandOvers.begin(), FHandOvers.end(), handOver), FHandOvers.end());
    }
    // A failing call rethrows here on the worker thread; a call that ran returns true, a withdrawn
    // one false.
    if (failure) std::rethrow_exception(failure);
    return state == THandOver::hsDone;
}

void TCustomZUzidiDOR::RunHandOversHere()
{
    std::vector<std::shared_ptr<THandOver>> pending;
    {
        std::lock_guard<std::mutex> lock(FHandOverLock);
        // Copied so that the calls run without FHandOverLock; HandOver and WithdrawHandOvers need
        // that lock meanwhile.
        pending = FHandOvers;
    }
    // Run() takes only those still pending: the dispatcher's later call of
    // the same hand-over finds it done.
    for (const std::shared_ptr<THandOver> &handOver : pending) handOver->Run();
}

void TCustomZUzidiDOR::WithdrawHandOvers(const TFFmpeg *task)
{
    std::lock_guard<std::mutex> lock(FHandOverLock);
    for (const std::shared_ptr<THandOver> &handOver : FHandOvers) {
        // A null task selects every hand-over.
        if (task && handOver->Task != task) continue;
        {
            std::lock_guard<std::mutex> state(handOver->Lock);
            // A hand-over that is running or done is left alone; its waiter is released when it
            // ends.
            if (handOver->State != THandOver::hsPending) continue;
            handOver->State = THandOver::hsWithdrawn;
        }
        handOver->Changed.notify_all();
    }
}

// ---- The events' lock -----------------------------------------------------

bool TCustomZUzidiDOR::EnterEvents(const TQueuedLine *line)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> state(FEventsState);
    // The events' lock is re-entrant per thread: a handler that logs only deepens the count.
    if (FEventsDepth > 0 && FEventsOwner == self) {
        ++FEventsDepth;
        return true;
    }
    // Only the user-interface thread passes a line. It never waits for a worker that may be
    // waiting for it; the owner raises the line in LeaveEvents and this caller returns false.
    if (FEventsDepth > 0 && line) {
        FQueuedLines.push_back(*line);
        return false;
    }
    if (self == FUiThread) {
        // The owner may be waiting for this thread in a hand-over (a handler
        // that waits for the window): this thread runs those while it waits,
        // or neither would ever go on.
        uint64_t seen = ~FHandOverArrivals;
        while (FEventsDepth > 0) {
            if (seen != FHandOverArrivals) {
                seen = FHandOverArrivals;
                state.unlock();
                RunHandOversHere();
                state.lock();
                continue;
            }
            FEventsFree.wait(state, [&] { return FEventsDepth == 0 || seen != FHandOverArrivals; });
        }
    } else {
        // A worker waits here without limit; the user-interface thread it may wait for never
        // blocks on it in return.
        FEventsFree.wait(state, [this] { return FEventsDepth == 0; });
    }
    FEventsOwner = self;
    FEventsDepth = 1;
    return true;
}

void TCustomZUzidiDOR::LeaveEvents()
{
    std::unique_lock<std::mutex> state(FEventsState);
    if (FEventsDepth > 1) {
        --FEventsDepth;
        return;
    }
    // Lines queued meanwhile are raised by this owner, in their order.
    while (!FQueuedLines.empty()) {
        std::vector<TQueuedLine> lines;
        lines.swap(FQueuedLines);
        state.unlock();
        for (const TQueuedLine &line : lines) RaiseLog(line.Index, line.Level, line.Text);
        state.lock();
    }
    FEventsDepth = 0;
    FEventsOwner = std::thread::id();
    state.unlock();
    FEventsFree.notify_all();
}

void TCustomZUzidiDOR::RaiseLog(int32_t index, TLogLevel level, const std::string &text)
{
    // Handlers may be removed while lines are queued, so the check is repeated for each line.
    if (FDestroying || !OnLog) return;
    try {
        OnLog(index, level, text);
    } catch (...) {
        // A log handler has nowhere to report its own failure.
    }
}

// ---- Dispatchers ----------------------------------------------------------

void TCustomZUzidiDOR::DoBeforeHook(TFFmpeg &task, THookAction &action, int64_t pts)
{
    if (FDestroying || !OnBeforeHook) return;
    TDispatchScope scope(&task);
    // Hooks run directly on the job's thread, outside the events' lock and without a hand-over.
    OnBeforeHook(task.TaskIndex, pts, action);
}

void TCustomZUzidiDOR::DoCustomHook(TFFmpeg &task, TBitmap &bitmap, bool &stopHook, bool &update, int64_t pts,
                                    int32_t frameNumber)
{
    if (FDestroying || !OnCustomHook) return;
    TDispatchScope scope(&task);
    OnCustomHook(task.TaskIndex, bitmap, frameNumber, pts, update, stopHook);
}

void TCustomZUzidiDOR::DoLog(TFFmpeg *task, int level, const std::string &text)
{
    if (FDestroying || !OnLog) return;
    // Lines without a task carry index -1.
    const TQueuedLine line{task ? task->TaskIndex.load() : -1, LogLevelOf(level), text};
    // The user-interface thread never waits here for a worker: that worker
    // may be waiting for it.
    const bool uiThread = std::this_thread::get_id() == FUiThread;
    // False means the line was queued for the owner, which raises it itself.
    if (!EnterEvents(uiThread ? &line : nullptr)) return;
    TDispatchScope scope(task);
    RaiseLog(line.Index, line.Level, line.Text);
    LeaveEvents();
}

void TCustomZUzidiDOR::DoPreviewBitmap(TFFmpeg &task, TBitmap &bitmap, int64_t pts, int32_t frameNumber)
{
    if (FDestroying || !OnPreviewBitmap) return;
    TDispatchScope scope(&task);
    const int32_t index = task.TaskIndex;
    // Withdrawn: the picture is not shown, and the conversion goes on. A
    // failing handler comes out here: the engine reports it and stops the
    // previews.
    HandOver([&] { OnPreviewBitmap(index, bitmap, frameNumber, pts); });
}

void TCustomZUzidiDOR::DoProgress(TFFmpeg &task, int32_t frameNumber, int32_t fps, int32_t currentDuration,
                                  float quality, float bitRate, int64_t currentSize, int32_t totalDuration)
{
    // Applied before the other checks, so deferred preview switches still reach the task when
    // nothing listens.
    ApplyPendingSwitches(task);
    if (FDestroying || !OnProgress) return;
    // The output can run past the expected length (the last pictures, the
    // encoder's delay); the report never does.
    if (totalDuration > 0 && currentDuration > totalDuration) currentDuration = totalDuration;
    TDispatchScope scope(&task);
    EnterEvents();
    try {
        OnProgress(task.TaskIndex, frameNumber, fps, currentDuration, quality, bitRate, currentSize,
                   totalDuration);
    } catch (...) {
        // Raised again as a level-0 line for this task; it does not go back into the engine.
        DoLog(&task, 0, "Error occurs OnProgress: " + ExceptionText());
    }
    LeaveEvents();
}

void TCustomZUzidiDOR::DoTerminate(TFFmpeg *task)
{
    // A null task stands for the run's own end.
    if (!task) {
        RaiseFinalTerminate();
        return;
    }
    bool startNext = false;
    if (!FDestroying) {
        TDispatchScope scope(task);
        EnterEvents();
        if (OnTerminate) {
            try {
                // The message is TerminateMessage for an error, Warning for a finished run, and
                // empty for a stopped one.
                OnTerminate(task->TaskIndex, task->Finished, task->HasError,
                            task->HasError   ? task->TerminateMessage
                            : task->Finished ? task->Warning
                                             : std::string());
            } catch (...) {
                DoLog(task, 0, "Error occurs OnTerminate: " + ExceptionText());
            }
        }
        bool final = false;
        {
            std::lock_guard<std::mutex> state(FStateLock);
            ++FFinishedCount;
            // Tasks still pending: in a concurrent run this task's slot goes to the next one.
            if (FPendingCount > 0) {
                startNext = FConcurrentRun;
            } else if (!FFinalRaised && FFinishedCount >= FTasks.Count()) {
                FFinalRaised = true;
                if (FPaused) {
                    // Reported by ResumeConvert or StopConvert.
                    FFinalOwed = true;
                } else {
                    FRunActive = false;
                    final = true;
                }
            }
        }
        if (final) RaiseFinalTerminate();
        LeaveEvents();
    }
    task->ThreadID = 0;
    // Marked ended so FindByCurrentThread no longer ties this worker's thread to the task.
    task->FEnded = true;
    // From here on the task may be destroyed by its owner.
    task->FReportPending = false;
    // Started after this task is released, so the next job's set-up does not happen under the
    // events' lock.
    if (startNext) StartNextTask();
}

void TCustomZUzidiDOR::RaiseFinalTerminate()
{
    if (!FDestroying) {
        EnterEvents();
        if (OnTerminate) {
            try {
                // Index -1 with finished set and no error marks the end of the whole run.
                OnTerminate(-1, true, false, std::string());
            } catch (...) {
                DoLog(nullptr, 0, "Error occurs OnTerminate: " + ExceptionText());
            }
        }
        LeaveEvents();
    }
    // The log list is cleared even while destroying.
    ClearLogList();
}

void TCustomZUzidiDOR::DeliverLibraryLine(int level, const std::string &line)
{
    if (FDestroying || !OnLog) return;
    // Library lines carry no task; the calling thread identifies it, and lines from any other
    // thread get index -1.
    TFFmpeg *task = FTasks.FindByCurrentThread();
    if (!task && FStarting > 0) {
        // The calling thread may be a worker whose start is being recorded.
        while (FStarting > 0) std::this_thread::yield();
        task = FTasks.FindByCurrentThread();
    }
    try {
        DoLog(task, level, line);
    } catch (...) {
        // Nothing may go back into the library that logged.
    }
}

// ---- Properties -----------------------------------------------------------

void TCustomZUzidiDOR::SetLogLevel(TLogLevel level)
{
    FLogLevel = level;
    // Before avutil is loaded only the stored level changes; LoadMediaLibraries applies it later.
    if (FFmpegLoader().LibraryLoaded(TMediaLibrary::avutil)) {
        lav::av_log_set_level(LibraryLevelToAV(int(level) - 1));
        LibraryLogLevel = AVLevelToLibrary(lav::av_log_get_level());
    }
}

uint8_t TCustomZUzidiDOR::SwitchFlags() const
{
    // Both switches on give 1 | 2 = 3.
    return uint8_t((FPreview ? PreviewToWindow : 0) | (FPreviewBitmap ? PreviewToBitmap : 0));
}

void TCustomZUzidiDOR::SetPreview(bool value)
{
    FPreview = value;
    UpdateSwitches();
}

void TCustomZUzidiDOR::SetPreviewBitmap(bool value)
{
    FPreviewBitmap = value;
    UpdateSwitches();
}

void TCustomZUzidiDOR::UpdateSwitches()
{
    const uint8_t flags = SwitchFlags();
    for (TFFmpeg *task : FTasks.Items()) ApplySwitches(*task, flags);
}

void TCustomZUzidiDOR::ApplySwitches(TFFmpeg &task, uint8_t flags)
{
    // Waiting here could deadlock: the holder of PreviewLock may be waiting
    // for this very thread to show its picture.
    std::unique_lock<std::mutex> lock(PreviewLock, std::try_to_lock);
    // PreviewLock is busy: the flags are stored in FPendingSwitches and applied by
    // ApplyPendingSwitches at the task's next progress report or at its start.
    if (!lock.owns_lock()) {
        task.FPendingSwitches = flags;
        return;
    }
    task.FPendingSwitches = -1;
    // Turning the window switch off destroys the task's preview window.
    if (!(flags & PreviewToWindow)) task.Preview.Window.reset();
    task.PreviewFlags = flags;
}

void TCustomZUzidiDOR::ApplyPendingSwitches(TFFmpeg &task)
{
    if (task.FPendingSwitches < 0) return;
    std::lock_guard<std::mutex> lock(PreviewLock);
    // Checked again under the lock: another thread may have applied or replaced the flags since
    // the first check.
    const int flags = task.FPendingSwitches.exchange(-1);
    if (flags < 0) return;
    if (!(flags & PreviewToWindow)) task.Preview.Window.reset();
    task.PreviewFlags = uint8_t(flags);
}

void TCustomZUzidiDOR::SetProgressInterval(int32_t milliseconds)
{
    // The interval is at least 100 ms: 50 becomes 100, 250 stays 250.
    FProgressInterval = std::max(milliseconds, 100);
}

void TCustomZUzidiDOR::SetThreadPriority(TConvertPriority priority)
{
    // Any priority that compares above tpNormal is stored as tpNormal; lower ones are kept.
    FThreadPriority = priority > tpNormal ? tpNormal : priority;
}
