#include "CustomProfile.h"

#include <unistd.h>

#include <cstring>

#include "IniFile.h"
#include "OutputAssembly.h"
#include "ProfileStore.h"

namespace {

// A positive whole number that fits the field's type.
bool PositiveNumber(const std::string &text, int32_t &value)
{
    std::string t = TrimBlanks(text);
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return ParseInt32(t, value) && value > 0;
}

int32_t NumberOf(const std::string &text)
{
    int32_t value = 0;
    return PositiveNumber(text, value) ? value : 0;
}

// What an encoder of the custom types accepts. The engine turns a frame
// size that is not a multiple of 2 away for every encoder; RealVideo 2 needs
// multiples of 4, and its key frames beyond 1280x720 outgrow a RealMedia
// packet. MPEG-4 Part 2 codes each dimension in 13 bits. libx264 takes its
// bit rate in whole kbit/s, so below 1000 bit/s it has none. VP9 takes any
// size. The bytes per
// pixel are what a conversion holds in memory per picture pixel (reference
// and look-ahead pictures), measured at 1920x1080.
struct TEncoderLimits {
    const char *Codec;
    int32_t SizeMultiple;
    int32_t MaxWidth;
    int32_t MaxHeight;
    int32_t MinBitrate;
    uint64_t BytesPerPixel;
};
const TEncoderLimits EncoderLimits[] = {
    {"mpeg4", 2, 8191, 8191, 1, 30},         {"avc", 2, 16384, 16384, 1000, 140},
    {"libx264", 2, 16384, 16384, 1000, 140}, {"wmv2", 2, 0, 0, 1, 30},
    {"rv20", 4, 1280, 720, 1, 30},           {"flv", 2, 65535, 65535, 1, 30},
    {"libvpx-vp9", 1, 65536, 65536, 1, 170},
};
const TEncoderLimits DefaultLimits = {"", 2, 0, 0, 1, 140};
// What a conversion takes whatever its size (libraries, buffers, sound).
constexpr uint64_t BaseBytes = 64ull << 20;

const TEncoderLimits &LimitsOf(const char *codec)
{
    for (const TEncoderLimits &limits : EncoderLimits)
        if (codec && std::strcmp(limits.Codec, codec) == 0) return limits;
    return DefaultLimits;
}

// "MP4" of "MP4  (适合手机,MP4播放器,PSP等)".
std::string ShortTypeName(int32_t typeIndex, const std::string &typeText)
{
    std::string text = typeIndex >= 0 && typeIndex < FormatItemCount ? FormatItems[typeIndex] : typeText;
    const size_t end = text.find_first_of(" (");
    return TrimBlanks(end == std::string::npos ? text : text.substr(0, end));
}

// Whole megabytes below 10 GB, else tenths of gigabytes.
std::string MemoryText(uint64_t bytes)
{
    const uint64_t mb = bytes >> 20;
    if (mb < 10240) return std::to_string(mb) + " MB";
    const uint64_t tenths = (bytes * 10) >> 30;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

} // namespace

void CustomProfile::Reset()
{
    PanelOpen = false;
    TypeIndex = 0;
    TypeText = FormatItems[0];
    Width = "220";
    Height = "176";
    Bitrate = "38400";
    Fps = "15";
}

bool CustomProfile::AcceptKey(char32_t character)
{
    return character == 8 || (character >= '0' && character <= '9');
}

std::string CustomProfile::StartCheck() const
{
    if (TrimBlanks(TypeText).empty()) return "请选择视频要转换的类型！";
    if (TrimBlanks(Width).empty()) return "请输入视频尺寸！";
    if (TrimBlanks(Height).empty()) return "请输入视频尺寸！";
    if (TrimBlanks(Bitrate).empty()) return "请输入视频比特率！";
    if (TrimBlanks(Fps).empty()) return "请输入视频帧速率！";
    return "";
}

std::string CustomProfile::PickCheck() const
{
    if (!PanelOpen) return "请设定对应视频参数！";
    if (TrimBlanks(Width).empty() || TrimBlanks(Height).empty()) return "请设定输入视频尺寸！";
    if (TrimBlanks(Bitrate).empty()) return "请输入视频比特率！";
    if (TrimBlanks(Fps).empty()) return "请输入帧速率！";
    // Text pasted past the key filter, or a zero.
    int32_t v;
    if (!PositiveNumber(Width, v) || !PositiveNumber(Height, v)) return "视频尺寸必须是大于 0 的整数！";
    if (!PositiveNumber(Bitrate, v)) return "视频比特率必须是大于 0 的整数！";
    if (!PositiveNumber(Fps, v)) return "帧速率必须是大于 0 的整数！";
    return LimitCheck(MachineMemoryBytes());
}

std::string CustomProfile::LimitCheck(uint64_t memoryBytes) const
{
    const TCustomTypeRow *row = CustomTableRow(TypeIndex);
    // A type without pictures (sound only) has no picture limits.
    if (row && !row->Codec) return "";
    const TEncoderLimits &limits = LimitsOf(row ? row->Codec : nullptr);
    const std::string type = ShortTypeName(TypeIndex, TypeText);
    const int32_t width = WidthValue(), height = HeightValue(), bitrate = BitrateValue();
    const std::string size = std::to_string(width) + "X" + std::to_string(height);
    if (width % limits.SizeMultiple != 0 || height % limits.SizeMultiple != 0)
        return "视频尺寸 " + size + " 不能用于 " + type + "：宽度和高度必须是 " +
               std::to_string(limits.SizeMultiple) + " 的倍数。";
    if ((limits.MaxWidth > 0 && width > limits.MaxWidth) ||
        (limits.MaxHeight > 0 && height > limits.MaxHeight))
        return "视频尺寸 " + size + " 超出 " + type + " 的上限：最大为 " + std::to_string(limits.MaxWidth) +
               "X" + std::to_string(limits.MaxHeight) + "。";
    if (bitrate < limits.MinBitrate)
        return "视频比特率 " + std::to_string(bitrate) + " 低于 " + type + " 的下限：至少为 " +
               std::to_string(limits.MinBitrate) + "。";
    const uint64_t needed = BaseBytes + uint64_t(width) * uint64_t(height) * limits.BytesPerPixel;
    if (memoryBytes > 0 && needed > memoryBytes)
        return "视频尺寸 " + size + " 过大：用 " + type + " 转换约需 " + MemoryText(needed) +
               " 内存，本机最多可用 " + MemoryText(memoryBytes) + "。";
    return "";
}

uint64_t CustomProfile::MachineMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0; // unknown: no memory bound
    return uint64_t(pages) * uint64_t(pageSize) / 2;
}

int32_t CustomProfile::WidthValue() const { return NumberOf(Width); }
int32_t CustomProfile::HeightValue() const { return NumberOf(Height); }
int32_t CustomProfile::BitrateValue() const { return NumberOf(Bitrate); }
int32_t CustomProfile::FpsValue() const { return NumberOf(Fps); }
