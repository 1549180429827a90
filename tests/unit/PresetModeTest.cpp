// vidmorph-cli's preset mode: its arguments, and conversions on the sample
// and custom tabs, with a clip, several files and failures, each output
// checked with ffprobe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MediaFixtures.h"
#include "PresetMode.h"
#include "TestSupport.h"

// Each case feeds an argument list to ReadPresetOptions. A null Error means the list must be
// accepted; otherwise it must be refused with a message containing that text. For example, a clip
// of 2000,1000 and a job count of 0 or "two" are refused, while 100,2000 and 2 are accepted.
TEST(PresetOptions, ArgumentsAreReadOrRefused)
{
    struct {
        std::vector<std::string> Args;
        const char *Error; // null: accepted
    } cases[] = {
        {{"--list-profiles"}, nullptr},
        {{"--profile", "videoconvert/MP4/x", "a.avi", "b.avi"}, nullptr},
        {{"--profile=devices/苹果/x", "--output-folder", "/o", "--clip", "100,2000", "a.avi"}, nullptr},
        {{"--custom", "MKV,320,240,500000,25", "--", "-odd.avi"}, nullptr},
        {{"--sample", "s.mp4", "a.avi", "--verbose"}, nullptr},
        {{"--profile", "x/y/z", "-vcodec", "mpeg4", "a.avi"}, "cannot be mixed"},
        {{"--profile", "x/y/z", "--jobz", "2", "a.avi"}, "Unknown option --jobz"},
        {{"--profile"}, "--profile needs a value"},
        {{"--profile", "x/y/z"}, "No files to convert"},
        {{"a.avi"}, "exactly one of"},
        {{"--profile", "x/y/z", "--sample", "s.mp4", "a.avi"}, "exactly one of"},
        {{"--profile", "x/y/z", "--clip", "2000,1000", "a.avi"}, "--clip takes"},
        {{"--profile", "x/y/z", "--clip", "abc", "a.avi"}, "--clip takes"},
        {{"--verbose=1", "--profile", "x/y/z", "a.avi"}, "takes no value"},
        {{"--profile", "x/y/z", "--jobs", "2", "a.avi"}, nullptr},
        {{"--profile", "x/y/z", "--jobs", "0", "a.avi"}, "--jobs takes"},
        {{"--profile", "x/y/z", "--jobs=two", "a.avi"}, "--jobs takes"},
    };
    for (const auto &c : cases) {
        TPresetOptions options;
        std::string error;
        bool ok = ReadPresetOptions(c.Args, options, error);
        if (!c.Error) {
            // Args[0] and the error text are streamed so that a failing case shows which list it
            // was and why it was refused.
            EXPECT_TRUE(ok) << c.Args[0] << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.Args[0];
            // Only a substring of the message is checked, so the wording around the key phrase can
            // change without breaking the case.
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        }
    }
    // Everything after "--" is taken as a file, even "-odd.avi" and "--x" that look like options.
    // A --clip given with "=" splits at the comma into start and end milliseconds, and Jobs stays
    // 1 when --jobs is absent.
    TPresetOptions o;
    std::string error;
    ASSERT_TRUE(ReadPresetOptions(
        {"--custom", "MKV,320,240,500000,25", "--clip=100,2000", "--", "-odd.avi", "--x"}, o, error));
    EXPECT_EQ(o.Custom, "MKV,320,240,500000,25");
    EXPECT_TRUE(o.ClipSet);
    EXPECT_EQ(o.ClipStartMs, 100);
    EXPECT_EQ(o.ClipEndMs, 2000);
    EXPECT_EQ(o.Files, (std::vector<std::string>{"-odd.avi", "--x"}));
    EXPECT_EQ(o.Jobs, 1);
    ASSERT_TRUE(ReadPresetOptions({"--profile", "x/y/z", "--jobs", "3", "a.avi"}, o, error));
    EXPECT_EQ(o.Jobs, 3);

    // IsPresetMode reads a raw argv with the program name first. A plain "-i ... out" command line
    // is not preset mode. A --profile= anywhere, even after a file, makes it preset mode. After
    // "--", --profile no longer counts.
    std::vector<const char *> argv{"vidmorph-cli", "-i", "a.avi", "out.mp4"};
    // The const_cast only adapts the vector of string-literal pointers to the char ** parameter;
    // the strings themselves are not written here.
    EXPECT_FALSE(IsPresetMode(int(argv.size()), const_cast<char **>(argv.data())));
    argv = {"vidmorph-cli", "a.avi", "--profile=x"};
    EXPECT_TRUE(IsPresetMode(int(argv.size()), const_cast<char **>(argv.data())));
    argv = {"vidmorph-cli", "--", "--profile"};
    EXPECT_FALSE(IsPresetMode(int(argv.size()), const_cast<char **>(argv.data())));
}

namespace {

// Wraps s in single quotes for the shell; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command; its exit status, with stdout and stderr in `output`.
int RunCommand(const std::string &command, std::string &output)
{
    output.clear();
    // "2>&1" merges stderr into the pipe, so the log the tests search holds the program's error
    // messages as well as its normal output.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    // A failed popen gives -1, the same value as an abnormal end, so callers cannot tell the two
    // apart.
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns a wait status; only a normal exit yields its exit code, and a process ended
    // by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// VIDMORPH_CLI is quoted so that a program path with spaces or quotes stays one shell word.
std::string Cli() { return Quote(VIDMORPH_CLI); }

// ffprobe's view of a file after decoding it: "codec_type,codec_name,width,
// height,r_frame_rate,nb_read_frames" per stream, then the duration; empty
// when ffprobe reports any error.
std::string Probe(const std::string &file)
{
    std::string out;
    // -count_frames makes ffprobe decode every frame, so nb_read_frames is the real count rather
    // than a header value; csv=p=0 drops the section prefix, so each stream is one comma-separated
    // line.
    int status =
        RunCommand("ffprobe -v error -count_frames -show_entries "
                   "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames:format=duration "
                   "-of csv=p=0 " +
                       Quote(file),
                   out);
    // "rror" matches both "Error" and "error", so any message printed at the error level empties
    // the result even when ffprobe exits with 0.
    return status == 0 && out.find("rror") == std::string::npos ? out : "";
}

bool Exists(const std::string &path)
{
    struct stat st {};
    // Any stat failure, not only a missing path, counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// Lowercase mkv here and uppercase MKV in the option test are both accepted. The clip keeps 200 ms
// to 700 ms of the source.
TEST(PresetModeRun, CustomValuesWithAClip)
{
    TTempFolder out;
    std::string log;
    ASSERT_EQ(RunCommand(Cli() + " --custom mkv,320,240,400000,25 --clip 200,700 --output-folder " +
                             Quote(out.Path()) + " " + Quote(MediaFixture("preset-source.avi")),
                         log),
              0)
        << log;
    // The output name is the source's base name with "_(new)" and the extension of the chosen
    // type.
    std::string file = out.File("preset-source_(new).mkv");
    // The log must print the full output path, not just the file name.
    EXPECT_NE(log.find("Output: " + file), std::string::npos) << log;
    std::string probe = Probe(file);
    // libx264 for MKV, the MP3 fallback, 0.5 s of pictures at 25 fps.
    size_t video = probe.find("h264,video,320,240,25/1,");
    ASSERT_NE(video, std::string::npos) << probe;
    // atoi starts right after the matched prefix, so it reads nb_read_frames and stops at the
    // following comma or newline.
    int frames = std::atoi(probe.c_str() + video + std::strlen("h264,video,320,240,25/1,"));
    // 700 − 200 = 500 ms at 25 fps is 12.5 frames, so either 12 or 13 is allowed to absorb
    // rounding at the clip's edges.
    EXPECT_GE(frames, 12) << probe;
    EXPECT_LE(frames, 13) << probe;
    EXPECT_NE(probe.find("mp3,audio"), std::string::npos) << probe;
}

TEST(PresetModeRun, SampleVideoGivesItsSizeRateAndAudio)
{
    TTempFolder out;
    std::string log;
    ASSERT_EQ(RunCommand(Cli() + " --sample " + Quote(MediaFixture("sample-640x480.mp4")) +
                             " --output-folder " + Quote(out.Path()) + " " +
                             Quote(MediaFixture("preset-source.avi")),
                         log),
              0)
        << log;
    // The log must carry the message naming the sample's .mp4 format, shown as the Chinese text in
    // the check.
    EXPECT_NE(log.find("您选择的视频格式为 .mp4"), std::string::npos) << log;
    std::string probe = Probe(out.File("preset-source_(new).mp4"));
    // The 640x480 size and 25/1 rate come from the sample file rather than from the source.
    EXPECT_NE(probe.find("mpeg4,video,640,480,25/1,"), std::string::npos) << probe;
    EXPECT_NE(probe.find("aac,audio"), std::string::npos) << probe;
}

TEST(PresetModeRun, EveryFileReportedAndFailuresGiveANonZeroStatus)
{
    // Two folders each get a copy of the same fixture named clip.avi, and a missing file is listed
    // between them.
    TTempFolder t;
    ::mkdir(t.File("a").c_str(), 0755);
    ::mkdir(t.File("b").c_str(), 0755);
    ::mkdir(t.File("out").c_str(), 0755);
    std::string log;
    ASSERT_EQ(RunCommand("cp " + Quote(MediaFixture("preset-source.avi")) + " " +
                             Quote(t.File("a/clip.avi")) + " && cp " +
                             Quote(MediaFixture("preset-source.avi")) + " " + Quote(t.File("b/clip.avi")),
                         log),
              0);
    // The same base name twice: the second output is numbered; a missing
    // file fails alone.
    int status =
        RunCommand(Cli() + " --profile 'devices/爱国者/MP4播放器 480x272 512K AVI' --output-folder " +
                       Quote(t.File("out")) + " " + Quote(t.File("a/clip.avi")) + " " +
                       Quote(t.File("missing.avi")) + " " + Quote(t.File("b/clip.avi")),
                   log);
    // One failed file makes the exit status 1 while the other files still convert.
    EXPECT_EQ(status, 1) << log;
    // The summary counts successes out of every file given, the missing one included.
    EXPECT_NE(log.find("2 of 3 files converted"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.avi: failed:"), std::string::npos) << log;
    for (const char *name : {"out/clip_(new).avi", "out/clip_(new_1).avi"}) {
        std::string probe = Probe(t.File(name));
        EXPECT_NE(probe.find("mpeg4,video,480,272,"), std::string::npos) << name << ": " << probe;
    }
    // No third numbered output may exist, so each copy was written exactly once.
    EXPECT_FALSE(Exists(t.File("out/clip_(new_2).avi")));

    // Each refusal must exit with status 1 and put its message in the log. The bitrate case names
    // the real fixture, so the bad bitrate, not an absent input, is what it must refuse.
    struct {
        std::string Args;
        const char *Message;
    } refusals[] = {
        {"--profile 'videoconvert/MP4/no such preset' x.avi", "No profile"},
        {"--profile 'videoconvert/MP4/MP4 320x240 流畅' -vcodec mpeg4 x.avi", "cannot be mixed"},
        {"--custom MKV,320,240,abc,25 " + Quote(MediaFixture("preset-source.avi")),
         "视频比特率必须是大于 0 的整数！"},
        {"--custom MP5,320,240,1,25 x.avi", "Unknown custom type"},
        {"--profile 'videoconvert/MP4/MP4 320x240 流畅' --output-folder " + Quote(t.File("no/such/folder")) +
             " x.avi",
         "未能创建"},
    };
    for (const auto &r : refusals) {
        EXPECT_EQ(RunCommand(Cli() + " --output-folder " + Quote(t.File("out")) + " " + r.Args, log), 1)
            << r.Args;
        EXPECT_NE(log.find(r.Message), std::string::npos) << r.Args << ": " << log;
    }
}

// Three copies are converted with --jobs 2, so at least one pair runs at the same time.
TEST(PresetModeRun, JobsConvertSeveralFilesAtOnce)
{
    TTempFolder t;
    ::mkdir(t.File("out").c_str(), 0755);
    std::string log, files;
    for (const char *name : {"one.avi", "two.avi", "three.avi"}) {
        ASSERT_EQ(
            RunCommand("cp " + Quote(MediaFixture("preset-source.avi")) + " " + Quote(t.File(name)), log), 0);
        files += " " + Quote(t.File(name));
    }
    ASSERT_EQ(RunCommand(Cli() + " --custom AVI,320,240,400000,25 --jobs 2 --output-folder " +
                             Quote(t.File("out")) + files,
                         log),
              0)
        << log;
    EXPECT_NE(log.find("3 of 3 files converted"), std::string::npos) << log;
    for (const char *name : {"out/one_(new).avi", "out/two_(new).avi", "out/three_(new).avi"}) {
        std::string probe = Probe(t.File(name));
        // The frame count of 25 is matched exactly, so no output converted alongside another may
        // be cut short.
        EXPECT_NE(probe.find("mpeg4,video,320,240,25/1,25"), std::string::npos) << name << ": " << probe;
    }
}
