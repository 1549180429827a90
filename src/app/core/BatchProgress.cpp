/*
 * Turns progress events of a batch of conversion tasks into percentages, speeds, times left and
 * stall reports. Begin sizes the per-task records, and every later call identifies a task by its
 * index and passes the caller's time. Each time is turned into active time with ActiveNow, which
 * subtracts paused spans. Progress and TaskEnded update a task's latest figures and its base and
 * write times. The text and batch methods only read these records.
 */
#include "BatchProgress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

std::string FormatTimeLeft(int64_t milliseconds)
{
    // Negative values read as 0, and milliseconds are truncated: 3 725 999 gives 3725 s, shown as
    // " 01:02:05".
    const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000;
    char text[48];
    std::snprintf(text, sizeof text, " %02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  int((seconds / 60) % 60), int(seconds % 60));
    return text;
}

void BatchProgress::Begin(const std::vector<int64_t> &expectedMs, int64_t now)
{
    FTasks.assign(expectedMs.size(), TTask());
    // A negative expected length becomes 0, which LengthOf treats as unknown.
    for (size_t i = 0; i < expectedMs.size(); ++i) FTasks[i].ExpectedMs = std::max<int64_t>(expectedMs[i], 0);
    FActive = true;
    FPaused = false;
    FRunStart = now;
    FPausedMs = 0;
    FPauseStart = 0;
}

int64_t BatchProgress::ActiveNow(int64_t now) const
{
    // For example, Begin at 1000 with a pause from 5000 to 8000 gives 6000 at now 10000. During
    // that pause the result stays at 4000.
    const int64_t paused = FPausedMs + (FPaused ? std::max<int64_t>(now - FPauseStart, 0) : 0);
    return std::max<int64_t>(now - FRunStart - paused, 0);
}

void BatchProgress::Pause(int64_t now)
{
    // A second Pause is ignored so the current pause keeps its start.
    if (!FActive || FPaused) return;
    FPaused = true;
    FPauseStart = now;
}

void BatchProgress::Resume(int64_t now)
{
    if (!FPaused) return;
    FPausedMs += std::max<int64_t>(now - FPauseStart, 0);
    FPaused = false;
}

BatchProgress::TTask *BatchProgress::Task(int32_t task)
{
    // An out-of-range index yields null, so every public call on it does nothing or returns empty.
    return task >= 0 && size_t(task) < FTasks.size() ? &FTasks[task] : nullptr;
}

const BatchProgress::TTask *BatchProgress::Task(int32_t task) const
{
    return task >= 0 && size_t(task) < FTasks.size() ? &FTasks[task] : nullptr;
}

void BatchProgress::TaskStarted(int32_t index, int64_t now)
{
    TTask *task = Task(index);
    // A repeated start keeps the first StartActive.
    if (!task || task->Started) return;
    task->Started = true;
    task->StartActive = ActiveNow(now);
    task->LastWriteActive = task->StartActive;
}

bool BatchProgress::WasStarted(int32_t index) const
{
    const TTask *task = Task(index);
    return task && task->Started;
}

void BatchProgress::Progress(int32_t index, const TTaskProgress &figures, int64_t now)
{
    TTask *task = Task(index);
    // Events after the end are ignored, and an event also marks the task as started.
    if (!task || task->Ended) return;
    TaskStarted(index, now);
    const int64_t active = ActiveNow(now);
    TTaskProgress clean = figures;
    clean.FrameNumber = std::max(clean.FrameNumber, 0);
    clean.CurrentMs = std::max(clean.CurrentMs, 0);
    clean.CurrentSize = std::max<int64_t>(clean.CurrentSize, 0);
    // The first event is the base of every rate, so the time before it is left out of speed and
    // time left.
    if (!task->Measured) {
        task->Measured = true;
        task->BaseActive = active;
        task->BaseFrames = clean.FrameNumber;
        task->BaseMs = clean.CurrentMs;
        // The first event counts as a write only when it shows output.
        if (clean.CurrentSize > 0 || clean.FrameNumber > 0) task->LastWriteActive = active;
    } else if (clean.CurrentSize > task->Last.CurrentSize || clean.FrameNumber > task->Last.FrameNumber) {
        task->LastWriteActive = active;
    }
    task->Last = clean;
    task->LastActive = active;
}

void BatchProgress::TaskEnded(int32_t index, bool finished, int64_t now)
{
    TTask *task = Task(index);
    if (!task) return;
    TaskStarted(index, now);
    task->Ended = true;
    // A finished task converted its whole length, whatever its last event said.
    if (finished && LengthOf(*task) > 0)
        task->Last.CurrentMs = int32_t(std::min<int64_t>(LengthOf(*task), INT32_MAX));
}

int64_t BatchProgress::LengthOf(const TTask &task)
{
    if (task.Last.TotalMs > 0) return task.Last.TotalMs;
    return task.ExpectedMs;
}

int64_t BatchProgress::DoneOf(const TTask &task, int64_t length)
{
    // An ended task counts as complete even when it did not finish.
    if (task.Ended) return length;
    return std::clamp<int64_t>(task.Last.CurrentMs, 0, length);
}

std::string BatchProgress::ProgressText(int32_t index) const
{
    const TTask *task = Task(index);
    if (!task || task->Last.TotalMs < 1) return "";
    // For example, 37 500 of 100 000 ms gives "37%". An overshoot is clamped to 100.
    const int64_t current = std::clamp<int64_t>(task->Last.CurrentMs, 0, task->Last.TotalMs);
    return std::to_string(current * 100 / task->Last.TotalMs) + "%";
}

std::string BatchProgress::SpeedText(int32_t index) const
{
    const TTask *task = Task(index);
    if (!task || task->Ended || !task->Measured) return "";
    const int64_t measured = task->LastActive - task->BaseActive;
    if (measured < FMinMeasureMs) return "";
    const double seconds = double(measured) / 1000.0;
    // For example, 750 frames and 69 000 ms of media in 30 000 ms of measurement give "25fps
    // 2.3x".
    const double fps = std::max(0, task->Last.FrameNumber - task->BaseFrames) / seconds;
    const double multiple =
        double(std::max<int64_t>(task->Last.CurrentMs - task->BaseMs, 0)) / double(measured);
    char text[64];
    if (task->Last.FrameNumber > 0)
        std::snprintf(text, sizeof text, "%.0ffps %.1fx", fps, multiple);
    else
        std::snprintf(text, sizeof text, "%.1fx", multiple);
    return text;
}

std::string BatchProgress::TimeLeftText(int32_t index, int64_t now) const
{
    const TTask *task = Task(index);
    if (!task || task->Ended || !task->Started) return "";
    const int64_t active = ActiveNow(now);
    if (task->Last.TotalMs < 1) return "已用" + FormatTimeLeft(active - task->StartActive);
    if (!task->Measured) return "";
    const int64_t measured = task->LastActive - task->BaseActive;
    const int64_t gained = task->Last.CurrentMs - task->BaseMs;
    if (measured < FMinMeasureMs || gained <= 0) return "";
    // What is left at the measured rate, less the time since the latest event.
    const int64_t remaining = std::max<int64_t>(task->Last.TotalMs - task->Last.CurrentMs, 0);
    // For example, 60 000 ms left at 30 000 ms measured per 60 000 ms gained is 30 000. If the
    // last event was 5000 ms ago, " 00:00:25" is shown.
    const int64_t left = int64_t(double(remaining) * double(measured) / double(gained));
    return FormatTimeLeft(left - (active - task->LastActive));
}

int32_t BatchProgress::BatchPercent() const
{
    if (FTasks.empty()) return 0;
    // Tasks of unknown length weigh as much as the average known one.
    int64_t knownSum = 0, known = 0;
    for (const TTask &task : FTasks)
        if (LengthOf(task) > 0) knownSum += LengthOf(task), ++known;
    // With no known lengths each task weighs 1, so the percentage counts ended tasks: one of three
    // gives 33%.
    const int64_t average = known > 0 ? knownSum / known : 1;
    int64_t total = 0, done = 0;
    for (const TTask &task : FTasks) {
        const int64_t length = LengthOf(task) > 0 ? LengthOf(task) : std::max<int64_t>(average, 1);
        total += length;
        // For example, lengths 100 000 (ended), unknown and 300 000 (at 150 000) give average 200
        // 000, total 600 000, done 250 000, so 41%.
        done += LengthOf(task) > 0 ? DoneOf(task, length) : (task.Ended ? length : 0);
    }
    return total > 0 ? int32_t(std::clamp<int64_t>(done * 100 / total, 0, 100)) : 0;
}

int64_t BatchProgress::BatchTimeLeftMs(int64_t now) const
{
    const int64_t active = ActiveNow(now);
    // No estimate until the run has FMinMeasureMs of active time.
    if (!FActive || active < FMinMeasureMs) return -1;
    int64_t knownSum = 0, known = 0;
    for (const TTask &task : FTasks)
        if (LengthOf(task) > 0) knownSum += LengthOf(task), ++known;
    if (known == 0) return -1;
    const int64_t average = knownSum / known;
    int64_t processed = 0, remaining = 0;
    for (const TTask &task : FTasks) {
        const int64_t length = LengthOf(task) > 0 ? LengthOf(task) : average;
        const int64_t reached = std::clamp<int64_t>(task.Last.CurrentMs, 0, length);
        // Media converted in this run, over all tasks at once: with several
        // tasks running, the rate adds up.
        processed += reached;
        if (!task.Ended) remaining += length - reached;
    }
    if (processed <= 0) return -1;
    // The rate is media reached per active run time. For example, 120 000 ms reached in 60 000 ms,
    // with 240 000 ms remaining, leaves 120 000 ms.
    return int64_t(double(remaining) * double(active) / double(processed));
}

std::string BatchProgress::TitleSuffix(int64_t now) const
{
    if (!FActive) return "";
    std::string text = " - " + std::to_string(BatchPercent()) + "%";
    const int64_t left = BatchTimeLeftMs(now);
    if (left >= 0) text += " 剩余" + FormatTimeLeft(left);
    if (FPaused) text += " (已暂停)";
    return text;
}

std::vector<int32_t> BatchProgress::Stalled(int64_t now, int64_t timeoutMs) const
{
    std::vector<int32_t> stalled;
    // Nothing is reported outside a run or while paused.
    if (!FActive || FPaused) return stalled;
    const int64_t active = ActiveNow(now);
    for (size_t i = 0; i < FTasks.size(); ++i) {
        const TTask &task = FTasks[i];
        // With a 300 000 ms timeout and a last write at active 10 000, the task is listed from
        // active 310 000.
        if (task.Started && !task.Ended && active - task.LastWriteActive >= timeoutMs)
            stalled.push_back(int32_t(i));
    }
    return stalled;
}
