// The profile files and their lists: the format tab's presets (one folder
// per output format under profiles/videoconvert/), the device tab's brands
// and models (one folder per brand under profiles/devices/), the profile
// record, the five summary lines and extfile.ini (the sample analysis).
//
// Order: a folder's entries are taken sorted by name, digits compared as
// numbers ("2_x" before "10_x"), whatever order the file system lists them
// in. A file or folder name may begin with an ordering prefix, digits and
// "_" ("03_苹果"), which the lists do not show. A folder's sub-folders come
// first (recursively), then its own ".ini" files.
//
// Paths are UTF-8. Nothing is cached: every load reads its file. A missing
// folder gives an empty list, a missing file all defaults. User-interface
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One profile as read from a profile file.
struct profile_rec {
    std::string Type;
    std::string VideoCodec;
    int32_t VideoBitrate = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    double FPS = 0;
    double AspectRatio = 0;
    std::string AudioCodec;
    int32_t AudioBitrate = 0;
    int32_t SampleRate = 0;
    int32_t Channel = 0;
    int32_t Volume = 0;

    // Keys beyond the 2010 layout, all optional; a value that does not
    // parse or is not one of the known ones reads as "not set".
    std::string Profile;       // [video] Profile: "high", "main", "main10", "baseline"
    std::string Level;         // [video] Level: "4.1", "5.1"
    int32_t MaxRate = 0;       // [video] MaxRate: peak bits/s (VBV)
    int32_t BufSize = 0;       // [video] BufSize: VBV buffer, bits
    int32_t Quality = 0;       // [video] Quality: constant quality (CRF), 1..63; 0 none
    std::string Preset;        // [video] Preset: the encoder's speed preset
    std::string PixelFormat;   // [video] PixelFormat: "yuv420p" or "yuv420p10le"
    std::string CodecTag;      // [video] CodecTag: four characters ("hvc1")
    bool NeverEnlarge = false; // [video] NeverEnlarge=1: size and rate are limits
    bool FastStart = false;    // [mediatype] FastStart=1: moov before mdat
    bool AudioOnly = false;    // [mediatype] AudioOnly=1: the sound alone

    // Whether the file uses any of the keys above. Such a file's audio
    // values (AudioBitrate, SampleRate, Channel) are used too; a file
    // without them converts exactly as before.
    bool Modern() const;
};

// Which tab a summary is written for: the frame-rate line's prefix differs.
enum TSummaryTab { stFormat, stDevice };

// The five summary lines under the output settings.
struct TSummaryLines {
    std::string PictureSize;  // "视频像素：352 X 288" at first
    std::string VideoCodec;   // "视频编码：H263"
    std::string VideoBitrate; // "视频码率：128Kbps"
    std::string FrameRate;    // "帧速率：15fps"
    std::string AudioCodec;   // "音频编码：AAC"; chooses the audio encoder of a task

    // Line i, 1 to 5.
    const std::string &Line(int i) const;
};

// The texts before any profile is loaded.
TSummaryLines InitialSummaryLines();
// Writes the five lines from `profile`.
void ShowProfileSummary(const profile_rec &profile, TSummaryTab tab, TSummaryLines &lines);

// What the sample analysis found in a video (media-information reader).
struct TSampleInfo {
    std::string FileExtension; // without the dot, as the reader reports it
    std::string VideoCodec;
    double VideoBitrate = 0; // bits/s
    int32_t Width = 0;
    int32_t Height = 0;
    double FrameRate = 0;
    std::string AudioCodec; // of the first audio stream

    // What the conversion needs to reproduce the sample (the reader's
    // "Format" names: "AVC", "HEVC", "VP9", "AAC", "Opus", ...; without
    // them the codec names above stand in).
    std::string VideoFormat = {}, VideoFormatVersion = {};
    std::string AudioFormat = {}, AudioFormatProfile = {};
    std::string FrameRateText = {}; // exact: "30000/1001", "25"; empty unknown
    int32_t AudioSampleRate = 0, AudioChannels = 0, AudioBitrate = 0;

    bool HasVideo() const { return Width > 0 && Height > 0; }
    bool HasAudio() const { return !AudioFormat.empty() || !AudioCodec.empty(); }
};

// extfile.ini as the sample tab reads it back, with its defaults.
struct TExtFileValues {
    std::string Type = "avi";
    std::string Width = "320";
    std::string Height = "240";
    int32_t VideoBitrate = 512000;
    double FPS = 24; // 29.97 stays 29.97 (an integer read would make it 24)

    // Written by this version's analysis; empty or 0 in an older file.
    std::string VideoEncoder; // "libx265"; empty: the analysis named none
    std::string VideoTag;     // "hvc1"
    std::string FrameRate;    // exact rate text
    std::string AudioEncoder;
    int32_t AudioSampleRate = 0, AudioChannels = 0, AudioBitrate = 0;
    int32_t HasVideo = -1, HasAudio = -1; // -1: not written (older file)
};

inline constexpr int FormatItemCount = 11;
// The items of the format list and of the custom type list: the nine of
// 2010, then WEBM and the sound alone.
extern const std::array<const char *, FormatItemCount> FormatItems;

class ProfileStore {
public:
    // `programFolder`: UTF-8 with a trailing "/".
    explicit ProfileStore(std::string programFolder);

    // Appends the ".ini"-like files (extension compared without case) under
    // `folder`, sub-folders' files first; clears `list` when the folder does
    // not exist. `folder` is trimmed and given a trailing "/".
    static void _GetFileList(std::vector<std::string> &list, std::string folder,
                             const std::string &extension);
    // Appends the names of the immediate sub-folders of `folder`; clears
    // `list` when the folder does not exist.
    static void _GetFileList2(std::vector<std::string> &list, std::string folder);

    // Reads every key of a profile file with its default.
    static profile_rec LoadProfile(const std::string &path);

    // The name a list shows for a profile file (file name without folder,
    // extension and ordering prefix) or a brand folder (without prefix).
    static std::string ProfileDisplayName(const std::string &path);
    static std::string BrandDisplayName(const std::string &folderName);
    // The folder of a format item: its text up to the first "(", trimmed.
    static std::string PresetFolderName(const std::string &itemText);

    // A remembered position that no longer exists in a list of `count`
    // items reads as 0.
    static int32_t ValidPosition(int32_t position, size_t count);

    std::string VideoConvertFolder() const { return FProgramFolder + "profiles/videoconvert/"; }
    std::string DevicesFolder() const { return FProgramFolder + "profiles/devices/"; }
    // ProgramFolder + "extfile.ini" unless SetExtFile named another file
    // (the command line's sample analysis, which leaves the window's alone).
    std::string ExtFile() const { return FExtFile.empty() ? FProgramFolder + "extfile.ini" : FExtFile; }
    void SetExtFile(std::string path) { FExtFile = std::move(path); }
    // The user's own profiles/ (an installed program: TSettingsLocation's
    // UserProfileFolder), whose files follow the shipped ones in every list:
    // a user's preset of a format after the shipped presets, a user's brand
    // after the shipped brands (a folder with a shipped brand's name adds its
    // models after the shipped models). Empty: shipped files only.
    void SetUserProfileFolder(std::string folder);
    const std::string &UserProfileFolder() const { return FUserFolder; }

    // The lists. FormatPresets and DeviceModels hold full paths; Brands the
    // brand folders' names as they are on disk.
    std::vector<std::string> FormatPresets;
    std::vector<std::string> Brands;
    std::vector<std::string> DeviceModels;

    // Refills FormatPresets for format item `formatIndex` (0..8; others
    // empty the list).
    void ChangeFormat(int32_t formatIndex);
    // Refills Brands from the devices folder.
    void FillBrands();
    // Refills DeviceModels for Brands[brandIndex] (out of range: empty).
    void ChangeBrand(int32_t brandIndex);

    // The display names of the lists, in list order.
    std::vector<std::string> PresetNames() const;
    std::vector<std::string> BrandNames() const;
    std::vector<std::string> ModelNames() const;

    // The profile at a position of FormatPresets / DeviceModels; false when
    // the position is out of range.
    bool LoadFormatPreset(int32_t position, profile_rec &profile) const;
    bool LoadDeviceModel(int32_t position, profile_rec &profile) const;

    // extfile.ini read back as the sample tab uses it.
    TExtFileValues ReadExtFile() const;
    // Writes the analysis into extfile.ini; false with `error` when the file
    // cannot be written.
    bool WriteExtFile(const TSampleInfo &info, std::string &error) const;

private:
    std::string FProgramFolder;
    std::string FExtFile;
    std::string FUserFolder;
};

// Reads a sample video with the media-information reader. False with a
// message when the reader cannot read the file at all; a file without a
// picture gives Width and Height 0 (the pick on the sample tab refuses it).
bool AnalyseSample(const std::string &path, TSampleInfo &info, std::string &message);
// The summary lines of an analysed sample.
TSummaryLines SampleSummaryLines(const TSampleInfo &info);
