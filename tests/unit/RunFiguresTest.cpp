// The figures of a run (speed, time left, the batch's percentage and time
// left, the stall rule) from scripted progress events on a clock of the
// test's own, and what the end of a run says about each file.
#include <gtest/gtest.h>

#include "AppSettings.h"
#include "BatchProgress.h"
#include "IniFile.h"
#include "RunOutcome.h"
#include "TestSupport.h"

namespace {

TTaskProgress At(int32_t frames, int32_t currentMs, int64_t size, int32_t totalMs)
{
    return {frames, currentMs, size, totalMs};
}

} // namespace

TEST(BatchProgress, SpeedAndTimeLeftLeaveOutAPauseInTheMiddle)
{
    // Two files of 60 s; the first converts at 25 fps and 2x real time
    // (50 frames and 2 s of output per second), with a 100 s pause after
    // 10 s of work.
    BatchProgress run;
    run.Begin({60000, 60000}, 1000);
    run.TaskStarted(0, 1000);
    run.Progress(0, At(0, 0, 0, 60000), 1000);
    EXPECT_EQ(run.SpeedText(0), "");          // nothing measured yet
    EXPECT_EQ(run.TimeLeftText(0, 1000), ""); // no rate, no time left
    run.Progress(0, At(100, 4000, 1000, 60000), 3000);
    EXPECT_EQ(run.SpeedText(0), "") << "shown only after a few seconds of measurement";
    run.Progress(0, At(500, 20000, 5000, 60000), 11000);
    EXPECT_EQ(run.SpeedText(0), "50fps 2.0x");
    EXPECT_EQ(run.TimeLeftText(0, 11000), " 00:00:20"); // 40 s of output at 2x
    EXPECT_EQ(run.TimeLeftText(0, 13000), " 00:00:18"); // counts down between events
    EXPECT_EQ(run.SpeedText(0), "50fps 2.0x");          // the rate stands between events
    EXPECT_EQ(run.ProgressText(0), "33%");

    run.Pause(11000);
    EXPECT_NE(run.TitleSuffix(50000).find("(已暂停)"), std::string::npos);
    run.Resume(111000);
    // After the pause the same rate goes on: the pause is in no figure.
    run.Progress(0, At(750, 30000, 7000, 60000), 116000);
    EXPECT_EQ(run.SpeedText(0), "50fps 2.0x");
    EXPECT_EQ(run.TimeLeftText(0, 116000), " 00:00:15");
    // The batch: 30 s of 120 s done, at 2 s of output per second of work
    // (15 s of it), 90 s left to convert: 45 s.
    EXPECT_EQ(run.BatchPercent(), 25);
    EXPECT_EQ(run.BatchTimeLeftMs(116000), 45000);
    EXPECT_EQ(run.TitleSuffix(116000), " - 25% 剩余 00:00:45");

    run.TaskEnded(0, true, 131000);
    EXPECT_EQ(run.SpeedText(0), "");
    EXPECT_EQ(run.TimeLeftText(0, 131000), "");
    EXPECT_EQ(run.BatchPercent(), 50); // the second, not started, counts by its length
}

TEST(BatchProgress, NonsenseEventsNeverPass100NorGoNegative)
{
    BatchProgress run;
    run.Begin({10000}, 0);
    run.Progress(0, At(10, -5000, -1, 10000), 0);
    EXPECT_EQ(run.ProgressText(0), "0%");
    run.Progress(0, At(5, 25000, 100, 10000), 5000); // past the length, frames going back
    EXPECT_EQ(run.ProgressText(0), "100%");
    EXPECT_EQ(run.TimeLeftText(0, 5000), " 00:00:00");
    EXPECT_EQ(run.BatchPercent(), 100);
    EXPECT_GE(run.BatchTimeLeftMs(5000), 0);
    EXPECT_EQ(run.SpeedText(0).find('-'), std::string::npos);
    EXPECT_EQ(FormatTimeLeft(-3000), " 00:00:00");
    EXPECT_EQ(FormatTimeLeft(100LL * 3600 * 1000 + 61000), " 100:01:01"); // hours do not wrap
}

TEST(BatchProgress, UnknownLengthShowsElapsedTime)
{
    BatchProgress run;
    run.Begin({0, 20000}, 0);
    run.TaskStarted(0, 0);
    run.Progress(0, At(50, 2000, 300, -1), 1000);
    EXPECT_EQ(run.ProgressText(0), "");
    EXPECT_EQ(run.TimeLeftText(0, 7000), "已用 00:00:07");
    run.Pause(7000);
    EXPECT_EQ(run.TimeLeftText(0, 60000), "已用 00:00:07"); // paused time is not elapsed
    // The unknown file weighs as much as the known one in the batch.
    run.TaskEnded(0, true, 60000);
    EXPECT_EQ(run.BatchPercent(), 50);
}

TEST(BatchProgress, TheStallRuleCountsOnlyUnpausedTimeWithoutWrites)
{
    BatchProgress run;
    run.Begin({10000, 10000, 10000}, 0);
    run.TaskStarted(0, 0);
    run.TaskStarted(1, 0);
    run.Progress(0, At(10, 400, 1000, 10000), 100);
    run.Progress(1, At(10, 400, 1000, 10000), 100);
    // Task 1 keeps reporting but writes nothing more; task 0 writes.
    run.Progress(1, At(10, 400, 1000, 10000), 2000);
    run.Progress(0, At(60, 2400, 9000, 10000), 2000);
    EXPECT_TRUE(run.Stalled(2099, 2000).empty());
    EXPECT_EQ(run.Stalled(2100, 2000), std::vector<int32_t>({1}));
    // A pause is not a stall, and its length is not counted afterwards.
    run.Pause(2100);
    EXPECT_TRUE(run.Stalled(900000, 2000).empty());
    run.Resume(900000);
    EXPECT_EQ(run.Stalled(900000, 2000), std::vector<int32_t>({1}));
    EXPECT_EQ(run.Stalled(900000, 5000), std::vector<int32_t>());
    // Not started and ended tasks never stall.
    run.TaskEnded(1, false, 900000);
    EXPECT_EQ(run.Stalled(990000, 2000), std::vector<int32_t>({0}));
    EXPECT_FALSE(run.WasStarted(2));
}

TEST(BatchProgress, SeveralTasksAtOnceAddUpTheBatchRate)
{
    // Two 40 s files converting side by side at 1x each: 80 s of media at
    // 2 s per second.
    BatchProgress run;
    run.Begin({40000, 40000}, 0);
    for (int task = 0; task < 2; ++task) run.Progress(task, At(0, 0, 0, 40000), 0);
    for (int task = 0; task < 2; ++task) run.Progress(task, At(250, 10000, 500, 40000), 10000);
    EXPECT_EQ(run.BatchPercent(), 25);
    EXPECT_EQ(run.BatchTimeLeftMs(10000), 30000);
    EXPECT_EQ(run.TimeLeftText(0, 10000), " 00:00:30");
    EXPECT_EQ(run.SpeedText(1), "25fps 1.0x");
}

TEST(RunOutcome, EndMessagesAndRowTexts)
{
    struct TEnd {
        bool Finished, Exception;
        const char *Message;
        bool Started, Stalled;
    };
    struct TCase {
        const char *Name;
        std::vector<TEnd> Ends;
        bool UserStopped;
        const char *Message;
        std::vector<const char *> Statuses;
        size_t FailedListed;
    };
    const TEnd good{true, false, "", true, false};
    const TEnd early{true, false, "Input ended at 2.4 s of 10.0 s", true, false};
    const TEnd failed{false, true, "Could not open codec", true, false};
    const TEnd stopped{false, false, "", true, false};
    const TEnd unstarted{false, false, "", false, false};
    const TEnd stalled{false, false, "", true, true};
    const std::vector<TCase> cases = {
        {"all good", {good, good}, false, "视频成功转换！", {"100%", "100%"}, 0},
        {"all good, one ended early",
         {good, early},
         false,
         "视频成功转换！共 2 个文件（其中 1 个有警告）。",
         {"100%", "提前结束"},
         0},
        {"all failed",
         {failed, failed},
         false,
         "视频转换结束：成功 0 个，失败 2 个，停止 0 个。",
         {"失败", "失败"},
         2},
        {"mixed with a stall",
         {good, failed, stalled},
         false,
         "视频转换结束：成功 1 个，失败 1 个，停止 1 个。",
         {"100%", "失败", "已停滞"},
         2},
        {"stopped",
         {good, stopped, unstarted},
         true,
         "视频转换已停止：成功 1 个，失败 0 个，停止 1 个，未开始 1 个。",
         {"100%", "已停止", "未开始"},
         2},
        {"stopped after the last had finished",
         {good},
         true,
         "视频转换已停止：成功 1 个，失败 0 个，停止 0 个。",
         {"100%"},
         0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        RunOutcome outcome;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.Ends.size(); ++i) names.push_back("file" + std::to_string(i));
        outcome.Begin(names);
        for (size_t i = 0; i < c.Ends.size(); ++i) {
            const TEnd &e = c.Ends[i];
            EXPECT_EQ(outcome.StatusText(int32_t(i)), "");
            outcome.Ended(int32_t(i), e.Finished, e.Exception,
                          e.Stalled ? RunOutcome::StallReason(300000) : e.Message, e.Started, e.Stalled,
                          c.UserStopped);
        }
        EXPECT_EQ(outcome.EndMessage(c.UserStopped), c.Message);
        for (size_t i = 0; i < c.Statuses.size(); ++i)
            EXPECT_EQ(outcome.StatusText(int32_t(i)), c.Statuses[i]);
        EXPECT_EQ(outcome.FailedFiles().size(), c.FailedListed);
    }
}

TEST(RunOutcome, TheFailureListNamesEachFileWithItsReason)
{
    RunOutcome outcome;
    outcome.Begin({"a", "b", "c", "d"});
    outcome.Skipped(1, "无法打开输出文件");
    outcome.Ended(0, false, true, "No such file or directory", true, false, false);
    outcome.Ended(2, false, false, RunOutcome::StallReason(300000), true, true, false);
    outcome.Ended(3, true, false, "Input ended at 2.4 s of 10.0 s", true, false, false);
    const std::vector<TFailedFile> failed = outcome.FailedFiles();
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[0].Name, "a");
    EXPECT_EQ(failed[0].Reason, "No such file or directory");
    EXPECT_EQ(failed[1].Name, "b");
    EXPECT_EQ(failed[1].Reason, "无法打开输出文件");
    EXPECT_EQ(failed[2].Reason, "转换停滞：5 分钟没有写出数据，已停止");
    EXPECT_EQ(RunOutcome::StallReason(1500), "转换停滞：2 秒没有写出数据，已停止");
    // The warning is reachable from its row, and the file counts as converted.
    EXPECT_EQ(outcome.Detail(3), "源文件提前结束：Input ended at 2.4 s of 10.0 s");
    EXPECT_EQ(outcome.Converted(), 1);
    EXPECT_EQ(outcome.EndMessage(false),
              "视频转换结束：成功 1 个（其中 1 个有警告），失败 2 个，停止 1 个。");
}

TEST(AppSettings, ConcurrencyIsRememberedAndOutOfRangeReadsAsOne)
{
    TTempFolder t;
    AppSettings settings(t.Path() + "/", t.Path());
    EXPECT_EQ(settings.ReadConcurrency(), 1); // missing
    ASSERT_GE(AppSettings::MaxConcurrency(), 1);
    ASSERT_TRUE(settings.WriteConcurrency(AppSettings::MaxConcurrency()));
    EXPECT_EQ(settings.ReadConcurrency(), AppSettings::MaxConcurrency());
    for (const char *bad : {"0", "-2", "many", "100000"}) {
        TIniFile(settings.ConfigFile()).WriteString("convert", "concurrency", bad);
        EXPECT_EQ(settings.ReadConcurrency(), 1) << bad;
    }
}
