/*
 * Holds the upper-case extension lists and derives from them both the open dialog's filters and
 * the media-name test, so one list change updates both. IsMediaFileName upper-cases the name's
 * extension and looks it up in either list; OpenFileFilters prefixes each extension with "*.".
 */
#include "MediaFileTypes.h"

#include <algorithm>
#include <cctype>

const std::vector<std::string> VideoFileExtensions = {
    "AVI", "AVM",  "ASF",  "WMV",  "AVS", "FLV", "MKV",  "MOV", "3GP", "MP4",
    "MPG", "MPEG", "DAT",  "OGM",  "VOB", "RM",  "RMVB", "TS",  "TP",  "IFO",
    "NSV", "MTS",  "M2TS", "WEBM", "M4V", "OGV", "3G2",  "M2V", "MXF", "DV",
};

const std::vector<std::string> SoundFileExtensions = {
    "MP3", "WAV", "FLAC", "OGG", "OGA", "OPUS", "M4A", "AAC", "AC3", "WMA", "AMR", "MKA", "AIFF", "APE",
};

namespace {

std::string UpperAscii(std::string text)
{
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> Patterns(const std::vector<std::string> &extensions)
{
    std::vector<std::string> out;
    for (const std::string &ext : extensions) out.push_back("*." + ext);
    return out;
}

} // namespace

bool IsMediaFileName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, so "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string ext = UpperAscii(path.substr(dot + 1));
    auto listed = [&ext](const std::vector<std::string> &list) {
        return std::find(list.begin(), list.end(), ext) != list.end();
    };
    // A name ending in a dot gives an empty extension, which never matches.
    return !ext.empty() && (listed(VideoFileExtensions) || listed(SoundFileExtensions));
}

std::vector<TFileFilter> OpenFileFilters()
{
    return {{"Video Files", Patterns(VideoFileExtensions)},
            {"Sound Files", Patterns(SoundFileExtensions)},
            {"所有文件", {"*"}}};
}
