// The window's services for the GUI tests: dialogs answer from prepared
// choices, message boxes, the shell, power-off and the beep are only
// recorded, as are the sleep inhibitor and the failure lists. Nothing
// blocks, nothing is switched off and the machine's sleep is left alone.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "RunOutcome.h"
#include "Services.h"

// Everything the window asks of the world, recorded.
class TFakeServices : public TMessageService,
                      public TDialogService,
                      public TShellService,
                      public TPowerService,
                      public TBeepService,
                      public TSleepInhibitService,
                      public TRunReportService {
public:
    void ShowMessage(TMessageKind kind, const std::string &text) override
    {
        Messages.push_back({kind, text});
    }
    std::vector<std::string> OpenVideoFiles(bool) override
    {
        if (FileChoices.empty()) return {};
        std::vector<std::string> files = FileChoices.front();
        FileChoices.pop_front();
        return files;
    }
    std::string BrowseFolder(const std::string &title) override
    {
        BrowseTitles.push_back(title);
        return FolderChoice;
    }
    bool OpenFolder(const std::string &path) override
    {
        OpenedFolders.push_back(path);
        return true;
    }
    bool OpenUrl(const std::string &url) override
    {
        OpenedUrls.push_back(url);
        return true;
    }
    bool PowerOff(std::string &) override
    {
        ++PowerOffCalls;
        return true;
    }
    void Beep() override { ++Beeps; }
    bool Inhibit(const std::string &what, const std::string &who, const std::string &why,
                 std::string &error) override
    {
        InhibitCalls.push_back(what + "|" + who + "|" + why);
        if (!InhibitWorks) {
            error = "no logind here";
            return false;
        }
        ++Inhibitors;
        return true;
    }
    void Release() override
    {
        ++Releases;
        if (Inhibitors > 0) --Inhibitors;
    }
    void ShowFailedFiles(const std::vector<TFailedFile> &files, const std::string &outputFolder) override
    {
        FailureLists.push_back(files);
        FailureListFolders.push_back(outputFolder);
    }

    bool HasMessage(TMessageKind kind, const std::string &text) const
    {
        for (const auto &[k, t] : Messages)
            if (k == kind && t == text) return true;
        return false;
    }
    int CountKind(TMessageKind kind) const
    {
        int n = 0;
        for (const auto &message : Messages) n += message.first == kind;
        return n;
    }

    std::vector<std::pair<TMessageKind, std::string>> Messages;
    std::deque<std::vector<std::string>> FileChoices;
    std::string FolderChoice;
    std::vector<std::string> BrowseTitles, OpenedFolders, OpenedUrls;
    int PowerOffCalls = 0;
    int Beeps = 0;
    // The sleep inhibitor: every request, how many are held, how many releases.
    std::vector<std::string> InhibitCalls;
    bool InhibitWorks = true;
    int Inhibitors = 0;
    int Releases = 0;
    // Each failure list shown, with the folder its button opens.
    std::vector<std::vector<TFailedFile>> FailureLists;
    std::vector<std::string> FailureListFolders;
};
