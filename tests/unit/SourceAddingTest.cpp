// The add path's display-free part: the files a drop or a folder brings,
// the reasons a file cannot be read, the one message naming them, the
// worker that reads them, each row's own clip, and the custom values
// refused before a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ClipRange.h"
#include "CustomProfile.h"
#include "SerialWorker.h"
#include "SourceAdding.h"
#include "SourceList.h"
#include "TestSupport.h"

namespace {

void MakeFolder(const std::string &path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

} // namespace

TEST(SourceAdding, FolderGivesItsVideoFilesOnceInNameOrder)
{
    for (const char *name : {"a.AVI", "b.mp4", "x.M2TS", "clip.rmvb", "y.tp", "z.Mpeg"})
        EXPECT_TRUE(MatchesVideoFilter(std::string("/some/folder/") + name)) << name;
    for (const char *name : {"notes.txt", "avi", "a.avi.part", "/x.mkv/readme"})
        EXPECT_FALSE(MatchesVideoFilter(name)) << name;

    TTempFolder folder;
    const std::string root = folder.File("drop");
    MakeFolder(root);
    MakeFolder(root + "/Beta");
    MakeFolder(root + "/beta2");
    MakeFolder(root + "/empty");
    for (const char *name :
         {"c.mkv", "A.avi", "b.MP4", "readme.txt", "Beta/inner.flv", "beta2/z.ts", "d.doc"})
        WriteFile(root + "/" + name, "x");
    // A link to a folder is not followed (it would list the same files again,
    // or loop); a link to a file counts.
    ASSERT_EQ(::symlink(root.c_str(), (root + "/loop").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/c.mkv").c_str(), (root + "/e.mov").c_str()), 0);

    const std::vector<std::string> expected = {root + "/A.avi",          root + "/b.MP4",
                                               root + "/Beta/inner.flv", root + "/beta2/z.ts",
                                               root + "/c.mkv",          root + "/e.mov"};
    EXPECT_EQ(VideoFilesUnder(root), expected);
    EXPECT_TRUE(VideoFilesUnder(root + "/empty").empty());
    EXPECT_TRUE(VideoFilesUnder(root + "/missing").empty());
    EXPECT_TRUE(VideoFilesUnder(root + "/c.mkv").empty());

    // A drop: folders expand in place, files stay, repeats (without letter
    // case) once, a folder without videos adds nothing.
    const std::vector<std::string> dropped =
        ExpandDroppedPaths({root + "/readme.txt", root + "/Beta", root + "/empty", root + "/BETA/INNER.FLV",
                            root + "/beta/inner.flv", root + "/gone.avi", ""});
    EXPECT_EQ(dropped,
              (std::vector<std::string>{root + "/readme.txt", root + "/Beta/inner.flv", root + "/gone.avi"}));
    EXPECT_TRUE(ExpandDroppedPaths({root + "/empty"}).empty());
}

TEST(SourceAdding, UnreadableFilesHaveAReasonAndOneMessage)
{
    LoadMediaLibrariesForTest();
    TTempFolder folder;
    WriteFile(folder.File("empty.avi"), "");
    WriteFile(folder.File("notes.mp4"), std::string(4096, 'n'));
    MakeFolder(folder.File("folder.avi"));
    ASSERT_EQ(::mkfifo(folder.File("pipe.ts").c_str(), 0644), 0);
    struct TCase {
        const char *Name;
        const char *Reason;
    };
    const TCase cases[] = {
        {"missing.avi", "文件不存在或无法访问"},
        {"empty.avi", "文件是空的"},
        {"folder.avi", "不是视频文件"},
        {"pipe.ts", "不是视频文件"}, // never opened: it would wait for a writer
        {"notes.mp4", "无法识别的视频格式，或文件已损坏"},
    };
    std::vector<std::pair<std::string, std::string>> failures;
    for (const TCase &c : cases) {
        const TSourceReading reading = ReadSource(folder.File(c.Name));
        EXPECT_FALSE(reading.Readable) << c.Name;
        EXPECT_EQ(reading.Reason, c.Reason) << c.Name;
        EXPECT_EQ(reading.Probe, nullptr) << c.Name;
        failures.emplace_back(reading.Path, reading.Reason);
    }
    EXPECT_EQ(UnreadableFilesMessage(failures), "以下文件无法读取，没有加入列表：\n"
                                                "missing.avi（文件不存在或无法访问）\n"
                                                "empty.avi（文件是空的）\n"
                                                "folder.avi（不是视频文件）\n"
                                                "pipe.ts（不是视频文件）\n"
                                                "notes.mp4（无法识别的视频格式，或文件已损坏）");
    EXPECT_EQ(UnreadableFilesMessage({}), "");
}

TEST(SourceAdding, EachRowKeepsItsOwnClip)
{
    SourceList list;
    ASSERT_TRUE(list.Add("/v/one.avi", {320, 240, 10000}));
    ASSERT_TRUE(list.Add("/v/two.avi", {320, 240, 20000}));
    ASSERT_TRUE(list.Add("/v/three.avi", {320, 240, 30000}));
    // Never shown in the preview: no clip, the whole file.
    EXPECT_EQ(list.Clip(0), nullptr);
    EXPECT_FALSE(list.ClipOf(0).Active);

    ClipRange clip;
    clip.Setup(20000000, false); // 20 s: a position is 1 ms
    clip.MarkStart(2000);
    clip.MarkEnd(5000);
    clip.SetCutClipChecked(true);
    list.SetClip(1, clip);
    ClipRange unchecked = clip;
    unchecked.SetCutClipChecked(false);
    list.SetClip(2, unchecked);

    const TRowClip two = list.ClipOf(1);
    EXPECT_TRUE(two.Active);
    EXPECT_EQ(two.StartMs, 2000);
    EXPECT_EQ(two.LengthMs, 3000);
    EXPECT_FALSE(list.ClipOf(2).Active); // marked but not ticked
    ASSERT_NE(list.Clip(2), nullptr);
    EXPECT_EQ(list.Clip(2)->SelectionEnd(), 5000);

    // The clip goes with its row when an earlier row is deleted, and with
    // the list when it is cleared.
    list.Delete(0);
    EXPECT_TRUE(list.ClipOf(0).Active);
    EXPECT_EQ(list.ClipOf(0).StartMs, 2000);
    EXPECT_FALSE(list.ClipOf(1).Active);
    EXPECT_FALSE(list.ClipOf(5).Active);
    list.Clear();
    ASSERT_TRUE(list.Add("/v/two.avi", {320, 240, 20000}));
    EXPECT_EQ(list.Clip(0), nullptr);
}

// Values a custom type's encoder or this machine cannot take are refused
// with a message that names the limit; values within them pass.
TEST(CustomProfile, LimitsOfTheEncoderAndTheMachine)
{
    constexpr uint64_t GB = 1ull << 30;
    struct TCase {
        int32_t Type; // 0 3GP, 1 MP4, 2 AVI, 3 MPEG, 4 WMV, 5 RM, 6 MOV, 7 MKV, 8 FLV, 9 WebM, 10 MP3
        const char *Width, *Height, *Bitrate;
        uint64_t Memory;
        const char *Message; // empty: accepted
    };
    // clang-format off
    const TCase cases[] = {
        {0, "220", "176", "38400", 12 * GB, ""},
        {1, "641", "361", "38400", 12 * GB, "视频尺寸 641X361 不能用于 MP4：宽度和高度必须是 2 的倍数。"},
        {2, "640", "361", "38400", 12 * GB, "视频尺寸 640X361 不能用于 AVI：宽度和高度必须是 2 的倍数。"},
        {4, "642", "362", "38400", 12 * GB, ""},
        {5, "642", "362", "38400", 12 * GB, "视频尺寸 642X362 不能用于 RM：宽度和高度必须是 4 的倍数。"},
        {5, "1280", "720", "38400", 12 * GB, ""},
        {5, "1920", "1080", "38400", 12 * GB, "视频尺寸 1920X1080 超出 RM 的上限：最大为 1280X720。"},
        {2, "8192", "64", "38400", 12 * GB, "视频尺寸 8192X64 超出 AVI 的上限：最大为 8191X8191。"},
        {6, "8190", "64", "38400", 12 * GB, ""},
        {1, "220", "176", "800", 12 * GB, "视频比特率 800 低于 MP4 的下限：至少为 1000。"},
        {7, "220", "176", "999", 12 * GB, "视频比特率 999 低于 MKV 的下限：至少为 1000。"},
        {7, "220", "176", "1000", 12 * GB, ""},
        {3, "220", "176", "800", 12 * GB, ""},
        {1, "9998", "9998", "38400", 12 * GB,
         "视频尺寸 9998X9998 过大：用 MP4 转换约需 13.0 GB 内存，本机最多可用 12.0 GB。"},
        {1, "3840", "2160", "38400", 12 * GB, ""},
        {1, "3840", "2160", "38400", 1 * GB,
         "视频尺寸 3840X2160 过大：用 MP4 转换约需 1171 MB 内存，本机最多可用 1024 MB。"},
        {4, "9998", "9998", "38400", 12 * GB, ""},
        {8, "9998", "9998", "38400", 2 * GB,
         "视频尺寸 9998X9998 过大：用 FLV 转换约需 2923 MB 内存，本机最多可用 2048 MB。"},
        {8, "9998", "9998", "38400", 0, ""}, // memory unknown: no bound
        {9, "641", "361", "800", 12 * GB, ""}, // WebM (VP9) takes odd sizes and low rates
        {9, "9998", "9998", "38400", 12 * GB,
         "视频尺寸 9998X9998 过大：用 WEBM 转换约需 15.8 GB 内存，本机最多可用 12.0 GB。"},
        {10, "641", "361", "1", 1 * GB, ""}, // MP3: no pictures
    };
    // clang-format on
    for (const TCase &c : cases) {
        CustomProfile custom;
        custom.PanelOpen = true;
        custom.TypeIndex = c.Type;
        custom.Width = c.Width;
        custom.Height = c.Height;
        custom.Bitrate = c.Bitrate;
        EXPECT_EQ(custom.LimitCheck(c.Memory), c.Message)
            << c.Type << " " << c.Width << "x" << c.Height << " " << c.Bitrate;
    }

    // The pick refuses them too (this machine's memory bounds nothing at these sizes).
    CustomProfile custom;
    custom.PanelOpen = true;
    custom.TypeIndex = 1;
    custom.Width = "641";
    custom.Height = "361";
    EXPECT_EQ(custom.PickCheck(), "视频尺寸 641X361 不能用于 MP4：宽度和高度必须是 2 的倍数。");
    custom.Width = "640";
    custom.Height = "360";
    EXPECT_EQ(custom.PickCheck(), "");
    EXPECT_GT(CustomProfile::MachineMemoryBytes(), 0u);
}

// The reader of the window: jobs run one at a time in the order posted;
// Stop waits for the job under way and drops the rest.
TEST(SerialWorker, RunsInOrderAndStopDropsTheRest)
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> ran;
    bool release = false, started = false;
    TSerialWorker worker;
    worker.Post([&] {
        std::unique_lock<std::mutex> hold(lock);
        started = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        ran.push_back(0);
    });
    for (int i = 1; i <= 3; ++i)
        worker.Post([&, i] {
            std::lock_guard<std::mutex> hold(lock);
            ran.push_back(i);
        });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return started; });
        release = true;
        changed.notify_all();
    }
    // Waits for the others to run, then a job that stops the rest.
    std::atomic<bool> lastRan{false};
    worker.Post([&] { lastRan = true; });
    while (!lastRan) std::this_thread::yield();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));

    release = false;
    started = false;
    worker.Post([&] {
        std::unique_lock<std::mutex> hold(lock);
        started = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        ran.push_back(4);
    });
    worker.Post([&] { ran.push_back(5); });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return started; });
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> hold(lock);
        release = true;
        changed.notify_all();
    });
    worker.Stop(); // returns once job 4 has ended; job 5 never runs
    releaser.join();
    worker.Post([&] { ran.push_back(6); }); // ignored after Stop
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}
