// Conversions end to end: command lines of the 2010 option language run
// through vidmorph-cli, each output decoded by ffprobe (-count_frames) and
// checked for its streams, codecs, sizes, rates, frame counts and duration;
// then the run control through the engine itself (stop, pause, progress),
// failures that must end cleanly, and damaged inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "CliRun.h"
#include "MediaFixtures.h"
#include "MyUtils.h"

namespace {

using namespace std::chrono_literals;

// What ffprobe finds in a file: one map of fields per stream, and the
// container's duration.
struct TProbe {
    // One field map per "stream|..." line of ffprobe's compact output, in the order ffprobe lists
    // the streams, keyed by ffprobe's own field names such as "codec_type" or "nb_read_frames".
    std::vector<std::map<std::string, std::string>> Streams;
    // Seconds from the format section; stays -1 when ffprobe prints no format line, no duration
    // field, or "N/A".
    double Duration = -1;
    // Copies out the streams whose codec_type matches, keeping their order; at() throws
    // std::out_of_range if a stream map has no codec_type at all.
    std::vector<std::map<std::string, std::string>> OfType(const std::string &type) const
    {
        std::vector<std::map<std::string, std::string>> out;
        for (const auto &s : Streams)
            if (s.at("codec_type") == type) out.push_back(s);
        return out;
    }
};

// Because stderr is discarded, an unreadable or missing file just yields empty text, which leaves
// Streams empty and Duration at -1 rather than failing here.
TProbe Probe(const std::string &file)
{
    TProbe probe;
    // -count_frames and -count_packets make ffprobe decode the whole file to fill nb_read_frames
    // and nb_read_packets, so every probe costs a full decode; the entry list fixes which keys the
    // maps can hold.
    const std::string text = Capture(
        "ffprobe -v error -count_frames -count_packets -show_entries "
        "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels,nb_read_frames,"
        "nb_read_packets,display_aspect_ratio,bit_rate,start_time,duration:format=duration -of compact " +
        Quote(file) + " 2>/dev/null");
    // Each output line looks like "stream|codec_type=video|codec_name=h264|width=160|...", or
    // "format|duration=2.000000" for the container.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part, section;
        // The text before the first '|' names the section and is kept apart from the fields.
        std::getline(parts, section, '|');
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            // Splits at the first '=' only, so a value that itself holds '=' stays whole; a part
            // with no '=' is skipped.
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        // Lines of any other section are parsed but dropped.
        if (section == "stream") probe.Streams.push_back(fields);
        // The "N/A" check matters because std::stod throws on text that is not a number.
        if (section == "format" && fields.count("duration") && fields["duration"] != "N/A")
            probe.Duration = std::stod(fields["duration"]);
    }
    return probe;
}

// Returns -1 for an absent or "N/A" field; atoi stops at the first non-digit, so "64000" gives
// 64000, "25/1" would give 25, and text that is not a number gives 0.
int Number(const std::map<std::string, std::string> &s, const std::string &key)
{
    auto i = s.find(key);
    // The -1 shares its value with TStreamExpect's "not checked" marker, so a missing field never
    // equals an expected count, size or rate.
    return i == s.end() || i->second == "N/A" ? -1 : std::atoi(i->second.c_str());
}

// Same lookup as Number but with atof, so "1.984000" gives 1.984; -1 marks absent or "N/A".
double Real(const std::map<std::string, std::string> &s, const std::string &key)
{
    auto i = s.find(key);
    return i == s.end() || i->second == "N/A" ? -1 : std::atof(i->second.c_str());
}

// The first picture of a file (after an ffmpeg filter, when given) as 8-bit
// grey rows.
std::string FirstPictureGrey(const std::string &file, const std::string &filter = "")
{
    // The gray pixel format gives one byte per pixel, so a 160x120 picture comes back as 19200
    // bytes, row after row; -frames:v 1 stops after the first picture.
    return Capture("ffmpeg -nostdin -v error -i " + Quote(file) + (filter.empty() ? "" : " -vf " + filter) +
                   " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
}

// 1e9 for differing sizes or an empty decode makes every EXPECT_LT threshold in the table fail
// instead of comparing unrelated pictures.
double MeanDifference(const std::string &a, const std::string &b)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    // Each byte goes through uint8_t first so that levels above 127 are not read as negative
    // chars.
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
}

// The caller must keep rows first..first+count-1 inside the picture; the callers assert the byte
// count first. Example: width 160, first 0, count 8 averages the 1280 bytes of the top eight rows.
double MeanOfRows(const std::string &grey, int width, int first, int count)
{
    double sum = 0;
    for (int r = first; r < first + count; ++r)
        for (int c = 0; c < width; ++c) sum += uint8_t(grey[size_t(r * width + c)]);
    return sum / (double(width) * count);
}

// 16-bit samples of a file, decoded and mixed to mono by ffmpeg.
std::vector<int16_t> Samples(const std::string &file)
{
    // -ac 1 mixes every channel into one, so indices in the result are sample times: index 44100
    // is 1 s at 44,100 Hz.
    const std::string raw = Capture("ffmpeg -nostdin -v error -i " + Quote(file) +
                                    " -ac 1 -f s16le -acodec pcm_s16le - 2>/dev/null");
    // An odd trailing byte is dropped by the integer division; the bytes are then copied as they
    // are into the samples.
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// Largest absolute sample in [from, min(to, size)); an empty or out-of-range span gives 0, and the
// default covers the whole vector.
int Peak(const std::vector<int16_t> &samples, size_t from = 0, size_t to = SIZE_MAX)
{
    int peak = 0;
    // int is used for the absolute value so that -32768 gives 32768 rather than overflowing
    // int16_t.
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The two cues of subtitles.mkv, read back as SubRip.
void ExpectTheTwoCues(const std::string &file)
{
    // -map 0:s keeps only the subtitle streams, and SubRip writes times as hh:mm:ss,mmm with the
    // cue text on the next line, which is what the two expectations look for.
    const std::string srt =
        Capture("ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0:s -f srt - 2>/dev/null");
    EXPECT_TRUE(Contains(srt, "00:00:00,200 --> 00:00:00,900\nHello")) << srt;
    EXPECT_TRUE(Contains(srt, "00:00:01,000 --> 00:00:01,800\nWorld")) << srt;
}

// The container's metadata tags of a file, as key=value lines.
std::string FormatTags(const std::string &file)
{
    // nw=1 drops the section wrappers and nk=0 keeps the keys, so each tag comes out as a line
    // like "TAG:title=Holiday".
    return Capture("ffprobe -v error -show_entries format_tags -of default=nw=1:nk=0 " + Quote(file) +
                   " 2>/dev/null");
}

// The buffer size bounds (bytes) that the system headers of an MPEG program
// stream give for stream `id` (0xE0 the first video stream).
std::vector<int> SystemHeaderBufferBounds(const std::string &file, int id)
{
    // Reads the whole file into memory and scans it for every system header, not only the first
    // one.
    const std::string data = ReadFile(file);
    std::vector<int> bounds;
    // The loop stops once fewer than 12 bytes remain after a match; the next search starts 4 bytes
    // on, past the four marker bytes.
    for (size_t p = data.find(std::string("\0\0\1\xBB", 4)); p != std::string::npos && p + 12 <= data.size();
         p = data.find(std::string("\0\0\1\xBB", 4), p + 4)) {
        // The header length is the big-endian 16-bit value right after the marker and counts the
        // bytes from offset 6 onward, so the header ends at p + 6 + length.
        const size_t length = (size_t(uint8_t(data[p + 4])) << 8) | uint8_t(data[p + 5]);
        // The per-stream entries start 12 bytes into the header and take 3 bytes each; the loop
        // stays inside both the header's length and the data read.
        for (size_t e = p + 12; e + 3 <= p + 6 + length && e + 3 <= data.size(); e += 3) {
            if (uint8_t(data[e]) != id) continue;
            // One bit of the entry's second byte picks the unit: 1024 bytes when set, 128
            // otherwise.
            const int scale = (uint8_t(data[e + 1]) >> 5) & 1;
            // The bound is a 13-bit count: the low 5 bits of the second byte, then all of the
            // third. Example: scale bit set, second byte 0x20 and third 46 give 46 * 1024 = 47104
            // bytes.
            const int size = ((uint8_t(data[e + 1]) & 0x1F) << 8) | uint8_t(data[e + 2]);
            bounds.push_back(size * (scale ? 1024 : 128));
        }
    }
    return bounds;
}

// The output is about as big as Debian's ffmpeg makes it from the same
// source with `arguments`: a bit rate in force.
void ExpectAsBigAsTheReference(const std::string &out, const std::string &folder,
                               const std::string &arguments)
{
    // The reference file goes into the test's folder, so it is removed along with the folder.
    const std::string reference = folder + "/reference.avi";
    // Capture's output is unused here; only the file it leaves matters.
    Capture("ffmpeg -nostdin -v error -i " + Quote(MediaFixture("clip.mp4")) + " " + arguments + " " +
            Quote(reference));
    // ASSERT in a void helper returns only from the helper, and the failure is recorded against
    // the calling test.
    ASSERT_TRUE(std::filesystem::exists(reference));
    // A ratio of 1.0 means the same size; the 0.15 tolerance accepts 0.85 to 1.15 times the
    // reference.
    const double ratio =
        double(std::filesystem::file_size(out)) / double(std::filesystem::file_size(reference));
    EXPECT_NEAR(ratio, 1.0, 0.15);
}

// The two halves of grey-levels.png (10 and 235) in the first picture,
// decoded at 160x120 as ffmpeg reads the file's own colour range.
void ExpectTheGreyLevels(const std::string &file)
{
    // Scaling to 160x120 lets grey-levels.png outputs of different sizes (160x120 and 320x240) be
    // read at the same coordinates.
    const std::string grey = FirstPictureGrey(file, "scale=160:120");
    ASSERT_EQ(grey.size(), 160u * 120u);
    // Row 60, column 20 is index 9620, in the left half; column 140 is in the right half; 3 levels
    // of slack absorb coding loss.
    EXPECT_NEAR(uint8_t(grey[60 * 160 + 20]), 10, 3);
    EXPECT_NEAR(uint8_t(grey[60 * 160 + 140]), 235, 3);
}

// ---- The table of conversions ----------------------------------------------

struct TStreamExpect {
    // Type and Codec are always compared; every other field is compared only when set, since -1
    // and "" mean "not checked".
    std::string Type, Codec;
    int Width = -1, Height = -1; // video
    std::string Rate;            // video r_frame_rate
    int SampleRate = -1, Channels = -1;
    // Both bounds are inclusive; Video sets them equal for an exact count.
    int FramesMin = -1, FramesMax = -1; // frames (packets for subtitles)
    // Stream duration in seconds, inclusive bounds; -1 skips the check.
    double DurationMin = -1, DurationMax = -1;
};

struct TConversion {
    // Also the gtest parameter name, so it must be unique in the table and made only of letters,
    // digits and underscores.
    const char *Name;
    // The command line given to RunCli, run in a fresh temporary folder.
    std::vector<std::string> Args;
    // A file name relative to the folder; folder.File() turns it into a path.
    const char *Output; // made in the test's folder
    // An empty list skips the stream-by-stream comparison and leaves the Check alone to judge the
    // output, as FileSizeLimit does.
    std::vector<TStreamExpect> Streams;
    // Further checks on the output (path), the folder and stderr.
    std::function<void(const std::string &, const std::string &, const TRun &)> Check = nullptr;
};

// A framesMax of 0 means exactly framesMin frames; Video("h264", 160, 120, "25/1", 25, 28) accepts
// 25 to 28. An empty rate string skips the rate check.
TStreamExpect Video(const char *codec, int w, int h, const char *rate, int framesMin, int framesMax = 0)
{
    TStreamExpect e;
    e.Type = "video";
    e.Codec = codec;
    e.Width = w;
    e.Height = h;
    e.Rate = rate;
    e.FramesMin = framesMin;
    e.FramesMax = framesMax ? framesMax : framesMin;
    return e;
}

// Leaves the video fields at -1, so size and rate are never checked on an audio stream.
TStreamExpect Audio(const char *codec, int rate, int channels, double durationMin = -1,
                    double durationMax = -1)
{
    TStreamExpect e;
    e.Type = "audio";
    e.Codec = codec;
    e.SampleRate = rate;
    e.Channels = channels;
    e.DurationMin = durationMin;
    e.DurationMax = durationMax;
    return e;
}

// Subtitles are counted by packets, one per cue; passing -1 skips the count.
TStreamExpect Subtitle(const char *codec, int packets)
{
    TStreamExpect e;
    e.Type = "subtitle";
    e.Codec = codec;
    e.FramesMin = e.FramesMax = packets;
    return e;
}

// The input fixture clip.mp4: 2 s, 160x120, 25 fps (50 pictures), AAC
// stereo 44,100 Hz. Frame counts after a rate change follow video sync: at
// 10 fps 29 of the 50 pictures are dropped (21 frames), at 50 fps 48 are
// duplicated (98 frames).
const std::vector<TConversion> Conversions = {
    {"DefaultMp4",
     {"-i", "@clip.mp4", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50), Audio("aac", 44100, 2, 1.95, 2.1)}},
    {"ExplicitCodecsAndBitRates",
     {"-i", "@clip.mp4", "-vcodec", "mpeg4", "-b", "200000", "-acodec", "libmp3lame", "-ab", "64000",
      "out.avi"},
     "out.avi",
     {Video("mpeg4", 160, 120, "25/1", 50), Audio("mp3", 44100, 2)},
     [](const std::string &out, const std::string &, const TRun &) {
         // When Check runs, the stream comparison has already required one audio stream, because
         // its ASSERT on the stream count ends the test otherwise.
         const TProbe p = Probe(out);
         EXPECT_EQ(Number(p.OfType("audio")[0], "bit_rate"), 64000);
         // 2 s at 200 kbit/s of video and 64 kbit/s of audio: about 66 kB.
         const auto size = std::filesystem::file_size(out);
         // 264 kbit/s for 2 s is 66,000 bytes; the bounds leave room for container overhead and
         // rate control.
         EXPECT_TRUE(size > 35000 && size < 130000) << size;
     }},
    {"ScaleAndLowerRateDropsPictures",
     {"-i", "@clip.mp4", "-s", "80x60", "-r", "10", "out.mp4"},
     "out.mp4",
     {Video("h264", 80, 60, "10/1", 21), Audio("aac", 44100, 2)}},
    {"HigherRateDuplicatesPictures",
     {"-i", "@clip.mp4", "-r", "50", "-an", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "50/1", 98)}},
    {"Crop",
     {"-i", "@clip.mp4", "-croptop", "20", "-cropbottom", "20", "-cropleft", "40", "-an", "out.mp4"},
     "out.mp4",
     {Video("h264", 120, 80, "25/1", 50)},
     [](const std::string &out, const std::string &, const TRun &) {
         // crop=120:80:40:20 takes width 160-40, height 120-20-20, from x 40 and y 20: the same
         // region the crop options remove. Six grey levels is the allowed mean error.
         EXPECT_LT(MeanDifference(FirstPictureGrey(out),
                                  FirstPictureGrey(MediaFixture("clip.mp4"), "crop=120:80:40:20")),
                   6.0);
     }},
    {"ScaleWithPadsPaintsBlackBands",
     {"-i", "@clip.mp4", "-s", "160x100", "-padtop", "10", "-padbottom", "10", "-an", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50)},
     [](const std::string &out, const std::string &, const TRun &) {
         // Scaling to 160x100 and padding 10 rows above and below gives the 160x120 size checked
         // next.
         const std::string grey = FirstPictureGrey(out);
         ASSERT_EQ(grey.size(), 160u * 120u);
         // Rows 0-7 and 112-119 lie inside the 10-row bands; rows 20-99 lie inside the 100-row
         // picture, which starts at row 10.
         EXPECT_LT(MeanOfRows(grey, 160, 0, 8), 20.0) << "top band";
         EXPECT_LT(MeanOfRows(grey, 160, 112, 8), 20.0) << "bottom band";
         EXPECT_GT(MeanOfRows(grey, 160, 20, 80), 40.0) << "the picture";
     }},
    {"VideoFilterHflip",
     {"-i", "@clip.mp4", "-vfilters", "hflip", "-an", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50)},
     [](const std::string &out, const std::string &, const TRun &) {
         // Both directions are checked, close to the flipped source and far from the unflipped
         // one, so a plain copy cannot pass.
         const std::string source = MediaFixture("clip.mp4");
         EXPECT_LT(MeanDifference(FirstPictureGrey(out), FirstPictureGrey(source, "hflip")), 6.0);
         EXPECT_GT(MeanDifference(FirstPictureGrey(out), FirstPictureGrey(source)), 20.0) << "not flipped";
     }},
    {"AudioOnly", {"-i", "@clip.mp4", "-vn", "out.m4a"}, "out.m4a", {Audio("aac", 44100, 2, 1.95, 2.1)}},
    {"StreamCopyVideo",
     {"-i", "@clip.mp4", "-vcodec", "copy", "-an", "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50)}},
    {"StreamCopyBoth",
     {"-i", "@clip.mp4", "-vcodec", "copy", "-acodec", "copy", "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50), Audio("aac", 44100, 2)},
     [](const std::string &out, const std::string &, const TRun &) {
         // Equal packet counts show that the audio passed through without being dropped or
         // re-encoded; each Probe call decodes its file in full.
         EXPECT_EQ(Number(Probe(out).OfType("audio")[0], "nb_read_packets"),
                   Number(Probe(MediaFixture("clip.mp4")).OfType("audio")[0], "nb_read_packets"));
     }},
    {"StreamCopyThroughTwoBitstreamFilters",
     {"-i", "@clip.mp4", "-vcodec", "copy", "-an", "-vbsf", "dump_extra", "-vbsf", "mpeg4_unpack_bframes",
      "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50)}},
    {"BitstreamFilterThatCannotTakeTheStreamIsLeftOut",
     {"-i", "@clip.mp4", "-vcodec", "copy", "-an", "-vbsf", "h264_mp4toannexb", "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50)},
     [](const std::string &, const std::string &, const TRun &run) {
         // The run itself must still succeed, since the table test first asserts status 0, so the
         // filter is skipped with this message rather than failing the job.
         EXPECT_TRUE(Contains(run.Err, "h264_mp4toannexb failed for stream 0, codec copy: ")) << run.Err;
     }},
    {"ProgramIdSelectsItsStreams",
     {"-programid", "2", "-i", "@programs.ts", "out.mp4"},
     "out.mp4",
     // Program 2 of the fixture: a 128x96 video (1 s) and a mono tone.
     {Video("h264", 128, 96, "25/1", 25), Audio("aac", 44100, 1)}},
    {"StartAndDuration",
     {"-i", "@clip.mp4", "-ss", "0.5", "-t", "1", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 25, 28), Audio("aac", 44100, 2, 0.95, 1.15)}},
    {"VideoFrameLimit",
     {"-i", "@clip.mp4", "-vframes", "10", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 10), Audio("aac", 44100, 2, 0.3, 0.5)}},
    {"AudioRateAndChannels",
     {"-i", "@clip.mp4", "-ar", "22050", "-ac", "1", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50), Audio("aac", 22050, 1, 1.95, 2.1)}},
    {"VolumeDoublesTheLevel",
     {"-i", "@tone.wav", "-vol", "512", "out.wav"},
     "out.wav",
     {Audio("pcm_s16le", 44100, 2, 0.99, 1.01)},
     [](const std::string &out, const std::string &, const TRun &) {
         const int before = Peak(Samples(MediaFixture("tone.wav"))), after = Peak(Samples(out));
         ASSERT_GT(before, 1000);
         EXPECT_NEAR(double(after) / before, 2.0, 0.01);
     }},
    {"Aspect",
     {"-i", "@clip.mp4", "-aspect", "16:9", "-an", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50)},
     [](const std::string &out, const std::string &, const TRun &) {
         // An exact string compare: ffprobe reduces the ratio, so the expected text is exactly
         // "16:9".
         EXPECT_EQ(Probe(out).OfType("video")[0].at("display_aspect_ratio"), "16:9");
     }},
    {"TwoInputsWithMaps",
     {"-i", "@clip.mp4", "-i", "@tone.wav", "-map", "0.0", "-map", "1.0", "out.mp4"},
     "out.mp4",
     // The audio is the 1 s tone of the second input.
     {Video("h264", 160, 120, "25/1", 50), Audio("aac", 44100, 2, 0.95, 1.1)}},
    {"FileSizeLimit",
     {"-i", "@clip.mp4", "-vcodec", "mpeg4", "-qscale", "1", "-fs", "60000", "out.avi"},
     "out.avi",
     {},
     [](const std::string &out, const std::string &, const TRun &) {
         // Only the video is checked: the size limit ends the job early, so no fixed stream list
         // applies.
         const TProbe p = Probe(out);
         ASSERT_EQ(p.OfType("video").size(), 1u);
         const int frames = Number(p.OfType("video")[0], "nb_read_frames");
         // Between 1 and 49 of the 50 frames: some were written before the limit stopped the job.
         EXPECT_TRUE(frames > 0 && frames < 50) << frames;
         // The 40000 bytes of slack above the limit allow for what is already buffered or written
         // when the limit is seen.
         EXPECT_LT(std::filesystem::file_size(out), 60000u + 40000u);
     }},
    {"AsyncFillsALateAudioStartWithSilence",
     {"-i", "@late-audio.mkv", "-async", "1", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50), Audio("aac", 44100, 1, 1.95, 2.1)},
     [](const std::string &out, const std::string &, const TRun &) {
         const std::vector<int16_t> s = Samples(out);
         // Samples() gives mono at 44,100 Hz here: 2205 is 0.05 s, 17640 is 0.4 s, 26460 is 0.6 s
         // and 44100 is 1 s.
         EXPECT_LT(Peak(s, 2205, 17640), 50) << "silence from 0.05 to 0.4 s";
         EXPECT_GT(Peak(s, 26460, 44100), 2000) << "the tone from 0.6 s";
     }},
    {"WithoutAsyncTheAudioStartsAtOnce",
     {"-i", "@late-audio.mkv", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50), Audio("aac", 44100, 1, 1.45, 1.6)}},
    {"AvcIsLibx264",
     {"-i", "@clip.mp4", "-vcodec", "avc", "-an", "out.mp4"},
     "out.mp4",
     {Video("h264", 160, 120, "25/1", 50)}},
    // 3GP's own audio encoder (AMR-NB) is not in these libraries: AAC.
    {"ThreeGpWithoutAnAudioCodec",
     {"-i", "@clip.mp4", "-s", "176x144", "out.3gp"},
     "out.3gp",
     {Video("h263", 176, 144, "25/1", 50), Audio("aac", 44100, 2, 1.95, 2.1)},
     [](const std::string &, const std::string &, const TRun &run) {
         // The message goes to stderr while the job still ends with status 0.
         EXPECT_TRUE(Contains(run.Err, "No amr_nb audio encoder here: the audio is encoded as aac"))
             << run.Err;
     }},
    // The JPEG encoders open only full-range YUV at normal strictness.
    {"MjpegFromLimitedRangeYuv",
     {"-i", "@clip.mp4", "-vcodec", "mjpeg", "-an", "out.avi"},
     "out.avi",
     {Video("mjpeg", 160, 120, "25/1", 50)},
     [](const std::string &out, const std::string &, const TRun &) {
         // Four grey levels is the mean tolerance for the lossy JPEG; the lossless case below
         // allows 2.
         EXPECT_LT(MeanDifference(FirstPictureGrey(out), FirstPictureGrey(MediaFixture("clip.mp4"))), 4.0);
     }},
    {"LosslessJpegFromLimitedRangeYuv",
     {"-i", "@clip.mp4", "-vcodec", "ljpeg", "-an", "-vframes", "5", "out.avi"},
     "out.avi",
     {Video("mjpeg", 160, 120, "25/1", 5)},
     [](const std::string &out, const std::string &, const TRun &) {
         // Only five frames are written, which keeps the large lossless frames small on disk.
         EXPECT_LT(MeanDifference(FirstPictureGrey(out), FirstPictureGrey(MediaFixture("clip.mp4"))), 2.0);
     }},
    {"TargetPalVcd",
     {"-i", "@clip.mp4", "-target", "pal-vcd", "out.mpg"},
     "out.mpg",
     {Video("mpeg1video", 352, 288, "25/1", 50), Audio("mp2", 44100, 2)},
     [](const std::string &out, const std::string &, const TRun &) {
         // The VCD video buffer (40 KiB) and the muxer's 6 KiB, as Debian's
         // ffmpeg writes them; the muxer's own default would be 230 KiB.
         const std::vector<int> bounds = SystemHeaderBufferBounds(out, 0xE0);
         // An output with no system header at all fails here, instead of passing the loop below
         // with nothing to check.
         ASSERT_FALSE(bounds.empty());
         // Every header must carry the same bound, not just the first.
         for (int b : bounds) EXPECT_EQ(b, 46 * 1024);
     }},
    {"TargetNtscDvd",
     {"-i", "@clip.mp4", "-target", "ntsc-dvd", "out.vob"},
     "out.vob",
     {Video("mpeg2video", 720, 480, "30000/1001", 59, 61), Audio("ac3", 48000, 2)}},
    {"NewAudioAddsAStream",
     {"-i", "@clip.mp4", "out.mkv", "-acodec", "libmp3lame", "-newaudio"},
     "out.mkv",
     {Video("h264", 160, 120, "25/1", 50), Audio("vorbis", 44100, 2), Audio("mp3", 44100, 2)}},
    {"SubtitleCopyInMatroska",
     {"-i", "@subtitles.mkv", "-vcodec", "copy", "-scodec", "copy", "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50), Subtitle("subrip", 2)}},
    {"SubtitleTranscodingInMatroska",
     {"-i", "@subtitles.mkv", "-vcodec", "copy", "-scodec", "ass", "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50), Subtitle("ass", 2)},
     [](const std::string &out, const std::string &, const TRun &) { ExpectTheTwoCues(out); }},
    // Without "-scodec" the subtitles take the container's own encoder.
    {"SubtitlesWithoutACodecInMatroska",
     {"-i", "@subtitles.mkv", "-vcodec", "copy", "out.mkv"},
     "out.mkv",
     {Video("mpeg4", 160, 120, "25/1", 50), Subtitle("ass", 2)},
     [](const std::string &out, const std::string &, const TRun &) { ExpectTheTwoCues(out); }},
    {"SubtitlesWithoutACodecInMp4",
     {"-i", "@subtitles.mkv", "-vcodec", "copy", "out.mp4"},
     "out.mp4",
     {Video("mpeg4", 160, 120, "25/1", 50), Subtitle("mov_text", -1)},
     [](const std::string &out, const std::string &, const TRun &) { ExpectTheTwoCues(out); }},
    {"AuthorAndYearAreArtistAndDate",
     {"-i", "@clip.mp4", "-metadata", "author=Zhang San", "-metadata", "year=2010", "-vcodec", "copy",
      "-acodec", "copy", "out.mp4"},
     "out.mp4",
     {Video("mpeg4", 160, 120, "25/1", 50), Audio("aac", 44100, 2)},
     [](const std::string &out, const std::string &, const TRun &) {
         const std::string tags = FormatTags(out);
         EXPECT_TRUE(Contains(tags, "TAG:artist=Zhang San")) << tags;
         EXPECT_TRUE(Contains(tags, "TAG:date=2010")) << tags;
     }},
    // The decoders report no quantiser: "sameq" encodes at the source's rate.
    {"SameqEncodesAtTheSourceBitRate",
     {"-i", "@clip.mp4", "-sameq", "-vcodec", "mpeg4", "-an", "out.avi"},
     "out.avi",
     {Video("mpeg4", 160, 120, "25/1", 50)},
     [](const std::string &out, const std::string &folder, const TRun &run) {
         // The source's video bit rate, as ffprobe reports it, is both the figure in the expected
         // message and the rate of the reference encode.
         const std::string source = MediaFixture("clip.mp4");
         const int rate = Number(Probe(source).OfType("video")[0], "bit_rate");
         ASSERT_GT(rate, 0);
         // The expected message carries the exact number, so the job must have read the same rate
         // that ffprobe reads.
         EXPECT_TRUE(Contains(run.Err, "sameq: encoding at the source's bit rate of " + std::to_string(rate)))
             << run.Err;
         // As big as Debian's ffmpeg makes it at that bit rate.
         const std::string reference = folder + "/reference.avi";
         // Capture's output is ignored; the reference file it writes is what is compared.
         Capture("ffmpeg -nostdin -v error -i " + Quote(source) + " -c:v mpeg4 -b:v " + std::to_string(rate) +
                 " -an " + Quote(reference));
         const double ratio =
             double(std::filesystem::file_size(out)) / double(std::filesystem::file_size(reference));
         // Within 15% of the reference size, as in ExpectAsBigAsTheReference.
         EXPECT_NEAR(ratio, 1.0, 0.15);
     }},
    // Command lines of scripts from 2007 to 2012, as they were written.
    // "b" is the video bit rate and "ab" the audio one, whatever their order.
    {"OldScriptBitRatesGoToTheirOwnStreams",
     {"-i", "@clip.mp4", "-acodec", "libmp3lame", "-ab", "64k", "-vcodec", "mpeg4", "-b", "650k", "out.avi"},
     "out.avi",
     {Video("mpeg4", 160, 120, "25/1", 50), Audio("mp3", 44100, 2)},
     [](const std::string &out, const std::string &folder, const TRun &) {
         // -ab came first on this command line, yet the audio must carry exactly 64000 bit/s.
         EXPECT_EQ(Number(Probe(out).OfType("audio")[0], "bit_rate"), 64000);
         ExpectAsBigAsTheReference(out, folder, "-c:v mpeg4 -b:v 650k -c:a libmp3lame -b:a 64k");
     }},
    // "kb" and "kbit" are kilobits.
    {"KilobitSpellingsOfBitRates",
     {"-i", "@clip.mp4", "-acodec", "libmp3lame", "-ab", "128kb", "-vcodec", "mpeg4", "-b", "1200kbit",
      "out.avi"},
     "out.avi",
     {Video("mpeg4", 160, 120, "25/1", 50), Audio("mp3", 44100, 2)},
     [](const std::string &out, const std::string &folder, const TRun &run) {
         // Nothing on stderr may say "Invalid value"; both spellings must be taken as numbers.
         EXPECT_FALSE(Contains(run.Err, "Invalid value")) << run.Err;
         // 128kb becomes 128000 bit/s, kilo meaning 1000.
         EXPECT_EQ(Number(Probe(out).OfType("audio")[0], "bit_rate"), 128000);
         ExpectAsBigAsTheReference(out, folder, "-c:v mpeg4 -b:v 1200k -c:a libmp3lame -b:a 128k");
     }},
    // The metadata options of the time before "metadata".
    {"OldMetadataOptions",
     {"-i", "@clip.mp4", "-title", "Holiday", "-author", "Zhang San", "-copyright", "2010 Z", "-comment",
      "first cut", "-album", "Trips", "-vcodec", "copy", "-acodec", "copy", "out.mp4"},
     "out.mp4",
     {Video("mpeg4", 160, 120, "25/1", 50), Audio("aac", 44100, 2)},
     [](const std::string &out, const std::string &, const TRun &run) {
         // No option may be reported as "was not used"; each old metadata option must land in the
         // output.
         EXPECT_FALSE(Contains(run.Err, "was not used")) << run.Err;
         const std::string tags = FormatTags(out);
         // artist comes from the author option, as in AuthorAndYearAreArtistAndDate.
         for (const char *tag : {"TAG:title=Holiday", "TAG:artist=Zhang San", "TAG:copyright=2010 Z",
                                 "TAG:comment=first cut", "TAG:album=Trips"})
             EXPECT_TRUE(Contains(tags, tag)) << tag << " in " << tags;
     }},
    // "vf" is the later name of "vfilters".
    {"VfIsTheFilterChain",
     {"-i", "@clip.mp4", "-vf", "pad=200:160:20:20", "-vcodec", "mpeg4", "-an", "out.avi"},
     "out.avi",
     {Video("mpeg4", 200, 160, "25/1", 50)},
     [](const std::string &out, const std::string &, const TRun &run) {
         // The filter option must be consumed, not reported as "was not used".
         EXPECT_FALSE(Contains(run.Err, "was not used")) << run.Err;
         // The padding is black above the picture.
         const std::string grey = FirstPictureGrey(out);
         // pad=200:160:20:20 places the 160x120 picture at x 20, y 20, so rows 0-19 are padding
         // and rows 20-139 are picture.
         ASSERT_EQ(grey.size(), 200u * 160u);
         // Rows 0-15 lie in the padding; rows 40-119 lie well inside the picture.
         EXPECT_LT(MeanOfRows(grey, 200, 0, 16), 24.0);
         EXPECT_GT(MeanOfRows(grey, 200, 40, 80), 40.0);
     }},
    // A grey PNG keeps its levels, in grey H.264 (flagged full range) and
    // scaled into limited-range YUV alike.
    {"GreyPngKeepsItsLevelsInGreyH264",
     {"-i", "@grey-levels.png", "-vcodec", "libx264", "out.mkv"},
     "out.mkv",
     {Video("h264", 160, 120, "", 1)},
     [](const std::string &out, const std::string &, const TRun &) { ExpectTheGreyLevels(out); }},
    {"GreyPngKeepsItsLevelsInMpeg4",
     {"-i", "@grey-levels.png", "-vcodec", "mpeg4", "-s", "320x240", "out.avi"},
     "out.avi",
     {Video("mpeg4", 320, 240, "", 1)},
     [](const std::string &out, const std::string &, const TRun &) { ExpectTheGreyLevels(out); }},
    // One picture needs no number in its name.
    {"OnePictureWithoutANumber",
     {"-i", "@clip.mp4", "-vframes", "1", "out.jpg"},
     "out.jpg",
     {Video("mjpeg", 160, 120, "25/1", 1)}},
};

// gtest calls this to print a parameter, so failure messages show the conversion's Name rather
// than the struct's raw bytes.
void PrintTo(const TConversion &c, std::ostream *os) { *os << c.Name; }

// Parameterised over TConversion; each table entry becomes its own test.
class Conversion : public ::testing::TestWithParam<TConversion> {};

TEST_P(Conversion, OutputDecodesAsExpected)
{
    // The parameter lives in the Conversions vector, so the reference stays valid for the whole
    // test.
    const TConversion &c = GetParam();
    // Each conversion gets its own folder, so outputs and reference files never meet.
    TTempFolder folder;
    const TRun run = RunCli(folder.Path(), c.Args);
    // A failed job ends the test here and prints its stderr.
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string out = folder.File(c.Output);
    // Not const, because data streams are removed from it next.
    TProbe probe = Probe(out);
    // Data streams (the DVD muxer's navigation packets) are the muxer's own.
    std::erase_if(probe.Streams, [](const auto &s) { return s.at("codec_type") == "data"; });
    // Streams are matched by position, so the expected list must follow the order ffprobe reports
    // them in.
    if (!c.Streams.empty()) {
        // Both lists must have the same length before they are indexed together below.
        ASSERT_EQ(probe.Streams.size(), c.Streams.size()) << run.Err;
        for (size_t i = 0; i < c.Streams.size(); ++i) {
            const TStreamExpect &e = c.Streams[i];
            const auto &s = probe.Streams[i];
            // Every failure below names the stream index it came from.
            SCOPED_TRACE("stream " + std::to_string(i));
            // at() throws if ffprobe left out a field; gtest reports the exception as a test
            // failure.
            EXPECT_EQ(s.at("codec_type"), e.Type);
            EXPECT_EQ(s.at("codec_name"), e.Codec);
            if (e.Width >= 0) {
                EXPECT_EQ(Number(s, "width"), e.Width);
            }
            if (e.Height >= 0) {
                EXPECT_EQ(Number(s, "height"), e.Height);
            }
            if (!e.Rate.empty()) {
                EXPECT_EQ(s.at("r_frame_rate"), e.Rate);
            }
            if (e.SampleRate >= 0) {
                EXPECT_EQ(Number(s, "sample_rate"), e.SampleRate);
            }
            if (e.Channels >= 0) {
                EXPECT_EQ(Number(s, "channels"), e.Channels);
            }
            if (e.FramesMin >= 0) {
                // nb_read_packets for subtitles, nb_read_frames for audio and video; a missing
                // field gives -1 and so fails any count of 0 or more.
                const int frames = Number(s, e.Type == "subtitle" ? "nb_read_packets" : "nb_read_frames");
                EXPECT_GE(frames, e.FramesMin);
                EXPECT_LE(frames, e.FramesMax);
            }
            if (e.DurationMin >= 0) {
                // Matroska keeps no stream durations: the file's stands in.
                double d = Real(s, "duration");
                // Real returns -1 when the stream has no duration, which selects the container's
                // duration instead.
                if (d < 0) d = probe.Duration;
                EXPECT_GE(d, e.DurationMin);
                EXPECT_LE(d, e.DurationMax);
            }
        }
    }
    // The extra check runs last, after every stream check, and gets the output path, the folder
    // and the run's result.
    if (c.Check) c.Check(out, folder.Path(), run);
}

// The third argument names each instance after its Name, so the tests show up as
// Engine/Conversion.OutputDecodesAsExpected/DefaultMp4 and so on.
INSTANTIATE_TEST_SUITE_P(Engine, Conversion, ::testing::ValuesIn(Conversions),
                         [](const ::testing::TestParamInfo<TConversion> &info) { return info.param.Name; });

// ---- Failures that end a job cleanly ----------------------------------------

struct TRefusal {
    // Also the test's name; same rules as TConversion::Name.
    const char *Name;
    std::vector<std::string> Args;
    // The text expected on stderr right after "Error: ".
    const char *Message;
    // The file that must not exist after the refusal; only the image-sequence case names another.
    const char *Output = "out.mp4";
};

// Takes the arguments by value and appends "-newaudio" count times, after the output name. With
// 19: the two streams of clip.mp4 plus 19 make 21.
std::vector<std::string> WithNewAudioStreams(std::vector<std::string> args, int count)
{
    for (int i = 0; i < count; ++i) args.push_back("-newaudio");
    return args;
}

// Prints the parameter by its Name, as for TConversion.
void PrintTo(const TRefusal &r, std::ostream *os) { *os << r.Name; }

// Each entry must end the job with status 1, its message and no output file.
const std::vector<TRefusal> Refusals = {
    {"MapOfTheWrongType",
     {"-i", "@clip.mp4", "-map", "0.1", "-map", "0.1", "out.mp4"},
     "Codec type mismatch for mapping #0.1 -> #0.0"},
    {"MapCountDiffers",
     {"-i", "@clip.mp4", "-map", "0.0", "out.mp4"},
     "Number of stream maps must match number of output streams"},
    {"MapOfAMissingStream",
     {"-i", "@clip.mp4", "-map", "0.0", "-map", "0.7", "out.mp4"},
     "Could not find input stream #0.7"},
    {"CopiedAudioWithVolume",
     {"-i", "@clip.mp4", "-acodec", "copy", "-vol", "512", "out.mp4"},
     "-acodec copy and -vol are incompatible (frames are not decoded)"},
    {"MetadataMapOfAMissingOutput",
     {"-i", "@clip.mp4", "-map_meta_data", "3:0", "out.mp4"},
     "Invalid output file index 3 map_meta_data(3,0)"},
    {"MetadataMapOfAMissingInput",
     {"-i", "@clip.mp4", "-map_meta_data", "0:5", "out.mp4"},
     "Invalid input file index 5 map_meta_data(0,5)"},
    {"UnknownFilter", {"-i", "@clip.mp4", "-vfilters", "nosuchfilter", "out.mp4"}, "Error opening filters!"},
    // A video and an audio stream and 18 more make 20; the 21st is refused.
    {"TwentyFirstStreamOfAnOutput", WithNewAudioStreams({"-i", "@clip.mp4", "out.mp4"}, 19),
     "Too many streams in one output file (at most 20)"},
    {"ImageSequenceWithoutANumber",
     {"-i", "@clip.mp4", "out.jpg"},
     "out.jpg: Incorrect image filename syntax.",
     "out.jpg"},
};

// Parameterised over TRefusal.
class Refusal : public ::testing::TestWithParam<TRefusal> {};

TEST_P(Refusal, EndsWithItsMessageAndLeavesNoEmptyOutput)
{
    TTempFolder folder;
    // Runs in an empty folder, so any file left behind would come from the job itself.
    const TRun run = RunCli(folder.Path(), GetParam().Args);
    // Status 1 exactly; a signal or any other status fails.
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Err, std::string("Error: ") + GetParam().Message)) << run.Err;
    // Deleting the empty output is part of a clean end, which is checked here.
    EXPECT_FALSE(std::filesystem::exists(folder.File(GetParam().Output))) << "the 0-byte output is deleted";
}

// Same naming scheme as the conversions:
// Engine/Refusal.EndsWithItsMessageAndLeavesNoEmptyOutput/<Name>.
INSTANTIATE_TEST_SUITE_P(Engine, Refusal, ::testing::ValuesIn(Refusals),
                         [](const ::testing::TestParamInfo<TRefusal> &info) { return info.param.Name; });

// The names of the files in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string &folder)
{
    // Bare file names, not paths, so two snapshots of the same folder compare equal.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "stderr.txt") names.push_back(entry.path().filename().string());
    // Sorted, because directory_iterator follows no set order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Transcode, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    // Every case below runs in this one folder against the same snapshot.
    TTempFolder folder;
    const std::string source = ReadFile(MediaFixture("clip.mp4"));
    // A copy of the fixture, so that an overwrite would show up as a changed file instead of a
    // damaged fixture.
    WriteFile(folder.File("same.mp4"), source);
    // A hard link is a second name for the same inode, so a plain name comparison cannot tell the
    // two apart.
    std::filesystem::create_hard_link(folder.File("same.mp4"), folder.File("link.mp4"));
    // The link target is relative, "same.mp4", so it resolves inside the folder.
    std::filesystem::create_symlink("same.mp4", folder.File("sym.mp4"));
    // sub exists only so that "sub/../same.mp4" resolves to the input.
    std::filesystem::create_directory(folder.File("sub"));
    // Taken once; every case must leave the folder exactly as it is now.
    const std::vector<std::string> before = FolderEntries(folder.Path());
    // An unnamed local struct is enough for a table used only in this test.
    const struct {
        std::vector<std::string> Args;
        const char *Message;
    } cases[] = {
        {{"-i", "same.mp4", "-t", "1", "same.mp4"}, "Output file 'same.mp4' is the input file 'same.mp4'"},
        {{"-i", "same.mp4", "./same.mp4"}, "Output file './same.mp4' is the input file 'same.mp4'"},
        {{"-i", "same.mp4", "sub/../same.mp4"}, "Output file 'sub/../same.mp4' is the input file 'same.mp4'"},
        {{"-i", "same.mp4", "link.mp4"}, "Output file 'link.mp4' is the input file 'same.mp4'"},
        {{"-i", "sym.mp4", "same.mp4"}, "Output file 'same.mp4' is the input file 'sym.mp4'"},
        {{"-i", "same.mp4", "-y", "file:" + folder.File("same.mp4")}, "is the input file 'same.mp4'"},
        // Neither an earlier output nor an output named before its input is written.
        {{"-i", "same.mp4", "other.mp4", "same.mp4"}, "Output file 'same.mp4' is the input file 'same.mp4'"},
        {{"same.mp4", "-i", "same.mp4"}, "Output file 'same.mp4' is the input file 'same.mp4'"},
    };
    // The cases share one folder, so a file written by one case would also fail every later case.
    for (const auto &c : cases) {
        // The last argument tells the cases apart in failure messages.
        SCOPED_TRACE(c.Args.back());
        const TRun run = RunCli(folder.Path(), c.Args);
        EXPECT_EQ(run.Status, 1);
        // Only part of the message is checked for the "file:" case, since its output name is a
        // full path.
        EXPECT_TRUE(Contains(run.Err, "Error: ") && Contains(run.Err, c.Message)) << run.Err;
        // Compares every byte of the input with the copy read before the loop.
        EXPECT_TRUE(ReadFile(folder.File("same.mp4")) == source) << "the input is untouched";
        // In the multi-output case, other.mp4 must not appear either.
        EXPECT_EQ(FolderEntries(folder.Path()), before) << "no file is left behind";
    }
}

// No demuxer accepts this input, whatever its .avi extension says.
TEST(Transcode, AnInputNoDemuxerRecognisesIsAnUnknownFormat)
{
    TTempFolder folder;
    std::string text;
    // 200 copies of a 30-byte line make 6000 bytes of plain text.
    for (int i = 0; i < 200; ++i) text += "These are notes, not a video.\n";
    WriteFile(folder.File("notes.avi"), text);
    const TRun run = RunCli(folder.Path(), {"-i", "notes.avi", "out.mp4"});
    EXPECT_EQ(run.Status, 1);
    // The message names the input file as it was given on the command line.
    EXPECT_TRUE(Contains(run.Err, "Error: notes.avi: Unknown format")) << run.Err;
    // No output may be created when the input cannot be opened.
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.mp4")));
}

TEST(Transcode, DashIsStandardInputAndOutput)
{
    TTempFolder folder;
    // The shell runs the CLI inside the folder with the fixture on stdin and piped.mkv on stdout;
    // "echo $?" prints the CLI's exit status as the only captured text.
    const std::string status =
        Capture("cd " + Quote(folder.Path()) + " && " + VIDMORPH_CLI +
                " -i - -vcodec copy -scodec copy -f matroska - <" + Quote(MediaFixture("subtitles.mkv")) +
                " >piped.mkv 2>stderr.txt; echo $?");
    // "0\n" is echo's output for status 0; on failure the CLI's stderr from stderr.txt is printed.
    EXPECT_EQ(status, "0\n") << ReadFile(folder.File("stderr.txt"));
    const TProbe probe = Probe(folder.File("piped.mkv"));
    ASSERT_EQ(probe.OfType("video").size(), 1u);
    // All 50 frames passed through the pipe.
    EXPECT_EQ(Number(probe.OfType("video")[0], "nb_read_frames"), 50);
    EXPECT_EQ(probe.OfType("subtitle").size(), 1u);
    // "-" must mean stdout, not a file named "-".
    EXPECT_FALSE(std::filesystem::exists(folder.File("-")));
}

// File names are UTF-8 whatever the locale: the same results under the C
// locale, with no environment at all, and under C.UTF-8.
TEST(Transcode, FileNamesDoNotDependOnTheLocale)
{
    // Three environments are passed to RunCli in turn; the empty one is the run with no
    // environment at all.
    const std::vector<std::vector<std::string>> environments = {{"LC_ALL=C"}, {}, {"LC_ALL=C.UTF-8"}};
    for (const auto &environment : environments) {
        SCOPED_TRACE(environment.empty() ? "no environment" : environment[0]);
        // A fresh folder per environment keeps the exact file lists below.
        TTempFolder folder;
        // The name also holds a space, so the argument must reach the CLI as one word.
        WriteFile(folder.File("视频 一.mp4"), ReadFile(MediaFixture("clip.mp4")));
        // Two names of the same length stay two files.
        for (const char *output : {"输出一.mkv", "输出二.mkv"}) {
            const TRun run =
                RunCli(folder.Path(), {"-i", "视频 一.mp4", "-t", "0.5", "-vcodec", "copy", "-an", output},
                       &environment);
            EXPECT_EQ(run.Status, 0) << run.Err;
            // Each name must have produced its own decodable file.
            EXPECT_EQ(Probe(folder.File(output)).OfType("video").size(), 1u) << output;
        }
        // The pictures of an image sequence too.
        TRun run = RunCli(folder.Path(), {"-i", "视频 一.mp4", "-vframes", "3", "图%d.png"}, &environment);
        EXPECT_EQ(run.Status, 0) << run.Err;
        // Six entries in sorted byte order: three pictures, the input and the two mkv files.
        EXPECT_EQ(FolderEntries(folder.Path()),
                  (std::vector<std::string>{"图1.png", "图2.png", "图3.png", "视频 一.mp4", "输出一.mkv",
                                            "输出二.mkv"}));
        // And read back as a sequence.
        run = RunCli(folder.Path(), {"-i", "图%d.png", "-vcodec", "mpeg4", "序列.avi"}, &environment);
        EXPECT_EQ(run.Status, 0) << run.Err;
        const auto pictures = Probe(folder.File("序列.avi")).OfType("video");
        ASSERT_EQ(pictures.size(), 1u);
        // All three pictures were read back as frames.
        EXPECT_EQ(Number(pictures[0], "nb_read_frames"), 3);
        // Removed so that the folder holds the same six files again for the final count.
        std::filesystem::remove(folder.File("序列.avi"));
        // An argument that is no UTF-8 is no file name.
        run = RunCli(folder.Path(), {"-i", "视频 一.mp4", "bad\xFF\xFE.mkv"}, &environment);
        EXPECT_EQ(run.Status, 1);
        // The message shows the bad bytes escaped as text, as \xFF and \xFE.
        EXPECT_TRUE(Contains(run.Err, "Error: The file name 'bad\\xFF\\xFE.mkv' is not valid UTF-8"))
            << run.Err;
        // Still six entries: the rejected name created no file.
        EXPECT_EQ(FolderEntries(folder.Path()).size(), 6u);
    }
}

TEST(Transcode, AllRtpOutputsLogTheirSdp)
{
    TTempFolder folder;
    // One stream to a port of this machine; nothing needs to listen.
    const TRun run = RunCli(
        folder.Path(), {"-i", "@clip.mp4", "-an", "-vcodec", "mpeg4", "-f", "rtp", "rtp://127.0.0.1:23456"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The SDP text follows an "SDP: " prefix; either line ending is accepted.
    EXPECT_TRUE(Contains(run.Err, "SDP: v=0\n") || Contains(run.Err, "SDP: v=0\r\n")) << run.Err;
    // The media line carries the port from the URL and payload type 96.
    EXPECT_TRUE(Contains(run.Err, "m=video 23456 RTP/AVP 96")) << run.Err;
}

TEST(Transcode, WritingToAFullDeviceEndsWithTheWriteMessage)
{
    TTempFolder folder;
    // On Linux every write to /dev/full fails with "no space left on device".
    const TRun run = RunCli(folder.Path(), {"-i", "@clip.mp4", "-f", "avi", "/dev/full"});
    EXPECT_EQ(run.Status, 1);
    // Writing can fail in either the frame write or the trailer write, so either message is
    // accepted.
    EXPECT_TRUE(Contains(run.Err, "Error: av_write_trailer(): ") ||
                Contains(run.Err, "Error: av_interleaved_write_frame(): "))
        << run.Err;
    // The cleanup that removes failed outputs must not remove a device.
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // S_ISCHR tells that the path is still a character device, not a removed file or a newly made
    // regular file.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is not deleted";
}

TEST(Transcode, TwoPassEncoding)
{
    TTempFolder folder;
    // A prefix: the pass-1 log is written under this name plus "-0.log".
    const std::string log = folder.File("stats");
    const TRun first = RunCli(folder.Path(), {"-i", "@clip.mp4", "-vcodec", "mpeg4", "-b", "150000", "-pass",
                                              "1", "-passlogfile", log, "-an", "pass1.avi"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    // The log must exist before pass 2, which reads it through the same -passlogfile.
    ASSERT_TRUE(std::filesystem::exists(log + "-0.log"));
    // More than 1000 bytes: statistics for all 50 frames, not an empty log.
    EXPECT_GT(std::filesystem::file_size(log + "-0.log"), 1000u);

    // Same bit rate and codec as pass 1, so the log fits this encode.
    const TRun second = RunCli(folder.Path(), {"-i", "@clip.mp4", "-vcodec", "mpeg4", "-b", "150000", "-pass",
                                               "2", "-passlogfile", log, "-an", "pass2.avi"});
    ASSERT_EQ(second.Status, 0) << second.Err;
    const TProbe p = Probe(folder.File("pass2.avi"));
    ASSERT_EQ(p.Streams.size(), 1u);
    // Only -an video: one stream with every one of the 50 frames.
    EXPECT_EQ(Number(p.Streams[0], "nb_read_frames"), 50);
    // 2 s at 150 kbit/s: about 37 kB.
    const auto size = std::filesystem::file_size(folder.File("pass2.avi"));
    // 150,000 bit/s for 2 s is 37,500 bytes; the bounds allow about half to double that.
    EXPECT_TRUE(size > 19000 && size < 75000) << size;

    // No log was written for this prefix, so pass 2 must refuse with status 1.
    const TRun missing = RunCli(folder.Path(), {"-i", "@clip.mp4", "-vcodec", "mpeg4", "-pass", "2",
                                                "-passlogfile", folder.File("none"), "-an", "pass2b.avi"});
    EXPECT_EQ(missing.Status, 1);
    // The message gives the full log name it looked for: the prefix plus "-0.log".
    EXPECT_TRUE(
        Contains(missing.Err, "Cannot read log file " + folder.File("none") + "-0.log for pass-2 encoding"))
        << missing.Err;
}

TEST(Transcode, DamagedInputsEndWithoutCrashOrHangAndStayUnchanged)
{
    TTempFolder folder;
    // Each damaged input is derived from this fixture's bytes.
    const std::string original = ReadFile(MediaFixture("late-audio.mkv"));
    // Truncated in the middle, and with a run of garbage over the middle.
    WriteFile(folder.File("truncated.mkv"), original.substr(0, original.size() / 2));
    std::string garbage = original;
    // Overwrites 20000 bytes starting a third of the way in; the run stays inside the file only if
    // the fixture is at least 30000 bytes long.
    for (size_t i = garbage.size() / 3; i < garbage.size() / 3 + 20000; ++i) garbage[i] = char(i * 7919 >> 3);
    WriteFile(folder.File("garbage.mkv"), garbage);
    // Too short and too plain for any demuxer.
    WriteFile(folder.File("text.avi"), "this is not a video file at all\n");
    for (const char *name : {"truncated.mkv", "garbage.mkv", "text.avi"}) {
        SCOPED_TRACE(name);
        // Read again from disk, so a write during the run would show up in the comparison below.
        const std::string before = ReadFile(folder.File(name));
        const TRun run = RunCli(folder.Path(), {"-i", folder.File(name), "out.mp4"});
        // Either a clean success or a clean refusal; any other status, such as one left by a
        // signal, fails.
        EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Status << run.Err;
        if (run.Status == 1) {
            EXPECT_TRUE(Contains(run.Err, "Error: ")) << run.Err;
        }
        if (run.Status == 0) {
            // A success must leave an output that decodes with at least one stream.
            const TProbe p = Probe(folder.File("out.mp4"));
            EXPECT_FALSE(p.Streams.empty());
        }
        EXPECT_EQ(ReadFile(folder.File(name)), before) << "the input is never written";
        // Clears the output before the next input; remove() returns false without throwing when
        // the file does not exist.
        std::filesystem::remove(folder.File("out.mp4"));
    }
}

// ---- Run control through the engine ------------------------------------------

class TranscodeRun : public EngineTest {
protected:
    // Opens clip.mp4 and an MP4 output in the folder; "re" paces the run at
    // the input's own rate (2 s) so that it can be stopped or paused.
    void Prepare(const std::string &output, bool paced, const std::string &videoCodec = "")
    {
        // Set before OpenInput, so that it is in force for this input.
        if (paced) Engine.SetOption("re", "1");
        // The engine takes UTF-16 names, so the UTF-8 fixture path is converted.
        ASSERT_TRUE(Engine.OpenInput(MyUtils::Utf8ToUtf16(MediaFixture("clip.mp4")))) << Engine.LastError;
        // Set between the two opens, so that it applies to the output opened next.
        if (!videoCodec.empty()) Engine.SetOption("vcodec", videoCodec);
        // The test treats any result of at least 1 as an opened output.
        ASSERT_GE(Engine.OpenOutput(MyUtils::Utf8ToUtf16(output)), 1) << Engine.LastError;
        // Set to 0 so that reports are not held back; ProgressRisesAndTheSummaryArrives needs at
        // least three of them.
        Engine.ProgressInterval = 0;
        // In the threaded tests this handler runs on the engine's thread while the test reads
        // Reports, so every access goes through Lock.
        Engine.ProgressHandler = [this](TCustomFFmpeg &, int32_t frame, int32_t, int32_t ms, float, float,
                                        int64_t size, int32_t total) {
            std::lock_guard<std::mutex> lock(Lock);
            // Only the frame, milliseconds, size and total are kept; the float parameters are
            // ignored.
            Reports.push_back({frame, ms, size, total});
        };
    }
    // One progress report, as ProgressHandler passes it.
    struct TReport {
        int32_t Frame, Ms;
        int64_t Size;
        int32_t Total;
    };
    // Returns a copy taken under the lock, so the caller can read it while the engine keeps
    // appending.
    std::vector<TReport> ReportsSoFar()
    {
        std::lock_guard<std::mutex> lock(Lock);
        return Reports;
    }
    // Polls every 10 ms for at most 1000 tries, about 10 s, then checks once more so that the
    // result reflects the final state.
    bool WaitFor(const std::function<bool()> &condition)
    {
        // Returns at once when the condition already holds.
        for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
        return condition();
    }
    // Appended only by the progress handler, under Lock.
    std::vector<TReport> Reports;
};

TEST_F(TranscodeRun, ProgressRisesAndTheSummaryArrives)
{
    TTempFolder folder;
    Prepare(folder.File("out.mp4"), false);
    // With false, Start runs the whole job on this thread and returns when it ends.
    Engine.Start(false);
    ASSERT_TRUE(Engine.Finished) << Engine.TerminateMessage;
    EXPECT_FALSE(Engine.HasError);
    const std::vector<TReport> r = ReportsSoFar();
    // At least three reports, so that the rise over successive reports is actually checked.
    ASSERT_GE(r.size(), 3u);
    for (size_t i = 1; i < r.size(); ++i) {
        // Frames, milliseconds and size may repeat from one report to the next but never go down.
        EXPECT_GE(r[i].Frame, r[i - 1].Frame);
        EXPECT_GE(r[i].Ms, r[i - 1].Ms);
        EXPECT_GE(r[i].Size, r[i - 1].Size);
    }
    EXPECT_EQ(r.back().Frame, 50);
    // The last report is past 1.8 s of the 2 s clip.
    EXPECT_GT(r.back().Ms, 1800);
    // The final report's size must match the finished file byte for byte.
    EXPECT_EQ(r.back().Size, int64_t(std::filesystem::file_size(folder.File("out.mp4"))));
    // Total must lie near the clip's 2 s, between 1990 and 2100.
    EXPECT_TRUE(r.back().Total >= 1990 && r.back().Total <= 2100) << r.back().Total;
    bool summary = false, mapping = false;
    // The summary line starts with "video:" and names audio and the muxing overhead; the mapping
    // header is a line of its own.
    for (const std::string &line : LogsAt(1)) {
        summary |=
            line.rfind("video:", 0) == 0 && Contains(line, " audio:") && Contains(line, "muxing overhead");
        mapping |= line == "Stream mapping:";
    }
    EXPECT_TRUE(summary);
    EXPECT_TRUE(mapping);
}

TEST_F(TranscodeRun, WithoutAHandlerTheStatusLineGoesToTheLog)
{
    TTempFolder folder;
    Prepare(folder.File("out.mp4"), false);
    // With no progress handler, the status line must go to the log instead.
    Engine.ProgressHandler = nullptr;
    Engine.SetVerbose(2);
    Engine.Start(false);
    ASSERT_TRUE(Engine.Finished) << Engine.TerminateMessage;
    bool status = false;
    for (const std::string &line : LogsAt(1))
        status |= line.rfind("frame=   50 fps=", 0) == 0 && Contains(line, "Lsize=") &&
                  Contains(line, " dup=0 drop=0");
    EXPECT_TRUE(status);
}

TEST_F(TranscodeRun, EncodedPicturesReachThePreview)
{
    TTempFolder folder;
    // mpeg4 is chosen because, as the comment below says, it gives each picture its packet at
    // once.
    Prepare(folder.File("out.mp4"), false, "mpeg4");
    // Pictures are delivered as bitmaps to PreviewBitmapHandler.
    Engine.SetPreviewFlags(PreviewToBitmap);
    // Set to 0 so that no picture is skipped; the test expects all 50.
    Engine.PreviewInterval = 0;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int64_t> times;
    // Start(false) runs on this thread, so the handler can fill these locals without a lock.
    Engine.PreviewBitmapHandler = [&](TCustomFFmpeg &, TBitmap &bitmap, int64_t pts, int32_t) {
        sizes.emplace_back(bitmap.Width(), bitmap.Height());
        times.push_back(pts);
    };
    Engine.Start(false);
    ASSERT_TRUE(Engine.Finished) << Engine.TerminateMessage;
    // Every picture, as this encoder gives each its packet at once.
    EXPECT_EQ(sizes.size(), 50u);
    ASSERT_FALSE(sizes.empty());
    // The first picture keeps the clip's 160x120 size.
    EXPECT_EQ(sizes.front(), std::make_pair(160, 120));
    // Every pts must be at or above zero and below 2100000.
    for (int64_t t : times) EXPECT_TRUE(t >= 0 && t < 2100000) << t;
}

TEST_F(TranscodeRun, StopMidRunWritesTheTrailer)
{
    TTempFolder folder;
    const std::string out = folder.File("out.mp4");
    Prepare(out, true);
    // With true, Start returns a thread object without running the job; the job runs only after
    // thread->Start().
    TFFmpegThread *thread = Engine.Start(true);
    ASSERT_NE(thread, nullptr);
    thread->Start();
    // Paced by "re", frame 10 arrives at about 0.4 s of the 2 s run, leaving time to stop before
    // the end.
    ASSERT_TRUE(WaitFor([&] { return !ReportsSoFar().empty() && ReportsSoFar().back().Frame >= 10; }));
    // Stop ends the run early, yet the output file must still get its trailer.
    Engine.Stop();
    // Exactly one termination is reported.
    ASSERT_TRUE(WaitFor([&] { return TerminateCount() == 1; }));
    // A stopped run does not count as Finished, and stopping is not an error.
    EXPECT_FALSE(Engine.Finished);
    EXPECT_FALSE(Engine.HasError) << Engine.TerminateMessage;
    const TProbe p = Probe(out);
    ASSERT_EQ(p.OfType("video").size(), 1u) << "the file has its trailer and decodes";
    const int frames = Number(p.OfType("video")[0], "nb_read_frames");
    // At least the 10 frames already reported, and fewer than the clip's 50.
    EXPECT_TRUE(frames >= 10 && frames < 50) << frames;
}

TEST_F(TranscodeRun, NothingIsProcessedWhilePaused)
{
    TTempFolder folder;
    const std::string out = folder.File("out.mp4");
    Prepare(out, true);
    TFFmpegThread *thread = Engine.Start(true);
    ASSERT_NE(thread, nullptr);
    thread->Start();
    // Frame 5 is about 0.2 s into the paced run.
    ASSERT_TRUE(WaitFor([&] { return !ReportsSoFar().empty() && ReportsSoFar().back().Frame >= 5; }));
    // The pause must leave the job unfinished and able to resume.
    Engine.Pause();
    std::this_thread::sleep_for(100ms); // the packet in hand is finished
    // Both taken after the settle time, as the baseline for the 400 ms check.
    const size_t reports = ReportsSoFar().size();
    const int32_t frame = ReportsSoFar().back().Frame;
    std::this_thread::sleep_for(400ms);
    // No new report arrived and the frame count did not move for 400 ms.
    EXPECT_EQ(ReportsSoFar().size(), reports);
    EXPECT_EQ(ReportsSoFar().back().Frame, frame);
    // A paused job has not terminated.
    EXPECT_EQ(TerminateCount(), 0u);
    Engine.Resume();
    // After Resume, the paced run goes on to the end of the clip.
    ASSERT_TRUE(WaitFor([&] { return TerminateCount() == 1; }));
    EXPECT_TRUE(Engine.Finished) << Engine.TerminateMessage;
    // at(0) throws if the output has no video stream; all 50 frames must be there, none lost to
    // the pause.
    EXPECT_EQ(Number(Probe(out).OfType("video").at(0), "nb_read_frames"), 50);
}

} // namespace
