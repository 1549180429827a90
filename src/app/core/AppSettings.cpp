/*
 * Decides where config.ini lives, makes that folder, and reads and writes its keys. The
 * one-argument ChooseSettingsLocation gathers this process's facts (folder layout, a write probe,
 * $HOME, the XDG variables) and passes them to the overload that holds the rule.
 * PrepareSettingsFolder is then called on the result before any settings are saved. Each
 * AppSettings accessor opens a new TIniFile on ConfigFile(), so every call reaches the file. A
 * failed write copies the file's error into FLastError. The output-folder helpers work on the
 * folder directly, with stat, mkdir and a probe file.
 */
#include "AppSettings.h"

#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "UserFolders.h"

namespace {

std::string WithSlash(std::string folder)
{
    // An empty string becomes "/", so joining a name to it still gives an absolute path.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// An XDG base folder: the variable when it holds an absolute path, else
// home + the fallback.
std::string XdgFolder(const char *value, const std::string &home, const char *fallback)
{
    // Only an absolute value counts. Null, empty or relative values fall back, e.g. home "/home/u"
    // with ".config/" gives "/home/u/.config/".
    if (value && value[0] == '/') return WithSlash(value);
    return WithSlash(home) + fallback;
}

// mkdir -p: true when `folder` exists as a folder afterwards.
bool MakeFolders(const std::string &folder, std::string &error)
{
    // Each pass takes the prefix up to the next "/", searching from pos + 1 so a leading slash is
    // skipped. For "/a/b" the passes give "/a", then "/a/b", and the loop ends at the string's
    // end.
    std::string path;
    size_t pos = 0;
    while (pos < folder.size()) {
        size_t next = folder.find('/', pos + 1);
        path = folder.substr(0, next);
        pos = next == std::string::npos ? folder.size() : next;
        // The root, or an empty prefix, always exists and is never made.
        if (path.empty() || path == "/") continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            // A prefix that exists but is not a folder stops the walk, since nothing can be made
            // beneath it.
            if (S_ISDIR(st.st_mode)) continue;
            error = path + " 不是目录";
            return false;
        }
        // EEXIST counts as success because the prefix may appear between stat and mkdir. New
        // levels get 0700, so only the user can open them.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            error = path + "：" + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace

bool IsInstalledProgramFolder(const std::string &programFolder)
{
    // For example "/usr/lib/vidmorph" matches once the slash is added, and "/opt/vidmorph/" does
    // not. The size check keeps the offset passed to compare from underflowing on a short folder.
    const std::string tail = "/lib/vidmorph/";
    const std::string folder = WithSlash(programFolder);
    return folder.size() >= tail.size() &&
           folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
}

bool FolderIsWritable(const std::string &folder)
{
    // The process id in the name keeps two processes probing one folder from failing each other's
    // O_EXCL create.
    std::string probe = WithSlash(folder) + ".vidmorph-write-test-" + std::to_string(::getpid());
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

TSettingsLocation ChooseSettingsLocation(const std::string &programFolder, bool programFolderWritable,
                                         const std::string &home, const char *xdgConfigHome,
                                         const char *xdgDataHome)
{
    TSettingsLocation location;
    location.ProgramFolder = WithSlash(programFolder);
    // A build folder such as "/home/u/build/" that can be written keeps everything beside the
    // program, and UserProfileFolder stays empty.
    if (programFolderWritable && !IsInstalledProgramFolder(location.ProgramFolder)) {
        location.SettingsFolder = location.ProgramFolder;
        return location;
    }
    location.BesideProgram = false;
    location.SettingsFolder = XdgFolder(xdgConfigHome, home, ".config/") + "vidmorph/";
    location.UserProfileFolder = XdgFolder(xdgDataHome, home, ".local/share/") + "vidmorph/profiles/";
    return location;
}

TSettingsLocation ChooseSettingsLocation(const std::string &programFolder)
{
    const bool installed = IsInstalledProgramFolder(WithSlash(programFolder));
    // An installed program never writes into its own folder, so the probe is
    // skipped there.
    const bool writable = !installed && FolderIsWritable(programFolder);
    return ChooseSettingsLocation(programFolder, writable, HomeFolder(), std::getenv("XDG_CONFIG_HOME"),
                                  std::getenv("XDG_DATA_HOME"));
}

bool PrepareSettingsFolder(const TSettingsLocation &location, std::string &message)
{
    // The beside-program location is used as it stands; only the user's folder is created.
    if (location.BesideProgram) return true;
    std::string error;
    std::string folder = location.SettingsFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (MakeFolders(folder, error) && FolderIsWritable(folder)) return true;
    // MakeFolders can succeed while the probe fails, leaving no text. The permission-denied text
    // is shown then.
    if (error.empty()) error = std::strerror(EACCES);
    message =
        "无法写入设置目录 " + folder + "（" + error + "）。本次运行使用默认设置，更改的设置不会被保存。";
    return false;
}

AppSettings::AppSettings(std::string programFolder, std::string videosFolder)
    : FProgramFolder(std::move(programFolder)), FVideosFolder(std::move(videosFolder))
{
    // The trailing slash lets ConfigFile() append "config.ini" directly. Trailing slashes come off
    // the videos folder, except for a bare "/".
    if (!FProgramFolder.empty() && FProgramFolder.back() != '/') FProgramFolder += '/';
    while (FVideosFolder.size() > 1 && FVideosFolder.back() == '/') FVideosFolder.pop_back();
}

std::string AppSettings::DefaultOutputFolder() const
{
    // "/" maps to empty so the result is "/输出视频" and not "//输出视频". "/home/u/Videos/" has already
    // lost its slash, giving "/home/u/Videos/输出视频".
    return (FVideosFolder == "/" ? std::string() : FVideosFolder) + "/输出视频";
}

std::string AppSettings::ReadOutputFolder()
{
    TIniFile ini(ConfigFile());
    std::string folder = ini.ReadString("savepath", "newfilepath", "");
    if (!folder.empty()) return folder;
    std::string fallback = DefaultOutputFolder();
    // If the default cannot be stored, it is still returned for this run, and the reason is kept
    // in FLastError.
    if (!ini.WriteString("savepath", "newfilepath", fallback)) {
        FLastError = ini.LastError();
        return fallback;
    }
    // The value is read back, so the caller gets what the file now holds. An empty read gives the
    // default.
    folder = ini.ReadString("savepath", "newfilepath", "");
    return folder.empty() ? fallback : folder;
}

bool AppSettings::WriteOutputFolder(const std::string &folder)
{
    TIniFile ini(ConfigFile());
    if (ini.WriteString("savepath", "newfilepath", folder)) return true;
    FLastError = ini.LastError();
    return false;
}

bool AppSettings::EnsureOutputFolder(const std::string &folder, std::string &message)
{
    struct stat st {};
    // An empty folder fails both tests and ends with the error message.
    if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // mkdir makes one level only, so a missing parent makes this fail.
    if (!folder.empty() && ::mkdir(folder.c_str(), 0777) == 0) return true;
    message = "未能创建 " + folder + " 目录！";
    return false;
}

bool AppSettings::CheckOutputFolderWritable(const std::string &folder, std::string &message)
{
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        message = "输出目录 " + folder + " 不存在！";
        return false;
    }
    // A real probe: access() is not enough on read-only mounts or with ACLs.
    std::string probe =
        folder + (folder.back() == '/' ? "" : "/") + ".vidmorph-write-test-" + std::to_string(::getpid());
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = "输出目录 " + folder + " 无法写入：" + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string AppSettings::SkinName() const
{
    return TIniFile(ConfigFile()).ReadString("skin", "name", "Topaz");
}

TSelectionMemory AppSettings::ReadSelection() const
{
    TIniFile ini(ConfigFile());
    TSelectionMemory m;
    m.ComboBox1 = ini.ReadInteger("select", "combobox1", 0);
    m.ComboBox2 = ini.ReadInteger("select", "combobox2", 0);
    m.ComboBox3 = ini.ReadInteger("select", "combobox3", 0);
    m.ComboBox4 = ini.ReadInteger("select", "combobox4", 0);
    m.TabIndex = ini.ReadInteger("select", "tabindex", 0);
    return m;
}

bool AppSettings::WriteFormatSelection(int32_t formatIndex, int32_t presetIndex)
{
    TIniFile ini(ConfigFile());
    // The && stops at the first failed write, so "combobox2" is not written when "combobox1"
    // fails.
    bool ok = ini.WriteInteger("select", "combobox1", formatIndex) &&
              ini.WriteInteger("select", "combobox2", presetIndex);
    if (!ok) FLastError = ini.LastError();
    return ok;
}

bool AppSettings::WriteDeviceSelection(int32_t brandIndex, int32_t modelIndex)
{
    TIniFile ini(ConfigFile());
    bool ok = ini.WriteInteger("select", "combobox3", brandIndex) &&
              ini.WriteInteger("select", "combobox4", modelIndex);
    if (!ok) FLastError = ini.LastError();
    return ok;
}

bool AppSettings::WriteTabIndex(int32_t tabIndex)
{
    TIniFile ini(ConfigFile());
    if (ini.WriteInteger("select", "tabindex", tabIndex)) return true;
    FLastError = ini.LastError();
    return false;
}

bool AppSettings::ReadBool(const std::string &section, const std::string &key, bool defaultValue) const
{
    // Stored as 1 or 0. Any nonzero number reads as true, e.g. 2.
    return TIniFile(ConfigFile()).ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool AppSettings::WriteBool(const std::string &section, const std::string &key, bool value)
{
    TIniFile ini(ConfigFile());
    if (ini.WriteInteger(section, key, value ? 1 : 0)) return true;
    FLastError = ini.LastError();
    return false;
}

int32_t AppSettings::MaxConcurrency()
{
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency() returns 0 when the count is unknown; one at a time is used then.
    return processors > 0 ? int32_t(processors) : 1;
}

int32_t AppSettings::ReadConcurrency() const
{
    const int32_t value = TIniFile(ConfigFile()).ReadInteger("convert", "concurrency", 1);
    // An out-of-range value falls back to 1, e.g. 0 or 16 on an 8-processor machine.
    return value >= 1 && value <= MaxConcurrency() ? value : 1;
}

bool AppSettings::WriteConcurrency(int32_t value)
{
    TIniFile ini(ConfigFile());
    // Any value is written as given; only ReadConcurrency checks the range.
    if (ini.WriteInteger("convert", "concurrency", value)) return true;
    FLastError = ini.LastError();
    return false;
}
