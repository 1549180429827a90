// vidmorph: the converter's main window. Files named on the command line
// are added at start-up as if chosen in the open-file dialog. One window per
// user session: a second start hands its files to the window already open
// and exits.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include "AppSettings.h"
#include "Look.h"
#include "MainWindow.h"
#include "OutputAssembly.h"
#include "PreviewPanels.h"
#include "ProgramFolder.h"
#include "QtServices.h"
#include "SingleInstance.h"
#include "TextCodec.h"
#include "UserFolders.h"

namespace {

// Qt's own dialogs and message-box buttons speak the interface's language,
// Chinese, from Qt's translations (Debian's qt6-translations-l10n). Without
// them the dialogs stay in English.
void LoadQtTranslations(QApplication &application, QTranslator &translator)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (translator.load(chinese, "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        application.installTranslator(&translator);
}

std::vector<std::string> ToStrings(const QStringList &files)
{
    std::vector<std::string> out;
    for (const QString &file : files) out.push_back(file.toStdString());
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QuietEncoderConsoles();
    QApplication application(argc, argv);
    application.setApplicationName(QString::fromUtf8(ApplicationTitle));
    application.setDesktopFileName("vidmorph");
    QTranslator qtTranslator;
    LoadQtTranslations(application, qtTranslator);
    ApplyInterfaceLook(application);

    // Absolute paths, so that the window that takes them (maybe another
    // process with another working folder) finds the same files.
    QStringList files;
    for (const QString &argument : application.arguments().mid(1))
        files << QFileInfo(argument).absoluteFilePath();

    TQtServices services;
    TSingleInstance instance;
    switch (instance.Start(files)) {
    case TSingleInstance::siFirst: break;
    case TSingleInstance::siHandedOver: return 0;
    case TSingleInstance::siNoAnswer:
        services.ShowMessage(mkError, "Vidmorph 已经在运行，但没有响应。请关闭它后再试。");
        return 1;
    }

    const std::string programFolder = Utf16ToUtf8(ProgramFolder());
    const TSettingsLocation location = ChooseSettingsLocation(programFolder);
    std::string settingsProblem;
    PrepareSettingsFolder(location, settingsProblem);

    TMainWindowSetup setup;
    setup.ProgramFolder = location.ProgramFolder;
    setup.SettingsFolder = location.BesideProgram ? std::string() : location.SettingsFolder;
    setup.UserProfileFolder = location.UserProfileFolder;
    setup.VideosFolder = UserVideosFolder();
    setup.LibraryFolder = Utf16ToUtf8(DefaultLibraryFolder());
    setup.Messages = &services;
    setup.Dialogs = &services;
    setup.Shell = &services;
    setup.Power = &services;
    setup.Beep = &services;
    setup.Inhibitor = &services;
    setup.Reports = &services;

    TForm1 window(setup);
    TPreviewPanels panels(window);
    services.SetParent(&window);
    QObject::connect(&window, &TForm1::Closed, &application, &QCoreApplication::quit);
    window.show();

    // Files from a later start: added through the add path, and the window
    // comes to the front.
    instance.SetReceiver([&window](const QStringList &handed) {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
        if (!handed.isEmpty()) window.AddFiles(ToStrings(handed));
    });

    if (!settingsProblem.empty())
        QTimer::singleShot(
            0, &window, [&services, settingsProblem] { services.ShowMessage(mkWarning, settingsProblem); });
    const std::vector<std::string> initial = ToStrings(files);
    if (!initial.empty()) QTimer::singleShot(0, &window, [&window, initial] { window.AddFiles(initial); });
    return application.exec();
}
