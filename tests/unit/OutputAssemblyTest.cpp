// The output assembly: the pick on every tab, the shape-keeping padding,
// the audio encoder, the container adjustments, the disc rows and the
// output file's name.
#include <gtest/gtest.h>

#include "CustomProfile.h"
#include "OutputAssembly.h"
#include "ProfileStore.h"
#include "Services.h"
#include "SourceList.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

// Test double for the message service: it records each ShowMessage call in order instead of
// displaying it, so a test can check how many messages appeared, their kind and their exact text.
class TFakeMessages : public TMessageService {
public:
    void ShowMessage(TMessageKind kind, const std::string &text) override { Shown.push_back({kind, text}); }
    std::vector<std::pair<TMessageKind, std::string>> Shown;
};

// A window's state around the assembly: one listed source and the program
// folder's extfile.ini.
struct TAssemblyFixture {
    // Each fixture gets its own temporary folder, so extfile.ini and profile files written by one
    // case are never seen by another.
    TTempFolder Folder;
    ProfileStore Store{Folder.Path() + "/"};
    SourceList Sources;
    TFakeMessages Messages;
    // Assembly is declared after Store, Sources and Messages, so those three are already
    // constructed when it is built from them.
    OutputAssembly Assembly{Store, Sources, Messages};
    CustomProfile Custom;

    // Builds a context for one tab that writes into the fixture's folder and points at the
    // fixture's CustomProfile; the other tab fields stay at their defaults until a test sets them.
    TAssemblyContext Context(int32_t tab)
    {
        TAssemblyContext c;
        c.TabIndex = tab;
        c.OutputFolder = Folder.Path();
        c.Custom = &Custom;
        return c;
    }
};

} // namespace

// Checks the fitting of a source picture into a target size. For example, 1280x720 into 320x240
// has ratio 1.78, so the inner height is 320/1.78 = 180 and (240-180)/2 = 30 rows pad above and
// below. A fitted inner size uses an upper-case X, while the target is written with a lower-case
// x.
TEST(OutputAssembly, FitFrameSizeKeepsTheSourceShape)
{
    struct {
        int32_t W, H;
        const char *Target;
        const char *Inner;
        int32_t Pad;
        bool AboveBelow;
    } cases[] = {
        {1280, 720, "320x240", "320X180", 30, true}, // r 1.78
        {640, 480, "480x272", "364X272", 59, false}, // p odd: the inner width grows by 2
        {640, 480, "1280x720", "960X720", 161, false},
        {320, 240, "320x240", "320X240", 1, false}, // the same shape: pads of even(1) = 0, an upper-case X
        {640, 480, "352x288", "352X264", 12, true},
        {720, 576, "720x480", "600X480", 60, false}, // r 1.25: hE 576 >= 480
        {160, 120, "220x176", "220X164", 6, true},
        {1920, 800, "480x272", "480X200", 36, true}, // r 2.4
        {480, 640, "320x240", "180X240", 70, false}, // portrait
    };
    // Each failure message names the source size so a failing row of the table can be found.
    for (const auto &c : cases) {
        TFrameFit fit;
        ASSERT_TRUE(FitFrameSize(c.W, c.H, c.Target, fit)) << c.W << "x" << c.H;
        EXPECT_EQ(fit.InnerSize, c.Inner) << c.W << "x" << c.H << " into " << c.Target;
        EXPECT_EQ(fit.Pad, c.Pad) << c.W << "x" << c.H << " into " << c.Target;
        EXPECT_EQ(fit.BarsAboveBelow, c.AboveBelow) << c.W << "x" << c.H << " into " << c.Target;
    }
    TFrameFit fit;
    // A zero source size, a target without an x, and a zero target dimension each make the fit
    // fail.
    EXPECT_FALSE(FitFrameSize(0, 0, "320x240", fit));
    EXPECT_FALSE(FitFrameSize(640, 480, "320", fit));
    EXPECT_FALSE(FitFrameSize(640, 480, "320x0", fit));
}

// One table for the pick and the output record, across the four tabs.
TEST(OutputAssembly, OutputRecordsOfEveryTab)
{
    // -1 means unset for the numeric fields and "" means unset for the text fields. Target and
    // TargetNorm are nonzero only in the three disc rows.
    struct TCase {
        const char *Name;
        int32_t Tab, A, B;     // format/preset, brand/model, or custom type
        const char *AudioLine; // summary line 5
        const char *ExtFile;   // extfile.ini content, null: none
        const char *Ext, *VideoCodec, *AudioCodec, *FrameSize;
        int32_t PadTop, PadLeft, Bitrate;
        const char *FrameRate;
        int32_t Channels, SampleRate, AudioBitrate;
        const char *FileFormat;
        int32_t Target, TargetNorm;
    };
    // Summary lines are matched exactly. The table shows that a tab or container can override the
    // summary's encoder, as in the FLV and 3GP rows.
    const char *aac = "音频编码：AAC", *ac3 = "音频编码：AC3", *mp3 = "音频编码：MP3";
    // clang-format off
    const TCase cases[] = {
        {"MP4 preset 7", 0, 1, 7, aac, nullptr, ".mp4", "mpeg4", "libfaac", "364X272", -1, 58, 512000, "24", -1, -1, -1, "", 0, 0},
        {"MP4 preset 12", 0, 1, 12, mp3, nullptr, ".mp4", "mpeg4", "libmp3lame", "960X720", -1, 160, 1800000, "25", -1, -1, -1, "", 0, 0},
        {"3GP H263", 0, 0, 2, aac, nullptr, ".3gp", "h263", "libfaac", "352X264", 12, -1, 384000, "18", 1, 22050, 32000, "", 0, 0},
        {"DVD NTSC", 0, 3, 0, ac3, nullptr, ".mpeg", "", "", "640X480", -1, 40, 6000000, "30000/1001", -1, -1, -1, "", 3, 2},
        {"SVCD PAL", 0, 3, 3, "音频编码：MP2", nullptr, ".mpeg", "", "", "480X360", 108, -1, 2040000, "25", -1, -1, -1, "", 2, 1},
        {"VCD PAL", 0, 3, 5, "音频编码：MP2", nullptr, ".mpeg", "", "", "352X264", 12, -1, 1150000, "25", -1, -1, -1, "", 1, 1},
        {"WMV", 0, 4, 0, "音频编码：WMA", nullptr, ".wmv", "wmv2", "wmav2", "320X240", -1, 0, 384000, "18", -1, -1, -1, "", 0, 0},
        {"RM", 0, 5, 0, ac3, nullptr, ".rm", "rv20", "ac3", "320X240", -1, 0, 384000, "25", -1, -1, -1, "", 0, 0},
        {"MOV", 0, 6, 0, aac, nullptr, ".mov", "mpeg4", "libfaac", "320X240", -1, 0, 288000, "18", -1, -1, -1, "", 0, 0},
        {"MKV", 0, 7, 0, aac, nullptr, ".mkv", "libx264", "libfaac", "960X720", -1, 160, 1800000, "25", -1, -1, -1, "", 0, 0},
        {"FLV, AC-3 line", 0, 8, 0, ac3, nullptr, ".flv", "flv", "libmp3lame", "176X132", 6, -1, 18000, "18", -1, 22050, -1, "", 0, 0},
        {"device avc", 1, 21, 1, aac, nullptr, ".mp4", "avc", "libfaac", "320X240", -1, 0, 288000, "18", -1, -1, -1, "", 0, 0},
        {"device 3GP", 1, 16, 0, aac, nullptr, ".3gp", "mpeg4", "libfaac", "176X132", 6, -1, 192000, "15", 1, 22050, 32000, "", 0, 0},
        {"device WMV", 1, 5, 0, "音频编码：WMA", nullptr, ".wmv", "wmv2", "wmav2", "320X240", -1, 0, 384000, "18", -1, -1, -1, "", 0, 0},
        {"sample, none analysed", 2, 0, 0, aac, nullptr, ".avi", "mpeg4", "libfaac", "320X240", -1, 0, 512000, "24", -1, -1, -1, "", 0, 0},
        {"sample 29.97 fps", 2, 0, 0, "音频编码：AVC", "[mediatype]\nType=mp4\n[video]\nWidth=640\nHeight=360\nVideoBitrate=1500000\nFPS=29.97\n",
         ".mp4", "mpeg4", "", "480X360", -1, 80, 1500000, "30000/1001", -1, -1, -1, "", 0, 0},
        {"sample psp", 2, 0, 0, mp3, "[mediatype]\nType=psp\n", "_psp.mp4", "mpeg4", "libfaac", "320X240", -1, 0, 512000, "15000/1001", -1, 24000, -1, "psp", 0, 0},
        {"sample ogg", 2, 0, 0, mp3, "[mediatype]\nType=ogg\n", ".ogg", "libtheora", "flac", "320X240", -1, 0, 512000, "24", -1, -1, -1, "", 0, 0},
        {"sample ipod", 2, 0, 0, mp3, "[mediatype]\nType=ipod\n", "_ipod.mp4", "mpeg4", "libfaac", "320x240", -1, 0, 512000, "24", -1, -1, -1, "", 0, 0},
        {"sample rm10", 2, 0, 0, mp3, "[mediatype]\nType=rm10\n", "_rv10.rm", "rv10", "ac3", "320X240", -1, 0, 512000, "24", -1, -1, -1, "", 0, 0},
        {"sample dvd", 2, 0, 0, mp3, "[mediatype]\nType=dvd\n", "_dvd_auto.mpg", "mpeg4", "libmp3lame", "320X240", -1, 0, 512000, "24", -1, -1, -1, "", 0, 0},
        {"custom MKV", 3, 7, 0, "", nullptr, ".mkv", "libx264", "libmp3lame", "220X164", 6, -1, 38400, "15", -1, -1, -1, "", 0, 0},
        {"custom MPEG", 3, 3, 0, "", nullptr, ".mpeg", "mpeg4", "libmp3lame", "220X164", 6, -1, 38400, "15", -1, -1, -1, "", 0, 0},
        {"custom RM", 3, 5, 0, mp3, nullptr, ".rm", "rv20", "ac3", "220X164", 6, -1, 38400, "15", -1, -1, -1, "", 0, 0},
        {"custom MOV", 3, 6, 0, "", nullptr, ".mov", "mpeg4", "libmp3lame", "220X164", 6, -1, 38400, "15", -1, -1, -1, "", 0, 0},
        {"custom 3GP, MP3 line", 3, 0, 0, mp3, nullptr, ".3gp", "mpeg4", "libfaac", "220X164", 6, -1, 38400, "15", 1, 22050, 32000, "", 0, 0},
        {"custom WEBM", 3, 9, 0, mp3, nullptr, ".webm", "libvpx-vp9", "libopus", "220X164", 6, -1, 38400, "15", -1, 48000, -1, "", 0, 0},
        {"custom sound alone", 3, 10, 0, aac, nullptr, ".mp3", "", "libmp3lame", "", -1, -1, -1, "", -1, -1, -1, "", 0, 0},
        {"custom WMV", 3, 4, 0, aac, nullptr, ".wmv", "wmv2", "wmav2", "220X164", 6, -1, 38400, "15", -1, -1, -1, "", 0, 0},
    };
    // clang-format on
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh fixture, so the Choice and messages of the previous case
        // cannot leak into it.
        TAssemblyFixture f;
        f.Sources.Add("/videos/Holiday.avi", {640, 480, 95000});
        // extfile.ini is written only when the case supplies content. The sample rows read their
        // values from this file.
        if (c.ExtFile) WriteFile(f.Folder.File("extfile.ini"), c.ExtFile);
        TAssemblyContext ctx = f.Context(c.Tab);
        ctx.AudioSummaryLine = c.AudioLine;
        // The comma operator sets both indices in a single if statement.
        if (c.Tab == 0) ctx.FormatIndex = c.A, ctx.PresetIndex = c.B;
        if (c.Tab == 1) ctx.BrandIndex = c.A, ctx.ModelIndex = c.B;
        // The custom tab needs a reset profile with its panel open, otherwise the pick fails as in
        // the next test.
        if (c.Tab == 3) f.Custom.Reset(), f.Custom.PanelOpen = true, f.Custom.TypeIndex = c.A;
        TOutputOptions o;
        // The path is passed with surrounding spaces, yet the expected file name below is plain,
        // so the assembly must trim it before taking the base name.
        ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, " /videos/Holiday.avi ", o));
        EXPECT_TRUE(f.Messages.Shown.empty());
        EXPECT_EQ(o.FileExt, c.Ext);
        // The name is the folder, the source base name, then "_(new)", then the chosen extension.
        // So "_psp.mp4" gives Holiday_(new)_psp.mp4.
        EXPECT_EQ(Utf16ToUtf8(o.FileName), f.Folder.Path() + "/Holiday_(new)" + c.Ext);
        EXPECT_EQ(o.VideoCodec, c.VideoCodec);
        EXPECT_EQ(o.AudioCodec, c.AudioCodec);
        EXPECT_EQ(o.FrameSize, c.FrameSize);
        // Padding is expected to be symmetric, with bottom equal to top and right equal to left.
        // -1 on an axis means no padding there.
        EXPECT_EQ(o.PadTop, c.PadTop);
        EXPECT_EQ(o.PadBottom, c.PadTop);
        EXPECT_EQ(o.PadLeft, c.PadLeft);
        EXPECT_EQ(o.PadRight, c.PadLeft);
        EXPECT_EQ(o.PadColor, 0);
        EXPECT_EQ(o.VideoBitrate, c.Bitrate);
        EXPECT_EQ(o.FrameRate, c.FrameRate);
        EXPECT_EQ(o.AudioChannels, c.Channels);
        EXPECT_EQ(o.AudioSampleRate, c.SampleRate);
        EXPECT_EQ(o.AudioBitrate, c.AudioBitrate);
        EXPECT_EQ(o.FileFormat, c.FileFormat);
        EXPECT_EQ(o.Target, c.Target);
        EXPECT_EQ(o.TargetNorm, c.TargetNorm);
        EXPECT_TRUE(o.DisableSubtitle);
        EXPECT_FALSE(o.CopyTimestamp);
        EXPECT_FALSE(o.CustomHook);
        EXPECT_EQ(o.Info.Timestamp, 0);
        EXPECT_EQ(o.DurationMS, -1);
        // Only a custom pick leaves libmp3lame as the audio fallback. Picks on the other tabs
        // leave it empty.
        EXPECT_EQ(f.Assembly.Choice.FallbackAudio, c.Tab == 3 ? "libmp3lame" : "");
    }
}

// A pick that has no values shows why, builds nothing and keeps the
// previous choice.
TEST(OutputAssembly, PicksWithoutValuesShowAMessageAndKeepTheChoice)
{
    struct {
        const char *Name;
        int32_t Tab;
        bool PanelOpen;
        const char *Width, *Height, *Bitrate, *Fps;
        const char *ExtFile;
        const char *Message;
    } cases[] = {
        {"panel not opened", 3, false, "220", "176", "38400", "15", nullptr, "请设定对应视频参数！"},
        {"no width", 3, true, " ", "176", "38400", "15", nullptr, "请设定输入视频尺寸！"},
        {"no height", 3, true, "220", "", "38400", "15", nullptr, "请设定输入视频尺寸！"},
        {"no bit rate", 3, true, "220", "176", "", "", nullptr, "请输入视频比特率！"},
        {"no frame rate", 3, true, "220", "176", "38400", "", nullptr, "请输入帧速率！"},
        {"pasted letters", 3, true, "22a", "176", "38400", "15", nullptr, "视频尺寸必须是大于 0 的整数！"},
        {"zero bit rate", 3, true, "220", "176", "0", "15", nullptr, "视频比特率必须是大于 0 的整数！"},
        {"sample without picture", 2, true, "", "", "", "", "[video]\nWidth=0\nHeight=0\n",
         "样本视频没有图像，无法按它生成视频，请重新分析一个视频文件！"},
        {"format preset beyond the table, no file", 0, true, "", "", "", "", nullptr,
         "请先选择一个输出方案！"},
        {"tab out of range", 7, true, "", "", "", "", nullptr, "请先选择一个输出方案！"},
    };
    // The rows also fix the order of checks. The panel is checked first, then the size, then the
    // bit rate, then the frame rate, which is why the row missing both bit rate and frame rate
    // gets the bit rate message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TAssemblyFixture f;
        f.Sources.Add("/v/a.avi", {320, 240, 1000});
        // A valid pick of format 1, preset 7 is made first, so there is an earlier Choice that the
        // failed pick must leave untouched.
        TAssemblyContext first = f.Context(0);
        first.FormatIndex = 1;
        first.PresetIndex = 7;
        ASSERT_TRUE(f.Assembly.PickProfileSettings(first));
        choice_rec before = f.Assembly.Choice;
        if (c.ExtFile) WriteFile(f.Folder.File("extfile.ini"), c.ExtFile);
        f.Custom.PanelOpen = c.PanelOpen;
        // A width of a single space counts as missing, and "22a" counts as not a positive integer.
        f.Custom.Width = c.Width;
        f.Custom.Height = c.Height;
        f.Custom.Bitrate = c.Bitrate;
        f.Custom.Fps = c.Fps;
        TAssemblyContext ctx = f.Context(c.Tab);
        ctx.FormatIndex = 1;
        // Preset 40 lies beyond the table and the context has no PresetFile, so the format tab has
        // nothing to pick from.
        ctx.PresetIndex = 40;
        TOutputOptions o;
        EXPECT_FALSE(f.Assembly.BuildOutputOptions(ctx, "/v/a.avi", o));
        // Exactly one error-kind message is expected per failed build.
        ASSERT_EQ(f.Messages.Shown.size(), 1u);
        EXPECT_EQ(f.Messages.Shown[0].first, mkError);
        EXPECT_EQ(f.Messages.Shown[0].second, c.Message);
        EXPECT_EQ(f.Assembly.Choice.Ext, before.Ext);
        EXPECT_EQ(f.Assembly.Choice.Size, before.Size);
        EXPECT_EQ(f.Assembly.Choice.Bitrate, before.Bitrate);
        // A failed custom pick does not set the audio fallback.
        EXPECT_EQ(f.Assembly.Choice.FallbackAudio, "");
    }
}

// A profile file added beyond a table's rows gives its own values.
TEST(OutputAssembly, ProfilesBeyondTheTablesUseTheirOwnFiles)
{
    TAssemblyFixture f;
    f.Sources.Add("/v/clip.avi", {640, 480, 1000});
    // H264 maps to libx264. 960x540 has ratio 16:9, but the listed 640x480 source is 4:3, so the
    // fit gives 540*4/3 = 720 wide and (960-720)/2 = 120 columns padded on each side.
    WriteFile(f.Folder.File("extra.ini"), "[mediatype]\nType=mp4\n[video]\nVideoCodec=H264\nVideoBitrate="
                                          "900000\nWidth=960\nHeight=540\nFPS=30\n"
                                          "[audio]\nAudioCodec=AAC\n");
    TAssemblyContext ctx = f.Context(0);
    ctx.FormatIndex = 1;
    ctx.PresetIndex = 17;
    ctx.PresetFile = f.Folder.File("extra.ini");
    TOutputOptions o;
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, "/v/clip.avi", o));
    EXPECT_EQ(o.FileExt, ".mp4");
    EXPECT_EQ(o.VideoCodec, "libx264");
    EXPECT_EQ(o.VideoBitrate, 900000);
    EXPECT_EQ(o.FrameRate, "30");
    EXPECT_EQ(o.FrameSize, "720X540");
    EXPECT_EQ(o.PadLeft, 120);

    // A device model beyond its brand's rows: the container from "Type".
    WriteFile(f.Folder.File("model.ini"), "[mediatype]\nType=mkv\n[video]\nVideoBitrate=700000\nWidth=640\n"
                                          "Height=480\nFPS=23.976\n");
    // A model index past the brand's rows uses ModelFile. The test expects an FPS of 23.976 to
    // come out as "24".
    TAssemblyContext dev = f.Context(1);
    dev.BrandIndex = 0;
    dev.ModelIndex = 2;
    dev.ModelFile = f.Folder.File("model.ini");
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(dev, "/v/clip.avi", o));
    EXPECT_EQ(o.FileExt, ".mkv");
    EXPECT_EQ(o.VideoCodec, "libx264");
    EXPECT_EQ(o.FrameRate, "24");

    // One without a size: a message, nothing built.
    WriteFile(f.Folder.File("junk.ini"), "[video]\nWidth=abc\nHeight=480\nVideoBitrate=1\nFPS=25\n");
    dev.ModelFile = f.Folder.File("junk.ini");
    // Width=abc gives no usable size, so the build fails with the missing-values message. This is
    // the fixture's first message, so the count is 1.
    EXPECT_FALSE(f.Assembly.BuildOutputOptions(dev, "/v/clip.avi", o));
    ASSERT_EQ(f.Messages.Shown.size(), 1u);
    EXPECT_EQ(f.Messages.Shown[0].second, "所选方案缺少视频尺寸、码率或帧速率，请另选方案！");
}

TEST(OutputAssembly, OutputNamesAreNumberedWhenTaken)
{
    TTempFolder t;
    // When the name is free, it gets the plain "_(new)" suffix.
    EXPECT_EQ(OutputFileName(t.Path(), "CLIP", ".mp4"), t.Path() + "/CLIP_(new).mp4");
    WriteFile(t.File("CLIP_(new).mp4"), "x");
    // A folder given with a trailing slash still yields a single separator.
    EXPECT_EQ(OutputFileName(t.Path() + "/", "CLIP", ".mp4"), t.Path() + "/CLIP_(new_1).mp4");
    WriteFile(t.File("CLIP_(new_1).mp4"), "x");
    WriteFile(t.File("CLIP_(new_3).mp4"), "x");
    // With _(new_1) and _(new_3) taken, the first free number, 2, is chosen rather than one after
    // the highest.
    EXPECT_EQ(OutputFileName(t.Path(), "CLIP", ".mp4"), t.Path() + "/CLIP_(new_2).mp4");
    // Taken names are checked per extension, so the .avi name is still free.
    EXPECT_EQ(OutputFileName(t.Path(), "CLIP", ".avi"), t.Path() + "/CLIP_(new).avi");
}

TEST(OutputAssembly, RowsTheBaseNameAndTheClip)
{
    // The rows differ in case and folder. If the first row's 1280x720 were used, the fit would be
    // 320X180 with padding. The expected 320X240 with no padding shows that the later 640x480 row
    // decides, while the file name keeps the requested path's own case.
    TAssemblyFixture f;
    // Two rows named CLIP from different folders: the last one's resolution.
    f.Sources.Add("/a/Clip.avi", {1280, 720, 1000});
    f.Sources.Add("/b/CLIP.mkv", {640, 480, 1000});
    // A 0x0 row has no picture, so the target size is passed in lower case and both pads stay -1.
    f.Sources.Add("/c/audio only.mp3", {0, 0, 1000});
    f.Sources.Add("/d/café.avi", {320, 240, 1000});
    TAssemblyContext ctx = f.Context(0);
    ctx.FormatIndex = 1;
    ctx.PresetIndex = 0; // 320x240
    TOutputOptions o;
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, "/a/Clip.avi", o));
    EXPECT_EQ(o.FrameSize, "320X240");
    EXPECT_EQ(o.PadLeft, 0);
    EXPECT_EQ(Utf16ToUtf8(o.FileName), f.Folder.Path() + "/Clip_(new).mp4");

    // No picture size: the target size without padding.
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, "/c/audio only.mp3", o));
    EXPECT_EQ(o.FrameSize, "320x240");
    EXPECT_EQ(o.PadTop, -1);
    EXPECT_EQ(o.PadLeft, -1);
    EXPECT_EQ(Utf16ToUtf8(o.FileName), f.Folder.Path() + "/audio only_(new).mp4");
    // A non-ASCII base name survives the trip through the UTF-16 file name unchanged.
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, "/d/café.avi", o));
    EXPECT_EQ(Utf16ToUtf8(o.FileName), f.Folder.Path() + "/café_(new).mp4");

    // The clip limits output and input; the input keeps the path that exists.
    ctx.ClipActive = true;
    ctx.ClipStartMs = 10000;
    ctx.ClipLengthMs = 5000;
    WriteFile(f.Folder.File("Real Name.avi"), "");
    TInputOptions in;
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, f.Folder.File("Real Name.avi"), o));
    f.Assembly.BuildInputOptions(ctx, " " + f.Folder.File("Real Name.avi") + " ", in);
    EXPECT_EQ(o.DurationMS, 5000);
    EXPECT_EQ(in.StartTimeMS, 10000);
    EXPECT_EQ(Utf16ToUtf8(in.FileName), f.Folder.File("Real Name.avi"));
    EXPECT_EQ(in.FileFormat, "");
    // With the clip off, the input start goes back to -1.
    ctx.ClipActive = false;
    f.Assembly.BuildInputOptions(ctx, f.Folder.File("Real Name.avi"), in);
    EXPECT_EQ(in.StartTimeMS, -1);

    // A custom pick leaves its audio fallback for the picks that follow.
    f.Custom.Reset();
    f.Custom.PanelOpen = true;
    ASSERT_TRUE(f.Assembly.PickProfileSettings(f.Context(3)));
    ctx.AudioSummaryLine = "音频编码：Vorbis";
    ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, "/a/Clip.avi", o));
    EXPECT_EQ(o.AudioCodec, "libmp3lame");
    EXPECT_EQ(o.VideoCodec, "mpeg4");
}

TEST(OutputAssembly, TextHelpers)
{
    // The mapping is exact and case-sensitive. A lower-case name or a trailing space yields "".
    EXPECT_EQ(AudioEncoderOfSummary("音频编码：AAC"), "libfaac");
    EXPECT_EQ(AudioEncoderOfSummary("音频编码：AC3"), "ac3");
    EXPECT_EQ(AudioEncoderOfSummary("音频编码：FLAC"), "flac");
    EXPECT_EQ(AudioEncoderOfSummary("音频编码：MP3"), "libmp3lame");
    EXPECT_EQ(AudioEncoderOfSummary("音频编码：aac"), "");
    EXPECT_EQ(AudioEncoderOfSummary("音频编码：AAC "), "");
    // ASCII letters and é are upper-cased, while ß and the CJK characters are left as they are.
    EXPECT_EQ(UpperCaseText("holiday-é-ß-日本"), "HOLIDAY-É-ß-日本");
    // Only the last extension of the last path component is removed. A dot in a folder name, a
    // leading-dot name and a name without an extension are kept whole.
    EXPECT_EQ(BaseNameOf("/a.b/c.d.avi"), "c.d");
    EXPECT_EQ(BaseNameOf("/a/.hidden"), ".hidden");
    EXPECT_EQ(BaseNameOf("noext"), "noext");
}

// Profile files with the keys of today: each key reaches the task (the
// engine's options per encoder), the size and rate are limits that never
// enlarge, the sound alone has no picture, and junk values read as unset.
TEST(OutputAssembly, ModernProfileFilesReachTheTask)
{
    // Each case drives a profile file through preset index 40 on the format tab. Options lists
    // lines that must appear in ExtOptions. The last case expects invalid values such as
    // NeverEnlarge=2 or Quality=99 to be ignored, giving a padded 720X540 fit and an empty
    // ExtOptions.
    struct TCase {
        const char *Name;
        const char *File; // after "[mediatype]\nType=..."
        const char *Ext, *VideoCodec, *AudioCodec, *FrameSize, *Tag;
        int32_t Bitrate, MaxRate, BufSize, SampleRate, Channels, AudioBitrate;
        bool NoVideo;
        std::vector<std::string> Options; // lines ExtOptions must hold
    };
    // clang-format off
    const TCase cases[] = {
        {"H.264 High 1080p, source 640x480 kept",
         "Type=mp4\nFastStart=1\n[video]\nVideoCodec=H264\nWidth=1920\nHeight=1080\nFPS=30\nProfile=high\nLevel=4.1\n"
         "Quality=23\nMaxRate=8000000\nBufSize=16000000\nPreset=fast\nPixelFormat=yuv420p\nNeverEnlarge=1\n"
         "[audio]\nAudioCodec=AAC\nAudioBitrate=160000\nSampleRate=48000\nChannel=2\n",
         ".mp4", "libx264", "aac", "640x480", "", -1, 8000000, 16000000, 48000, 2, 160000, false,
         {"vprofile=100", "vlevel=41", "preset=fast", "crf=23", "pix_fmt=yuv420p", "movflags=+faststart"}},
        {"H.265 2160p into MKV keeps its encoder and tag",
         "Type=mkv\n[video]\nVideoCodec=H265\nWidth=3840\nHeight=2160\nFPS=30\nLevel=5.1\nQuality=26\nPreset=veryfast\n"
         "CodecTag=hvc1\nNeverEnlarge=1\n[audio]\nAudioCodec=AAC\nSampleRate=48000\nChannel=2\n",
         ".mkv", "libx265", "aac", "640x480", "hvc1", -1, -1, -1, 48000, 2, -1, false,
         {"x265-params=log-level=error:level-idc=5.1", "preset=veryfast", "crf=26"}},
        {"VP9 720p shrinks a larger source in its shape",
         "Type=webm\n[video]\nVideoCodec=VP9\nVideoBitrate=1800000\nWidth=320\nHeight=180\nFPS=30\nQuality=32\n"
         "Preset=5\nNeverEnlarge=1\n[audio]\nAudioCodec=OPUS\nAudioBitrate=128000\nSampleRate=44100\nChannel=2\n",
         ".webm", "libvpx-vp9", "libopus", "240x180", "", 1800000, -1, -1, 48000, 2, 128000, false,
         {"deadline=good", "cpu-used=5", "row-mt=1", "crf=32"}},
        {"the sound alone",
         "Type=m4a\nAudioOnly=1\nFastStart=1\n[audio]\nAudioCodec=AAC\nAudioBitrate=192000\nSampleRate=48000\nChannel=2\n",
         ".m4a", "", "aac", "", "", -1, -1, -1, 48000, 2, 192000, true, {"movflags=+faststart"}},
        {"junk values read as unset: a plain file of today's behaviour",
         "Type=mp4\nFastStart=yes\n[video]\nVideoCodec=H264\nVideoBitrate=900000\nWidth=960\nHeight=540\nFPS=30\n"
         "Profile=ultra\nLevel=high\nQuality=99\nMaxRate=-5\nPreset=fast;rm\nPixelFormat=rgb\nCodecTag=hvc\n"
         "NeverEnlarge=2\nUnknownKey=1\n[audio]\nAudioCodec=AAC\nSampleRate=8000\n",
         ".mp4", "libx264", "", "720X540", "", 900000, -1, -1, -1, -1, -1, false, {}},
    };
    // clang-format on
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TAssemblyFixture f;
        f.Sources.Add("/v/clip.avi", {640, 480, 1000});
        // Each File string lacks its section header, so it is added here.
        WriteFile(f.Folder.File("p.ini"), std::string("[mediatype]\n") + c.File);
        TAssemblyContext ctx = f.Context(0);
        ctx.FormatIndex = 1;
        ctx.PresetIndex = 40;
        // Preset 40 is beyond the table, so the values come from this file.
        ctx.PresetFile = f.Folder.File("p.ini");
        TOutputOptions o;
        ASSERT_TRUE(f.Assembly.BuildOutputOptions(ctx, "/v/clip.avi", o));
        EXPECT_TRUE(f.Messages.Shown.empty());
        EXPECT_EQ(o.FileExt, c.Ext);
        EXPECT_EQ(o.VideoCodec, c.VideoCodec);
        EXPECT_EQ(o.AudioCodec, c.AudioCodec);
        EXPECT_EQ(o.FrameSize, c.FrameSize);
        EXPECT_EQ(o.VideoTag, c.Tag);
        EXPECT_EQ(o.VideoBitrate, c.Bitrate);
        EXPECT_EQ(o.MaxRate, c.MaxRate);
        EXPECT_EQ(o.BufferSize, c.BufSize);
        EXPECT_EQ(o.AudioSampleRate, c.SampleRate);
        EXPECT_EQ(o.AudioChannels, c.Channels);
        EXPECT_EQ(o.AudioBitrate, c.AudioBitrate);
        EXPECT_EQ(o.DisableVideo, c.NoVideo);
        // Wrapping both sides in newlines makes each option match only as a whole line. This
        // requires every ExtOptions line, including the last, to end with a newline.
        for (const std::string &line : c.Options)
            EXPECT_NE(("\n" + o.ExtOptions).find("\n" + line + "\n"), std::string::npos) << line << " in\n"
                                                                                         << o.ExtOptions;
        // A case with no listed options requires ExtOptions to be completely empty.
        if (c.Options.empty()) {
            EXPECT_EQ(o.ExtOptions, "");
        }
        // A lower-case size means the never-enlarge limit kept or scaled the source without
        // padding, for example 640x480 limited by 320x180 gives 240x180. In that case both pads
        // must be -1.
        if (!c.NoVideo && *c.FrameSize && std::string(c.FrameSize).find('X') == std::string::npos) {
            EXPECT_EQ(o.PadLeft, -1);
            EXPECT_EQ(o.PadTop, -1);
        }
    }
}
