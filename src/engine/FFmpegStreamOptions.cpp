// The video, audio and subtitle options: sizes, rates, crops and pads,
// formats, quality, codec choice, tags, matrices, passes, statistics files,
// frame hooks and bitstream filters.
#include <cstring>
#include <ctime>

#include "Assert.h"
#include "Convert.h"
#include "FFmpeg.h"
#include "MyUtils.h"
#include "ProgramFolder.h"

namespace {
// Strips spaces, tabs, carriage returns and newlines from both ends. An empty or all-blank string
// gives an empty result; for example "  yuv420p   \n" becomes "yuv420p".
std::string Trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

const char *const VerticalCropRange =
    "Vertical crop dimensions are outside the range of the original image.\n"
    "Remember to crop first and scale second.";
const char *const HorizontalCropRange = "Horizontal crop dimensions are outside the range of the original "
                                        "image.\nRemember to crop first and scale second.";

// Shared steps of the four crop setters: `size` is the frame height or width
// that the crop is taken from.
void ApplyCrop(int32_t n, const char *oddMessage, const char *rangeMessage, int32_t &crop, int32_t &size)
{
    // A negative n means the option was not given, so the crop and the frame dimension keep their
    // values.
    if (n < 0) return;
    if (n % 2) throw FFmpegException(oddMessage);
    // The crop must leave at least one row or column of what is still left. Each accepted crop
    // shrinks `size`, so a later crop is checked against the remainder. For example, with a height
    // of 480, a top crop of 8 leaves 472, and a bottom crop of 472 is then rejected.
    if (n >= size) throw FFmpegException(rangeMessage);
    crop = n;
    size -= n;
}

void ApplyPad(int32_t n, const char *oddMessage, int32_t &pad)
{
    // Negative n leaves the pad unchanged; only parity is checked here, with no upper limit.
    if (n < 0) return;
    if (n % 2) throw FFmpegException(oddMessage);
    pad = n;
}

// The failure of a four-character tag: the runtime's assertion message with
// the module's source name and the line.
[[noreturn]] void TagAssertion(const char *message, int line)
{
    // Keeps only the part of this source's path after the last '/', or the whole path when it has
    // none.
    const char *file = std::strrchr(__FILE__, '/');
    throw EAssertionFailed(std::string(message) + " (" + (file ? file + 1 : __FILE__) + ", line " +
                           std::to_string(line) + ")");
}

// First character in the lowest byte.
uint32_t PackTag(const std::string &text)
{
    // For "avc1", 'a' lands in bits 0-7 and '1' in bits 24-31. The caller must already have
    // checked that there are exactly four characters.
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
} // namespace

void TCustomFFmpeg::SetFrameRate(const std::string &text)
{
    // An empty text keeps the previous rate.
    if (text.empty()) return;
    AVRational rate{0, 0};
    // av_parse_video_rate accepts forms such as "25", "30000/1001" or a standard abbreviation, and
    // it fails on anything else.
    if (lav::av_parse_video_rate(&rate, text.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
    FrameRate = rate;
}

void TCustomFFmpeg::SetFrameSize(const std::string &text)
{
    int width = 0, height = 0;
    // Accepts "WxH" or a named size; a parse failure leaves FrameWidth and FrameHeight untouched.
    if (lav::av_parse_video_size(&width, &height, text.c_str()) < 0)
        throw FFmpegException("Incorrect frame size");
    // Both values are stored before the parity check, so an odd size replaces the previous one
    // even though the call then throws.
    FrameWidth = width;
    FrameHeight = height;
    if ((width % 2) || (height % 2)) throw FFmpegException("Frame size must be a multiple of 2");
}

void TCustomFFmpeg::SetAspectRatio(const std::string &text)
{
    if (text.empty()) return;
    double ratio = 0;
    // "16:9" gives 16/9 ≈ 1.778, and "1.5" is read as a float. Unparsable parts become 0, and so
    // does a zero or negative denominator, which the check below turns into an exception.
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        int32_t x = 0, y = 0;
        if (!TryStrToInt(text.substr(0, colon), x)) x = 0;
        if (!TryStrToInt(text.substr(colon + 1), y)) y = 0;
        ratio = y > 0 ? double(x) / y : 0;
    } else if (!TryStrToFloat(text, ratio)) {
        ratio = 0;
    }
    if (ratio == 0) throw FFmpegException("Incorrect aspect ratio specification.");
    FrameAspectRatio = float(ratio);
}

void TCustomFFmpeg::SetPixelFormat(const std::string &text)
{
    // "list" only logs the known formats. Any other name is looked up, and an unknown name stores
    // AV_PIX_FMT_NONE without raising an error.
    if (text == "list")
        ListPixelFormats();
    else
        FramePixFmt = lav::av_get_pix_fmt(text.c_str());
}

void TCustomFFmpeg::SetSampleFormat(const std::string &text)
{
    if (text == "list")
        ListSampleFormats();
    else
        AudioSampleFmt = lav::av_get_sample_fmt(text.c_str());
}

void TCustomFFmpeg::ListPixelFormats()
{
    // Without a log handler there is nowhere to print, so nothing is done.
    if (!LogHandler) return;
    char line[256];
    // Passing AV_PIX_FMT_NONE yields the table's header row; Trim removes the column padding on
    // each row.
    Log(1, Trim(lav::av_get_pix_fmt_string(line, sizeof line, AV_PIX_FMT_NONE)));
    for (const AVPixFmtDescriptor *d = lav::av_pix_fmt_desc_next(nullptr); d;
         d = lav::av_pix_fmt_desc_next(d))
        Log(1, Trim(lav::av_get_pix_fmt_string(line, sizeof line, lav::av_pix_fmt_desc_get_id(d))));
}

void TCustomFFmpeg::ListSampleFormats()
{
    if (!LogHandler) return;
    char line[256];
    // Starts at AV_SAMPLE_FMT_NONE, which gives the header row, then prints one row per format
    // below AV_SAMPLE_FMT_NB.
    for (int f = AV_SAMPLE_FMT_NONE; f < AV_SAMPLE_FMT_NB; ++f)
        Log(1, Trim(lav::av_get_sample_fmt_string(line, sizeof line, AVSampleFormat(f))));
}

void TCustomFFmpeg::SetCropTop(int32_t n)
{
    // Top and bottom crops both subtract from FrameHeight, so the frame size must be known before
    // any crop is set.
    ApplyCrop(n, "Top crop size must be a multiple of 2", VerticalCropRange, CropTop, FrameHeight);
}

void TCustomFFmpeg::SetCropBottom(int32_t n)
{
    ApplyCrop(n, "Bottom crop size must be a multiple of 2", VerticalCropRange, CropBottom, FrameHeight);
}

void TCustomFFmpeg::SetCropLeft(int32_t n)
{
    // Left and right crops subtract from FrameWidth in the same way.
    ApplyCrop(n, "Left crop size must be a multiple of 2", HorizontalCropRange, CropLeft, FrameWidth);
}

void TCustomFFmpeg::SetCropRight(int32_t n)
{
    ApplyCrop(n, "Right crop size must be a multiple of 2", HorizontalCropRange, CropRight, FrameWidth);
}

void TCustomFFmpeg::SetPadTop(int32_t n) { ApplyPad(n, "Top pad size must be a multiple of 2", PadTop); }
void TCustomFFmpeg::SetPadBottom(int32_t n)
{
    ApplyPad(n, "Bottom pad size must be a multiple of 2", PadBottom);
}
void TCustomFFmpeg::SetPadLeft(int32_t n) { ApplyPad(n, "Left pad size must be a multiple of 2", PadLeft); }
void TCustomFFmpeg::SetPadRight(int32_t n)
{
    ApplyPad(n, "Right pad size must be a multiple of 2", PadRight);
}

void TCustomFFmpeg::SetPadColor(int32_t color)
{
    // Full-range RGB to Y, Cb, Cr with 10-bit fixed-point coefficients.
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // Red is the lowest byte of `color`. For example, white 0xFFFFFF gives Y 255, Cb 128 and Cr
    // 128. The +512 and +511 round the 10-bit fixed-point products before the shift.
    PadColor[0] = int32_t(unsigned(307 * r + 602 * g + 117 * b + 512) >> 10);
    PadColor[1] = ((-173 * r - 340 * g + 512 * b + 511) >> 10) + 128;
    PadColor[2] = ((512 * r - 429 * g - 84 * b + 511) >> 10) + 128;
}

void TCustomFFmpeg::SetVideoQscale(float value)
{
    // Written as !(value > 0) so that NaN is rejected too; the accepted range is (0, 255].
    if (!(value > 0) || value > 255) throw FFmpegException("qscale must be > 0.0 and <= 255");
    VideoQscale = value;
}

void TCustomFFmpeg::SetRcOverride(const std::string &text) { VideoRcOverride = text; }
void TCustomFFmpeg::SetMeThreshold(int32_t value) { MeThreshold = value; }
void TCustomFFmpeg::SetTopFieldFirst(int32_t value) { TopFieldFirst = value; }

void TCustomFFmpeg::SetCodec(bool &streamCopy, std::string &codecName, const std::string &value)
{
    if (value.empty()) return;
    // "copy" sets the stream-copy flag and leaves the codec name empty. The flag is only ever set
    // here, never cleared.
    codecName.clear();
    if (value == "copy")
        streamCopy = true;
    else
        codecName = value;
}

void TCustomFFmpeg::SetVideoCodec(const std::string &name)
{
    SetCodec(VideoStreamCopy, VideoCodecName, name);
}
void TCustomFFmpeg::SetAudioCodec(const std::string &name)
{
    SetCodec(AudioStreamCopy, AudioCodecName, name);
}

void TCustomFFmpeg::SetSubtitleCodec(const std::string &name)
{
    SetCodec(SubtitleStreamCopy, SubtitleCodecName, name);
}

void TCustomFFmpeg::SetVideoTag(const std::string &text)
{
    if (text.empty()) return;
    // TagAssertion always throws, so a tag of the wrong length is never packed.
    if (text.size() != 4) TagAssertion("video tag parameter must be 4 chars", __LINE__);
    VideoCodecTag = PackTag(text);
}

void TCustomFFmpeg::SetAudioTag(const std::string &text)
{
    if (text.empty()) return;
    if (text.size() != 4) TagAssertion("audio tag parameter must be 4 chars", __LINE__);
    AudioCodecTag = PackTag(text);
}

void TCustomFFmpeg::SetVideoFilters(const std::string &text)
{
    if (!text.empty()) VideoFilters = text;
}

void TCustomFFmpeg::AddVideoHook(const std::string &commandLine)
{
    // The hook's arguments point into this copy, which lives as long as the hook.
    std::string &copy = HookCommandLines.emplace_back(commandLine);
    // '|' separates arguments when present, so arguments may contain spaces. For example,
    // "hook.so|-t|a b" gives three arguments, while "hook.so -t x" is split on spaces.
    const char separator = copy.find('|') != std::string::npos ? '|' : ' ';
    std::vector<char *> argv;
    // Runs of separators are skipped, and at most 254 arguments are collected.
    for (size_t i = 0; i < copy.size() && argv.size() < 254;) {
        if (copy[i] == separator) {
            ++i;
            continue;
        }
        argv.push_back(&copy[i]);
        const size_t end = copy.find(separator, i);
        if (end == std::string::npos) break;
        // Each separator is overwritten with a NUL so that every argv entry ends in place. The
        // last one ends at the string's own terminator.
        copy[end] = '\0';
        i = end + 1;
    }
    // A nonzero result from AddFrameHook means the hook was not added.
    const int result = AddFrameHook(HookList, int(argv.size()), argv.data());
    if (result != 0) {
        // The copy is dropped so that only command lines of added hooks are kept.
        HookCommandLines.pop_back();
        throw FFmpegException("Failed to add video hook function: " + commandLine);
    }
    UsingHooks = true;
}

void TCustomFFmpeg::SetMatrix(std::unique_ptr<std::array<uint16_t, 64>> &matrix, const std::string &text)
{
    // The table is allocated on first use, then zeroed and refilled on every call.
    if (!matrix) matrix = std::make_unique<std::array<uint16_t, 64>>();
    matrix->fill(0);
    const char *p = text.c_str();
    for (int i = 0; i < 64; ++i) {
        (*matrix)[size_t(i)] = uint16_t(std::strtol(p, nullptr, 10));
        if (i == 63) break;
        // Fewer than 64 values throws, naming the last index read; for example, "16,17" fails at
        // coeff 1. Text after the 64th value is ignored.
        p = std::strchr(p, ',');
        if (!p)
            throw FFmpegException("Syntax error in matrix \"" + text + "\" at coeff " + std::to_string(i));
        ++p;
    }
}

void TCustomFFmpeg::SetIntraMatrix(const std::string &text) { SetMatrix(IntraMatrix, text); }
void TCustomFFmpeg::SetInterMatrix(const std::string &text) { SetMatrix(InterMatrix, text); }

void TCustomFFmpeg::SetPass(int32_t pass)
{
    if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
    DoPass = pass;
}

void TCustomFFmpeg::SetVstats(bool enable)
{
    VstatsFileName.clear();
    if (!enable) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    // A 24-hour time stamp: at 14:05:09 the file is named vstats_140509.log.
    std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
    VstatsFileName = MyUtils::Utf16ToUtf8(ProgramFolder()) + "vstats_" + stamp + ".log";
}

void TCustomFFmpeg::SetVstatsFile(const std::string &name) { VstatsFileName = name; }

void TCustomFFmpeg::SetAudioRate(int32_t rate)
{
    // Zero or negative rates keep the previous value, and so do zero or negative channel counts
    // below.
    if (rate > 0) AudioSampleRate = rate;
}

void TCustomFFmpeg::SetAudioChannels(int32_t channels)
{
    if (channels > 0) AudioChannels = channels;
}

void TCustomFFmpeg::SetAudioVolume(int32_t volume)
{
    // Unlike rate and channels, 0 is accepted here; only negative values are ignored.
    if (volume >= 0) AudioVolume = volume;
}

void TCustomFFmpeg::SetVideoChannel(int32_t channel) { VideoChannel = channel; }
void TCustomFFmpeg::SetVideoStandard(const std::string &text) { VideoStandard = text; }

namespace {
// Bit rates as scripts wrote them: "128kb", "1200kbit", "2Mbit/s" are
// kilobits and megabits like "128k", which is all the libraries read.
std::string BitRateText(const std::string &value)
{
    // Longer suffixes are tried before "b", so "bit/s" is matched as a whole.
    static const char *const units[] = {"bit/s", "bits", "bit", "bps", "b"};
    for (const char *unit : units) {
        const size_t length = std::strlen(unit);
        // At least one character must come before the k/M prefix, so "kb" alone comes back
        // unchanged. For example, "2Mbit/s" becomes "2M", "1200kbit" becomes "1200k" and "128kb"
        // becomes "128k".
        if (value.size() < length + 2 || value.compare(value.size() - length, length, unit) != 0) continue;
        const char prefix = value[value.size() - length - 1];
        if (prefix == 'k' || prefix == 'K' || prefix == 'm' || prefix == 'M')
            return value.substr(0, value.size() - length - 1) + char(prefix == 'm' ? 'M' : prefix);
        // The first matching suffix without a k/M prefix stops the search, so "64b" is returned
        // unchanged.
        break;
    }
    return value;
}
} // namespace

void TCustomFFmpeg::SetBitrate(const std::string &name, const std::string &value)
{
    if (name.empty() || value.empty()) return;
    const std::string rate = BitRateText(value);
    // Option names beginning with 'a' are the audio ones.
    const bool audio = name[0] == 'a';
    // The libraries' "b" serves audio and video alike; in this language "b"
    // is the video bit rate and "ab" the audio one, so the audio store keeps
    // its value when "b" is set.
    AVCodecContext *audioStore = OptionContexts.Codec[AVMEDIA_TYPE_AUDIO];
    int64_t audioRate = 0;
    // The audio store's rate is read before setting the video option, which writes "b" into every
    // context.
    const bool keepAudio = !audio && audioStore && lav::av_opt_get_int(audioStore, "b", 0, &audioRate) >= 0;
    const bool set = SetDefaultOption(OptionContexts, name, rate);
    // Restores the audio store's rate after the video "b" has overwritten it.
    if (keepAudio) lav::av_opt_set_int(audioStore, "b", audioRate, 0);
    if (set && audio) AudioBitrateGiven = true;
    if (!set || !LogHandler) return;
    AVCodecContext *context = OptionContexts.Codec[audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO];
    int64_t bitRate = 0;
    // The warning checks the stored value in bits/s; for example, "b" set to "128" instead of
    // "128k" gives 128 and triggers it.
    if (context && lav::av_opt_get_int(context, "b", 0, &bitRate) >= 0 && bitRate < 1000)
        Log(1, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TCustomFFmpeg::AddBitstreamFilter(const std::string &name, const std::string &value)
{
    // Empty input and text starting with '=' are ignored without error.
    if (name.empty() || value.empty() || value[0] == '=') return;
    // Only the name before the first '=' is looked up, and only the filter itself is stored.
    const std::string filterName = value.substr(0, value.find('='));
    const AVBitStreamFilter *filter = lav::av_bsf_get_by_name(filterName.c_str());
    if (!filter) throw FFmpegException("Unknown bitstream filter " + Trim(value));
    // A first character of 'v' selects video and 'a' selects audio; any other first character
    // selects the subtitle chain.
    auto &chain = name[0] == 'v'   ? VideoBitstreamFilters
                  : name[0] == 'a' ? AudioBitstreamFilters
                                   : SubtitleBitstreamFilters;
    chain.push_back(filter);
}
