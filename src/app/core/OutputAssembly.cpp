/*
 * Turns the selected output profile and each source file into the converter component's input and
 * output option records and queues them as tasks. PickProfileSettings reads the active tab (format
 * preset, device model, analysed sample or custom fields) from the built-in tables or a profile
 * file into Choice. BuildOutputOptions then derives frame size, padding, rates and codecs from
 * Choice, applies container rules, disc targets and a modern profile's options, and names an
 * output file not yet present. QueueSources runs this per source row, applying each row's clip and
 * mapping each queued task index to its row through RunControl.
 */
#include "OutputAssembly.h"

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>

#include "AppSettings.h"
#include "CustomProfile.h"
#include "IniFile.h"
#include "MediaInfoDll.h"
#include "SampleProfile.h"
#include "RunControl.h"
#include "Services.h"
#include "SourceList.h"
#include "TextCodec.h"
#include "ZUzidiDOR.h"

namespace {

// Format presets, by format list position. Rows 29 fps are NTSC discs
// (30000/1001), 25 fps PAL; the target preset makes the stream.
const TProfileRow Format3GP[] = {
    {".3gp", "220x176", "mpeg4", 384000, 15}, {".3gp", "320x240", "mpeg4", 384000, 15},
    {".3gp", "352x288", "h263", 384000, 18},  {".3gp", "352x288", "mpeg4", 384000, 18},
    {".3gp", "176x144", "h263", 160000, 15},  {".3gp", "176x144", "mpeg4", 160000, 15},
};
// Each row gives container, frame size, video encoder, video bit rate and whole frames per second;
// its position in the array is its preset's position in the format's list, which FormatTableRow
// indexes directly.
const TProfileRow FormatMP4[] = {
    {".mp4", "320x240", "mpeg4", 288000, 18},   {".mp4", "320x240", "mpeg4", 384000, 18},
    {".mp4", "320x240", "mpeg4", 384000, 18},   {".mp4", "400x240", "mpeg4", 336000, 18},
    {".mp4", "400x240", "mpeg4", 448000, 18},   {".mp4", "400x240", "mpeg4", 448000, 18},
    {".mp4", "480x272", "mpeg4", 384000, 24},   {".mp4", "480x272", "mpeg4", 512000, 24},
    {".mp4", "480x272", "mpeg4", 512000, 24},   {".mp4", "480x360", "mpeg4", 512000, 24},
    {".mp4", "480x360", "mpeg4", 768000, 24},   {".mp4", "480x360", "mpeg4", 768000, 24},
    {".mp4", "1280x720", "mpeg4", 1800000, 25}, {".mp4", "480x360", "mpeg4", 576000, 25},
    {".mp4", "640x360", "mpeg4", 768000, 25},   {".mp4", "640x480", "mpeg4", 768000, 25},
    {".mp4", "720x480", "mpeg4", 1500000, 25},
};
const TProfileRow FormatAVI[] = {
    {".avi", "320x240", "mpeg4", 288000, 18},   {".avi", "320x240", "mpeg4", 384000, 15},
    {".avi", "320x240", "mpeg4", 384000, 18},   {".avi", "400x240", "mpeg4", 336000, 18},
    {".avi", "400x240", "mpeg4", 448000, 18},   {".avi", "400x240", "mpeg4", 448000, 18},
    {".avi", "480x272", "mpeg4", 384000, 24},   {".avi", "480x272", "mpeg4", 512000, 24},
    {".avi", "480x272", "mpeg4", 512000, 24},   {".avi", "480x360", "mpeg4", 512000, 24},
    {".avi", "480x360", "mpeg4", 768000, 24},   {".avi", "480x360", "mpeg4", 768000, 24},
    {".avi", "1280x720", "mpeg4", 1800000, 25}, {".avi", "480x360", "mpeg4", 576000, 25},
    {".avi", "640x360", "mpeg4", 768000, 25},   {".avi", "640x480", "mpeg4", 768000, 25},
    {".avi", "720x480", "mpeg4", 1500000, 25},
};
// The two trailing numbers are Target and TargetNorm: BuildOutputOptions hands a Target of 1 to 3
// to the component and clears its codecs, and a TargetNorm of 2 gives the 30000/1001 rate, 1 gives
// 25.
const TProfileRow FormatMPEG[] = {
    {".mpeg", "720x480", "mpeg2video", 6000000, 29, 3, 2},
    {".mpeg", "720x576", "mpeg2video", 6000000, 25, 3, 1},
    {".mpeg", "480x480", "mpeg2video", 2040000, 29, 2, 2},
    {".mpeg", "480x576", "mpeg2video", 2040000, 25, 2, 1},
    {".mpeg", "352x240", "mpeg1video", 1150000, 29, 1, 2},
    {".mpeg", "352x288", "mpeg1video", 1150000, 25, 1, 1},
};
const TProfileRow FormatWMV[] = {
    {".wmv", "320x240", "wmv2", 384000, 18},  {".wmv", "480x272", "wmv2", 512000, 25},
    {".wmv", "480x360", "wmv2", 768000, 25},  {".wmv", "640x360", "wmv2", 1200000, 25},
    {".wmv", "640x480", "wmv2", 1500000, 25},
};
// RealVideo 2 with AC-3 audio, three sizes.
const TProfileRow FormatRM[] = {
    {".rm", "320x240", "rv20", 384000, 25},
    {".rm", "480x360", "rv20", 640000, 25},
    {".rm", "640x480", "rv20", 1000000, 25},
};
const TProfileRow FormatMOV[] = {
    {".mov", "320x240", "mpeg4", 288000, 18},
    {".mov", "640x360", "mpeg4", 512000, 24},
    {".mov", "640x480", "mpeg4", 768000, 24},
};
const TProfileRow FormatMKV[] = {
    {".mkv", "1280x720", "mpeg4", 1800000, 25}, {".mkv", "1280x720", "mpeg4", 2400000, 25},
    {".mkv", "480x360", "mpeg4", 512000, 24},   {".mkv", "480x360", "mpeg4", 768000, 25},
    {".mkv", "640x360", "mpeg4", 768000, 25},   {".mkv", "640x360", "mpeg4", 1024000, 25},
    {".mkv", "640x480", "mpeg4", 864000, 25},   {".mkv", "640x480", "mpeg4", 1152000, 25},
};
const TProfileRow FormatFLV[] = {
    {".flv", "176x144", "flv", 18000, 18},
    {".flv", "320x240", "flv", 384000, 18},
    {".flv", "640x480", "flv", 512000, 18},
};

// Pairs a row array with its length so presets of different counts share one lookup array.
struct TTable {
    const TProfileRow *Rows;
    int32_t Count;
};
// N comes from the array's declared size, so a count cannot disagree with its rows.
template <size_t N> constexpr TTable Table(const TProfileRow (&rows)[N]) { return {rows, int32_t(N)}; }

// Indexed by format list position; the null entries give a count of 0, so FormatTableRow returns
// nullptr for every preset of those formats and PickProfileSettings reads the preset's file
// instead.
const TTable FormatTable[FormatItemCount] = {
    Table(Format3GP),
    Table(FormatMP4),
    Table(FormatAVI),
    Table(FormatMPEG),
    Table(FormatWMV),
    Table(FormatRM),
    Table(FormatMOV),
    Table(FormatMKV),
    Table(FormatFLV),
    // WEBM and the sound alone have no 2010 rows: every preset is its file.
    {nullptr, 0},
    {nullptr, 0},
};

// Device models, by brand folder position and model position.
const TProfileRow Brand0[] = {
    {".avi", "480x272", "mpeg4", 512000, 24},
    {".mp4", "320x240", "mpeg4", 384000, 24},
};
const TProfileRow Brand1[] = {
    {".avi", "320x240", "mpeg4", 384000, 18},
    {".avi", "320x240", "mpeg4", 384000, 18},
    {".avi", "480x272", "mpeg4", 512000, 24},
    {".mp4", "320x240", "mpeg4", 512000, 24},
};
const TProfileRow Brand2[] = {
    {".avi", "320x240", "mpeg4", 384000, 18},
    {".avi", "480x272", "mpeg4", 512000, 24},
    {".avi", "800x480", "mpeg4", 1800000, 24},
    {".mp4", "720x480", "mpeg4", 1600000, 24},
};
const TProfileRow Brand3[] = {
    {".mp4", "320x240", "mpeg4", 384000, 24}, {".mp4", "480x320", "mpeg4", 768000, 24},
    {".mp4", "320x240", "mpeg4", 384000, 24}, {".mp4", "320x240", "mpeg4", 384000, 24},
    {".mp4", "640x480", "mpeg4", 768000, 24}, {".mp4", "640x480", "mpeg4", 768000, 24},
};
const TProfileRow Brand4[] = {
    {".mp4", "320x240", "mpeg4", 384000, 24},
    {".mp4", "800x400", "mpeg4", 1600000, 24},
};
const TProfileRow Brand5[] = {
    {".wmv", "320x240", "wmv2", 384000, 18},
};
const TProfileRow Brand6[] = {
    {".avi", "320x240", "mpeg4", 384000, 24},
    {".avi", "640x480", "mpeg4", 1024000, 24},
};
const TProfileRow Brand7[] = {
    {".mp4", "800x480", "mpeg4", 1200000, 24},
    {".mp4", "400x240", "mpeg4", 512000, 24},
    {".mp4", "400x272", "mpeg4", 512000, 24},
};
const TProfileRow Brand8[] = {
    {".mp4", "320x240", "mpeg4", 384000, 25},
    {".mp4", "480x320", "mpeg4", 512000, 25},
};
const TProfileRow Brand9[] = {
    {".avi", "1280x720", "mpeg4", 1800000, 25}, {".avi", "480x360", "mpeg4", 576000, 25},
    {".avi", "640x360", "mpeg4", 768000, 25},   {".avi", "640x480", "mpeg4", 768000, 25},
    {".avi", "720x480", "mpeg4", 1500000, 25},
};
const TProfileRow Brand10[] = {
    {".mp4", "480x360", "mpeg4", 384000, 25}, {".mp4", "480x360", "mpeg4", 512000, 24},
    {".mp4", "640x480", "mpeg4", 576000, 24}, {".mp4", "640x480", "mpeg4", 768000, 24},
    {".mp4", "800x480", "mpeg4", 768000, 24}, {".mp4", "800x480", "mpeg4", 1024000, 24},
    {".mp4", "320x240", "mpeg4", 384000, 18}, {".mp4", "320x240", "mpeg4", 384000, 18},
};
const TProfileRow Brand11[] = {
    {".avi", "220x176", "mpeg4", 256000, 10},
    {".mp4", "480x272", "mpeg4", 512000, 24},
};
const TProfileRow Brand12[] = {
    {".avi", "400x240", "mpeg4", 384000, 18},  {".mp4", "800x480", "mpeg4", 1200000, 24},
    {".mp4", "320x240", "mpeg4", 384000, 18},  {".mp4", "480x240", "mpeg4", 512000, 18},
    {".mp4", "400x240", "mpeg4", 384000, 18},  {".mp4", "320x240", "mpeg4", 384000, 18},
    {".mp4", "800x480", "mpeg4", 1000000, 24}, {".mp4", "400x240", "mpeg4", 384000, 18},
    {".mp4", "320x240", "mpeg4", 288000, 18},  {".mp4", "320x240", "mpeg4", 384000, 18},
};
const TProfileRow Brand13[] = {
    {".avi", "320x240", "mpeg4", 384000, 18}, {".mp4", "320x240", "mpeg4", 288000, 24},
    {".mp4", "320x240", "mpeg4", 384000, 24}, {".mp4", "480x320", "mpeg4", 576000, 24},
    {".mp4", "480x320", "mpeg4", 768000, 24},
};
const TProfileRow Brand14[] = {
    {".mp4", "1280x720", "mpeg4", 1800000, 25}, {".mp4", "1280x730", "mpeg4", 2400000, 25},
    {".mp4", "480x360", "mpeg4", 576000, 25},   {".mp4", "480x360", "mpeg4", 768000, 25},
    {".mp4", "720x480", "mpeg4", 1500000, 25},  {".mp4", "720x480", "mpeg4", 2000000, 25},
    {".mp4", "320x240", "mpeg4", 384000, 25},   {".mp4", "320x240", "mpeg4", 384000, 25},
    {".mp4", "640x480", "mpeg4", 512000, 25},   {".mp4", "640x480", "mpeg4", 768000, 25},
};
const TProfileRow Brand15[] = {
    {".mp4", "320x240", "mpeg4", 384000, 15}, {".mp4", "160x128", "mpeg4", 128000, 15},
    {".mp4", "320x240", "mpeg4", 288000, 18}, {".mp4", "320x240", "mpeg4", 384000, 18},
    {".mp4", "320x240", "mpeg4", 384000, 15}, {".mp4", "176x144", "mpeg4", 256000, 15},
};
const TProfileRow Brand16[] = {
    {".3gp", "176x144", "mpeg4", 192000, 15},  {".3gp", "352x288", "mpeg4", 384000, 15},
    {".mp4", "640x360", "mpeg4", 768000, 25},  {".mp4", "176x144", "mpeg4", 192000, 15},
    {".mp4", "320x240", "mpeg4", 384000, 15},  {".mp4", "320x240", "mpeg4", 384000, 15},
    {".mp4", "320x240", "mpeg4", 288000, 18},  {".mp4", "320x240", "mpeg4", 384000, 18},
    {".mp4", "640x480", "mpeg4", 1024000, 24}, {".mp4", "640x360", "mpeg4", 768000, 24},
    {".mp4", "480x320", "mpeg4", 512000, 24},  {".mp4", "320x240", "mpeg4", 384000, 24},
};
const TProfileRow Brand17[] = {
    {".avi", "320x240", "mpeg4", 384000, 24},
    {".avi", "800x480", "mpeg4", 1500000, 24},
    {".mp4", "400x240", "mpeg4", 512000, 24},
    {".mp4", "480x272", "mpeg4", 512000, 24},
};
const TProfileRow Brand18[] = {
    {".avi", "320x240", "mpeg4", 512000, 24},  {".avi", "432x240", "mpeg4", 512000, 24},
    {".avi", "400x240", "mpeg4", 512000, 24},  {".avi", "320x240", "mpeg4", 512000, 24},
    {".avi", "800x576", "mpeg4", 1500000, 24}, {".avi", "320x240", "mpeg4", 512000, 24},
};
const TProfileRow Brand19[] = {
    {".mp4", "320x240", "mpeg4", 384000, 18},
};
const TProfileRow Brand20[] = {
    {".avi", "400x240", "mpeg4", 384000, 24},
    {".mp4", "400x240", "mpeg4", 512000, 24},
};
const TProfileRow Brand21[] = {
    {".mp4", "240x180", "mpeg4", 256000, 18}, {".mp4", "320x240", "avc", 288000, 18},
    {".mp4", "320x240", "mpeg4", 384000, 18}, {".mp4", "480x320", "mpeg4", 576000, 24},
    {".mp4", "480x360", "mpeg4", 576000, 24}, {".mp4", "480x360", "mpeg4", 768000, 24},
};
const TProfileRow Brand22[] = {
    {".avi", "320x240", "mpeg4", 384000, 15}, {".mp4", "320x240", "mpeg4", 288000, 18},
    {".mp4", "320x240", "mpeg4", 384000, 18}, {".mp4", "320x240", "mpeg4", 384000, 15},
    {".mp4", "480x272", "mpeg4", 512000, 24},
};
const TProfileRow Brand23[] = {
    {".mp4", "1280x720", "mpeg4", 1800000, 24}, {".mp4", "480x360", "mpeg4", 576000, 24},
    {".mp4", "720x480", "mpeg4", 1500000, 24},  {".mp4", "368x208", "mpeg4", 384000, 24},
    {".mp4", "368x272", "mpeg4", 320000, 24},   {".mp4", "368x272", "mpeg4", 384000, 24},
    {".mp4", "480x272", "mpeg4", 384000, 24},   {".mp4", "320x240", "mpeg4", 384000, 18},
    {".mp4", "320x240", "mpeg4", 384000, 18},   {".mp4", "320x240", "mpeg4", 384000, 24},
    {".mp4", "800x480", "mpeg4", 1500000, 24},  {".mp4", "800x480", "mpeg4", 1800000, 24},
};
const TProfileRow Brand24[] = {
    {".mp4", "320x240", "mpeg4", 384000, 18}, {".mp4", "320x240", "mpeg4", 288000, 18},
    {".mp4", "320x240", "mpeg4", 384000, 18}, {".mp4", "640x360", "mpeg4", 512000, 24},
    {".mp4", "160x128", "mpeg4", 256000, 15}, {".mp4", "220x176", "mpeg4", 384000, 15},
    {".mp4", "320x240", "mpeg4", 384000, 18},
};
const TProfileRow Brand25[] = {
    {".avi", "432x240", "mpeg4", 512000, 24},
    {".avi", "480x272", "mpeg4", 512000, 24},
    {".avi", "432x240", "mpeg4", 512000, 24},
};

// Indexed by brand folder position, then by model position within that brand's array.
const TTable DeviceTable[] = {
    Table(Brand0),  Table(Brand1),  Table(Brand2),  Table(Brand3),  Table(Brand4),  Table(Brand5),
    Table(Brand6),  Table(Brand7),  Table(Brand8),  Table(Brand9),  Table(Brand10), Table(Brand11),
    Table(Brand12), Table(Brand13), Table(Brand14), Table(Brand15), Table(Brand16), Table(Brand17),
    Table(Brand18), Table(Brand19), Table(Brand20), Table(Brand21), Table(Brand22), Table(Brand23),
    Table(Brand24), Table(Brand25),
};
// Derived from the array size, so adding a brand needs no other count change.
constexpr int32_t DeviceBrands = int32_t(sizeof DeviceTable / sizeof DeviceTable[0]);

// The custom types: RM and MOV take their containers' usual encoders, and
// MPEG writes ".mpeg" (no muxer takes ".mpeg4").
const TCustomTypeRow CustomTable[FormatItemCount] = {
    {".3gp", "mpeg4"}, {".mp4", "avc"},         {".avi", "mpeg4"}, {".mpeg", "mpeg4"},
    {".wmv", "wmv2"},  {".rm", "rv20"},         {".mov", "mpeg4"}, {".mkv", "avc"},
    {".flv", "flv"},   {".webm", "libvpx-vp9"}, {".mp3", nullptr},
};

// Rounds toward zero to a multiple of 2: 7 gives 6, 180 stays 180.
int32_t Even(int64_t n) { return int32_t((n / 2) * 2); }

// Nearest integer of a / b for a >= 0, b > 0, halves up.
int64_t RoundDiv(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

// Splits at the first separator only; with 'x', "320x240" gives 320 and 240, while "320X240", a
// missing half or a non-positive value fails.
bool SplitSize(const std::string &text, char separator, int32_t &width, int32_t &height)
{
    size_t at = text.find(separator);
    if (at == std::string::npos) return false;
    return ParseInt32(text.substr(0, at), width) && ParseInt32(text.substr(at + 1), height) && width > 0 &&
           height > 0;
}

// lstat does not follow links, so a link whose target is gone still counts as taken.
bool FileExists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The audio encoders a container can carry, and the one it takes otherwise.
struct TContainerAudio {
    const char *Ext;
    const char *Allowed; // space-separated encoder names
    const char *Usual;
};
// BuildOutputOptions matches the final container here; a container not listed, such as ".mkv",
// keeps whatever audio encoder it was given.
const TContainerAudio ContainerAudio[] = {
    {".3gp", "libfaac aac", "libfaac"},
    {".flv", "libmp3lame libfaac aac", "libmp3lame"},
    {".rm", "ac3", "ac3"},
    {".avi", "libmp3lame ac3 libfaac aac", "libmp3lame"},
    {".wmv", "wmav2", "wmav2"},
    {".mpeg", "libmp3lame ac3 mp2", "libmp3lame"},
    {".mp4", "libfaac aac libmp3lame ac3", "libfaac"},
    {".mov", "libfaac aac libmp3lame ac3", "libfaac"},
    {".webm", "libopus libvorbis", "libopus"},
};

// The list is padded with spaces at both ends so only whole words match: "aac" is found in
// "libfaac aac" through " aac ", never inside "libfaac".
bool WordIn(const std::string &word, const char *list)
{
    std::string all = std::string(" ") + list + " ";
    return all.find(" " + word + " ") != std::string::npos;
}

} // namespace

const TProfileRow *FormatTableRow(int32_t formatIndex, int32_t presetIndex)
{
    // Null when the format index is out of range or the preset lies past the format's rows, which
    // includes every preset of a format with no rows.
    if (formatIndex < 0 || formatIndex >= FormatItemCount) return nullptr;
    const TTable &t = FormatTable[formatIndex];
    return presetIndex >= 0 && presetIndex < t.Count ? &t.Rows[presetIndex] : nullptr;
}

const TProfileRow *DeviceTableRow(int32_t brandIndex, int32_t modelIndex)
{
    if (brandIndex < 0 || brandIndex >= DeviceBrands) return nullptr;
    const TTable &t = DeviceTable[brandIndex];
    return modelIndex >= 0 && modelIndex < t.Count ? &t.Rows[modelIndex] : nullptr;
}

// 0 for an index outside the format list, and for the formats without rows.
int32_t FormatTableRowCount(int32_t formatIndex)
{
    return formatIndex >= 0 && formatIndex < FormatItemCount ? FormatTable[formatIndex].Count : 0;
}

int32_t DeviceTableBrandCount() { return DeviceBrands; }

int32_t DeviceTableRowCount(int32_t brandIndex)
{
    return brandIndex >= 0 && brandIndex < DeviceBrands ? DeviceTable[brandIndex].Count : 0;
}

const TCustomTypeRow *CustomTableRow(int32_t typeIndex)
{
    // Null outside the type list; a row with a null Codec is the sound-only type.
    return typeIndex >= 0 && typeIndex < FormatItemCount ? &CustomTable[typeIndex] : nullptr;
}

// Example: 1920x1080 into "320x240" gives r100 = 178, hE = 180 and d = -60, so bars go above and
// below with Pad 30 and InnerSize "320X180".
bool FitFrameSize(int32_t sourceWidth, int32_t sourceHeight, const std::string &targetSize, TFrameFit &fit)
{
    int32_t tW, tH;
    if (sourceWidth <= 0 || sourceHeight <= 0 || !SplitSize(targetSize, 'x', tW, tH)) return false;
    // r = sW / sH to two decimals, kept as hundredths.
    int64_t r100 = RoundDiv(int64_t(sourceWidth) * 100, sourceHeight);
    // Reached when the width is so small against the height that the ratio rounds to zero, such as
    // 1x300.
    if (r100 <= 0) return false;
    int64_t hE = Even(RoundDiv(int64_t(tW) * 100, r100));
    int64_t d = hE - tH;
    TFrameFit result;
    if (d < 0) {
        int64_t inner = tH - (-d);
        int32_t p = Even(-d) / 2;
        if (p % 2 != 0) inner += 2;
        result.InnerSize = std::to_string(tW) + "X" + std::to_string(inner);
        result.Pad = p;
        result.BarsAboveBelow = true;
    } else {
        // Example: 640x480 into "480x272" gives r100 = 133 and hE = 360, taller than 272, so wE =
        // 362, e = 118 and Pad 59; the odd pad widens the inner size to "364X272", because the
        // caller rounds the pad down to 58 and 364 + 2 * 58 fills 480.
        int64_t wE = Even(RoundDiv(int64_t(tH) * r100, 100));
        int64_t e = std::llabs(wE - tW);
        int64_t inner = tW - e;
        int32_t p = Even(e) / 2;
        if (p % 2 != 0) inner += 2;
        result.InnerSize = std::to_string(inner) + "X" + std::to_string(tH);
        result.Pad = p;
        result.BarsAboveBelow = false;
    }
    fit = result;
    return true;
}

std::string AudioEncoderOfSummary(const std::string &audioLine)
{
    // Only these exact summary lines map to an encoder; any other gives empty, and the caller then
    // keeps its fallback audio.
    if (audioLine == "音频编码：AAC") return "libfaac";
    if (audioLine == "音频编码：AC3") return "ac3";
    if (audioLine == "音频编码：FLAC") return "flac";
    if (audioLine == "音频编码：MP3") return "libmp3lame";
    return "";
}

std::string BaseNameOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // dot > 0 keeps a leading-dot name whole: "/x/Movie.part1.mkv" gives "Movie.part1", and
    // "/x/.hidden" stays ".hidden".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string UpperCaseText(const std::string &text)
{
    // C.UTF-8 maps every script's letters, independent of the user's locale.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::u16string wide = Utf8ToUtf16(text);
    std::u32string cps;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A high surrogate followed by a low one is joined into one code point: D83D DE00 gives
        // 1F600; a lone surrogate passes through unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        // When C.UTF-8 could not be created utf8 is 0, and only ASCII a to z change.
        if (utf8)
            c = char32_t(towupper_l(wint_t(c), utf8));
        else if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        cps.push_back(c);
    }
    std::u16string out;
    for (char32_t c : cps) {
        // Code points above FFFF are split back into a surrogate pair, the reverse of the join
        // above.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return Utf16ToUtf8(out);
}

// Picks the first name not present when checked: "/out", "clip", ".mp4" gives
// "/out/clip_(new).mp4", then "/out/clip_(new_1).mp4", "/out/clip_(new_2).mp4" and so on.
std::string OutputFileName(const std::string &folder, const std::string &baseName, const std::string &fileExt)
{
    std::string stem = folder;
    // The separator is added only when missing, so "/out" and "/out/" give the same path; an empty
    // folder gives a name under "/".
    if (stem.empty() || stem.back() != '/') stem += '/';
    stem += baseName;
    std::string name = stem + "_(new)" + fileExt;
    for (int n = 1; FileExists(name); ++n) name = stem + "_(new_" + std::to_string(n) + ")" + fileExt;
    return name;
}

// Profile-file codec names (as the summary shows them) to encoder names.
std::string EncoderOfProfileCodec(const std::string &codec)
{
    std::string c;
    // Only ASCII capitals are lowered, so "H.264" and "h.264" match the same case below.
    for (char ch : TrimBlanks(codec)) c += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    if (c.empty()) return "";
    if (c == "h264" || c == "avc" || c == "x264" || c == "h.264") return "libx264";
    if (c == "h265" || c == "hevc" || c == "x265" || c == "h.265") return "libx265";
    if (c == "av1") return "libsvtav1";
    if (c == "vp9") return "libvpx-vp9";
    if (c == "vp8") return "libvpx";
    if (c == "xvid" || c == "divx" || c == "mpeg-4" || c == "mpeg4" || c == "mp4v") return "mpeg4";
    if (c == "h263" || c == "h.263") return "h263";
    if (c == "flv" || c == "flv1" || c == "sorenson") return "flv";
    if (c == "mpeg2" || c == "mpeg-2") return "mpeg2video";
    if (c == "mpeg1" || c == "mpeg-1") return "mpeg1video";
    if (c == "realvideo" || c == "rv" || c == "realvideo 2") return "rv20";
    // A name not listed is taken as the encoder's own name, lowered: "ProRes" gives "prores".
    return c;
}

std::string EncoderOptionLines(const std::string &encoder, const choice_rec &c)
{
    // Produces "name=value" lines, each ending in a newline, for the component's extra options;
    // pix_fmt applies to any encoder, the rest only to the five encoders listed below.
    std::string lines;
    auto add = [&lines](const std::string &name, const std::string &value) {
        if (!value.empty()) lines += name + "=" + value + "\n";
    };
    if (!c.PixelFormat.empty()) add("pix_fmt", c.PixelFormat);
    if (encoder == "libx264") {
        // The wrapper takes the codec context's numbers (100 High, 77 Main,
        // 66 Baseline; level 41 for 4.1), set on the video context only:
        // the sound's encoder would read them as its own profile.
        if (c.Profile == "high") add("vprofile", "100");
        if (c.Profile == "main") add("vprofile", "77");
        if (c.Profile == "baseline") add("vprofile", "66");
        // The level text times ten, rounded: "4.1" gives 41 and "3" gives 30.
        if (!c.Level.empty())
            add("vlevel", std::to_string(int(std::lround(std::atof(c.Level.c_str()) * 10))));
        add("preset", c.Preset);
        if (c.Quality > 0) add("crf", std::to_string(c.Quality));
    } else if (encoder == "libx265") {
        // x265 prints to the console by itself unless told not to.
        std::string params = "log-level=error";
        // Example: a Level of "5.1" gives the line "x265-params=log-level=error:level-idc=5.1".
        if (!c.Level.empty()) params += ":level-idc=" + c.Level;
        add("x265-params", params);
        add("preset", c.Preset);
        if (c.Quality > 0) add("crf", std::to_string(c.Quality));
    } else if (encoder == "libsvtav1") {
        add("preset", c.Preset);
        if (c.Quality > 0) add("crf", std::to_string(c.Quality));
    } else if (encoder == "libvpx-vp9" || encoder == "libvpx") {
        // VP8/VP9's speed is "cpu-used" under the "good" deadline; rows
        // run in parallel on the cores there are.
        if (!c.Preset.empty()) {
            // The preset serves as the cpu-used number, such as SampleSpeedPreset's "5"; with no
            // preset neither line is written and the encoder keeps its own deadline.
            add("deadline", "good");
            add("cpu-used", c.Preset);
        }
        if (encoder == "libvpx-vp9") add("row-mt", "1");
        if (c.Quality > 0) add("crf", std::to_string(c.Quality));
    }
    return lines;
}

// The last argument 0 keeps an SVT_LOG the environment already has.
void QuietEncoderConsoles() { ::setenv("SVT_LOG", "1", 0); }

bool FitWithoutEnlarging(int32_t sourceWidth, int32_t sourceHeight, const std::string &targetSize,
                         std::string &size)
{
    int32_t tW, tH;
    if (sourceWidth <= 0 || sourceHeight <= 0 || !SplitSize(targetSize, 'x', tW, tH)) return false;
    // A portrait target takes a portrait source the same way round.
    double scale = std::min({1.0, double(tW) / sourceWidth, double(tH) / sourceHeight});
    // Example: 1920x1080 into "640x480" scales by 1/3 to "640x360", while a 320x240 source keeps
    // scale 1 and stays "320x240"; each side is at least 2.
    int32_t w = std::max(2, Even(int64_t(std::lround(sourceWidth * scale))));
    int32_t h = std::max(2, Even(int64_t(std::lround(sourceHeight * scale))));
    size = std::to_string(w) + "x" + std::to_string(h);
    return true;
}

OutputAssembly::OutputAssembly(const ProfileStore &store, const SourceList &sources,
                               TMessageService &messages)
    : FStore(store), FSources(sources), FMessages(messages)
{
}

namespace {

// The speed preset of the slow encoders when a sample, not a profile file,
// chooses them: about the speed of x264's default on two cores.
std::string SampleSpeedPreset(const std::string &encoder)
{
    if (encoder == "libx264") return "fast";
    if (encoder == "libx265") return "faster";
    if (encoder == "libsvtav1") return "10";
    if (encoder == "libvpx-vp9" || encoder == "libvpx") return "5";
    // Empty for every other encoder; the sample tab sets the 8-bit pixel format only when this
    // gives a preset.
    return "";
}

const char *const NoProfileMessage = "请先选择一个输出方案！";
const char *const IncompleteProfileMessage = "所选方案缺少视频尺寸、码率或帧速率，请另选方案！";
const char *const SampleWithoutPictureMessage =
    "样本视频没有图像，无法按它生成视频，请重新分析一个视频文件！";

// The audio encoder a modern profile file names.
std::string AudioEncoderOfProfile(const std::string &codec)
{
    std::string c;
    // Only ASCII letters are raised; a name not listed gives empty, so ApplyModernChoice keeps the
    // audio encoder already chosen.
    for (char ch : TrimBlanks(codec)) c += (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    if (c == "AAC") return "aac";
    if (c == "MP3") return "libmp3lame";
    if (c == "OPUS") return "libopus";
    if (c == "FLAC") return "flac";
    if (c == "AC3") return "ac3";
    if (c == "VORBIS") return "libvorbis";
    return "";
}

// Clears what only modern profiles and samples set.
void ClearModern(choice_rec &c)
{
    // Every pick starts from a copy of the previous Choice, so each branch calls this to keep one
    // profile's modern fields from carrying into the next.
    c.FpsText.clear();
    c.VideoTag.clear();
    c.Profile.clear();
    c.Level.clear();
    c.Preset.clear();
    c.PixelFormat.clear();
    c.Quality = c.MaxRate = c.BufSize = 0;
    c.NeverEnlarge = c.FastStart = c.AudioOnly = c.NoAudio = false;
    c.AudioEncoder.clear();
    c.AudioRate = c.AudioChannels = c.AudioBitrate = 0;
    c.Modern = false;
}

// The sound of a profile file that uses today's keys, as the file gives it.
static void ModernSoundFromProfile(const profile_rec &p, choice_rec &choice)
{
    // Negative numbers become 0, which ApplyModernChoice reads as leaving the rate, channels or
    // bit rate as they were.
    choice.AudioEncoder = AudioEncoderOfProfile(p.AudioCodec);
    choice.AudioRate = std::max(0, p.SampleRate);
    choice.AudioChannels = std::max(0, p.Channel);
    choice.AudioBitrate = std::max(0, p.AudioBitrate);
}

// Values of a profile file for a position beyond the built-in table:
// false when the file lacks the size, bit rate, frame rate or container.
// A modern file may give a constant quality instead of a bit rate, or no
// picture at all when it keeps the sound alone.
bool ChoiceFromProfileFile(const std::string &path, const std::string &ext, const char *usualCodec,
                           choice_rec &choice)
{
    if (path.empty()) return false;
    profile_rec p = ProfileStore::LoadProfile(path);
    std::string fileExt = ext;
    // Example: a Type of " .webm " gives ".webm"; a Type containing '/' is ignored and the
    // caller's container stays.
    if (fileExt.empty() || p.Modern()) {
        // A modern file names its own container (WEBM's ".webm", M4A's ".m4a").
        std::string type = TrimBlanks(p.Type);
        if (!type.empty() && type[0] == '.') type.erase(0, 1);
        if (!type.empty() && type.find('/') == std::string::npos) fileExt = "." + type;
    }
    // The rate is held to 0 to 1000 and rounded for Fps, so 29.97 gives 30, while FpsText below
    // keeps RateText of the unrounded value.
    const double fpsValue = std::max(0.0, std::min(p.FPS, 1000.0));
    int32_t fps = int32_t(std::lround(fpsValue));
    // Without a container from either the caller or the file the pick fails.
    if (fileExt.empty()) return false;
    // A sound-only modern file needs no size, bit rate or frame rate, and its Target fields are
    // zeroed so no disc preset applies.
    if (p.Modern() && p.AudioOnly) {
        ClearModern(choice);
        choice.Ext = fileExt;
        choice.Target = choice.TargetNorm = 0;
        choice.Modern = choice.AudioOnly = true;
        choice.FastStart = p.FastStart;
        ModernSoundFromProfile(p, choice);
        return true;
    }
    // A bit rate, or for a modern file a constant quality, must be present; any missing value
    // fails the whole pick.
    const bool hasRate = p.VideoBitrate > 0 || (p.Modern() && p.Quality > 0);
    if (p.Width <= 0 || p.Height <= 0 || !hasRate || fps <= 0) return false;
    std::string codec = EncoderOfProfileCodec(p.VideoCodec);
    ClearModern(choice);
    choice.Ext = fileExt;
    choice.Size = std::to_string(p.Width) + "x" + std::to_string(p.Height);
    // The file's codec wins, then the caller's usual one; with neither, Codec keeps what the
    // copied Choice held.
    if (!codec.empty())
        choice.Codec = codec;
    else if (usualCodec)
        choice.Codec = usualCodec;
    choice.Bitrate = std::max(0, p.VideoBitrate);
    choice.Fps = fps;
    choice.Target = 0;
    choice.TargetNorm = 0;
    // Only a modern file's extra keys are copied; an older file leaves them cleared.
    if (p.Modern()) {
        choice.Modern = true;
        choice.FpsText = RateText(fpsValue);
        choice.VideoTag = p.CodecTag;
        choice.Profile = p.Profile;
        choice.Level = p.Level;
        choice.Preset = p.Preset;
        choice.PixelFormat = p.PixelFormat;
        choice.Quality = p.Quality;
        choice.MaxRate = p.MaxRate;
        choice.BufSize = p.BufSize;
        choice.NeverEnlarge = p.NeverEnlarge;
        choice.FastStart = p.FastStart;
        ModernSoundFromProfile(p, choice);
    }
    return true;
}

void ChoiceFromRow(const TProfileRow &row, choice_rec &choice)
{
    choice.Ext = row.Ext;
    choice.Size = row.Size;
    // A null codec keeps the encoder the copied Choice held.
    if (row.Codec) choice.Codec = row.Codec;
    choice.Bitrate = row.Bitrate;
    choice.Fps = row.Fps;
    choice.Target = row.Target;
    choice.TargetNorm = row.TargetNorm;
    // Runs after the copy so a built-in row never carries a modern profile's options.
    ClearModern(choice);
}

} // namespace

bool OutputAssembly::PickProfileSettings(const TAssemblyContext &context)
{
    // Each branch fills a copy that is committed only on success, so a failed pick leaves Choice
    // as it was.
    choice_rec next = Choice;
    switch (context.TabIndex) {
    case 0: {
        if (const TProfileRow *row = FormatTableRow(context.FormatIndex, context.PresetIndex)) {
            ChoiceFromRow(*row, next);
            break;
        }
        // A preset the user added beyond the table: its own file's values,
        // in the format's container.
        // WEBM and the sound alone have no rows: their files name everything.
        const TProfileRow *first = FormatTableRow(context.FormatIndex, 0);
        // Positions from 9 to the end of the list are the file-only formats; any other format with
        // no row at position 0 cannot be picked.
        const bool fileOnly = context.FormatIndex >= 9 && context.FormatIndex < FormatItemCount;
        if ((!first && !fileOnly) || context.PresetFile.empty()) {
            FMessages.ShowMessage(mkError, NoProfileMessage);
            return false;
        }
        // Default encoder for a file that names none: VP9 for the row-less formats, mpeg2video for
        // disc formats whose first row is a target preset, else the first row's encoder, so MP4
        // gives "mpeg4".
        const char *usual = !first ? "libvpx-vp9" : first->Target ? "mpeg2video" : first->Codec;
        // For a row-based format the first row's container is passed, so an older file is written
        // in the format's container.
        if (!ChoiceFromProfileFile(context.PresetFile, first ? first->Ext : "", usual, next)) {
            FMessages.ShowMessage(mkError, IncompleteProfileMessage);
            return false;
        }
        break;
    }
    case 1: {
        if (const TProfileRow *row = DeviceTableRow(context.BrandIndex, context.ModelIndex)) {
            ChoiceFromRow(*row, next);
            break;
        }
        if (context.ModelFile.empty()) {
            FMessages.ShowMessage(mkError, NoProfileMessage);
            return false;
        }
        // A device file must name its own container, since none is passed; mpeg4 is the encoder
        // when it names none.
        if (!ChoiceFromProfileFile(context.ModelFile, "", "mpeg4", next)) {
            FMessages.ShowMessage(mkError, IncompleteProfileMessage);
            return false;
        }
        break;
    }
    case 2: {
        TExtFileValues ext = FStore.ReadExtFile();
        int32_t w = 0, h = 0;
        // Both texts must parse and be positive; otherwise the sample counts as having no picture.
        const bool sized = ParseInt32(ext.Width, w) && ParseInt32(ext.Height, h) && w > 0 && h > 0;
        // This version's analysis says whether the sample had a picture; a
        // sample of sound alone converts to sound alone.
        const bool soundOnly = ext.HasVideo == 0 && ext.HasAudio == 1;
        if (!sized && !soundOnly) {
            FMessages.ShowMessage(mkError, SampleWithoutPictureMessage);
            return false;
        }
        // A dot is prepended: a Type of "mp4" gives ".mp4".
        next.Ext = "." + ext.Type;
        // A sound-only sample leaves Size empty, which FitFrameSize rejects, so BuildOutputOptions
        // leaves FrameSize empty too.
        next.Size = sized ? TrimBlanks(ext.Width) + "x" + TrimBlanks(ext.Height) : "";
        next.Codec = "mpeg4";
        next.Bitrate = ext.VideoBitrate;
        // Rounded whole frames; the exact rate goes into FpsText below.
        next.Fps = int32_t(std::lround(ext.FPS));
        next.Target = 0;
        next.TargetNorm = 0;
        ClearModern(next);
        // The rate as analysed: 29.97 stays 30000/1001.
        next.FpsText = !ext.FrameRate.empty() ? ext.FrameRate : RateText(ext.FPS);
        // The modern path is taken when the analysis named an encoder or gave a HasVideo of 0 or
        // more; otherwise the sample converts with mpeg4 and no modern options.
        if (!ext.VideoEncoder.empty() || ext.HasVideo >= 0) {
            next.Modern = true;
            if (!ext.VideoEncoder.empty()) next.Codec = ext.VideoEncoder;
            next.VideoTag = ext.VideoTag;
            next.AudioOnly = soundOnly;
            // Only an explicit HasAudio of 0 drops the sound.
            next.NoAudio = ext.HasAudio == 0;
            next.AudioEncoder = ext.AudioEncoder;
            next.AudioRate = ext.AudioSampleRate;
            next.AudioChannels = ext.AudioChannels;
            next.AudioBitrate = ext.AudioBitrate;
            // Devices play 8-bit 4:2:0 of today's codecs; the older
            // encoders keep their own formats.
            next.Preset = SampleSpeedPreset(next.Codec);
            if (!next.Preset.empty()) next.PixelFormat = "yuv420p";
        }
        break;
    }
    case 3: {
        // Without custom fields a default CustomProfile is checked; its panel is closed, so
        // PickCheck fails with the panel message.
        CustomProfile none;
        const CustomProfile &custom = context.Custom ? *context.Custom : none;
        std::string message = custom.PickCheck();
        if (!message.empty()) {
            FMessages.ShowMessage(mkError, message);
            return false;
        }
        const TCustomTypeRow *row = CustomTableRow(custom.TypeIndex);
        if (!row) {
            FMessages.ShowMessage(mkError, "请选择视频要转换的类型！");
            return false;
        }
        // The custom tab's audio starts as MP3 before any summary line or container rule replaces
        // it.
        Choice.FallbackAudio = "libmp3lame";
        next.FallbackAudio = "libmp3lame";
        next.Ext = row->Ext;
        if (row->Codec) next.Codec = row->Codec;
        next.Size = TrimBlanks(custom.Width) + "x" + TrimBlanks(custom.Height);
        next.Bitrate = custom.BitrateValue();
        next.Fps = custom.FpsValue();
        next.Target = 0;
        next.TargetNorm = 0;
        ClearModern(next);
        // The last custom type is the sound alone; its row has no encoder, so Codec keeps the
        // copied Choice's.
        if (custom.TypeIndex == FormatItemCount - 1) {
            // The sound alone: an MP3 of the source's sound.
            next.Modern = next.AudioOnly = true;
            next.AudioEncoder = "libmp3lame";
        }
        break;
    }
    default: FMessages.ShowMessage(mkError, NoProfileMessage); return false;
    }
    Choice = next;
    return true;
}

bool OutputAssembly::FitFrameSize(const std::string &baseName, const std::string &targetSize,
                                  TFrameFit &fit) const
{
    int32_t w, h;
    // False when the source list has no resolution for this base name; the caller then uses the
    // target size unpadded.
    if (!FSources.FindResolution(baseName, w, h)) return false;
    return ::FitFrameSize(w, h, targetSize, fit);
}

namespace {
// The frame rate of a source file as the reader gives it; 0 unknown.
double SourceFrameRate(const std::string &path)
{
    TMediaInfoDll reader(TrimBlanks(path));
    // Numerator over denominator is preferred, so 30000/1001 gives about 29.97; otherwise the
    // plain FrameRate text is read, or 0 when absent.
    const int64_t num = TextToInt64(reader.GetText(TMediaInfoDll::ikVideo, 0, "FrameRate_Num"), 0);
    const int64_t den = TextToInt64(reader.GetText(TMediaInfoDll::ikVideo, 0, "FrameRate_Den"), 0);
    if (num > 0 && den > 0) return double(num) / double(den);
    return TextToFloat(reader.GetText(TMediaInfoDll::ikVideo, 0, "FrameRate"), 0);
}
} // namespace

void OutputAssembly::ApplyModernChoice(const choice_rec &c, const std::string &sourceFile,
                                       const std::string &baseName, TOutputOptions &o) const
{
    // Sound only: the video is disabled, every picture setting is cleared, and padding and video
    // bit rate go to -1.
    if (c.AudioOnly) {
        o.DisableVideo = true;
        o.VideoCodec.clear();
        o.FrameSize.clear();
        o.FrameRate.clear();
        o.PadTop = o.PadBottom = o.PadLeft = o.PadRight = -1;
        o.VideoBitrate = -1;
    } else {
        // The container adjustments may have put their own encoder in.
        o.VideoCodec = c.Codec;
        // The exact rate text replaces the whole-number one BuildOutputOptions set.
        if (!c.FpsText.empty()) o.FrameRate = c.FpsText;
        int32_t w = 0, h = 0;
        std::string size;
        // Shrinks the source to fit the target and drops the padding computed before, since the
        // picture then keeps the source's shape.
        if (c.NeverEnlarge && FSources.FindResolution(baseName, w, h) &&
            FitWithoutEnlarging(w, h, c.Size, size)) {
            o.FrameSize = size;
            o.PadTop = o.PadBottom = o.PadLeft = o.PadRight = -1;
        }
        if (c.NeverEnlarge) {
            // The rate is a limit too: a 25 fps source stays 25 fps.
            const double limit = RateValue(o.FrameRate);
            const double source = SourceFrameRate(sourceFile);
            const std::string sourceText = RateText(source);
            if (source > 0 && !sourceText.empty() && (limit <= 0 || source <= limit + 0.001))
                o.FrameRate = sourceText;
        }
        // With a constant quality and no bit rate, the bit rate is dropped so crf alone sets the
        // quality.
        if (c.Quality > 0 && c.Bitrate <= 0) o.VideoBitrate = -1;
        if (c.MaxRate > 0) o.MaxRate = c.MaxRate;
        if (c.BufSize > 0) o.BufferSize = c.BufSize;
        if (!c.VideoTag.empty()) o.VideoTag = c.VideoTag;
        // Appended, so options the caller put in ExtOptions stay.
        o.ExtOptions += EncoderOptionLines(c.Codec, c);
    }
    // Added whenever the profile asks for it, whatever the container.
    if (c.FastStart) o.ExtOptions += "movflags=+faststart\n";
    // NoAudio disables sound outright, before any encoder or rate is looked at.
    if (c.NoAudio) {
        o.DisableAudio = true;
        o.AudioCodec.clear();
    } else {
        // A profile that names no audio encoder keeps the one chosen so far.
        if (!c.AudioEncoder.empty()) o.AudioCodec = c.AudioEncoder;
        // Opus is given 48000 Hz whatever the profile's rate; other encoders take the profile's
        // rate only when it is positive.
        if (c.AudioRate > 0 || o.AudioCodec == "libopus")
            o.AudioSampleRate = o.AudioCodec == "libopus" ? 48000 : c.AudioRate;
        if (c.AudioChannels > 0)
            o.AudioChannels = o.AudioCodec == "libmp3lame" ? std::min(c.AudioChannels, 2) : c.AudioChannels;
        if (c.AudioBitrate > 0) o.AudioBitrate = c.AudioBitrate;
    }
}

bool OutputAssembly::BuildOutputOptions(const TAssemblyContext &context, const std::string &sourceFile,
                                        TOutputOptions &options)
{
    TOutputOptions o;
    InitOutputOptions(o);
    // Picks the profile again on every call, so each source reads the tab's state as it is now; on
    // failure options is left untouched.
    if (!PickProfileSettings(context)) return false;
    const choice_rec &c = Choice;
    std::string ext = c.Ext;
    o.VideoCodec = c.Codec;
    // The choice's fallback audio comes first; the summary line and the container rules below may
    // replace it.
    o.AudioCodec = c.FallbackAudio;

    // The output keeps the source's letter case; the row match ignores case.
    std::string baseName = BaseNameOf(TrimBlanks(sourceFile));
    TFrameFit fit;
    if (FitFrameSize(baseName, c.Size, fit)) {
        o.FrameSize = fit.InnerSize;
        // The pad is rounded down to even once more: in the 640x480 into "480x272" case a pad of
        // 59 becomes 58 per side, which the inner width was widened by 2 to allow for.
        int32_t pad = Even(fit.Pad);
        if (fit.BarsAboveBelow)
            o.PadTop = o.PadBottom = pad;
        else
            o.PadLeft = o.PadRight = pad;
    } else {
        // No picture size to keep: the target size as it is.
        o.FrameSize = c.Size;
    }
    o.PadColor = 0;
    o.VideoBitrate = c.Bitrate;
    // Whole frames as text, such as "25", unless the choice carries an exact rate text.
    o.FrameRate = c.FpsText.empty() ? std::to_string(c.Fps) : c.FpsText;

    std::string audio = AudioEncoderOfSummary(context.AudioSummaryLine);
    if (!audio.empty()) o.AudioCodec = audio;

    o.CopyTimestamp = false;
    o.CustomHook = false;
    // Only the length goes on the output; the clip's start goes on the input options.
    if (context.ClipActive) o.DurationMS = context.ClipLengthMs;

    // Several pseudo-extensions choose a container setup and are renamed to a suffix plus the real
    // container, such as ".psp" to "_psp.mp4", so the name ends "clip_(new)_psp.mp4".
    if (ext == ".flv" || ext == ".swf") {
        // FLV takes only these three rates; any other value becomes 22050.
        if (o.AudioSampleRate != 11025 && o.AudioSampleRate != 22050 && o.AudioSampleRate != 44100)
            o.AudioSampleRate = 22050;
    } else if (ext == ".ogg") {
        o.VideoCodec = "libtheora";
        o.AudioCodec = "flac";
    } else if (ext == ".psp") {
        o.FileFormat = "psp";
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "libfaac";
        o.AudioSampleRate = 24000;
        o.FrameRate = "15000/1001";
        // The 15000/1001 rate and 24000 Hz sound are fixed for this setup whatever the profile
        // chose.
        ext = "_psp.mp4";
    } else if (ext == ".ipod") {
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "libfaac";
        // The frame size is forced to 320x240 over the fitted one.
        o.FrameSize = "320x240";
        ext = "_ipod.mp4";
    } else if (ext == ".rm10") {
        o.VideoCodec = "rv10";
        ext = "_rv10.rm";
    } else if (ext == ".rm20") {
        o.VideoCodec = "rv20";
        ext = "_rv20.rm";
    } else if (ext == ".mp4") {
    } else if (ext == ".wmv") {
        o.VideoCodec = "wmv2";
        o.AudioCodec = "wmav2";
    } else if (ext == ".mkv") {
        // MKV is given libx264 in place of the choice's encoder; a modern profile may replace it
        // later.
        o.VideoCodec = "libx264";
    } else if (ext == ".wma") {
        o.DisableVideo = true;
        o.AudioCodec = "wmav2";
    } else if (ext == ".3gp") {
        // AAC stands in for AMR-NB, which cannot be encoded here; at AMR's
        // 8 kHz and 7.4 kbit/s AAC is barely audible, so it gets the rate
        // and bit rate that those phones' AAC decoders play well.
        o.AudioChannels = 1;
        o.AudioSampleRate = 22050;
        o.AudioBitrate = 32000;
    }

    // An audio encoder the container cannot carry (a summary line left by
    // another tab) gives way to the container's usual one.
    const size_t dot = ext.rfind('.');
    // The container is the text from the last dot: "_psp.mp4" gives ".mp4", and ".wmv" stays
    // ".wmv".
    const std::string container = dot == std::string::npos ? ext : ext.substr(dot);
    for (const TContainerAudio &ca : ContainerAudio) {
        // Example: ".wmv" with "libmp3lame" becomes "wmav2"; an empty audio codec is left empty.
        if (container == ca.Ext && !o.AudioCodec.empty() && !WordIn(o.AudioCodec, ca.Allowed))
            o.AudioCodec = ca.Usual;
    }

    // Opus takes only its own rates; a 44.1 kHz source is resampled to 48 kHz.
    if (o.AudioCodec == "libopus" && o.AudioSampleRate != 48000 && o.AudioSampleRate != 24000 &&
        o.AudioSampleRate != 16000 && o.AudioSampleRate != 12000 && o.AudioSampleRate != 8000)
        o.AudioSampleRate = 48000;

    // Disc rows: the target preset makes the stream, its own audio included.
    if (c.Target >= 1 && c.Target <= 3) {
        // Only Targets 1 to 3 apply; codecs are cleared so the component's target preset chooses
        // them.
        o.Target = c.Target;
        o.TargetNorm = c.TargetNorm;
        // A norm of 1 keeps 1 as the default; any other norm, including 0, defaults to 2.
        o.TargetDefaultNorm = c.TargetNorm == 1 ? 1 : 2;
        o.VideoCodec.clear();
        o.AudioCodec.clear();
        o.FrameRate = c.TargetNorm == 2 ? "30000/1001" : "25";
    }

    // Applied after the container rules and disc targets, so a modern profile's own encoders and
    // rates replace the adjusted ones.
    if (c.Modern) ApplyModernChoice(c, sourceFile, baseName, o);

    o.Info.Timestamp = 0;

    // Disc pseudo-extensions become a suffix with the norm: ".dvd" with norm 1 gives
    // "_dvd_pal.mpg", norm 2 "_dvd_ntsc.mpg", any other "_dvd_auto.mpg".
    if (!ext.empty() && std::string(".vcd.svcd.dvd").find(ext) != std::string::npos) {
        const char *ending = o.TargetNorm == 1 ? "_pal.mpg" : o.TargetNorm == 2 ? "_ntsc.mpg" : "_auto.mpg";
        ext = "_" + ext.substr(1) + ending;
    }

    // Subtitles are not carried to the output.
    o.DisableSubtitle = true;
    o.FileExt = ext;
    // The component takes the output path as UTF-16.
    o.FileName = Utf8ToUtf16(OutputFileName(context.OutputFolder, baseName, o.FileExt));
    options = o;
    return true;
}

void OutputAssembly::BuildInputOptions(const TAssemblyContext &context, const std::string &sourceFile,
                                       TInputOptions &options) const
{
    TInputOptions i;
    InitInputOptions(i);
    // The file is opened by the path that exists: names are case-sensitive here.
    std::string trimmed = TrimBlanks(sourceFile);
    // A path with stray blanks is opened trimmed when that trimmed file exists, else exactly as
    // given.
    i.FileName = Utf8ToUtf16(FileExists(trimmed) ? trimmed : sourceFile);
    if (context.ClipActive) i.StartTimeMS = context.ClipStartMs;
    options = i;
}

int32_t OutputAssembly::QueueTask(TCustomZUzidiDOR &component, TInputOptions &input, TOutputOptions &output)
{
    // A task whose output cannot be set is removed again, so no task is left without an output; a
    // negative index from AddTask is returned as it is.
    int32_t index = component.AddTask(input.FileName, &input);
    if (index >= 0 && !component.SetOutput(index, output.FileName, &output)) {
        component.RemoveTask(index);
        return -1;
    }
    return index;
}

int32_t OutputAssembly::QueueSources(TCustomZUzidiDOR &component, const TAssemblyContext &context,
                                     RunControl &run, const std::function<void()> &betweenRows)
{
    // Both lists are reset first so they describe only this call's queue.
    SkippedRows.clear();
    run.ClearTaskRows();
    // A profile that cannot be picked stops everything before the output folder is created or
    // checked.
    if (!PickProfileSettings(context)) return 0;
    std::string message;
    if (!AppSettings::EnsureOutputFolder(context.OutputFolder, message) ||
        !AppSettings::CheckOutputFolderWritable(context.OutputFolder, message)) {
        FMessages.ShowMessage(mkError, message);
        return 0;
    }
    int32_t queued = 0;
    const std::vector<std::string> &files = FSources.SourceFiles();
    for (int32_t row = 0; row < int32_t(files.size()); ++row) {
        // Called before each row, including the first.
        if (betweenRows) betweenRows();
        TAssemblyContext rowContext = context;
        // RowClips is indexed by source row; rows past its end keep the context's own clip fields.
        if (size_t(row) < context.RowClips.size()) {
            const TRowClip &clip = context.RowClips[row];
            rowContext.ClipActive = clip.Active;
            rowContext.ClipStartMs = clip.StartMs;
            rowContext.ClipLengthMs = clip.LengthMs;
        }
        TOutputOptions output;
        TInputOptions input;
        // A row whose profile cannot be built is skipped and recorded, and the loop goes on with
        // the next.
        if (!BuildOutputOptions(rowContext, files[row], output)) {
            SkippedRows.emplace_back(row, "no output profile");
            continue;
        }
        BuildInputOptions(rowContext, files[row], input);
        int32_t index = QueueTask(component, input, output);
        if (index < 0) {
            SkippedRows.emplace_back(row, component.LastError());
            continue;
        }
        // Links the component's task index to its source row for RunControl.
        run.MapTask(index, row);
        ++queued;
    }
    // The count of tasks queued, which may be less than the number of sources.
    return queued;
}
