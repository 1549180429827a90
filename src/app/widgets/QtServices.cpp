/*
 * Implements the core's service interfaces with Qt message boxes and file dialogs,
 * QDesktopServices, the system power-off helper and a member sleep inhibitor. Every dialog and box
 * takes FParent as its parent, so SetParent has to come before they are shown if they are to
 * belong to the window. With a null parent, Qt opens them as top-level windows.
 */
#include "QtServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "FailedFilesDialog.h"
#include "MediaFileTypes.h"
#include "SystemPowerOff.h"

QString QtVideoFileFilter()
{
    QStringList filters;
    for (const TFileFilter &filter : OpenFileFilters()) {
        QStringList patterns;
        for (const std::string &pattern : filter.Patterns) {
            const QString p = QString::fromStdString(pattern);
            patterns << p.toUpper();
            // Each pattern is added upper-cased, and also lower-cased when the two spellings
            // differ. For example, a caption "Video" with "*.mp4" and "*.avi" gives "Video (*.MP4
            // *.mp4 *.AVI *.avi)", while a pattern with no letters appears once.
            if (p.toLower() != p.toUpper()) patterns << p.toLower();
        }
        filters << QString::fromStdString(filter.Caption) + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

void TQtServices::ShowMessage(TMessageKind kind, const std::string &text)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case mkPlain: icon = QMessageBox::NoIcon; break;
    case mkInformation: icon = QMessageBox::Information; break;
    case mkWarning: icon = QMessageBox::Warning; break;
    case mkError: icon = QMessageBox::Critical; break;
    }
    // Modal: exec blocks until OK is pressed. The title is always ApplicationTitle, read as UTF-8.
    QMessageBox box(icon, QString::fromUtf8(ApplicationTitle), QString::fromStdString(text), QMessageBox::Ok,
                    FParent);
    box.exec();
}

std::vector<std::string> TQtServices::OpenVideoFiles(bool multiple)
{
    QStringList files;
    // A cancelled dialog yields an empty list in both modes. A single chosen file is wrapped in a
    // one-element list.
    if (multiple) {
        files = QFileDialog::getOpenFileNames(FParent, QString(), QString(), QtVideoFileFilter());
    } else {
        const QString file = QFileDialog::getOpenFileName(FParent, QString(), QString(), QtVideoFileFilter());
        if (!file.isEmpty()) files << file;
    }
    std::vector<std::string> result;
    for (const QString &file : files) result.push_back(file.toStdString());
    return result;
}

std::string TQtServices::BrowseFolder(const std::string &title)
{
    // Qt returns an empty string when the user cancels, and that is passed on unchanged.
    return QFileDialog::getExistingDirectory(FParent, QString::fromStdString(title)).toStdString();
}

bool TQtServices::OpenFolder(const std::string &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool TQtServices::OpenUrl(const std::string &url)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool TQtServices::PowerOff(std::string &error) { return SystemPowerOff(error); }

void TQtServices::Beep() { QApplication::beep(); }

bool TQtServices::Inhibit(const std::string &what, const std::string &who, const std::string &why,
                          std::string &error)
{
    return FInhibitor.Inhibit(what, who, why, error);
}

void TQtServices::Release() { FInhibitor.Release(); }

void TQtServices::ShowFailedFiles(const std::vector<TFailedFile> &files, const std::string &outputFolder)
{
    // The dialog is modeless, and this call does not wait for it. The callback captures this and a
    // copy of outputFolder, so the folder text outlives the caller's argument, but this services
    // object must outlive the dialog.
    auto *dialog = new TFailedFilesDialog(FParent, files, [this, outputFolder] {
        if (!OpenFolder(outputFolder)) ShowMessage(mkError, "无法打开目录 " + outputFolder);
    });
    // The dialog deletes itself when closed, so nothing else frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
