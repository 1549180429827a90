// config.ini: the output folder, the skin name, the remembered list
// positions and the active output-settings tab. It lives beside the program
// in a build folder, and in the user's configuration folder when the program
// is installed (TSettingsLocation below).
//
// Every read and write goes to the file at once (TIniFile); nothing is
// cached here. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "IniFile.h"

// The remembered positions ("select" section), 0 when missing or not a number.
struct TSelectionMemory {
    int32_t ComboBox1 = 0; // format list
    int32_t ComboBox2 = 0; // preset list
    int32_t ComboBox3 = 0; // brand list
    int32_t ComboBox4 = 0; // model list
    int32_t TabIndex = 0;  // 0 format, 1 device, 2 sample video, 3 custom
};

// Where the program reads its shipped data and keeps what it writes.
//
// A build folder (writable, not laid out as an installation) keeps
// config.ini and extfile.ini beside the program. An installed program (its
// folder is <prefix>/lib/vidmorph/) or one whose folder cannot be written
// keeps them in $XDG_CONFIG_HOME/vidmorph/ (default ~/.config/vidmorph/), and
// also reads the user's own profile files from
// $XDG_DATA_HOME/vidmorph/profiles/ (default ~/.local/share/vidmorph/profiles/).
// Installed is decided by the layout, not by write permission alone: root
// can write into /usr/lib/vidmorph/ but must not keep settings there.
struct TSettingsLocation {
    std::string ProgramFolder;     // shipped profiles/, README.md; trailing "/"
    std::string SettingsFolder;    // config.ini and extfile.ini; trailing "/"
    std::string UserProfileFolder; // the user's profiles/ with a trailing "/"; empty beside the program
    bool BesideProgram = true;     // false: the user's folders are used
};

// True when `programFolder` ends in "/lib/vidmorph/" (the installed layout).
bool IsInstalledProgramFolder(const std::string &programFolder);
// True when a file can really be created in `folder` (a probe file is made
// and removed; access() says yes for root on a read-only mount).
bool FolderIsWritable(const std::string &folder);

// The rule on given facts, for tests. `xdgConfigHome` / `xdgDataHome` are
// the environment's values (null or empty when unset; a relative value is
// ignored as the XDG rules say).
TSettingsLocation ChooseSettingsLocation(const std::string &programFolder, bool programFolderWritable,
                                         const std::string &home, const char *xdgConfigHome,
                                         const char *xdgDataHome);
// The rule for this process: the folder's layout, a write probe, $HOME and
// the XDG variables of the environment.
TSettingsLocation ChooseSettingsLocation(const std::string &programFolder);

// Makes the settings folder (with its parents) when the location is the
// user's and checks that it can be written. False with the one message to
// show when it cannot; the program then runs with its defaults and saves
// nothing.
bool PrepareSettingsFolder(const TSettingsLocation &location, std::string &message);

class AppSettings {
public:
    // `programFolder`: UTF-8, with a trailing "/". `videosFolder`: where the
    // default output folder goes (UserVideosFolder() in the program).
    AppSettings(std::string programFolder, std::string videosFolder);

    // `programFolder` is the folder that holds config.ini: the program folder
    // or TSettingsLocation::SettingsFolder.
    std::string ConfigFile() const { return FProgramFolder + "config.ini"; }

    // videosFolder + "/输出视频".
    std::string DefaultOutputFolder() const;

    // "newfilepath": when missing or empty, the default output folder is
    // written and read back. The result is the folder to use.
    std::string ReadOutputFolder();
    // Writes "newfilepath" (after a pick with the folder browser).
    bool WriteOutputFolder(const std::string &folder);

    // Creates `folder` when it does not exist (one level: missing parents
    // are not created). False with the message to show as an error:
    // "未能创建 " + folder + " 目录！".
    static bool EnsureOutputFolder(const std::string &folder, std::string &message);
    // True when `folder` exists and a file can be created in it; otherwise
    // false with a message naming the folder.
    static bool CheckOutputFolderWritable(const std::string &folder, std::string &message);

    // "name" in "skin", default "Topaz". Never written.
    std::string SkinName() const;

    TSelectionMemory ReadSelection() const;
    // "combobox1" and "combobox2" together.
    bool WriteFormatSelection(int32_t formatIndex, int32_t presetIndex);
    // "combobox3" and "combobox4" together.
    bool WriteDeviceSelection(int32_t brandIndex, int32_t modelIndex);
    bool WriteTabIndex(int32_t tabIndex);

    // A key of the program's own in config.ini (for instance the previewer
    // switch): read with its default, written at once.
    bool ReadBool(const std::string &section, const std::string &key, bool defaultValue) const;
    bool WriteBool(const std::string &section, const std::string &key, bool value);

    // "同时转换数": how many files a run converts at once, "concurrency" in
    // "convert"; 1 when missing or outside 1..MaxConcurrency().
    static int32_t MaxConcurrency(); // the number of processors
    int32_t ReadConcurrency() const;
    bool WriteConcurrency(int32_t value);

    const std::string &ProgramFolder() const { return FProgramFolder; }
    // The text of the last failed write.
    const std::string &LastError() const { return FLastError; }

private:
    std::string FProgramFolder;
    std::string FVideosFolder;
    std::string FLastError;
};
