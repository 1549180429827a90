/*
 * Gathers source paths from drops and folders, and reads each file far enough to list it.
 * ExpandDroppedPaths expands folders through VideoFilesUnder, whose recursive walk sorts each
 * folder with NameBefore, and drops paths that differ only in letter case. ReadSource screens a
 * path with file-system checks before OpenForPreview opens a probe on it. UnreadableFilesMessage
 * gathers the reasons of failed reads into one text.
 */
#include "SourceAdding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "AVProbe.h"
#include "MediaFileTypes.h"
#include "OutputAssembly.h"
#include "TextCodec.h"

namespace {

std::string FileNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Name order: without letter case first, then byte order for names that
// differ only in case.
bool NameBefore(const std::string &a, const std::string &b)
{
    // "b.mp4" sorts after "A.mp4" because B follows A once uppercased. "A.mp4" sorts before
    // "a.mp4" by bytes, since the two differ only in case.
    const std::string ua = UpperCaseText(a), ub = UpperCaseText(b);
    return ua != ub ? ua < ub : a < b;
}

void CollectVideoFiles(const std::filesystem::path &folder, int depth, std::vector<std::string> &files)
{
    // Deep enough for any real collection; a bound against bind mounts
    // that contain themselves.
    if (depth > 32) return;
    std::error_code error;
    std::vector<std::pair<std::string, std::filesystem::path>> entries;
    // A listing error ends the loop but keeps the entries read so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.emplace_back(it->path().filename().string(), it->path());
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return NameBefore(a.first, b.first); });
    for (const auto &[name, path] : entries) {
        std::error_code statError;
        // symlink_status reports a link as a link, not as a folder, so links to folders are not
        // recursed into.
        const auto status = std::filesystem::symlink_status(path, statError);
        if (statError) continue;
        if (std::filesystem::is_directory(status)) {
            CollectVideoFiles(path, depth + 1, files);
            continue;
        }
        // A link to a file counts as the file; a link to a folder is not followed.
        const auto target = std::filesystem::status(path, statError);
        // status follows the link; a dangling link fails here and is skipped.
        if (!statError && std::filesystem::is_regular_file(target) && MatchesVideoFilter(name))
            files.push_back(path.string());
    }
}

} // namespace

bool MatchesVideoFilter(const std::string &fileName) { return IsMediaFileName(FileNameOf(fileName)); }

std::vector<std::string> VideoFilesUnder(const std::string &folder)
{
    std::vector<std::string> files;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) CollectVideoFiles(folder, 0, files);
    return files;
}

std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string> &paths)
{
    std::vector<std::string> result, keys;
    auto keep = [&](const std::string &path) {
        const std::string key = UpperCaseText(path);
        // The key is the uppercased whole path, so of /v/A.mp4 and /v/a.mp4 only the first one
        // seen is kept.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
        keys.push_back(key);
        result.push_back(path);
    };
    for (const std::string &path : paths) {
        // Empty entries are skipped before any file-system call.
        if (path.empty()) continue;
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const std::string &file : VideoFilesUnder(path)) keep(file);
        } else {
            keep(path);
        }
    }
    return result;
}

TSourceReading ReadSource(const std::string &path)
{
    TSourceReading reading;
    reading.Path = path;
    struct stat st {};
    // stat follows links, so a link is judged by its target, and a missing target reports as
    // missing. The checks run in order and the first one that fails gives the reason.
    if (::stat(path.c_str(), &st) != 0) {
        reading.Reason = "文件不存在或无法访问";
        return reading;
    }
    // A folder, a pipe or a device is no video file (and a pipe would block
    // the reading until something writes to it).
    if (!S_ISREG(st.st_mode)) {
        reading.Reason = "不是视频文件";
        return reading;
    }
    if (st.st_size == 0) {
        reading.Reason = "文件是空的";
        return reading;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        reading.Reason = "没有读取这个文件的权限";
        return reading;
    }
    std::shared_ptr<TAVProbe> probe = OpenForPreview(path);
    if (!probe) {
        reading.Reason = "无法识别的视频格式，或文件已损坏";
        return reading;
    }
    reading.Info = ReadSourceInfo(path);
    reading.Readable = true;
    reading.Probe = std::move(probe);
    return reading;
}

std::shared_ptr<TAVProbe> OpenForPreview(const std::string &path)
{
    auto probe = std::make_shared<TAVProbe>();
    try {
        // A false return and an exception from opening both mean no probe.
        if (!probe->OpenFile(Utf8ToUtf16(path))) return nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
    // The preview's first picture: decoded here, so that showing it is a copy.
    if (probe->VideoStreamCount() > 0) {
        try {
            // A failed first-picture decode is ignored; the open probe is still returned.
            probe->ReadFrame(probe->FirstVideoStream(), 0);
        } catch (const std::exception &) {
        }
    }
    return probe;
}

std::string UnreadableFilesMessage(const std::vector<std::pair<std::string, std::string>> &failures)
{
    if (failures.empty()) return "";
    std::string text = "以下文件无法读取，没有加入列表：";
    // A failure (/v/a.mp4, 文件是空的) adds the line a.mp4（文件是空的） under the heading.
    for (const auto &[path, reason] : failures) text += "\n" + FileNameOf(path) + "（" + reason + "）";
    return text;
}
