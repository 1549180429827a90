// The core's services for the running program: message boxes, the file and
// folder dialogs, the shell, power-off, the beep, the sleep inhibitor
// (systemd-logind) and the list of failed files, with Qt.
#pragma once

#include <QString>

#include "Services.h"
#include "SleepInhibitor.h"

class QWidget;

class TQtServices : public TMessageService,
                    public TDialogService,
                    public TShellService,
                    public TPowerService,
                    public TBeepService,
                    public TSleepInhibitService,
                    public TRunReportService {
public:
    // Dialogs and boxes are owned by `parent` (the main window) once it is set.
    void SetParent(QWidget *parent) { FParent = parent; }

    void ShowMessage(TMessageKind kind, const std::string &text) override;
    std::vector<std::string> OpenVideoFiles(bool multiple) override;
    std::string BrowseFolder(const std::string &title) override;
    bool OpenFolder(const std::string &path) override;
    bool OpenUrl(const std::string &url) override;
    bool PowerOff(std::string &error) override;
    void Beep() override;
    bool Inhibit(const std::string &what, const std::string &who, const std::string &why,
                 std::string &error) override;
    void Release() override;
    void ShowFailedFiles(const std::vector<TFailedFile> &files, const std::string &outputFolder) override;

private:
    QWidget *FParent = nullptr;
    TSleepInhibitor FInhibitor;
};

// OpenFileFilters() as Qt name filters (";;" between them), each pattern in
// upper and lower case so that the dialog matches either on this file system.
QString QtVideoFileFilter();
