// The add path's work that needs no display: which files a drop or a folder
// brings, the reading of one file for its row (on any thread, so that a slow
// or damaged file never holds up the window), and the one message that
// names the files that could not be read.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SourceList.h"

class TAVProbe;

// True when the file name's extension is one of the open-file dialog's
// video or sound patterns (IsMediaFileName), compared without letter case.
bool MatchesVideoFilter(const std::string &fileName);

// The files under `folder` (subfolders too) that the dialog's filter
// accepts, in name order: the entries of each folder sorted by name without
// letter case, a subfolder's files at the subfolder's place. Links to
// folders are not followed; an unreadable folder adds nothing.
std::vector<std::string> VideoFilesUnder(const std::string &folder);

// Dropped paths as the add path takes them: a folder becomes the video files
// under it, anything else stays as it is, in the order dropped; a path
// given twice (without letter case) is kept once.
std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string> &paths);

// What reading one file for the list found. Readable: Probe is open on the
// file (its first picture already decoded, so the preview shows it without
// decoding again) and Info holds the row's numbers. Otherwise Reason says
// why, in the window's language.
struct TSourceReading {
    std::string Path;
    bool Readable = false;
    std::string Reason;
    TSourceInfo Info;
    std::shared_ptr<TAVProbe> Probe;
};

// Opens `path` in a probe of its own, reads the media-information reader and
// decodes the first picture. Safe on a worker thread: it touches nothing
// shared but the libraries' own locks.
TSourceReading ReadSource(const std::string &path);

// The probe of a listed file for the preview: open, its first picture
// decoded. Null when the file no longer opens. Safe on a worker thread.
std::shared_ptr<TAVProbe> OpenForPreview(const std::string &path);

// The one message for the files an add could not read ("name（reason）" per
// line, file names without folder); empty when there are none.
std::string UnreadableFilesMessage(const std::vector<std::pair<std::string, std::string>> &failures);
