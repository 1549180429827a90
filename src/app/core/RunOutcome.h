// What became of each file of a run, and what the window says about it at
// the end: the text of each row's progress column, the end-of-run message
// and the list of files that did not convert. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TFileOutcome {
    foPending,   // queued, no end reported yet
    foConverted, // finished normally
    foWarning,   // finished, with a warning from the engine (the source ended early)
    foFailed,    // ended by a failure, or could not be queued
    foStopped,   // stopped by the user while it ran
    foStalled,   // stopped because it wrote nothing for too long
    foNotStarted // the run was stopped before it started
};

// One file that did not convert, for the failure list.
struct TFailedFile {
    std::string Name;   // the row's file name
    std::string Reason; // the engine's message, or what stopped it
};

class RunOutcome {
public:
    // A new run over `names` (the rows' file names, in row order).
    void Begin(const std::vector<std::string> &names);
    int32_t Count() const { return int32_t(FRows.size()); }

    // A row whose task could not be queued: failed with `reason`.
    void Skipped(int32_t row, const std::string &reason);
    // A task's end as the component reports it. `started`: the task had
    // begun running (a task stopped before that did not start). `stalled`:
    // the window stopped it by the stall rule (`message` then carries
    // StallReason). `userStopped`: 停止 was
    // pressed during the run.
    void Ended(int32_t row, bool finished, bool exception, const std::string &message, bool started,
               bool stalled, bool userStopped);
    // What the stall rule writes as the reason: "转换停滞：" + how long.
    static std::string StallReason(int64_t timeoutMs);

    TFileOutcome Outcome(int32_t row) const;
    const std::string &Detail(int32_t row) const;
    // The progress column's text after the end: "100%" converted, and
    // "提前结束" (the source ended early) or "有警告", "失败", "已停止",
    // "已停滞", "未开始"; empty while pending.
    std::string StatusText(int32_t row) const;

    int32_t Converted() const; // with and without a warning
    int32_t Warnings() const;
    int32_t Failed() const;
    int32_t Stopped() const; // stopped and stalled
    int32_t NotStarted() const;
    bool AllConverted() const { return !FRows.empty() && Converted() == Count(); }

    // "视频成功转换！" only when every file converted (with a note of the
    // warnings when there are any); otherwise a message that counts the
    // converted, failed and stopped files, beginning "视频转换已停止" after
    // 停止 and "视频转换结束" otherwise.
    std::string EndMessage(bool userStopped) const;
    // The failed, stopped, stalled and never-started files, in row order.
    std::vector<TFailedFile> FailedFiles() const;

private:
    struct TRow {
        std::string Name;
        TFileOutcome Outcome = foPending;
        std::string Detail;
    };
    std::vector<TRow> FRows;
    int32_t CountOf(TFileOutcome outcome) const;
};
