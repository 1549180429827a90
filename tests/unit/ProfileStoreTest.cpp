// Profile folders and their lists, profile files, the summary lines,
// extfile.ini, and the shipped profile files against the built-in tables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <set>

#include "IniFile.h"
#include "OutputAssembly.h"
#include "ProfileStore.h"
#include "TestSupport.h"

namespace {

// A failing ASSERT in a void helper returns only from the helper; the test then goes on.
void MakeFolder(const std::string &path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// Strips root from each path that starts with it and leaves other paths unchanged; for example,
// "/t/MP4/sub/x.ini" with root "/t/MP4/" becomes "sub/x.ini".
std::vector<std::string> Relative(const std::vector<std::string> &paths, const std::string &root)
{
    std::vector<std::string> out;
    for (const std::string &p : paths)
        out.push_back(p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p);
    return out;
}

} // namespace

// The folder mixes .ini files of several name forms, a .bak file, a text file, nested subfolders
// and an empty subfolder.
TEST(ProfileStore, FileListTakesSubFoldersFirstAndIniFilesOfAnyCase)
{
    TTempFolder t;
    std::string root = t.Path() + "/MP4";
    MakeFolder(root);
    for (const char *name :
         {"b.ini", "A.INI", "c.ini.bak", "notes.txt", "10_y.ini", "2_z.ini", ".hidden.ini"})
        WriteFile(root + "/" + name, "");
    MakeFolder(root + "/sub");
    WriteFile(root + "/sub/x.ini", "");
    MakeFolder(root + "/sub/deeper");
    WriteFile(root + "/sub/deeper/w.Ini", "");
    MakeFolder(root + "/a-empty");

    std::vector<std::string> list{"kept"};
    // Going by the expected list: the earlier "kept" entry remains and new paths are appended;
    // spaces around the path are trimmed; subfolders are listed before the folder's own files,
    // deeper ones first; the extension matches in any case while ".ini.bak" and .txt are dropped;
    // dot-files are included; and leading numbers compare by value, so 2_z.ini precedes 10_y.ini.
    // The empty folder adds nothing.
    ProfileStore::_GetFileList(list, "  " + root + "  ", ".ini");
    std::vector<std::string> expected{"kept",    "sub/deeper/w.Ini", "sub/x.ini", ".hidden.ini",
                                      "2_z.ini", "10_y.ini",         "A.INI",     "b.ini"};
    EXPECT_EQ(Relative(list, root + "/"), expected);

    // A missing folder leaves the list empty, dropping the earlier entries as well.
    ProfileStore::_GetFileList(list, root + "/missing", ".ini");
    EXPECT_TRUE(list.empty());

    std::vector<std::string> brands{"old"};
    // _GetFileList2 appends only the subfolder names, sorted, after the existing entries; a
    // trailing slash on the path is accepted, and a missing folder clears the list.
    ProfileStore::_GetFileList2(brands, t.Path() + "/MP4/");
    EXPECT_EQ(brands, (std::vector<std::string>{"old", "a-empty", "sub"}));
    ProfileStore::_GetFileList2(brands, t.Path() + "/none");
    EXPECT_TRUE(brands.empty());
}

TEST(ProfileStore, ListsShowNamesWithoutOrderingPrefixes)
{
    // Display names drop ".ini" and a leading digits-and-underscore prefix. Digits followed by a
    // space or by letters stay, and "5_" stays because nothing follows its underscore.
    EXPECT_EQ(ProfileStore::ProfileDisplayName("/p/devices/03_苹果/12_iPod 320x240.ini"), "iPod 320x240");
    EXPECT_EQ(ProfileStore::ProfileDisplayName("/p/2010 版.ini"), "2010 版");
    EXPECT_EQ(ProfileStore::ProfileDisplayName("/p/720p.ini"), "720p");
    EXPECT_EQ(ProfileStore::ProfileDisplayName("/p/5_.ini"), "5_");
    EXPECT_EQ(ProfileStore::BrandDisplayName("25_七彩虹"), "七彩虹");
    EXPECT_EQ(ProfileStore::BrandDisplayName("LG"), "LG");
    EXPECT_EQ(ProfileStore::PresetFolderName(FormatItems[1]), "MP4");
    EXPECT_EQ(ProfileStore::PresetFolderName("  RealMedia  "), "RealMedia");
    // ValidPosition keeps an index inside 0 to count − 1 and turns anything else, such as 4 of 4
    // or −1, into 0.
    EXPECT_EQ(ProfileStore::ValidPosition(3, 4), 3);
    EXPECT_EQ(ProfileStore::ValidPosition(4, 4), 0);
    EXPECT_EQ(ProfileStore::ValidPosition(-1, 4), 0);
}

TEST(ProfileStore, LoadProfileReadsEveryKeyWithItsDefault)
{
    TTempFolder t;
    // A missing file gives empty strings and zero numbers.
    profile_rec none = ProfileStore::LoadProfile(t.File("missing.ini"));
    EXPECT_EQ(none.Type, "");
    EXPECT_EQ(none.Width, 0);
    EXPECT_EQ(none.FPS, 0);

    // Unparsable numbers read as 0, FPS keeps its fraction as 29.97, and "1,5" reads as 0 because
    // the comma is not taken as a decimal point.
    WriteFile(t.File("p.ini"),
              "[MediaType]\ntype=mp4\n[video]\nVideoCodec=MPEG4\nVideoBitrate=junk\nWidth=480\n"
              "Height=272\nFPS=29.97\nAspectRatio=1,5\n[audio]\nAudioCodec=AAC\nAudioBitrate=128000\n"
              "SampleRate=44100\nChannel=2\nVolume=x\n");
    profile_rec p = ProfileStore::LoadProfile(t.File("p.ini"));
    EXPECT_EQ(p.Type, "mp4");
    EXPECT_EQ(p.VideoCodec, "MPEG4");
    EXPECT_EQ(p.VideoBitrate, 0);
    EXPECT_EQ(p.Width, 480);
    EXPECT_EQ(p.Height, 272);
    EXPECT_DOUBLE_EQ(p.FPS, 29.97);
    EXPECT_EQ(p.AspectRatio, 0);
    EXPECT_EQ(p.AudioCodec, "AAC");
    EXPECT_EQ(p.AudioBitrate, 128000);
    EXPECT_EQ(p.SampleRate, 44100);
    EXPECT_EQ(p.Channel, 2);
    EXPECT_EQ(p.Volume, 0);
}

TEST(ProfileStore, SummaryLines)
{
    // Line(n) picks a summary line by position: 1 is the picture size and 5 is the audio codec.
    // The initial picture-size line has spaces around the X, while filled lines have none.
    TSummaryLines lines = InitialSummaryLines();
    EXPECT_EQ(lines.Line(1), "视频像素：352 X 288");
    EXPECT_EQ(lines.Line(5), "音频编码：AAC");
    profile_rec p;
    p.Width = 480;
    p.Height = 272;
    p.VideoCodec = "MPEG4";
    p.VideoBitrate = 512000;
    p.FPS = 25;
    p.AudioCodec = "MP3";
    ShowProfileSummary(p, stFormat, lines);
    EXPECT_EQ(lines.PictureSize, "视频像素：480X272");
    EXPECT_EQ(lines.VideoCodec, "视频编码：MPEG4");
    EXPECT_EQ(lines.VideoBitrate, "视频码率：512000");
    EXPECT_EQ(lines.FrameRate, "帧速率：25");
    EXPECT_EQ(lines.AudioCodec, "音频编码：MP3");
    p.FPS = 29.97;
    // The device tab's frame-rate label uses a different first character from the format tab's,
    // and 29.97 is printed without trailing zeros.
    ShowProfileSummary(p, stDevice, lines);
    EXPECT_EQ(lines.FrameRate, "桢速率：29.97");

    TSampleInfo info{"mp4", "AVC", 1500000.5, 640, 480, 29.97, "AAC"};
    TSummaryLines sample = SampleSummaryLines(info);
    EXPECT_EQ(sample.PictureSize, "视频像素：640X480");
    // The sample's bitrate is a double and keeps its fraction in the summary.
    EXPECT_EQ(sample.VideoBitrate, "视频码率：1500000.5");
    EXPECT_EQ(sample.FrameRate, "帧速率：29.97");
    EXPECT_EQ(sample.AudioCodec, "音频编码：AAC");
}

TEST(ProfileStore, ExtFileReadsBackItsIntegersAsTheAssemblyUsesThem)
{
    TTempFolder t;
    ProfileStore store(t.Path() + "/");
    // Without extfile.ini, ReadExtFile returns avi, 320x240, 512000 and 24 fps.
    TExtFileValues none = store.ReadExtFile();
    EXPECT_EQ(none.Type, "avi");
    EXPECT_EQ(none.Width, "320");
    EXPECT_EQ(none.Height, "240");
    EXPECT_EQ(none.VideoBitrate, 512000);
    EXPECT_EQ(none.FPS, 24);

    std::string error;
    ASSERT_TRUE(store.WriteExtFile({"mp4", "AVC", 1500000, 640, 480, 29.97, "AAC"}, error)) << error;
    // The 2010 keys, then what reproduces the sample: its encoders, its
    // exact rate (none given here) and its sound.
    EXPECT_EQ(ReadFile(t.File("extfile.ini")),
              "[mediatype]\nType=mp4\n\n[video]\nVideoCodec=AVC\nVideoBitrate=1500000\n"
              "Width=640\nHeight=480\nFPS=29.97\nHasVideo=1\nEncoder=libx264\nCodecTag=\nFrameRate=\n\n"
              "[audio]\nAudioCodec=AAC\nHasAudio=1\nEncoder=aac\nSampleRate=0\nChannel=0\nAudioBitrate=0\n");
    TExtFileValues v = store.ReadExtFile();
    EXPECT_EQ(v.Type, "mp4");
    EXPECT_EQ(v.Width, "640");
    EXPECT_EQ(v.VideoBitrate, 1500000);
    EXPECT_EQ(v.FPS, 29.97); // not read as an integer, which made it 24
    EXPECT_EQ(v.VideoEncoder, "libx264");
    EXPECT_EQ(v.AudioEncoder, "aac");
    EXPECT_EQ(v.HasVideo, 1);
    EXPECT_EQ(v.HasAudio, 1);

    // SetExtFile points the store at another path; that file does not exist, so the defaults come
    // back.
    store.SetExtFile(t.File("other.ini"));
    EXPECT_EQ(store.ReadExtFile().Type, "avi");
}

// Every shipped profile file sits at the position of its table row and
// agrees with it; the lists hold exactly the table's rows.
TEST(ProfileStore, ShippedProfilesMatchTheBuiltInTables)
{
    ProfileStore store(std::string(VIDMORPH_PROGRAM_DIR) + "/");
    // check compares a loaded profile with its table row: the size as "WxH", the bitrate, the
    // extension, and the frame rate, which a TargetNorm of 2 forces to 29.97.
    auto check = [](const std::string &path, const TProfileRow &row, const std::string &ext) {
        profile_rec p = ProfileStore::LoadProfile(path);
        EXPECT_EQ(std::to_string(p.Width) + "x" + std::to_string(p.Height), row.Size) << path;
        EXPECT_EQ(p.VideoBitrate, row.Bitrate) << path;
        double fps = row.TargetNorm == 2 ? 29.97 : row.Fps;
        EXPECT_DOUBLE_EQ(p.FPS, fps) << path;
        EXPECT_EQ("." + p.Type, ext) << path;
        // The audio line names an encoder the container carries (WMV takes
        // WMA whatever the line says; VCD and SVCD discs carry MP2).
        std::string encoder = AudioEncoderOfSummary("音频编码：" + p.AudioCodec);
        if (ext == ".wmv")
            EXPECT_EQ(p.AudioCodec, "WMA") << path;
        else if (row.Target == 1 || row.Target == 2)
            EXPECT_EQ(p.AudioCodec, "MP2") << path;
        else
            EXPECT_FALSE(encoder.empty()) << path;
        // Both codec names are lowercased; a null row codec becomes empty, "avc" becomes "h264",
        // and "mpeg2video" or "mpeg1video" is cut to its first five characters, such as "mpeg2".
        std::string codec = p.VideoCodec;
        for (char &c : codec) c = char(std::tolower((unsigned char)c));
        std::string rowCodec = row.Codec ? row.Codec : "";
        if (ext == ".mkv") rowCodec = "h264"; // the container's adjustment
        if (rowCodec == "avc" || rowCodec == "mpeg2video" || rowCodec == "mpeg1video")
            rowCodec = rowCodec == "avc" ? "h264" : rowCodec.substr(0, 5);
        EXPECT_EQ(codec, rowCodec) << path;
    };
    // unique flags any name whose leading digits are followed by an underscore, that is, an
    // ordering prefix left in place, and reports whether the names have no duplicates.
    auto unique = [](const std::vector<std::string> &names) {
        std::set<std::string> set(names.begin(), names.end());
        for (const std::string &name : names) {
            size_t digits = 0;
            while (digits < name.size() && std::isdigit((unsigned char)name[digits])) ++digits;
            EXPECT_FALSE(digits > 0 && digits < name.size() && name[digits] == '_') << name;
        }
        return set.size() == names.size();
    };
    int files = 0, modern = 0;
    EXPECT_TRUE(unique(store.BrandNames()));
    // For each format, the first FormatTableRowCount files must match the table rows in order, and
    // any files after them must pass Modern().
    for (int32_t f = 0; f < FormatItemCount; ++f) {
        store.ChangeFormat(f);
        EXPECT_TRUE(unique(store.PresetNames())) << FormatItems[f];
        ASSERT_GE(int32_t(store.FormatPresets.size()), FormatTableRowCount(f)) << FormatItems[f];
        for (int32_t i = 0; i < FormatTableRowCount(f); ++i, ++files)
            check(store.FormatPresets[i], *FormatTableRow(f, i), FormatTableRow(f, i)->Ext);
        // Today's presets follow the rows, each with the keys of today.
        for (size_t i = size_t(FormatTableRowCount(f)); i < store.FormatPresets.size(); ++i, ++modern)
            EXPECT_TRUE(ProfileStore::LoadProfile(store.FormatPresets[i]).Modern()) << store.FormatPresets[i];
    }
    // FillBrands loads the brand list before it is iterated; there may be more brands than the
    // table has.
    store.FillBrands();
    ASSERT_GE(int32_t(store.Brands.size()), DeviceTableBrandCount());
    for (int32_t b = 0; b < int32_t(store.Brands.size()); ++b) {
        store.ChangeBrand(b);
        EXPECT_TRUE(unique(store.ModelNames())) << store.Brands[b];
        ASSERT_GE(int32_t(store.DeviceModels.size()), DeviceTableRowCount(b)) << store.Brands[b];
        for (int32_t i = 0; i < DeviceTableRowCount(b); ++i, ++files)
            check(store.DeviceModels[i], *DeviceTableRow(b, i), DeviceTableRow(b, i)->Ext);
        for (size_t i = size_t(DeviceTableRowCount(b)); i < store.DeviceModels.size(); ++i, ++modern)
            EXPECT_TRUE(ProfileStore::LoadProfile(store.DeviceModels[i]).Modern()) << store.DeviceModels[i];
    }
    // The totals fix how many table-matched and modern files are shipped, so adding or removing
    // one must change these numbers.
    EXPECT_EQ(files, 68 + 130);
    EXPECT_EQ(modern, 52);
}

// A profile file of today: its summary tells the limits, the quality and
// the sound; the same keys with junk values leave the 2010 summary.
TEST(ProfileStore, SummaryOfTodaysProfiles)
{
    TTempFolder t;
    // With the modern keys, the summary shows the size as a limit because of NeverEnlarge, the
    // codec with its lowercase profile@level and tag, and the rates in thousands: 6000000 becomes
    // 6000K, 160000 becomes 160K, and 48000 becomes 48kHz.
    WriteFile(t.File("a.ini"),
              "[mediatype]\nType=mp4\n[video]\nVideoCodec=H265\nWidth=1920\nHeight=1080\nFPS=30\n"
              "Profile=Main\nLevel=4.1\nQuality=26\nMaxRate=6000000\nCodecTag=hvc1\nNeverEnlarge=1\n"
              "[audio]\nAudioCodec=AAC\nAudioBitrate=160000\nSampleRate=48000\nChannel=2\n");
    TSummaryLines lines = InitialSummaryLines();
    ShowProfileSummary(ProfileStore::LoadProfile(t.File("a.ini")), stFormat, lines);
    EXPECT_EQ(lines.PictureSize, "视频像素：最大1920X1080");
    EXPECT_EQ(lines.VideoCodec, "视频编码：H265 main@4.1 (hvc1)");
    EXPECT_EQ(lines.VideoBitrate, "视频码率：CRF 26，峰值 6000K");
    EXPECT_EQ(lines.FrameRate, "帧速率：30（最大）");
    EXPECT_EQ(lines.AudioCodec, "音频编码：AAC 160K 48kHz");

    // AudioOnly leaves no picture size or frame rate, and without a SampleRate the audio line
    // shows only the bitrate.
    WriteFile(t.File("s.ini"),
              "[mediatype]\nType=mp3\nAudioOnly=1\n[audio]\nAudioCodec=MP3\nAudioBitrate=192000\n");
    ShowProfileSummary(ProfileStore::LoadProfile(t.File("s.ini")), stDevice, lines);
    EXPECT_EQ(lines.PictureSize, "视频像素：无（只提取声音）");
    EXPECT_EQ(lines.FrameRate, "桢速率：无");
    EXPECT_EQ(lines.AudioCodec, "音频编码：MP3 192K");

    // With these junk values Modern() is false, so the summary falls back to the plain size,
    // bitrate and codec forms.
    WriteFile(t.File("j.ini"),
              "[video]\nVideoCodec=H264\nWidth=640\nHeight=480\nFPS=25\nVideoBitrate=800000\n"
              "Profile=x\nLevel=99\nQuality=0\nPreset=a b\nCodecTag=toolong\nNeverEnlarge=yes\n"
              "[audio]\nAudioCodec=AAC\nSampleRate=44100\n");
    const profile_rec junk = ProfileStore::LoadProfile(t.File("j.ini"));
    EXPECT_FALSE(junk.Modern());
    ShowProfileSummary(junk, stFormat, lines);
    EXPECT_EQ(lines.PictureSize, "视频像素：640X480");
    EXPECT_EQ(lines.VideoBitrate, "视频码率：800000");
    EXPECT_EQ(lines.AudioCodec, "音频编码：AAC");
}
