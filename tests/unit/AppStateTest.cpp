// The window's state without the window: settings, source rows, run
// control, the preview track and clip, and the custom fields.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AppSettings.h"
#include "ClipRange.h"
#include "CustomProfile.h"
#include "IniFile.h"
#include "RunControl.h"
#include "SourceList.h"
#include "TestSupport.h"
#include "UserFolders.h"

// Exercises the state behind the main window without creating one. AppSettings keeps the output
// folder, the remembered selections, the skin and flags in a config.ini it reads again on each
// call. UserVideosFolder picks a videos folder, SourceList builds the table rows, and RunControl
// drives the buttons, progress text and start checks. ClipRange sizes the preview slider and holds
// the clip marks, FitRect fits a frame into the preview box, and CustomProfile filters keys, holds
// defaults and has two orders of checks. Each test builds its own objects, so no state passes
// between tests.
TEST(AppSettings, OutputFolderDefaultIsWrittenOnceAndCreatedOneLevelDeep)
{
    TTempFolder t;
    AppSettings settings(t.Path() + "/", t.Path() + "/Videos");
    EXPECT_EQ(settings.DefaultOutputFolder(), t.Path() + "/Videos/输出视频");
    EXPECT_EQ(settings.ReadOutputFolder(), t.Path() + "/Videos/输出视频");
    // After the first read, the default is stored under section savepath, key newfilepath.
    EXPECT_EQ(TIniFile(t.File("config.ini")).ReadString("savepath", "newfilepath", ""),
              t.Path() + "/Videos/输出视频");

    std::string message;
    // The parent (Videos) does not exist: one level only.
    EXPECT_FALSE(AppSettings::EnsureOutputFolder(settings.ReadOutputFolder(), message));
    // The failure message carries the full path of the folder that could not be made.
    EXPECT_EQ(message, "未能创建 " + t.Path() + "/Videos/输出视频 目录！");
    ASSERT_EQ(::mkdir(t.File("Videos").c_str(), 0755), 0);
    // Once the parent exists, the folder is created. The second call finds it already there and
    // still succeeds.
    EXPECT_TRUE(AppSettings::EnsureOutputFolder(settings.ReadOutputFolder(), message));
    EXPECT_TRUE(AppSettings::EnsureOutputFolder(settings.ReadOutputFolder(), message));
    EXPECT_TRUE(AppSettings::CheckOutputFolderWritable(t.File("Videos/输出视频"), message));
    // A folder that does not exist is not writable, and the message names it.
    EXPECT_FALSE(AppSettings::CheckOutputFolderWritable(t.File("nowhere"), message));
    EXPECT_NE(message.find("nowhere"), std::string::npos);
    // Root ignores permission bits, so the read-only case is checked only for other users.
    if (::geteuid() != 0) {
        ::chmod(t.File("Videos").c_str(), 0555);
        EXPECT_FALSE(AppSettings::CheckOutputFolderWritable(t.File("Videos"), message));
        ::chmod(t.File("Videos").c_str(), 0755);
    }

    // An explicit path replaces the default and is returned as written. It need not exist.
    ASSERT_TRUE(settings.WriteOutputFolder("/srv/out"));
    EXPECT_EQ(settings.ReadOutputFolder(), "/srv/out");
    // The default is built from the second argument alone, here with no doubled slash.
    EXPECT_EQ(AppSettings("/", t.Path()).DefaultOutputFolder(), t.Path() + "/输出视频");
}

TEST(AppSettings, SelectionMemoryAndSkin)
{
    TTempFolder t;
    AppSettings settings(t.Path(), t.Path());
    // With no config.ini yet, the skin is Topaz.
    EXPECT_EQ(settings.SkinName(), "Topaz");
    TSelectionMemory none = settings.ReadSelection();
    // Nothing is stored yet, so the fields add up to zero.
    EXPECT_EQ(none.ComboBox1 + none.ComboBox2 + none.ComboBox3 + none.ComboBox4 + none.TabIndex, 0);
    // The format pair fills ComboBox1 and ComboBox2, and the device pair fills ComboBox3 and
    // ComboBox4.
    ASSERT_TRUE(settings.WriteFormatSelection(3, 0));
    ASSERT_TRUE(settings.WriteDeviceSelection(12, 4));
    ASSERT_TRUE(settings.WriteTabIndex(1));
    TSelectionMemory m = settings.ReadSelection();
    EXPECT_EQ(m.ComboBox1, 3);
    EXPECT_EQ(m.ComboBox2, 0);
    EXPECT_EQ(m.ComboBox3, 12);
    EXPECT_EQ(m.ComboBox4, 4);
    EXPECT_EQ(m.TabIndex, 1);
    // The file is replaced under the same object, and the next reads see the new contents. A
    // non-numeric value reads as 0.
    WriteFile(t.File("config.ini"), "[skin]\nname=WLM\n[select]\ncombobox1=abc\ntabindex=2\n");
    EXPECT_EQ(settings.SkinName(), "WLM");
    EXPECT_EQ(settings.ReadSelection().ComboBox1, 0);
    EXPECT_EQ(settings.ReadSelection().TabIndex, 2);
    // An absent key gives the default passed in.
    EXPECT_FALSE(settings.ReadBool("preview", "enabled", false));
    ASSERT_TRUE(settings.WriteBool("preview", "enabled", true));
    EXPECT_TRUE(settings.ReadBool("preview", "enabled", false));
}

TEST(UserFolders, VideoFolderFromUserDirsThenVideosThenHome)
{
    TTempFolder t;
    std::string home = t.File("home"), config = t.File("home/.config");
    ::mkdir(home.c_str(), 0755);
    ::mkdir(config.c_str(), 0755);
    // Without user-dirs.dirs and without a Videos folder, home itself is used.
    EXPECT_EQ(UserVideosFolder(home, config), home);
    ::mkdir((home + "/Videos").c_str(), 0755);
    EXPECT_EQ(UserVideosFolder(home, config), home + "/Videos");
    ::mkdir((home + "/视频").c_str(), 0755);
    // Comment lines and other keys are skipped, and $HOME is replaced by the home argument.
    WriteFile(config + "/user-dirs.dirs",
              "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/视频\"\n");
    EXPECT_EQ(UserVideosFolder(home, config), home + "/视频");
    // A named folder that does not exist falls back.
    WriteFile(config + "/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Missing\"\n");
    EXPECT_EQ(UserVideosFolder(home, config), home + "/Videos");
    // An absolute path is accepted as it stands, and its trailing slash is dropped.
    WriteFile(config + "/user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + home + "/视频/\"\n");
    EXPECT_EQ(UserVideosFolder(home, config), home + "/视频");
}

TEST(SourceList, RowsDuplicatesAndDurations)
{
    // Milliseconds become " HH:MM:SS" with a leading space: 95000 ms is 95 s, which is 00:01:35.
    // Hours wrap at 24, so 25 h shows 01, and 999 ms truncates to zero.
    EXPECT_EQ(FormatDuration(95000), " 00:01:35");
    EXPECT_EQ(FormatDuration(25 * 3600 * 1000LL), " 01:00:00");
    EXPECT_EQ(FormatDuration(0), " 00:00:00");
    EXPECT_EQ(FormatDuration(999), " 00:00:00");

    int32_t w0 = 0, h0 = 0;
    SourceList list;
    // Each entry gives width, height and duration in milliseconds.
    EXPECT_TRUE(list.Add("/v/Clip.avi", {640, 480, 95500}));
    EXPECT_FALSE(list.Add("/v/CLIP.AVI", {640, 480, 95500}));
    EXPECT_TRUE(list.Add("/w/CLIP.AVI", {1280, 720, 1000}));
    EXPECT_TRUE(list.Add("/v/音乐.mp3", {0, 0, 0}));
    ASSERT_EQ(list.Count(), 3);
    // The name drops the extension, and the type shows the extension in upper case. The 95500 ms
    // duration truncates to 00:01:35.
    EXPECT_EQ(list.Row(0).Name, "Clip");
    EXPECT_EQ(list.Row(0).Type, ".AVI");
    EXPECT_EQ(list.Row(0).Resolution, "640 X 480");
    EXPECT_EQ(list.Row(0).Duration, " 00:01:35");
    EXPECT_EQ(list.Row(0).Progress, "");
    EXPECT_EQ(list.Row(2).Resolution, "—"); // no picture
    // A row with a 0 × 0 picture gives no resolution.
    EXPECT_FALSE(list.FindResolution("音乐", w0, h0));

    int32_t w = 0, h = 0;
    // The lookup trims spaces and ignores case.
    ASSERT_TRUE(list.FindResolution(" clip ", w, h));
    EXPECT_EQ(w, 1280); // the last row of that name
    EXPECT_EQ(h, 720);
    EXPECT_FALSE(list.FindResolution("other", w, h));

    // SetProgress checks the row: with three rows, index 3 is refused.
    EXPECT_TRUE(list.SetProgress(1, "25%"));
    EXPECT_FALSE(list.SetProgress(3, "25%"));
    // Rows shift up on delete, and the progress text moves with its row.
    list.Delete(0);
    EXPECT_EQ(list.SourceFiles(), (std::vector<std::string>{"/w/CLIP.AVI", "/v/音乐.mp3"}));
    EXPECT_EQ(list.Row(0).Progress, "25%");
    // An index past the end is ignored.
    list.Delete(5);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // After Clear, a path that was a duplicate before is accepted again.
    EXPECT_TRUE(list.Add("/v/Clip.avi", {1, 1, 1}));
}

TEST(RunControl, ButtonStatesThroughARun)
{
    // Five letters, one per button, in the order Start, Pause, Resume, Stop, Add/Delete/Clear; "-"
    // marks a disabled button.
    auto buttons = [](const RunControl &r) {
        const TButtonStates &b = r.Buttons();
        return std::string() + (b.Start ? "S" : "-") + (b.Pause ? "P" : "-") + (b.Resume ? "R" : "-") +
               (b.Stop ? "X" : "-") + (b.AddDeleteClear ? "A" : "-");
    };
    RunControl run;
    EXPECT_EQ(run.State(), rsIdle);
    EXPECT_EQ(buttons(run), "S---A");
    run.Start();
    // While running, the list cannot be edited.
    EXPECT_EQ(buttons(run), "-P-X-");
    run.Pause();
    EXPECT_EQ(run.State(), rsPaused);
    EXPECT_EQ(buttons(run), "--RX-");
    run.Resume();
    EXPECT_EQ(buttons(run), "-P-X-");
    run.Pause();
    // Stopping from a pause leaves only Resume enabled until the queue ends.
    run.Stop();
    EXPECT_EQ(run.State(), rsStopping);
    EXPECT_EQ(buttons(run), "--R--");
    // The end of the queue returns to idle and re-enables list editing.
    run.EndOfQueue();
    EXPECT_EQ(run.State(), rsIdle);
    EXPECT_EQ(buttons(run), "S---A");
    run.Start();
    // After a failed progress update only Start stays enabled, and list editing waits for the end
    // of the queue.
    run.ProgressUpdateFailed();
    EXPECT_EQ(buttons(run), "S----");
    run.EndOfQueue();
    EXPECT_EQ(buttons(run), "S---A");

    // A total of zero or less gives no text. Otherwise the percentage is truncated: 5999 / 6000
    // shows 99%.
    EXPECT_EQ(RunControl::ProgressText(100, 0), "");
    EXPECT_EQ(RunControl::ProgressText(100, -1), "");
    EXPECT_EQ(RunControl::ProgressText(1500, 6000), "25%");
    EXPECT_EQ(RunControl::ProgressText(5999, 6000), "99%");
    EXPECT_EQ(RunControl::ProgressText(6000, 6000), "100%");
    // 2000000000 × 100 does not fit in 32 bits, yet the result is 2000000000 / 2100000000 = 95.2%,
    // shown as 95%.
    EXPECT_EQ(RunControl::ProgressText(2000000000, 2100000000), "95%");

    CustomProfile custom;
    custom.Reset();
    // No rows is reported first, even with the custom profile chosen. The profile is checked only
    // when it is chosen (true).
    EXPECT_EQ(RunControl::StartCheck(0, false, custom), "请选择视频！");
    EXPECT_EQ(RunControl::StartCheck(2, false, custom), "");
    custom.Height = "";
    EXPECT_EQ(RunControl::StartCheck(0, true, custom), "请选择视频！");
    EXPECT_EQ(RunControl::StartCheck(2, true, custom), "请输入视频尺寸！");

    // Row 1 could not be queued: task 1 is row 2.
    run.MapTask(0, 0);
    run.MapTask(1, 2);
    EXPECT_EQ(run.RowOfTask(0), 0);
    EXPECT_EQ(run.RowOfTask(1), 2);
    // Tasks that were never mapped, and negative tasks, give -1.
    EXPECT_EQ(run.RowOfTask(2), -1);
    EXPECT_EQ(run.RowOfTask(-1), -1);
    run.EndOfQueue();
    // The end of the queue forgets the mapping.
    EXPECT_EQ(run.RowOfTask(0), -1);
}

TEST(ClipRange, PreviewTrackSetUp)
{
    // 95.5 s in microseconds: 95500000 / 10000 gives a maximum of 9550.
    TPreviewTrack t = ClipRange::PreviewTrack(95500000, false);
    EXPECT_TRUE(t.SliderVisible);
    EXPECT_EQ(t.PreviewStep, 10000);
    EXPECT_EQ(t.Maximum, 9550);
    EXPECT_EQ(t.LineSize, 100);
    EXPECT_EQ(t.PageSize, 500);
    EXPECT_EQ(t.TickSpacing, 477);

    // The step is the first power of ten from 10 that keeps the truncated maximum at or below
    // 32767. 327670 / 10 and 327679 / 10 both give 32767, while 327680 / 10 would give 32768, so
    // that one moves to step 100.
    struct {
        int64_t Duration;
        int64_t Step;
        int32_t Max, Line;
    } cases[] = {{327670, 10, 32767, 1000}, {327679, 10, 32767, 1000}, {327680, 100, 3276, 100},
                 {1000, 10, 100, 1},        {1010, 10, 101, 10},       {7200000000LL, 1000000, 7200, 100}};
    for (const auto &c : cases) {
        TPreviewTrack p = ClipRange::PreviewTrack(c.Duration, false);
        EXPECT_EQ(p.PreviewStep, c.Step) << c.Duration;
        EXPECT_EQ(p.Maximum, c.Max) << c.Duration;
        EXPECT_EQ(p.LineSize, c.Line) << c.Duration;
    }
    // For a still image the slider is hidden with a maximum of 0. A negative duration also hides
    // it.
    TPreviewTrack still = ClipRange::PreviewTrack(40000, true);
    EXPECT_FALSE(still.SliderVisible);
    EXPECT_EQ(still.Maximum, 0);
    EXPECT_FALSE(ClipRange::PreviewTrack(-1, false).SliderVisible);

    ClipRange image;
    image.Setup(40000, true);
    EXPECT_EQ(image.FrameTime(0), 40000); // the frame at the file's duration
    EXPECT_EQ(image.PositionLabel(0), "PTS: 0.000");

    ClipRange clip;
    clip.Setup(95500000, false);
    // Position × step: 100 × 10000 = 1000000 µs, and 9550 reaches the full duration.
    EXPECT_EQ(clip.FrameTime(9550), 95500000);
    EXPECT_EQ(clip.FrameTime(100), 1000000);
    // 9549 × 10000 µs is 95.49 s, shown with three decimals.
    EXPECT_EQ(clip.PositionLabel(9549), "PTS: 95.490");
}

TEST(ClipRange, MarksEnableTheClipAndTheRangeIsClamped)
{
    // Microseconds become seconds with three decimals: 1000 µs is 0.001.
    EXPECT_EQ(FormatSeconds(95500000), "95.500");
    EXPECT_EQ(FormatSeconds(1000), "0.001");
    EXPECT_EQ(FormatSeconds(0), "0.000");

    ClipRange clip;
    clip.Setup(20000000, false); // 20 s: step 1000 us
    ASSERT_EQ(clip.PreviewStep(), 1000);
    // 5000 positions × 1000 µs is 5 s. Start is still 0, so the clip can be cut.
    EXPECT_EQ(clip.MarkEnd(5000), "5.000");
    EXPECT_TRUE(clip.CutClipEnabled());
    // A start after the end disables cutting.
    EXPECT_EQ(clip.MarkStart(6000), "6.000"); // end before start
    EXPECT_FALSE(clip.CutClipEnabled());
    clip.MarkStart(0);
    clip.MarkEnd(1);
    EXPECT_TRUE(clip.CutClipEnabled());
    EXPECT_FALSE(clip.ClipActive()); // not checked
    clip.SetCutClipChecked(true);
    EXPECT_TRUE(clip.ClipActive());

    // Start 10 s, end beyond the duration: to the end of the file.
    clip.Setup(15000000, false); // another file: the selection is reset ...
    EXPECT_FALSE(clip.ClipActive());
    clip.MarkStart(10000); // ... and marked again on it (step 1000)
    clip.MarkEnd(20000);
    // 10 s to 20 s on a 15 s file: start 10000 ms, with the end cut to 15000 ms, so the length is
    // 5000.
    EXPECT_TRUE(clip.ClipActive());
    EXPECT_EQ(clip.ClipStartMs(), 10000);
    EXPECT_EQ(clip.ClipLengthMs(), 5000);

    struct {
        int64_t S, E, D, ExpectS, ExpectE;
    } cases[] = {{10000, 30000, 20000, 10000, 20000}, {-5, 100, 200, 0, 100}, {300, 400, 200, 0, 200},
                 {150, 100, 200, 150, 200},           {0, 0, 200, 0, 200},    {50, 60, 0, 0, 0}};
    for (const auto &c : cases) {
        int64_t s = c.S, e = c.E;
        ClampClip(s, e, c.D);
        EXPECT_EQ(s, c.ExpectS) << c.S << "," << c.E << "," << c.D;
        EXPECT_EQ(e, c.ExpectE) << c.S << "," << c.E << "," << c.D;
    }
}

TEST(ClipRange, FitRectKeepsTheFrameShape)
{
    struct {
        int32_t FW, FH, DW, DH;
        TFitRect Expect;
    } cases[] = {
        {320, 240, 220, 145, {13, 0, 194, 145}}, // full height: (220 - 193.33) / 2 -> 13
        {640, 360, 220, 145, {0, 11, 220, 123}}, // full width: (145 - 123.75) / 2 = 10.625 -> 11
        {480, 640, 220, 145, {56, 0, 108, 145}}, // (220 - 108.75) / 2 = 55.625 -> 56
        {220, 145, 220, 145, {0, 0, 220, 145}},  {0, 240, 220, 145, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        TFitRect r = FitRect(c.FW, c.FH, c.DW, c.DH);
        EXPECT_EQ(r.Left, c.Expect.Left) << c.FW << "x" << c.FH;
        EXPECT_EQ(r.Top, c.Expect.Top) << c.FW << "x" << c.FH;
        EXPECT_EQ(r.Width, c.Expect.Width) << c.FW << "x" << c.FH;
        EXPECT_EQ(r.Height, c.Expect.Height) << c.FW << "x" << c.FH;
    }
    // A margin of exactly one half rounds to even: (145 - 144) / 2 = 0.5 -> 0; (145 - 142) / 2 = 1.5 -> 2.
    EXPECT_EQ(FitRect(440, 288, 220, 145).Top, 0);
    EXPECT_EQ(FitRect(440, 284, 220, 145).Top, 2);
}

TEST(CustomProfile, KeyFilterDefaultsAndTheTwoOrdersOfChecks)
{
    // Only ASCII digits and char 8 (backspace) pass.
    for (char32_t c : {U'0', U'5', U'9', char32_t(8)}) EXPECT_TRUE(CustomProfile::AcceptKey(c));
    // Letters, signs, the point, space, a non-ASCII digit and char 127 are refused.
    for (char32_t c : {U'a', U'-', U'.', U' ', U'١', char32_t(127)})
        EXPECT_FALSE(CustomProfile::AcceptKey(c));

    CustomProfile custom;
    // A fresh profile passes StartCheck, but PickCheck wants the panel open first.
    EXPECT_EQ(custom.StartCheck(), "");
    EXPECT_EQ(custom.PickCheck(), "请设定对应视频参数！");
    custom.PanelOpen = true;
    EXPECT_EQ(custom.PickCheck(), "");
    custom.Width = "1";
    // Reset closes the panel and restores 220 × 176, 38400, 15 fps and type 0.
    custom.Reset();
    EXPECT_FALSE(custom.PanelOpen);
    EXPECT_EQ(custom.Width, "220");
    EXPECT_EQ(custom.Height, "176");
    EXPECT_EQ(custom.Bitrate, "38400");
    EXPECT_EQ(custom.Fps, "15");
    EXPECT_EQ(custom.TypeIndex, 0);
    EXPECT_EQ(CustomProfile::WidthMaxLength + CustomProfile::HeightMaxLength, 8);
    EXPECT_EQ(CustomProfile::BitrateMaxLength, 7);
    EXPECT_EQ(CustomProfile::FpsMaxLength, 2);

    // Everything empty: each order names its own first failure.
    custom.TypeText = "";
    custom.Width = custom.Height = custom.Bitrate = custom.Fps = "";
    EXPECT_EQ(custom.StartCheck(), "请选择视频要转换的类型！");
    EXPECT_EQ(custom.PickCheck(), "请设定对应视频参数！");
    custom.TypeText = "MKV";
    custom.PanelOpen = true;
    // With the type set and the panel open, both orders stop at the size, each with its own text.
    EXPECT_EQ(custom.StartCheck(), "请输入视频尺寸！");
    EXPECT_EQ(custom.PickCheck(), "请设定输入视频尺寸！");
    custom.Width = custom.Height = "320";
    EXPECT_EQ(custom.StartCheck(), "请输入视频比特率！");
    EXPECT_EQ(custom.PickCheck(), "请输入视频比特率！");
    custom.Bitrate = "500000";
    EXPECT_EQ(custom.StartCheck(), "请输入视频帧速率！");
    EXPECT_EQ(custom.PickCheck(), "请输入帧速率！");
    // Spaces around the rate are accepted, and the value parses as 25.
    custom.Fps = " 25 ";
    EXPECT_EQ(custom.StartCheck(), "");
    EXPECT_EQ(custom.PickCheck(), "");
    EXPECT_EQ(custom.FpsValue(), 25);
    custom.Fps = "2.5";
    // StartCheck accepts "2.5", while PickCheck asks for a whole number above zero.
    EXPECT_EQ(custom.StartCheck(), "");
    EXPECT_EQ(custom.PickCheck(), "帧速率必须是大于 0 的整数！");
}
