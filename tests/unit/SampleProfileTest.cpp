// A profile made from a sample video converts like the sample. Each sample
// goes through the window's path (the analysis, extfile.ini and the option
// record of the sample tab) and through vidmorph-cli's preset mode, whose
// output ffprobe decodes whole: codec and tag, size, exact frame rate,
// container, sound; a sample without sound or without picture gives an
// output without that stream, and a codec nothing here encodes falls back
// to the container's usual one with a summary that says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "MediaFixtures.h"
#include "OutputAssembly.h"
#include "ProbeOutput.h"
#include "ProfileStore.h"
#include "SampleProfile.h"
#include "Services.h"
#include "SourceList.h"
#include "TextCodec.h"

namespace fs = std::filesystem;

namespace {

// One row per sample fixture, written as string literals. An empty VideoEncoder or AudioEncoder
// means the built record must disable that stream, since the test compares DisableVideo with
// !*VideoEncoder. An empty VideoCodec or AudioCodec means the probed output must have no stream of
// that type. FrameRate is the engine's text form: a whole number such as "25" or a ratio such as
// "30000/1001".
struct TSampleCase {
    const char *Sample;
    const char *Ext;              // of the output
    const char *VideoEncoder;     // of the task; "" none (sound alone)
    const char *VideoCodec, *Tag; // of the output ("" tag: not checked)
    const char *Width, *Height, *FrameRate;
    const char *AudioEncoder; // of the task; "" none
    const char *AudioCodec;   // of the output
    const char *SummaryPart;  // text the summary lines must contain
};

// gtest calls this overload when it prints a parameter in a failure report, so a failing instance
// shows only the sample's file name and not a byte dump of the struct.
void PrintTo(const TSampleCase &c, std::ostream *os) { *os << c.Sample; }

// Parameterised fixture with no state of its own; each instance reads its row through GetParam.
class SampleProfile : public testing::TestWithParam<TSampleCase> {};

// Collects every message that OutputAssembly would show, instead of showing it, so a failed
// BuildOutputOptions can print what it would have said.
class TNoMessages : public TMessageService {
public:
    void ShowMessage(TMessageKind, const std::string &text) override { Shown += text + "\n"; }
    // Messages in the order they came, each ended by a newline.
    std::string Shown;
};

std::string AllLines(const TSummaryLines &lines)
{
    std::string all;
    for (int i = 1; i <= 5; ++i) all += lines.Line(i) + "\n";
    return all;
}

} // namespace

TEST_P(SampleProfile, OutputReproducesTheSample)
{
    const TSampleCase &c = GetParam();
    // The folder name carries the process id, so runs of the binary in separate processes never
    // share a folder. It is removed first so that leftovers cannot stand in for an output this run
    // failed to write.
    const fs::path folder = fs::temp_directory_path() / ("vidmorph-sample-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    // The window's path: analysis, extfile.ini, the sample tab's record.
    TSampleInfo info;
    std::string message;
    // On failure AnalyseSample leaves its reason in message, and the assertion prints it.
    ASSERT_TRUE(AnalyseSample(MediaFixture(c.Sample), info, message)) << message;
    EXPECT_NE(AllLines(SampleSummaryLines(info)).find(c.SummaryPart), std::string::npos)
        << AllLines(SampleSummaryLines(info));
    ProfileStore store(folder.string() + "/");
    // Writes extfile.ini from the analysed info into the store's folder, which is the path the
    // window takes before a conversion.
    ASSERT_TRUE(store.WriteExtFile(info, message)) << message;
    SourceList sources;
    // A single source, clip.mp4, with its own read info; the record is built for this file.
    sources.Add(MediaFixture("clip.mp4"), ReadSourceInfo(MediaFixture("clip.mp4")));
    TNoMessages messages;
    OutputAssembly assembly(store, sources, messages);
    TAssemblyContext context;
    // The sample tab is index 2, so the record comes from the sample's profile and not from a
    // preset.
    context.TabIndex = 2;
    context.OutputFolder = folder.string();
    // Takes the audio line of the same summary the window shows, so the assembly sees what a user
    // would see.
    context.AudioSummaryLine = SampleSummaryLines(info).AudioCodec;
    TOutputOptions record;
    ASSERT_TRUE(assembly.BuildOutputOptions(context, MediaFixture("clip.mp4"), record)) << messages.Shown;
    EXPECT_EQ(record.FileExt, c.Ext);
    EXPECT_EQ(record.VideoCodec, c.VideoEncoder);
    EXPECT_EQ(record.DisableVideo, !*c.VideoEncoder);
    EXPECT_EQ(record.AudioCodec, c.AudioEncoder);
    EXPECT_EQ(record.DisableAudio, !*c.AudioEncoder);
    // The frame rate is compared only when there is picture; the sound-only row has an empty rate.
    if (*c.VideoEncoder) {
        EXPECT_EQ(record.FrameRate, c.FrameRate);
    }

    // The command line's path, decoded whole.
    const std::string command =
        std::string(VIDMORPH_CLI) + " --sample " + ShellQuote(MediaFixture(c.Sample)) + " --output-folder " +
        ShellQuote(folder.string()) + " " + ShellQuote(MediaFixture("clip.mp4")) + " 2>&1";
    // The command ends in 2>&1, so the captured log also holds the tool's errors, and each later
    // assertion prints it.
    const std::string log = CaptureOutput(command);
    // The output is named after the source, in its letter case, with the sample's extension.
    const fs::path out = folder / (std::string("clip_(new)") + c.Ext);
    ASSERT_TRUE(fs::exists(out)) << log;
    // StreamOfType gives null when the output has no stream of that type; the else branches below
    // depend on this.
    const std::vector<TStreamFields> streams = ProbeStreams(out.string());
    const TStreamFields *video = StreamOfType(streams, "video");
    if (*c.VideoCodec) {
        ASSERT_NE(video, nullptr) << log;
        EXPECT_EQ(video->at("codec_name"), c.VideoCodec);
        EXPECT_EQ(video->at("width"), c.Width);
        EXPECT_EQ(video->at("height"), c.Height);
        const std::string rate = c.FrameRate;
        // ffprobe always prints r_frame_rate as a ratio, so a whole rate is compared as "25/1",
        // while "30000/1001" already contains a slash and is used as it stands.
        EXPECT_EQ(video->at("r_frame_rate"), rate.find('/') == std::string::npos ? rate + "/1" : rate);
        // A frame count above zero shows that the stream really decodes. atoi turns a missing or
        // non-numeric count into 0, which fails the check.
        EXPECT_GT(std::atoi(video->at("nb_read_frames").c_str()), 0);
        if (*c.Tag) {
            // A separate ffprobe call reads the tag. With csv=p=0 it prints only the value and a
            // newline, which is why the expected text has "\n" appended.
            const std::string tag = CaptureOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                                  "stream=codec_tag_string -of csv=p=0 " +
                                                  ShellQuote(out.string()));
            EXPECT_EQ(tag, std::string(c.Tag) + "\n");
        }
    } else {
        EXPECT_EQ(video, nullptr) << "a picture stream from a sample of sound alone";
    }
    const TStreamFields *audio = StreamOfType(streams, "audio");
    if (*c.AudioCodec) {
        ASSERT_NE(audio, nullptr) << log;
        EXPECT_EQ(audio->at("codec_name"), c.AudioCodec);
        EXPECT_GT(std::atoi(audio->at("nb_read_frames").c_str()), 0);
    } else {
        EXPECT_EQ(audio, nullptr) << "a sound stream from a sample without sound";
    }
    // Not reached when an ASSERT above fails; the removal at the start of the next run in a
    // process with the same id clears that folder.
    fs::remove_all(folder);
}

// The 29.97 fps sample keeps 30000/1001: the old integer read that made it
// 24 fps is gone.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleProfile,
    testing::Values(TSampleCase{"sample-640x480.mp4", ".mp4", "mpeg4", "mpeg4", "", "640", "480", "25", "aac",
                                "aac", "AAC"},
                    TSampleCase{"sample-ntsc.mp4", ".mp4", "mpeg4", "mpeg4", "", "320", "240", "30000/1001",
                                "aac", "aac", "帧速率：29.97\n"},
                    TSampleCase{"sample-h265.mp4", ".mp4", "libx265", "hevc", "hvc1", "160", "120",
                                "30000/1001", "aac", "aac", "输出 H.265 hvc1"},
                    TSampleCase{"sample-vp9.webm", ".webm", "libvpx-vp9", "vp9", "", "160", "120", "25",
                                "libopus", "opus", "VP9"},
                    TSampleCase{"sample-av1.mkv", ".mkv", "libsvtav1", "av1", "", "160", "120", "24",
                                "libopus", "opus", "AV1"},
                    TSampleCase{"sample-5994.mov", ".mov", "libx264", "h264", "avc1", "160", "120",
                                "60000/1001", "aac", "aac", "帧速率：59.94\n"},
                    TSampleCase{"sample-tone.m4a", ".m4a", "", "", "", "", "", "", "aac", "aac", "只有声音"},
                    TSampleCase{"video-only.mp4", ".mp4", "mpeg4", "mpeg4", "", "160", "120", "25", "", "",
                                "没有声音"},
                    TSampleCase{"sample-ffv1.mkv", ".mkv", "libx264", "h264", "", "160", "120", "25", "aac",
                                "aac", "无法编码此格式，改用 H.264"}),
    [](const testing::TestParamInfo<TSampleCase> &info) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character becomes '_', e.g. "sample-640x480.mp4" turns into "sample_640x480_mp4". The
        // cast to unsigned char keeps isalnum defined for bytes of UTF-8 or other high characters.
        std::string name = info.param.Sample;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Frame rates as the engine takes them, and the encoders of codec names.
TEST(SampleEncoders, RatesAndCodecNames)
{
    // RateText maps both 29.97 and 29.970029 to 30000/1001, so nearby readings land on the same
    // ratio. 25, 30 and 12.5 stay decimal text, and 0, negative and huge rates give "".
    const struct {
        double Fps;
        const char *Text;
    } rates[] = {{29.97, "30000/1001"},
                 {29.970029, "30000/1001"},
                 {59.94, "60000/1001"},
                 {23.976, "24000/1001"},
                 {25, "25"},
                 {30, "30"},
                 {12.5, "12.5"},
                 {0, ""},
                 {-3, ""},
                 {1e9, ""}};
    for (const auto &r : rates) EXPECT_EQ(RateText(r.Fps), r.Text) << r.Fps;
    // RateValue reads ratio text back as a number. A non-numeric part or a zero denominator gives
    // 0 instead of an error or an infinity.
    EXPECT_DOUBLE_EQ(RateValue("30000/1001"), 30000.0 / 1001);
    EXPECT_EQ(RateValue("x/1"), 0);
    EXPECT_EQ(RateValue("25/0"), 0);

    // H.263 is decided by size: 176x144 gives h263 and 320x240 gives h263p. MPEG Video is decided
    // by version. VC-1 and an empty format have no encoder ("").
    const struct {
        const char *Format, *Version;
        int W, H;
        const char *Encoder;
    } video[] = {{"AVC", "", 0, 0, "libx264"},
                 {"HEVC", "", 0, 0, "libx265"},
                 {"VP8", "", 0, 0, "libvpx"},
                 {"VP9", "", 0, 0, "libvpx-vp9"},
                 {"AV1", "", 0, 0, "libsvtav1"},
                 {"MPEG-4 Visual", "", 0, 0, "mpeg4"},
                 {"H.263", "", 176, 144, "h263"},
                 {"H.263", "", 320, 240, "h263p"},
                 {"WMV2", "", 0, 0, "wmv2"},
                 {"Sorenson Spark", "", 0, 0, "flv"},
                 {"MPEG Video", "Version 2", 0, 0, "mpeg2video"},
                 {"MPEG Video", "Version 1", 0, 0, "mpeg1video"},
                 {"VC-1", "", 0, 0, ""},
                 {"", "", 0, 0, ""}};
    for (const auto &v : video)
        EXPECT_EQ(VideoEncoderOfFormat(v.Format, v.Version, v.W, v.H), v.Encoder) << v.Format;
    // MPEG Audio is decided by its layer; AMR and WavPack have no encoder and give "".
    const struct {
        const char *Format, *Profile, *Encoder;
    } audio[] = {{"AAC", "", "aac"},
                 {"MPEG Audio", "Layer 3", "libmp3lame"},
                 {"MPEG Audio", "Layer 2", "mp2"},
                 {"AC-3", "", "ac3"},
                 {"Opus", "", "libopus"},
                 {"Vorbis", "", "libvorbis"},
                 {"FLAC", "", "flac"},
                 {"AMR", "", ""},
                 {"WavPack", "", ""}};
    for (const auto &a : audio) EXPECT_EQ(AudioEncoderOfFormat(a.Format, a.Profile), a.Encoder) << a.Format;

    // Only MP4 and MOV tag H.265 hvc1; a codec without encoder takes the container's.
    TSampleInfo hevc;
    hevc.Width = 160;
    hevc.Height = 120;
    hevc.VideoFormat = "HEVC";
    // Only the mp4 and mov containers tag HEVC as hvc1; mkv gets no tag.
    for (const auto &[ext, tag] : {std::pair{"mp4", "hvc1"}, {"mov", "hvc1"}, {"mkv", ""}}) {
        hevc.FileExtension = ext;
        EXPECT_EQ(ChooseSampleEncoders(hevc).VideoTag, tag) << ext;
    }
    TSampleInfo odd;
    odd.Width = 160;
    odd.Height = 120;
    odd.VideoFormat = "RealVideo 4";
    odd.AudioFormat = "Cooker";
    // For formats with no encoder, both streams fall back to the container's usual pair and set
    // both fallback flags; e.g. avi gives mpeg4 with libmp3lame.
    for (const auto &[ext, v, a] : {std::tuple{"webm", "libvpx-vp9", "libopus"},
                                    {"avi", "mpeg4", "libmp3lame"},
                                    {"mkv", "libx264", "aac"},
                                    {"flv", "flv", "libmp3lame"}}) {
        odd.FileExtension = ext;
        const TSampleEncoders e = ChooseSampleEncoders(odd);
        EXPECT_TRUE(e.VideoFallback && e.AudioFallback) << ext;
        EXPECT_EQ(e.VideoEncoder, v) << ext;
        EXPECT_EQ(e.AudioEncoder, a) << ext;
    }
}
