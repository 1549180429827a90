// Where settings live (beside the program in a build folder, in the user's
// XDG folders when installed or when the folder is read-only), the user's
// own profiles appended to the lists, and the file types offered to add.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "AppSettings.h"
#include "IniFile.h"
#include "MediaFileTypes.h"
#include "ProfileStore.h"
#include "TestSupport.h"

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line reads it.
void Write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// Works like mkdir -p. It creates every prefix that ends just before a '/', then the whole path;
// for "/a/b" that is "/a", then "/a/b". Starting at 1 skips the root slash. mkdir failing on a
// folder that already exists does no harm.
void MakeFolders(const std::string &path)
{
    std::string part;
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

} // namespace

TEST(SettingsLocation, BuildFolderKeepsSettingsBesideTheProgramAndAnInstallationUsesXdg)
{
    // Inputs are the program folder, whether it is writable, and XDG_CONFIG_HOME and
    // XDG_DATA_HOME, where null means unset. The home folder is always "/home/u". When settings
    // stay beside the program there is no user profile folder, so Profiles is "". A folder whose
    // name only begins like the installed one counts as a build folder, and an XDG value that is
    // relative or empty falls back to the default under the home folder.
    struct {
        const char *Name;
        const char *Program;
        bool Writable;
        const char *ConfigHome;
        const char *DataHome;
        bool Beside;
        const char *Settings;
        const char *Profiles;
    } cases[] = {
        {"build folder", "/src/vm/build/bin/", true, "/x/cfg", nullptr, true, "/src/vm/build/bin/", ""},
        {"read-only folder", "/opt/vm/bin", false, nullptr, nullptr, false, "/home/u/.config/vidmorph/",
         "/home/u/.local/share/vidmorph/profiles/"},
        // Root can write into /usr/lib/vidmorph/ and still must not keep settings there.
        {"installed, writable", "/usr/lib/vidmorph/", true, nullptr, nullptr, false,
         "/home/u/.config/vidmorph/", "/home/u/.local/share/vidmorph/profiles/"},
        {"installed elsewhere, XDG set", "/tmp/p/lib/vidmorph", true, "/cfg", "/data/", false,
         "/cfg/vidmorph/", "/data/vidmorph/profiles/"},
        {"relative XDG values are ignored", "/usr/local/lib/vidmorph/", true, "cfg", "", false,
         "/home/u/.config/vidmorph/", "/home/u/.local/share/vidmorph/profiles/"},
        {"a look-alike folder is not an installation", "/usr/lib/vidmorph-old/", true, "/cfg", nullptr, true,
         "/usr/lib/vidmorph-old/", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsLocation l =
            ChooseSettingsLocation(c.Program, c.Writable, "/home/u", c.ConfigHome, c.DataHome);
        EXPECT_EQ(l.BesideProgram, c.Beside);
        EXPECT_EQ(l.SettingsFolder, c.Settings);
        EXPECT_EQ(l.UserProfileFolder, c.Profiles);
        // ProgramFolder ends in '/' even when it was given without one, as in "/opt/vm/bin".
        EXPECT_EQ(l.ProgramFolder.back(), '/');
    }
}

TEST(SettingsLocation, RealFoldersDecideByLayoutAndByAWriteProbe)
{
    TTempFolder t;
    EXPECT_TRUE(FolderIsWritable(t.Path()));
    // A fresh temporary folder is writable and not laid out as an installation, so settings stay
    // beside the program.
    EXPECT_TRUE(ChooseSettingsLocation(t.Path()).BesideProgram);
    // The probe leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(t.Path()));

    // The installed layout inside a writable temporary folder: the layout alone sends settings
    // away from the program folder.
    MakeFolders(t.File("usr/lib/vidmorph"));
    TSettingsLocation installed = ChooseSettingsLocation(t.File("usr/lib/vidmorph/"));
    EXPECT_FALSE(installed.BesideProgram);
    EXPECT_NE(installed.SettingsFolder.find("/vidmorph/"), std::string::npos);
    EXPECT_NE(installed.SettingsFolder, t.File("usr/lib/vidmorph/"));
    // A folder that does not exist reads as not writable.
    EXPECT_FALSE(FolderIsWritable(t.File("no/such/folder")));
}

TEST(SettingsLocation, SettingsFolderIsMadeAndAnUnwritableOneGivesOneMessage)
{
    TTempFolder t;
    // The installed layout with the temporary folder as home puts settings under <home>/.config.
    TSettingsLocation l = ChooseSettingsLocation("/usr/lib/vidmorph/", true, t.Path(), nullptr, nullptr);
    std::string message;
    ASSERT_TRUE(PrepareSettingsFolder(l, message)) << message;
    struct stat st {};
    ASSERT_EQ(::stat((t.Path() + "/.config/vidmorph").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps only the permission bits, so the folder must be the owner's alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    AppSettings settings(l.SettingsFolder, t.Path());
    ASSERT_TRUE(settings.WriteTabIndex(2));
    EXPECT_EQ(TIniFile(t.Path() + "/.config/vidmorph/config.ini").ReadInteger("select", "tabindex", 0), 2);

    // $XDG_CONFIG_HOME is a file (or read-only: the same path for root,
    // who can write anywhere): one message naming the folder, and the
    // settings read as defaults without a crash.
    Write(t.File("not-a-folder"), "x");
    // XDG_CONFIG_HOME names a regular file, so the settings folder under it cannot be created.
    TSettingsLocation bad =
        ChooseSettingsLocation("/usr/lib/vidmorph/", true, t.Path(), t.File("not-a-folder").c_str(), nullptr);
    message.clear();
    EXPECT_FALSE(PrepareSettingsFolder(bad, message));
    EXPECT_NE(message.find(t.File("not-a-folder")), std::string::npos) << message;
    EXPECT_NE(message.find("默认设置"), std::string::npos) << message;
    // Over the unusable folder every read gives its default, the output folder is placed under
    // home, and a write reports false.
    AppSettings fallback(bad.SettingsFolder, t.Path());
    EXPECT_EQ(fallback.SkinName(), "Topaz");
    EXPECT_EQ(fallback.ReadSelection().TabIndex, 0);
    EXPECT_EQ(fallback.ReadOutputFolder(), t.Path() + "/输出视频");
    EXPECT_FALSE(fallback.WriteTabIndex(1));

    // Beside the program nothing is prepared.
    message.clear();
    // A writable build folder keeps settings beside the program, so preparing it succeeds with no
    // message.
    EXPECT_TRUE(
        PrepareSettingsFolder(ChooseSettingsLocation(t.Path(), true, "/h", nullptr, nullptr), message));
    EXPECT_TRUE(message.empty());
}

TEST(SettingsLocation, UsersOwnProfilesFollowTheShippedOnes)
{
    TTempFolder t;
    const std::string shipped = t.File("program/profiles/");
    const std::string own = t.File("data/vidmorph/profiles/");
    MakeFolders(shipped + "videoconvert/MP4");
    MakeFolders(shipped + "devices/01_苹果");
    MakeFolders(shipped + "devices/02_索尼");
    MakeFolders(own + "videoconvert/MP4");
    MakeFolders(own + "devices/苹果");
    MakeFolders(own + "devices/My Player");
    Write(shipped + "videoconvert/MP4/01_MP4 320x240.ini", "[video]\nWidth=320\nHeight=240\n");
    Write(shipped + "videoconvert/MP4/02_MP4 640x480.ini", "[video]\nWidth=640\n");
    Write(own + "videoconvert/MP4/01_Mine.ini", "[video]\nWidth=800\nHeight=600\nFPS=29.97\n");
    // Junk values read as the defaults.
    Write(own + "videoconvert/MP4/Junk.ini",
          "[video]\nWidth=wide\nHeight=-\nFPS=fast\nVideoBitrate=9e99\n\x01\x02");
    Write(shipped + "devices/01_苹果/01_iPod.ini", "");
    Write(own + "devices/苹果/My iPod.ini", "");
    Write(own + "devices/My Player/Player.ini", "");

    // Format 1 lists the MP4 presets. Names lose their numbered prefix and the .ini ending, and
    // the shipped ones come first.
    ProfileStore store(t.File("program/"));
    store.ChangeFormat(1);
    EXPECT_EQ(store.PresetNames(), (std::vector<std::string>{"MP4 320x240", "MP4 640x480"}));
    store.SetUserProfileFolder(own);
    // The list is read again by ChangeFormat, so the user's folder shows up only after this second
    // call. Its presets follow the shipped ones, with prefixes stripped in the same way.
    store.ChangeFormat(1);
    EXPECT_EQ(store.PresetNames(), (std::vector<std::string>{"MP4 320x240", "MP4 640x480", "Mine", "Junk"}));
    profile_rec junk;
    // Index 3 is Junk. Its non-numeric width, height and rate read as 0.
    ASSERT_TRUE(store.LoadFormatPreset(3, junk));
    EXPECT_EQ(junk.Width, 0);
    EXPECT_EQ(junk.Height, 0);
    EXPECT_EQ(junk.FPS, 0);
    // A format without a user folder: the shipped list alone (empty here).
    store.ChangeFormat(0);
    EXPECT_TRUE(store.PresetNames().empty());

    // A shipped "01_" brand and a user brand with the same name after the prefix merge into one
    // entry. Brands that only the user has are appended.
    store.FillBrands();
    EXPECT_EQ(store.BrandNames(), (std::vector<std::string>{"苹果", "索尼", "My Player"}));
    store.ChangeBrand(0);
    // A model list holds the shipped models first, then the user's. The second brand has no files,
    // so its list is empty.
    EXPECT_EQ(store.ModelNames(), (std::vector<std::string>{"iPod", "My iPod"}));
    store.ChangeBrand(1);
    EXPECT_TRUE(store.ModelNames().empty());
    store.ChangeBrand(2);
    EXPECT_EQ(store.ModelNames(), (std::vector<std::string>{"Player"}));

    // A user folder that does not exist changes nothing.
    store.SetUserProfileFolder(t.File("nowhere"));
    // Brands are read again by FillBrands; with a user folder that does not exist, only the
    // shipped brands remain.
    store.FillBrands();
    EXPECT_EQ(store.BrandNames(), (std::vector<std::string>{"苹果", "索尼"}));
}

TEST(MediaFileTypes, TodaysContainersAndSoundFilesWithoutRegardToCase)
{
    for (const char *name : {"/v/a.webm", "/v/b.M4V", "/v/c.mts", "/v/d.M2TS", "/v/e.ts", "/v/f.Ogv",
                             "/v/g.avi", "/v/h.MP3", "/v/i.flac", "/v/j.wav", "/v/k.m4a", "x.MkV"})
        EXPECT_TRUE(IsMediaFileName(name)) << name;
    // Only the extension of the last path part counts, with letter case ignored. "/v.mp4/noext"
    // has none, and ".mp4x", a bare dot and ".ini" are not media.
    for (const char *name : {"/v/notes.txt", "/v/noext", "/v.mp4/noext", "/v/.mp4x", "/v/a.", "", "/v/a.ini"})
        EXPECT_FALSE(IsMediaFileName(name)) << name;

    // Three filters: video patterns, then sound patterns, then all files with "*". Patterns are
    // written in capitals.
    std::vector<TFileFilter> filters = OpenFileFilters();
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters.back().Caption, "所有文件");
    EXPECT_EQ(filters.back().Patterns, std::vector<std::string>{"*"});
    auto has = [](const TFileFilter &f, const std::string &p) {
        return std::find(f.Patterns.begin(), f.Patterns.end(), p) != f.Patterns.end();
    };
    for (const char *p : {"*.AVI", "*.WEBM", "*.M4V", "*.MTS", "*.M2TS", "*.TS", "*.OGV", "*.RMVB"})
        EXPECT_TRUE(has(filters[0], p)) << p;
    for (const char *p : {"*.MP3", "*.WAV", "*.FLAC", "*.M4A"}) EXPECT_TRUE(has(filters[1], p)) << p;
}
