// The figures of a run while it goes: each task's percentage, speed and
// time left, the whole batch's percentage and time left, and which tasks
// have stopped writing (the stall rule).
//
// Time is given by the caller in milliseconds of a steady clock. Paused
// time is cut out of everything: the estimator keeps an "active" clock that
// stands still between Pause and Resume, and every rate and every elapsed
// time is measured on it. Rates run from a task's first progress event to
// its latest, and one is shown only after a few seconds of that. No percentage passes 100 and no time is
// negative, whatever the progress events carry. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The figures of one progress event that the estimator reads.
struct TTaskProgress {
    int32_t FrameNumber = 0;
    int32_t CurrentMs = 0; // output time reached
    int64_t CurrentSize = 0;
    int32_t TotalMs = 0; // expected output length, < 1 when unknown
};

// Milliseconds as " hh:mm:ss" (leading space), hours not wrapped; negative
// values read as 0.
std::string FormatTimeLeft(int64_t milliseconds);

class BatchProgress {
public:
    // Active measurement needed before a rate (and so a time left) is shown.
    static constexpr int64_t DefaultMinMeasureMs = 3000;
    // The stall rule's default: five minutes without a packet written.
    static constexpr int64_t DefaultStallMs = 5 * 60 * 1000;

    // A new run of `expectedMs.size()` tasks; expectedMs[i] is task i's
    // length as far as it is known before it starts (< 1 unknown).
    void Begin(const std::vector<int64_t> &expectedMs, int64_t now);
    bool Active() const { return FActive; }
    // Tests shorten the measurement before a rate is shown.
    void SetMinMeasureMs(int64_t milliseconds) { FMinMeasureMs = milliseconds; }
    void End() { FActive = false; }

    void Pause(int64_t now);
    void Resume(int64_t now);
    bool Paused() const { return FPaused; }

    // The task has begun running (seen running, or its first event).
    void TaskStarted(int32_t task, int64_t now);
    bool WasStarted(int32_t task) const;
    void Progress(int32_t task, const TTaskProgress &figures, int64_t now);
    // The task's end: it counts as done in the batch figures; a finished
    // one as having converted its whole length.
    void TaskEnded(int32_t task, bool finished, int64_t now);
    int32_t TaskCount() const { return int32_t(FTasks.size()); }

    // "37%" (never above 100), or empty when the length is unknown.
    std::string ProgressText(int32_t task) const;
    // "25fps 2.3x" (frames per second and multiple of real time, both
    // measured without paused time), "2.3x" without pictures; empty until
    // measured, and once the task has ended.
    std::string SpeedText(int32_t task) const;
    // " hh:mm:ss" of the task's time left; "已用" + " hh:mm:ss" of its
    // active time when its length is unknown; empty before a rate is
    // measured and once the task has ended.
    std::string TimeLeftText(int32_t task, int64_t now) const;

    // The batch's percentage, 0..100: tasks not yet started count by their
    // expected lengths, ended tasks as done.
    int32_t BatchPercent() const;
    // The batch's time left in milliseconds, -1 until a rate is measured.
    int64_t BatchTimeLeftMs(int64_t now) const;
    // " - 42% 剩余 00:03:10" (time left once measured; " (已暂停)" while
    // paused) to append to the window caption; empty without a run.
    std::string TitleSuffix(int64_t now) const;

    // Running tasks that have written nothing for `timeoutMs` of active
    // time (since they started or last wrote a packet).
    std::vector<int32_t> Stalled(int64_t now, int64_t timeoutMs) const;

private:
    struct TTask {
        int64_t ExpectedMs = 0; // before it starts, from the source list
        bool Started = false;
        bool Ended = false;
        bool Measured = false; // a first event gave the base of the rates
        int64_t StartActive = 0;
        int64_t BaseActive = 0; // active time of the first event
        int64_t LastActive = 0; // active time of the latest event
        int32_t BaseFrames = 0;
        int64_t BaseMs = 0;
        int64_t LastWriteActive = 0;
        TTaskProgress Last;
    };
    int64_t ActiveNow(int64_t now) const;
    TTask *Task(int32_t task);
    const TTask *Task(int32_t task) const;
    // The length the task's progress is measured against, 0 unknown.
    static int64_t LengthOf(const TTask &task);
    static int64_t DoneOf(const TTask &task, int64_t length);

    std::vector<TTask> FTasks;
    int64_t FMinMeasureMs = DefaultMinMeasureMs;
    bool FActive = false;
    bool FPaused = false;
    int64_t FRunStart = 0;   // wall time of Begin
    int64_t FPausedMs = 0;   // paused time of the run, ended pauses
    int64_t FPauseStart = 0; // wall time of the current pause
};
