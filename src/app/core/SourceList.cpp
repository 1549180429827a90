/*
 * Keeps the source list in three parallel vectors: rows, full paths and clip slots. Add, Delete
 * and Clear change all three together, so one index names the same file in each. MakeRow turns a
 * path and the media reader's figures into display texts, and Contains makes Add refuse a path
 * already listed in any letter case. Clips are stored per row through SetClip, and ClipOf returns
 * an inactive range for a row never marked.
 */
#include "SourceList.h"

#include <algorithm>
#include <cstdio>

#include "IniFile.h"
#include "MediaInfoDll.h"
#include "OutputAssembly.h"

std::string FormatDuration(int64_t milliseconds)
{
    // Negative times show as zero, and hours wrap at 24. For example, 3 725 000 ms is 3725 s and
    // shows " 01:02:05", while 90 000 000 ms is 25 hours and shows " 01:00:00".
    if (milliseconds < 0) milliseconds = 0;
    int64_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", int((seconds / 3600) % 24), int((seconds / 60) % 60),
                  int(seconds % 60));
    return text;
}

TSourceInfo ReadSourceInfo(const std::string &path)
{
    TMediaInfoDll reader(path);
    TSourceInfo info;
    info.Width = reader.GetWidth();
    info.Height = reader.GetHeight();
    info.PlayTimeMs = reader.GetPlayTime();
    return info;
}

TSourceRow SourceList::MakeRow(const std::string &path, const TSourceInfo &info)
{
    TSourceRow row;
    size_t slash = path.rfind('/');
    // The extension is looked for only in the file name, so a dot in a folder name never counts.
    // "/v/a.b/clip.avi" gives Name "clip" and Type ".AVI". A name whose only dot comes first,
    // ".mov", gives an empty Name and Type ".MOV".
    std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = fileName.rfind('.');
    row.Name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    row.Type = dot == std::string::npos ? "" : UpperCaseText(fileName.substr(dot));
    // A file without a picture has no resolution to show.
    row.Resolution = info.Width > 0 && info.Height > 0
                         ? std::to_string(info.Width) + " X " + std::to_string(info.Height)
                         : "—";
    row.Duration = FormatDuration(info.PlayTimeMs);
    // DurationMs is clamped at zero the same way FormatDuration clamps what it shows.
    row.DurationMs = std::max<int64_t>(info.PlayTimeMs, 0);
    return row;
}

bool SourceList::Contains(const std::string &path) const
{
    // The scan is linear and upper-cases both sides, so "/A/x.AVI" and "/a/X.avi" count as the
    // same file.
    std::string key = UpperCaseText(path);
    for (const std::string &file : FSourceFiles)
        if (UpperCaseText(file) == key) return true;
    return false;
}

bool SourceList::Add(const std::string &path, const TSourceInfo &info)
{
    // A duplicate leaves all three vectors untouched.
    if (Contains(path)) return false;
    FRows.push_back(MakeRow(path, info));
    FSourceFiles.push_back(path);
    FClips.emplace_back();
    return true;
}

void SourceList::Delete(int32_t index)
{
    if (index < 0 || index >= Count()) return;
    FRows.erase(FRows.begin() + index);
    FSourceFiles.erase(FSourceFiles.begin() + index);
    FClips.erase(FClips.begin() + index);
}

void SourceList::Clear()
{
    FRows.clear();
    FSourceFiles.clear();
    FClips.clear();
}

bool SourceList::SetProgress(int32_t index, const std::string &text)
{
    if (index < 0 || index >= Count()) return false;
    FRows[index].Progress = text;
    return true;
}

bool SourceList::FindResolution(const std::string &baseName, int32_t &width, int32_t &height) const
{
    std::string key = UpperCaseText(TrimBlanks(baseName));
    // The search runs from the last row back, so of two rows with the same name the newer one
    // answers. The text splits at the 'X' of "W X H". A matching row showing "—" has no 'X', so
    // the method returns false without trying older rows.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (UpperCaseText(TrimBlanks(FRows[i].Name)) != key) continue;
        const std::string &r = FRows[i].Resolution;
        size_t x = r.find('X');
        int32_t w, h;
        if (x == std::string::npos || !ParseInt32(r.substr(0, x), w) || !ParseInt32(r.substr(x + 1), h))
            return false;
        width = w;
        height = h;
        return true;
    }
    return false;
}

void SourceList::SetClip(int32_t index, const ClipRange &clip)
{
    if (index < 0 || index >= Count()) return;
    FClips[index].Set = true;
    FClips[index].Clip = clip;
}

const ClipRange *SourceList::Clip(int32_t index) const
{
    if (index < 0 || index >= Count() || !FClips[index].Set) return nullptr;
    return &FClips[index].Clip;
}

TRowClip SourceList::ClipOf(int32_t index) const
{
    const ClipRange *clip = Clip(index);
    return clip ? clip->RowClip() : TRowClip();
}
