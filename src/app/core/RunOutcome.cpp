/*
 * Records one outcome per row of a conversion run and turns those outcomes into the texts the
 * window shows. Begin resets every row to pending. Skipped and Ended then settle single rows, and
 * Ended ignores any row that is already settled. The readers (Outcome, StatusText, the counters,
 * EndMessage, FailedFiles) only look at the rows. A row number out of range reads as pending with
 * an empty detail.
 */
#include "RunOutcome.h"

namespace {

// The engine's warning when the source held less than its listed length.
bool EndedEarly(const std::string &message) { return message.rfind("Input ended", 0) == 0; }

} // namespace

void RunOutcome::Begin(const std::vector<std::string> &names)
{
    FRows.assign(names.size(), TRow());
    for (size_t i = 0; i < names.size(); ++i) FRows[i].Name = names[i];
}

void RunOutcome::Skipped(int32_t row, const std::string &reason)
{
    if (row < 0 || row >= Count()) return;
    FRows[row].Outcome = foFailed;
    FRows[row].Detail = reason.empty() ? "无法转换" : reason;
}

std::string RunOutcome::StallReason(int64_t timeoutMs)
{
    // Rounds up to whole seconds. 90000 ms gives 90, which reads as 90 秒. 120000 ms gives 120, an
    // exact multiple of 60, which reads as 2 分钟. Even 1 ms counts as 1 second.
    const int64_t seconds = (timeoutMs + 999) / 1000;
    const std::string span = seconds >= 60 && seconds % 60 == 0 ? std::to_string(seconds / 60) + " 分钟"
                                                                : std::to_string(seconds) + " 秒";
    return "转换停滞：" + span + "没有写出数据，已停止";
}

void RunOutcome::Ended(int32_t row, bool finished, bool exception, const std::string &message, bool started,
                       bool stalled, bool userStopped)
{
    if (row < 0 || row >= Count()) return;
    TRow &r = FRows[row];
    // A task ends once: a second report changes nothing.
    if (r.Outcome != foPending) return;
    // The checks run in priority order. An exception fails the row even when finished is also set,
    // and stalled is only consulted when the task neither threw nor finished. userStopped yields
    // not-started only for a task that never began.
    if (exception) {
        r.Outcome = foFailed;
        r.Detail = message.empty() ? "转换失败" : message;
    } else if (finished) {
        r.Outcome = message.empty() ? foConverted : foWarning;
        // A finished task with any message becomes a warning. The prefix separates an early end of
        // the source from other warnings, and StatusText reads that prefix back.
        r.Detail = message.empty() ? "" : (EndedEarly(message) ? "源文件提前结束：" : "警告：") + message;
    } else if (stalled) {
        r.Outcome = foStalled;
        r.Detail = message.empty() ? "转换停滞，已停止" : message;
    } else if (!started && userStopped) {
        r.Outcome = foNotStarted;
        r.Detail = "没有开始转换（转换已停止）";
    } else {
        r.Outcome = foStopped;
        r.Detail = message.empty() ? "转换被停止" : message;
    }
}

TFileOutcome RunOutcome::Outcome(int32_t row) const
{
    return row >= 0 && row < Count() ? FRows[row].Outcome : foPending;
}

const std::string &RunOutcome::Detail(int32_t row) const
{
    // A function-local static lets an out-of-range row return a reference that outlives the call.
    static const std::string none;
    return row >= 0 && row < Count() ? FRows[row].Detail : none;
}

std::string RunOutcome::StatusText(int32_t row) const
{
    switch (Outcome(row)) {
    case foConverted: return "100%";
    case foWarning: return Detail(row).rfind("源文件提前结束", 0) == 0 ? "提前结束" : "有警告";
    case foFailed: return "失败";
    case foStopped: return "已停止";
    case foStalled: return "已停滞";
    case foNotStarted: return "未开始";
    case foPending: break;
    }
    return "";
}

int32_t RunOutcome::CountOf(TFileOutcome outcome) const
{
    int32_t n = 0;
    for (const TRow &row : FRows) n += row.Outcome == outcome;
    return n;
}

int32_t RunOutcome::Converted() const { return CountOf(foConverted) + CountOf(foWarning); }
int32_t RunOutcome::Warnings() const { return CountOf(foWarning); }
int32_t RunOutcome::Failed() const { return CountOf(foFailed); }
int32_t RunOutcome::Stopped() const { return CountOf(foStopped) + CountOf(foStalled); }
// Rows never reported are counted here, so the end message lists them among the not-started files.
int32_t RunOutcome::NotStarted() const { return CountOf(foNotStarted) + CountOf(foPending); }

std::string RunOutcome::EndMessage(bool userStopped) const
{
    const std::string warnings =
        Warnings() > 0 ? "（其中 " + std::to_string(Warnings()) + " 个有警告）" : std::string();
    // AllConverted is false for an empty run, so a run with no rows always takes the counting
    // message below.
    if (AllConverted() && !userStopped) {
        if (Warnings() == 0) return "视频成功转换！";
        return "视频成功转换！共 " + std::to_string(Converted()) + " 个文件" + warnings + "。";
    }
    std::string text = userStopped ? "视频转换已停止：" : "视频转换结束：";
    // For 3 converted rows (one with a warning) and 1 failed row, the text reads 视频转换结束：成功 3 个（其中
    // 1 个有警告），失败 1 个，停止 0 个。
    text += "成功 " + std::to_string(Converted()) + " 个" + warnings + "，失败 " + std::to_string(Failed()) +
            " 个，停止 " + std::to_string(Stopped()) + " 个";
    if (NotStarted() > 0) text += "，未开始 " + std::to_string(NotStarted()) + " 个";
    return text + "。";
}

std::vector<TFailedFile> RunOutcome::FailedFiles() const
{
    std::vector<TFailedFile> files;
    // Pending rows are left out here, although NotStarted counts them.
    for (const TRow &row : FRows)
        if (row.Outcome == foFailed || row.Outcome == foStopped || row.Outcome == foStalled ||
            row.Outcome == foNotStarted)
            files.push_back({row.Name, row.Detail});
    return files;
}
