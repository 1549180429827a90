/*
 * Builds the format and device lists from the shipped and user profile folders, turns the listed
 * files into display names and profile records, and writes the five summary lines for a profile or
 * an analysed sample. Folder listings go through SortedEntries, which sorts with NaturalLess;
 * CollectFiles and the _GetFileList pair build on it, and ChangeFormat, FillBrands and ChangeBrand
 * fill the public lists from them. LoadProfile reads one profile file and turns any optional key
 * it cannot validate into "not set", which Modern then reads. The sample path runs AnalyseSample
 * first, then WriteExtFile or SampleSummaryLines, and ReadExtFile reads back what WriteExtFile
 * stored.
 */
#include "ProfileStore.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <filesystem>
#include <system_error>

#include "IniFile.h"
#include "MediaInfoDll.h"
#include "SampleProfile.h"
#include "TextCodec.h"

namespace fs = std::filesystem;

// Index order matters: ChangeFormat indexes this array and uses each item's text before "(" as the
// preset folder name, so "MP4  (...)" maps to the folder "MP4".
const std::array<const char *, FormatItemCount> FormatItems = {
    "3GP  (适合手机播放)",
    "MP4  (适合手机,MP4播放器,PSP等)",
    "AVI (适合电脑和部分手机 MP4播放器)",
    "MPEG  (VCD、DVD播放机)",
    "WMV (适合电脑部分MP4播放器播放)",
    "RM  (适合电脑播放)",
    "MOV  (适合电脑播放)",
    "MKV  (适合电脑播放)",
    "FLV  (适合电脑播放)",
    "WEBM  (适合网页播放)",
    "音频  (只提取声音)",
};

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Used to compare extensions with the dot included, so ".INI" matches ".ini"; strings of different
// length never match.
bool SameTextAscii(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Names in the order the lists use: runs of digits compare as numbers,
// everything else byte by byte (ASCII letters without case); ties by bytes.
bool NaturalLess(const std::string &a, const std::string &b)
{
    // i and j advance separately, because digit runs of different lengths are consumed in one
    // step.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            // Leading zeros are skipped, but the last digit of a run is kept, so "000" compares as
            // "0" and not as an empty run.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // A longer run of significant digits is the larger number: "2_x" against "10_x"
            // compares runs of length 1 and 2, so "2_x" sorts first without the numbers ever being
            // parsed, and no run overflows.
            if (ie - is != je - js) return ie - is < je - js;
            // Equal-length runs compare as text, which for digits is numeric order.
            int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        char x = LowerAscii(a[i]), y = LowerAscii(b[j]);
        if (x != y) return (unsigned char)x < (unsigned char)y;
        ++i;
        ++j;
    }
    // One string ran out. The one with less text left goes first, so a prefix sorts before its
    // extensions.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Names still equal at this point, such as "007" against "7" or "ABC" against "abc", fall back
    // to byte order. That gives a total order, so std::sort sees no false ties.
    return a < b;
}

// Gives every folder exactly one trailing "/", so callers can append a name directly.
std::string NormalFolder(std::string folder)
{
    folder = TrimBlanks(folder);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// A leading "digits_" ordering prefix is not part of the shown name.
std::string WithoutOrderPrefix(const std::string &name)
{
    size_t i = 0;
    while (i < name.size() && IsDigit(name[i])) ++i;
    // At least one character must follow "_": "03_苹果" becomes "苹果", but "03_" and a name of bare
    // digits stay unchanged.
    if (i > 0 && i + 1 < name.size() && name[i] == '_') return name.substr(i + 1);
    return name;
}

struct TEntry {
    std::string Name;
    bool Folder;
};

// The entries of a folder (hidden ones included), sorted; false when the
// folder cannot be listed.
bool SortedEntries(const std::string &folder, std::vector<TEntry> &entries)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        // is_directory follows symbolic links. An entry whose type cannot be read is treated as a
        // file, so it is never descended into.
        bool isFolder = it->is_directory(typeError);
        entries.push_back({it->path().filename().string(), isFolder && !typeError});
    }
    std::sort(entries.begin(), entries.end(),
              [](const TEntry &a, const TEntry &b) { return NaturalLess(a.Name, b.Name); });
    return true;
}

// Recurses into sub-folders while it walks the sorted entries, so every sub-folder's files enter
// `list` before this folder's own matches, which are held back in `own` until the end.
void CollectFiles(std::vector<std::string> &list, const std::string &folder, const std::string &extension,
                  int depth)
{
    std::vector<TEntry> entries;
    if (!SortedEntries(folder, entries)) return;
    std::vector<std::string> own;
    for (const TEntry &entry : entries) {
        if (entry.Folder) {
            // Symbolic links may loop; real profile trees are shallow.
            if (depth < 16) CollectFiles(list, folder + entry.Name + "/", extension, depth + 1);
            continue;
        }
        size_t dot = entry.Name.rfind('.');
        // Only the text from the last dot onward is compared: "a.b.ini" matches ".ini"; a name
        // without a dot never matches.
        if (dot != std::string::npos && SameTextAscii(entry.Name.substr(dot), extension))
            own.push_back(folder + entry.Name);
    }
    list.insert(list.end(), own.begin(), own.end());
}

bool FolderExists(const std::string &folder)
{
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// Also trims, so " High " reads as "high".
std::string Lower(std::string text)
{
    for (char &c : text) c = LowerAscii(c);
    return TrimBlanks(text);
}

// An exact match against the lowercase known values is required; anything else, including an empty
// value, gives "".
std::string OneOf(const std::string &value, std::initializer_list<const char *> known)
{
    for (const char *k : known)
        if (value == k) return value;
    return "";
}

// "4.1", "5", "5.2": a level of one or two digits and an optional tenth.
std::string LevelText(const std::string &text)
{
    // Only one digit is accepted before an optional "." and one more digit: "4" and "4.1" pass;
    // "41", "4.", "4.12" and "" give "".
    const std::string t = TrimBlanks(text);
    size_t i = 0;
    while (i < t.size() && IsDigit(t[i])) ++i;
    if (i == 0 || i > 1) return "";
    if (i == t.size()) return t;
    if (t[i] == '.' && i + 2 == t.size() && IsDigit(t[i + 1])) return t;
    return "";
}

// An encoder speed preset: a name of letters or a number (SVT-AV1, VP9's cpu-used).
std::string PresetText(const std::string &text)
{
    // After lowercasing, "Slow" passes as "slow". Text of up to 2 digits passes ("8"), while
    // "123", a mix such as "p5", and text over 12 characters give "".
    const std::string t = Lower(text);
    if (t.empty() || t.size() > 12) return "";
    bool digits = true, letters = true;
    for (char c : t) {
        digits = digits && IsDigit(c);
        letters = letters && c >= 'a' && c <= 'z';
    }
    if (digits) return t.size() <= 2 ? t : "";
    return letters ? t : "";
}

std::string TagText(const std::string &text)
{
    const std::string t = TrimBlanks(text);
    // Exactly four ASCII letters or digits after trimming; their case is kept, so "hvc1" and
    // "HVC1" both pass as written.
    if (t.size() != 4) return "";
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c))) return "";
    return t;
}

// "1080P" "8000K": what the summary shows of a modern profile.
std::string KiloText(int32_t bits) { return std::to_string(bits / 1000) + "K"; }

} // namespace

const std::string &TSummaryLines::Line(int i) const
{
    // Any index outside 2..5, including 0 and 6, falls to a default: 1 returns PictureSize and
    // everything else the audio line.
    switch (i) {
    case 1: return PictureSize;
    case 2: return VideoCodec;
    case 3: return VideoBitrate;
    case 4: return FrameRate;
    default: return AudioCodec;
    }
}

TSummaryLines InitialSummaryLines()
{
    // The values are in the field order of TSummaryLines: picture size, codec, bit rate, frame
    // rate, audio.
    return {"视频像素：352 X 288", "视频编码：H263", "视频码率：128Kbps", "帧速率：15fps", "音频编码：AAC"};
}

void ShowProfileSummary(const profile_rec &profile, TSummaryTab tab, TSummaryLines &lines)
{
    // The plain lines are always written first. A profile that is not Modern keeps exactly these,
    // with the bit rate as its raw number.
    lines.PictureSize = "视频像素：" + std::to_string(profile.Width) + "X" + std::to_string(profile.Height);
    lines.VideoCodec = "视频编码：" + profile.VideoCodec;
    lines.VideoBitrate = "视频码率：" + std::to_string(profile.VideoBitrate);
    lines.FrameRate = (tab == stFormat ? "帧速率：" : "桢速率：") + FloatToText(profile.FPS);
    lines.AudioCodec = "音频编码：" + profile.AudioCodec;
    // Invalid optional keys were already cleared by LoadProfile, so a file whose new keys all
    // failed validation takes this early return too.
    if (!profile.Modern()) return;
    // A modern profile tells what a user chooses by: the largest size, the
    // codec with its profile, quality or bit rate, and the sound's details.
    if (profile.AudioOnly) {
        lines.PictureSize = "视频像素：无（只提取声音）";
        lines.VideoCodec = "视频编码：无";
        lines.VideoBitrate = "视频码率：无";
        lines.FrameRate = (tab == stFormat ? "帧速率：" : "桢速率：") + std::string("无");
    } else {
        // With NeverEnlarge the width and height are upper limits, so the line reads as a maximum.
        if (profile.NeverEnlarge)
            lines.PictureSize =
                "视频像素：最大" + std::to_string(profile.Width) + "X" + std::to_string(profile.Height);
        std::string codec = profile.VideoCodec;
        if (!profile.Profile.empty()) codec += " " + profile.Profile;
        if (!profile.Level.empty()) codec += "@" + profile.Level;
        if (!profile.CodecTag.empty()) codec += " (" + profile.CodecTag + ")";
        lines.VideoCodec = "视频编码：" + codec;
        // Constant quality replaces the plain rate text. With Quality 23 and MaxRate 8000000 the
        // line reads "CRF 23，峰值 8000K"; the set bit rate is shown only when there is no peak.
        if (profile.Quality > 0) {
            lines.VideoBitrate = "视频码率：CRF " + std::to_string(profile.Quality);
            if (profile.MaxRate > 0) lines.VideoBitrate += "，峰值 " + KiloText(profile.MaxRate);
            if (profile.MaxRate <= 0 && profile.VideoBitrate > 0)
                lines.VideoBitrate += "，码率 " + KiloText(profile.VideoBitrate);
        } else if (profile.MaxRate > 0) {
            lines.VideoBitrate += "（峰值 " + KiloText(profile.MaxRate) + "）";
        }
        if (profile.NeverEnlarge) lines.FrameRate += "（最大）";
    }
    std::string sound;
    if (profile.AudioBitrate > 0) sound += " " + KiloText(profile.AudioBitrate);
    // A SampleRate of 44100 is divided to 44.1 before FloatToText formats it.
    if (profile.SampleRate > 0) sound += " " + FloatToText(profile.SampleRate / 1000.0) + "kHz";
    // Only Channel 1 is marked; other channel counts add nothing.
    if (profile.Channel == 1) sound += " 单声道";
    // The sound details are appended to the audio line in both the video and the audio-only case.
    lines.AudioCodec += sound;
}

ProfileStore::ProfileStore(std::string programFolder) : FProgramFolder(std::move(programFolder))
{
    // An empty program folder stays empty, so the profile paths become relative
    // ("profiles/devices/").
    if (!FProgramFolder.empty() && FProgramFolder.back() != '/') FProgramFolder += '/';
}

void ProfileStore::_GetFileList(std::vector<std::string> &list, std::string folder,
                                const std::string &extension)
{
    folder = NormalFolder(folder);
    // A missing folder clears `list`; an existing one only appends, so the caller's earlier
    // entries remain.
    if (!FolderExists(folder)) {
        list.clear();
        return;
    }
    CollectFiles(list, folder, extension, 0);
}

void ProfileStore::_GetFileList2(std::vector<std::string> &list, std::string folder)
{
    folder = NormalFolder(folder);
    std::vector<TEntry> entries;
    if (!FolderExists(folder) || !SortedEntries(folder, entries)) {
        list.clear();
        return;
    }
    // Only bare names of sub-folders are collected, not paths; files are ignored.
    for (const TEntry &entry : entries)
        if (entry.Folder) list.push_back(entry.Name);
}

profile_rec ProfileStore::LoadProfile(const std::string &path)
{
    TIniFile ini(path);
    profile_rec p;
    p.Type = ini.ReadString("mediatype", "Type", "");
    p.VideoCodec = ini.ReadString("video", "VideoCodec", "");
    p.VideoBitrate = ini.ReadInteger("video", "VideoBitrate", 0);
    p.Width = ini.ReadInteger("video", "Width", 0);
    p.Height = ini.ReadInteger("video", "Height", 0);
    p.FPS = ini.ReadFloat("video", "FPS", 0);
    p.AspectRatio = ini.ReadFloat("video", "AspectRatio", 0);
    p.AudioCodec = ini.ReadString("audio", "AudioCodec", "");
    p.AudioBitrate = ini.ReadInteger("audio", "AudioBitrate", 0);
    p.SampleRate = ini.ReadInteger("audio", "SampleRate", 0);
    p.Channel = ini.ReadInteger("audio", "Channel", 0);
    p.Volume = ini.ReadInteger("audio", "Volume", 0);

    // Every optional key goes through a validator; a value it rejects reads as empty or 0, the
    // same as an absent key.
    p.Profile = OneOf(Lower(ini.ReadString("video", "Profile", "")), {"baseline", "main", "high", "main10"});
    p.Level = LevelText(ini.ReadString("video", "Level", ""));
    // Negative rates are clamped to 0, which Modern and the summary read as "not set".
    p.MaxRate = std::max(0, ini.ReadInteger("video", "MaxRate", 0));
    p.BufSize = std::max(0, ini.ReadInteger("video", "BufSize", 0));
    p.Quality = ini.ReadInteger("video", "Quality", 0);
    // Quality outside 1..63 means no constant quality; 0 itself already falls here.
    if (p.Quality < 1 || p.Quality > 63) p.Quality = 0;
    p.Preset = PresetText(ini.ReadString("video", "Preset", ""));
    p.PixelFormat = OneOf(Lower(ini.ReadString("video", "PixelFormat", "")), {"yuv420p", "yuv420p10le"});
    p.CodecTag = TagText(ini.ReadString("video", "CodecTag", ""));
    // Only the value 1 turns these flags on; 2 or -1 leave them off.
    p.NeverEnlarge = ini.ReadInteger("video", "NeverEnlarge", 0) == 1;
    p.FastStart = ini.ReadInteger("mediatype", "FastStart", 0) == 1;
    p.AudioOnly = ini.ReadInteger("mediatype", "AudioOnly", 0) == 1;
    return p;
}

bool profile_rec::Modern() const
{
    // The validated values are the ones tested, so an optional key is counted only after it passed
    // LoadProfile's checks.
    return !Profile.empty() || !Level.empty() || MaxRate > 0 || BufSize > 0 || Quality > 0 ||
           !Preset.empty() || !PixelFormat.empty() || !CodecTag.empty() || NeverEnlarge || FastStart ||
           AudioOnly;
}

std::string ProfileStore::ProfileDisplayName(const std::string &path)
{
    // Only "/" separates folders, and the extension is cut at the last dot: "dir/02_a.b.ini" gives
    // "a.b".
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return WithoutOrderPrefix(name);
}

std::string ProfileStore::BrandDisplayName(const std::string &folderName)
{
    return WithoutOrderPrefix(folderName);
}

std::string ProfileStore::PresetFolderName(const std::string &itemText)
{
    // "MP4  (...)" gives "MP4"; text without "(" is only trimmed.
    size_t paren = itemText.find('(');
    return TrimBlanks(paren == std::string::npos ? itemText : itemText.substr(0, paren));
}

int32_t ProfileStore::ValidPosition(int32_t position, size_t count)
{
    // An empty list (count 0) also gives 0, so callers must still check that the list has an item
    // there.
    return position >= 0 && size_t(position) < count ? position : 0;
}

void ProfileStore::SetUserProfileFolder(std::string folder)
{
    // Empty means no user folder; it is kept empty, because NormalFolder would turn it into "/".
    FUserFolder = folder.empty() ? folder : NormalFolder(folder);
}

namespace {

// Appends the files of one folder; a missing folder adds nothing (unlike
// _GetFileList, which clears the list).
void AppendFiles(std::vector<std::string> &list, const std::string &folder)
{
    // Collects into a temporary so that a missing folder cannot clear the entries already
    // gathered.
    std::vector<std::string> found;
    ProfileStore::_GetFileList(found, folder, ".ini");
    list.insert(list.end(), found.begin(), found.end());
}

} // namespace

void ProfileStore::ChangeFormat(int32_t formatIndex)
{
    // Cleared first, so an out-of-range index leaves an empty list.
    FormatPresets.clear();
    if (formatIndex < 0 || formatIndex >= FormatItemCount) return;
    const std::string name = PresetFolderName(FormatItems[formatIndex]);
    AppendFiles(FormatPresets, VideoConvertFolder() + name);
    // User presets live under the same format folder name inside the user's videoconvert/, and
    // they follow the shipped ones.
    if (!FUserFolder.empty()) AppendFiles(FormatPresets, FUserFolder + "videoconvert/" + name);
}

void ProfileStore::FillBrands()
{
    Brands.clear();
    _GetFileList2(Brands, DevicesFolder());
    if (FUserFolder.empty()) return;
    std::vector<std::string> own;
    _GetFileList2(own, FUserFolder + "devices/");
    for (const std::string &brand : own) {
        bool known = false;
        // Brands grows inside this loop, so a user brand matching a shipped brand, or an earlier
        // user brand, by display name is skipped: a shipped "03_苹果" hides a user "苹果".
        for (const std::string &b : Brands) known = known || BrandDisplayName(b) == BrandDisplayName(brand);
        if (!known) Brands.push_back(brand);
    }
}

void ProfileStore::ChangeBrand(int32_t brandIndex)
{
    DeviceModels.clear();
    if (brandIndex < 0 || size_t(brandIndex) >= Brands.size()) return;
    // For a brand that exists only in the user folder this path does not exist and adds nothing;
    // its models then come from the loop below.
    AppendFiles(DeviceModels, DevicesFolder() + Brands[brandIndex]);
    if (FUserFolder.empty()) return;
    // The user's folders of this brand, whatever their ordering prefix.
    std::vector<std::string> own;
    _GetFileList2(own, FUserFolder + "devices/");
    const std::string shown = BrandDisplayName(Brands[brandIndex]);
    // Every user folder with the same display name contributes, in sorted order, because prefixes
    // may differ from the shipped folder's.
    for (const std::string &brand : own)
        if (BrandDisplayName(brand) == shown) AppendFiles(DeviceModels, FUserFolder + "devices/" + brand);
}

std::vector<std::string> ProfileStore::PresetNames() const
{
    std::vector<std::string> names;
    for (const std::string &path : FormatPresets) names.push_back(ProfileDisplayName(path));
    return names;
}

std::vector<std::string> ProfileStore::BrandNames() const
{
    std::vector<std::string> names;
    for (const std::string &folder : Brands) names.push_back(BrandDisplayName(folder));
    return names;
}

std::vector<std::string> ProfileStore::ModelNames() const
{
    std::vector<std::string> names;
    for (const std::string &path : DeviceModels) names.push_back(ProfileDisplayName(path));
    return names;
}

bool ProfileStore::LoadFormatPreset(int32_t position, profile_rec &profile) const
{
    // On false, `profile` is left untouched.
    if (position < 0 || size_t(position) >= FormatPresets.size()) return false;
    profile = LoadProfile(FormatPresets[position]);
    return true;
}

bool ProfileStore::LoadDeviceModel(int32_t position, profile_rec &profile) const
{
    if (position < 0 || size_t(position) >= DeviceModels.size()) return false;
    profile = LoadProfile(DeviceModels[position]);
    return true;
}

TExtFileValues ProfileStore::ReadExtFile() const
{
    TIniFile ini(ExtFile());
    TExtFileValues v;
    v.Type = ini.ReadString("mediatype", "Type", "avi");
    v.Width = ini.ReadString("video", "Width", "320");
    v.Height = ini.ReadString("video", "Height", "240");
    v.VideoBitrate = ini.ReadInteger("video", "VideoBitrate", 512000);
    v.FPS = ini.ReadFloat("video", "FPS", 24);
    // A NaN, zero, negative or rate above 1000 falls back to 24.
    if (!(v.FPS > 0) || v.FPS > 1000) v.FPS = 24;
    v.VideoEncoder = TrimBlanks(ini.ReadString("video", "Encoder", ""));
    v.VideoTag = TagText(ini.ReadString("video", "CodecTag", ""));
    // The key is read twice; its trimmed text is kept only when RateValue finds a positive rate in
    // it, otherwise it stays empty.
    v.FrameRate = RateValue(ini.ReadString("video", "FrameRate", "")) > 0
                      ? TrimBlanks(ini.ReadString("video", "FrameRate", ""))
                      : "";
    // -1 marks a file written before these keys existed; WriteExtFile writes 0 or 1.
    v.HasVideo = ini.ReadInteger("video", "HasVideo", -1);
    v.AudioEncoder = TrimBlanks(ini.ReadString("audio", "Encoder", ""));
    v.AudioSampleRate = std::max(0, ini.ReadInteger("audio", "SampleRate", 0));
    v.AudioChannels = std::max(0, ini.ReadInteger("audio", "Channel", 0));
    v.AudioBitrate = std::max(0, ini.ReadInteger("audio", "AudioBitrate", 0));
    v.HasAudio = ini.ReadInteger("audio", "HasAudio", -1);
    return v;
}

bool ProfileStore::WriteExtFile(const TSampleInfo &info, std::string &error) const
{
    TIniFile ini(ExtFile());
    // The && chain stops at the first failed write, so later keys are left as they were on disk,
    // and `error` takes the ini's last error.
    bool ok = ini.WriteString("mediatype", "Type", info.FileExtension) &&
              ini.WriteString("video", "VideoCodec", info.VideoCodec) &&
              ini.WriteFloat("video", "VideoBitrate", info.VideoBitrate) &&
              ini.WriteInteger("video", "Width", info.Width) &&
              ini.WriteInteger("video", "Height", info.Height) &&
              ini.WriteFloat("video", "FPS", info.FrameRate) &&
              ini.WriteString("audio", "AudioCodec", info.AudioCodec);
    // What reproduces the sample: its encoders, exact rate and sound.
    const TSampleEncoders enc = ChooseSampleEncoders(info);
    // The encoder and tag written here are the ones ChooseSampleEncoders picked for this sample,
    // so ReadExtFile later returns that same choice.
    ok = ok && ini.WriteInteger("video", "HasVideo", info.HasVideo() ? 1 : 0) &&
         ini.WriteString("video", "Encoder", enc.VideoEncoder) &&
         ini.WriteString("video", "CodecTag", enc.VideoTag) &&
         ini.WriteString("video", "FrameRate", info.FrameRateText) &&
         ini.WriteInteger("audio", "HasAudio", info.HasAudio() ? 1 : 0) &&
         ini.WriteString("audio", "Encoder", enc.AudioEncoder) &&
         ini.WriteInteger("audio", "SampleRate", info.AudioSampleRate) &&
         ini.WriteInteger("audio", "Channel", info.AudioChannels) &&
         ini.WriteInteger("audio", "AudioBitrate", info.AudioBitrate);
    if (!ok) error = ini.LastError();
    return ok;
}

bool AnalyseSample(const std::string &path, TSampleInfo &info, std::string &message)
{
    std::error_code ec;
    // Checked before the reader is created; a missing path or a folder fails with this message.
    if (!fs::is_regular_file(path, ec)) {
        message = "无法读取视频文件 " + path + "！";
        return false;
    }
    TMediaInfoDll reader(path);
    TSampleInfo result;
    result.FileExtension = reader.GetFileExtension();
    result.VideoCodec = Utf16ToUtf8(reader.GetVideoCodec());
    result.VideoBitrate = reader.GetBitRate();
    result.Width = reader.GetWidth();
    result.Height = reader.GetHeight();
    try {
        // A frame rate the reader cannot give counts as 0 and does not make the analysis fail.
        result.FrameRate = reader.GetFrameRate();
    } catch (const MediaInfoException &) {
        result.FrameRate = 0;
    }
    result.AudioCodec = Utf16ToUtf8(reader.GetAudioCodec(0));
    using K = TMediaInfoDll;
    result.VideoFormat = reader.GetText(K::ikVideo, 0, "Format");
    result.VideoFormatVersion = reader.GetText(K::ikVideo, 0, "Format_Version");
    result.AudioFormat = reader.GetText(K::ikAudio, 0, "Format");
    result.AudioFormatProfile = reader.GetText(K::ikAudio, 0, "Format_Profile");
    // The exact rate: the reader's fraction where it has one (30000/1001),
    // else its decimal read as the NTSC rate it rounds.
    const int64_t num = TextToInt64(reader.GetText(K::ikVideo, 0, "FrameRate_Num"), 0);
    const int64_t den = TextToInt64(reader.GetText(K::ikVideo, 0, "FrameRate_Den"), 0);
    // Both parts must be positive, and the whole-number rate at most 1000. Num 25 with den 1 gives
    // "25"; 30000 with 1001 gives "30000/1001".
    if (num > 0 && den > 0 && num / den <= 1000)
        result.FrameRateText =
            den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
    else
        result.FrameRateText = RateText(result.FrameRate);
    if (result.VideoBitrate <= 0) {
        // Streams without their own figure (WebM, MKV): the file's rate less the sound's.
        const double overall = TextToFloat(reader.GetText(K::ikGeneral, 0, "OverallBitRate"), 0);
        const double sound = TextToFloat(reader.GetText(K::ikAudio, 0, "BitRate"), 0);
        // With an overall rate of 2128000 and audio at 128000, the video gets 2000000. A file
        // without a picture keeps 0.
        if (overall - sound > 0 && result.HasVideo()) result.VideoBitrate = std::round(overall - sound);
    }
    result.AudioSampleRate = int32_t(TextToInt64(reader.GetText(K::ikAudio, 0, "SamplingRate"), 0));
    result.AudioChannels = int32_t(TextToInt64(reader.GetText(K::ikAudio, 0, "Channel(s)"), 0));
    // The bit rate is read as a float and then truncated to an integer.
    result.AudioBitrate = int32_t(TextToFloat(reader.GetText(K::ikAudio, 0, "BitRate"), 0));
    // Failure is declared only when the file has no video codec, no audio codec and no width.
    if (result.VideoCodec.empty() && result.AudioCodec.empty() && result.Width == 0) {
        message = "无法分析视频文件 " + path + "：其中没有可识别的视频或音频。";
        return false;
    }
    // `info` is assigned only on success; on failure the caller's value is unchanged.
    info = result;
    return true;
}

TSummaryLines SampleSummaryLines(const TSampleInfo &info)
{
    TSummaryLines lines;
    // The plain lines come first; the lines that follow overwrite or extend them with what the
    // conversion will do.
    lines.PictureSize = "视频像素：" + std::to_string(info.Width) + "X" + std::to_string(info.Height);
    lines.VideoCodec = "视频编码：" + info.VideoCodec;
    lines.VideoBitrate = "视频码率：" + FloatToText(info.VideoBitrate);
    lines.FrameRate = "帧速率：" + FloatToText(info.FrameRate);
    lines.AudioCodec = "音频编码：" + info.AudioCodec;
    // What the conversion makes of it: a codec nothing here encodes is
    // replaced by the container's usual one, and the line says so.
    const TSampleEncoders enc = ChooseSampleEncoders(info);
    if (!info.FrameRateText.empty())
        lines.FrameRate = "帧速率：" + FloatToText(std::round(RateValue(info.FrameRateText) * 1000) / 1000);
    // Without a picture, the picture and codec lines say so, but the bit rate and frame rate lines
    // keep their values.
    if (!info.HasVideo()) {
        lines.PictureSize = "视频像素：无（只有声音）";
        lines.VideoCodec = "视频编码：无";
    } else if (enc.VideoFallback) {
        lines.VideoCodec += "（无法编码此格式，改用 " + enc.VideoName + "）";
    } else {
        // The output encoder's name is shown, followed by its tag when there is one.
        lines.VideoCodec +=
            "（输出 " + enc.VideoName + (enc.VideoTag.empty() ? "" : " " + enc.VideoTag) + "）";
    }
    if (!info.HasAudio())
        lines.AudioCodec = "音频编码：无（没有声音）";
    else if (enc.AudioFallback)
        lines.AudioCodec += "（无法编码此格式，改用 " + enc.AudioName + "）";
    return lines;
}
