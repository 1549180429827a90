/*
 * Maps the codec names a media-information reader gives for a sample to encoder names for the
 * engine, and converts frame rates between numbers and the engine's text. ChooseSampleEncoders
 * first tries the exact encoder for the sample's video and audio format. When none matches, it
 * takes the container's usual encoder by extension and sets the fallback flag. The display name
 * and the hvc1 tag are then derived from whichever encoder was chosen.
 */
#include "SampleProfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "IniFile.h"
#include "ProfileStore.h"

namespace {

std::string Lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool Contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

bool IsOneOf(const std::string &ext, std::initializer_list<const char *> list)
{
    for (const char *e : list)
        if (ext == e) return true;
    return false;
}

} // namespace

std::string VideoEncoderOfFormat(const std::string &format, const std::string &version, int32_t width,
                                 int32_t height)
{
    const std::string f = Lower(format);
    if (f == "avc") return "libx264";
    if (f == "hevc") return "libx265";
    if (f == "vp8") return "libvpx";
    if (f == "vp9") return "libvpx-vp9";
    if (f == "av1") return "libsvtav1";
    if (f == "mpeg-4 visual") return "mpeg4";
    if (f == "h.263") {
        // Plain H.263 knows only the five CIF sizes.
        const bool cif = (width == 128 && height == 96) || (width == 176 && height == 144) ||
                         (width == 352 && height == 288) || (width == 704 && height == 576) ||
                         (width == 1408 && height == 1152);
        return cif ? "h263" : "h263p";
    }
    if (f == "sorenson spark") return "flv";
    if (f == "wmv1") return "wmv1";
    if (f == "wmv2") return "wmv2";
    // Any '1' anywhere in the version text picks MPEG-1. A version without one, an empty one
    // included, picks MPEG-2.
    if (f == "mpeg video") return Contains(version, "1") ? "mpeg1video" : "mpeg2video";
    if (f == "theora") return "libtheora";
    if (f == "jpeg" || f == "mjpeg") return "mjpeg";
    return "";
}

std::string AudioEncoderOfFormat(const std::string &format, const std::string &profile)
{
    const std::string f = Lower(format);
    if (f == "aac") return "aac";
    // A profile text containing '2' picks MP2. Every other MPEG audio profile, an empty one
    // included, goes to the MP3 encoder.
    if (f == "mpeg audio") return Contains(profile, "2") ? "mp2" : "libmp3lame";
    if (f == "ac-3") return "ac3";
    if (f == "e-ac-3") return "eac3";
    if (f == "opus") return "libopus";
    if (f == "vorbis") return "libvorbis";
    if (f == "flac") return "flac";
    if (f == "wma") return "wmav2";
    if (f == "pcm") return "pcm_s16le";
    if (f == "alac") return "alac";
    return "";
}

std::string UsualVideoEncoder(const std::string &extension)
{
    const std::string ext = Lower(extension);
    if (IsOneOf(ext, {"mp4", "m4v", "mov", "mkv", "ts", "m2ts", "mts"})) return "libx264";
    if (ext == "webm") return "libvpx-vp9";
    if (ext == "flv") return "flv";
    if (IsOneOf(ext, {"wmv", "asf"})) return "wmv2";
    if (IsOneOf(ext, {"mpg", "mpeg", "vob"})) return "mpeg2video";
    if (IsOneOf(ext, {"rm", "rmvb"})) return "rv20";
    if (IsOneOf(ext, {"ogg", "ogv"})) return "libtheora";
    // Any extension not listed above, an empty one included, falls back to mpeg4.
    return "mpeg4";
}

std::string UsualAudioEncoder(const std::string &extension)
{
    const std::string ext = Lower(extension);
    if (IsOneOf(ext, {"webm", "opus"})) return "libopus";
    if (IsOneOf(ext, {"ogg", "ogv"})) return "libvorbis";
    if (IsOneOf(ext, {"avi", "flv", "mp3"})) return "libmp3lame";
    if (IsOneOf(ext, {"wmv", "asf", "wma"})) return "wmav2";
    if (IsOneOf(ext, {"mpg", "mpeg", "vob"})) return "mp2";
    if (IsOneOf(ext, {"rm", "rmvb"})) return "ac3";
    if (ext == "flac") return "flac";
    return "aac";
}

std::string EncoderDisplayName(const std::string &encoder)
{
    struct TName {
        const char *Encoder, *Name;
    };
    static const TName names[] = {
        {"libx264", "H.264"},     {"libx265", "H.265"},    {"libvpx", "VP8"},       {"libvpx-vp9", "VP9"},
        {"libsvtav1", "AV1"},     {"mpeg4", "MPEG-4"},     {"h263", "H.263"},       {"h263p", "H.263+"},
        {"flv", "FLV"},           {"wmv1", "WMV1"},        {"wmv2", "WMV2"},        {"mpeg1video", "MPEG-1"},
        {"mpeg2video", "MPEG-2"}, {"libtheora", "Theora"}, {"mjpeg", "MJPEG"},      {"rv20", "RV20"},
        {"aac", "AAC"},           {"libmp3lame", "MP3"},   {"mp2", "MP2"},          {"ac3", "AC3"},
        {"eac3", "E-AC3"},        {"libopus", "Opus"},     {"libvorbis", "Vorbis"}, {"flac", "FLAC"},
        {"wmav2", "WMA"},         {"pcm_s16le", "PCM"},    {"alac", "ALAC"},
    };
    for (const TName &n : names)
        if (encoder == n.Encoder) return n.Name;
    // An encoder missing from the table is shown under its own encoder name.
    return encoder;
}

TSampleEncoders ChooseSampleEncoders(const TSampleInfo &info)
{
    TSampleEncoders e;
    const std::string ext = Lower(info.FileExtension);
    if (info.HasVideo()) {
        e.VideoEncoder =
            VideoEncoderOfFormat(info.VideoFormat, info.VideoFormatVersion, info.Width, info.Height);
        if (e.VideoEncoder.empty()) {
            e.VideoEncoder = UsualVideoEncoder(ext);
            e.VideoFallback = true;
        }
        // Apple's players take H.265 in MP4 and MOV only under this tag.
        if (e.VideoEncoder == "libx265" && IsOneOf(ext, {"mp4", "m4v", "mov"})) e.VideoTag = "hvc1";
        e.VideoName = EncoderDisplayName(e.VideoEncoder);
    }
    if (info.HasAudio()) {
        // When the reader gives no audio format, the codec text is matched instead.
        const std::string &format = info.AudioFormat.empty() ? info.AudioCodec : info.AudioFormat;
        e.AudioEncoder = AudioEncoderOfFormat(format, info.AudioFormatProfile);
        if (e.AudioEncoder.empty()) {
            e.AudioEncoder = UsualAudioEncoder(ext);
            e.AudioFallback = true;
        }
        e.AudioName = EncoderDisplayName(e.AudioEncoder);
    }
    return e;
}

std::string RateText(double fps)
{
    // The negated test also rejects NaN, which compares false with everything.
    if (!(fps > 0) || fps > 1000) return "";
    // NTSC-family rates are n*1000/1001; readers give them rounded (29.970).
    const double ntsc = std::round(fps * 1.001);
    // The third test keeps a whole rate such as 1 out of the 1001 form, even though 1/1.001 lies
    // within 0.005 of it.
    if (ntsc >= 1 && std::fabs(fps - ntsc / 1.001) < 0.005 && std::fabs(fps - ntsc) > 0.005)
        return std::to_string(int64_t(ntsc) * 1000) + "/1001";
    if (std::fabs(fps - std::round(fps)) < 0.0005) return std::to_string(int64_t(std::round(fps)));
    // Other rates keep three decimals, with trailing zeros and a bare point removed: 12.5 prints
    // as 12.500 and returns 12.5.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", fps);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

double RateValue(const std::string &text)
{
    const std::string t = TrimBlanks(text);
    if (t.empty()) return 0;
    const size_t slash = t.find('/');
    char *end = nullptr;
    const double num = std::strtod(t.c_str(), &end);
    // Without a slash, the whole text must parse as a positive number: "25" gives 25, but "25fps"
    // gives 0.
    if (slash == std::string::npos) return end && *end == 0 && num > 0 ? num : 0;
    // The numerator must end exactly at the slash. So "30000/1001" gives about 29.97, but
    // "30000x/1001" gives 0.
    if (end != t.c_str() + slash) return 0;
    const double den = std::strtod(t.c_str() + slash + 1, &end);
    // A zero or negative part, or anything after the denominator, gives 0 instead of a division.
    if (!end || *end != 0 || !(den > 0) || !(num > 0)) return 0;
    return num / den;
}
