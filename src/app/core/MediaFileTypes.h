// The file types the converter offers to add: the open-file dialog's
// filters and the test a folder scan applies to each file it finds.
// Extensions are compared without regard to letter case.
#pragma once

#include <string>
#include <vector>

// Video containers, upper case, without the dot.
extern const std::vector<std::string> VideoFileExtensions;
// Sound files, for the profiles that keep only the sound.
extern const std::vector<std::string> SoundFileExtensions;

// True when the name's extension is one of VideoFileExtensions or
// SoundFileExtensions (".Mp4", ".WEBM" and ".flac" all count).
bool IsMediaFileName(const std::string &path);

// One filter of the open-file dialog: a caption and its patterns.
struct TFileFilter {
    std::string Caption;               // "Video Files", "Sound Files", "所有文件"
    std::vector<std::string> Patterns; // "*.AVI", ..., or "*"
};
// The filters in the dialog's order: video files, sound files, all files.
std::vector<TFileFilter> OpenFileFilters();
