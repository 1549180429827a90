// Renders the converter's windows into PNG files for people to look at:
// the main window on each output-settings tab, with three files converting,
// the speed and time left with the batch in the title, the list of files
// a stopped run did not convert, the power-off countdown, and the About
// window. The window runs on a
// program folder of its own (the shipped profiles, a config.ini, an output
// folder under the screenshot folder); message boxes are printed instead of
// shown, so nothing waits for a click.
//
// Usage: vidmorph-screenshots OUTPUT-FOLDER PROGRAM-FOLDER VIDEO...
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QComboBox>
#include <QAbstractItemView>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

#include "AboutWindow.h"
#include "FailedFilesDialog.h"
#include "Look.h"
#include "MainWindow.h"
#include "PowerOffCountdown.h"
#include "PreviewGroup.h"
#include "PreviewPanels.h"
#include "PreviewerWindow.h"
#include "TrackBar.h"
#include "ZUzidiDOR.h"

namespace {

class TPrintingServices : public TMessageService,
                          public TDialogService,
                          public TShellService,
                          public TPowerService,
                          public TBeepService,
                          public TRunReportService {
public:
    void ShowMessage(TMessageKind, const std::string &text) override
    {
        std::printf("message: %s\n", text.c_str());
    }
    std::vector<std::string> OpenVideoFiles(bool) override { return Picks; }
    std::string BrowseFolder(const std::string &) override { return {}; }
    bool OpenFolder(const std::string &) override { return true; }
    bool OpenUrl(const std::string &) override { return true; }
    bool PowerOff(std::string &) override
    {
        std::printf("power-off asked for (not done)\n");
        return true;
    }
    void Beep() override {}

    std::vector<std::string> Picks; // what the open-file dialog "chooses"
    // The failure list is rendered into `FailedFilesPicture` and closed.
    void ShowFailedFiles(const std::vector<TFailedFile> &files, const std::string &) override;
    QString FailedFilesPicture;
    bool FailedFilesSaved = false;
};

bool WaitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

bool SavePicture(const QPixmap &picture, const QString &file)
{
    if (picture.save(file)) {
        std::printf("%s\n", qPrintable(file));
        return true;
    }
    std::fprintf(stderr, "vidmorph-screenshots: cannot write %s\n", qPrintable(file));
    return false;
}

bool SavePicture(const QPixmap &picture, const QString &file);

void TPrintingServices::ShowFailedFiles(const std::vector<TFailedFile> &files, const std::string &)
{
    TFailedFilesDialog dialog(nullptr, files, {});
    dialog.show();
    QApplication::processEvents();
    FailedFilesSaved = SavePicture(dialog.grab(), FailedFilesPicture);
}

// The window with its title bar's text above it (an offscreen grab has no frame).
QPixmap WithTitle(QWidget &window)
{
    const QPixmap body = window.grab();
    QPixmap picture(body.width(), body.height() + 24);
    picture.fill(QColor(0xdd, 0xe4, 0xee));
    QPainter painter(&picture);
    painter.drawText(QRect(8, 0, body.width() - 16, 24), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawPixmap(0, 24, body);
    return picture;
}

bool Save(QWidget &widget, const QString &file)
{
    // Pending events may close the window (a previewer at its task's end).
    QPointer<QWidget> alive(&widget);
    QApplication::processEvents();
    if (!alive) {
        std::fprintf(stderr, "vidmorph-screenshots: the window closed before %s\n", qPrintable(file));
        return false;
    }
    return SavePicture(widget.grab(), file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    application.setApplicationName(QString::fromUtf8(ApplicationTitle));
    ApplyInterfaceLook(application);
    if (argc < 4) {
        std::fprintf(stderr, "usage: vidmorph-screenshots OUTPUT-FOLDER PROGRAM-FOLDER VIDEO...\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString installed = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const QString program = folder + "/program/";
    const QString out = folder + "/output";
    QDir(program).removeRecursively();
    QDir(out).removeRecursively();
    QDir().mkpath(program);
    QFile::link(installed + "/profiles", program + "profiles");
    QFile config(program + "config.ini");
    if (!config.open(QIODevice::WriteOnly)) return 1;
    // MP4, 1280x720: slow enough to be caught converting.
    config.write(QString("[savepath]\nnewfilepath=%1\n[select]\ncombobox1=1\ncombobox2=12\ntabindex=0\n")
                     .arg(out)
                     .toUtf8());
    config.close();

    TPrintingServices services;
    TMainWindowSetup setup;
    setup.ProgramFolder = program.toStdString();
    setup.VideosFolder = folder.toStdString();
    setup.LibraryFolder = (installed + "/LibAV").toStdString();
    setup.Messages = &services;
    setup.Dialogs = &services;
    setup.Shell = &services;
    setup.Power = &services;
    setup.Beep = &services;
    setup.Reports = &services;
    // A rate shows soon, so that it is caught before the short clips end.
    setup.MinMeasureMs = 500;
    services.FailedFilesPicture = folder + "/failed-files.png";

    bool ok = true;
    TForm1 window(setup);
    window.Component().SetProgressInterval(100);
    TPreviewPanels panels(window);
    window.show();
    auto *tabs = window.findChild<QTabWidget *>("tabSettings");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ok = Save(window, QString("%1/main-tab%2.png").arg(folder).arg(i)) && ok;
    }
    // The format list as it drops down (WEBM and the sound alone last), and
    // the format tab on a WEBM preset.
    auto *formats = window.findChild<QComboBox *>("sComboBoxEx1");
    formats->showPopup();
    QApplication::processEvents();
    ok = SavePicture(formats->view()->window()->grab(), folder + "/main-format-list.png") && ok;
    formats->hidePopup();
    tabs->setCurrentIndex(0);
    // As a user picks: the list's activation loads the format's presets.
    formats->setCurrentIndex(9);
    emit formats->activated(9);
    ok = Save(window, folder + "/main-tab0-webm.png") && ok;
    formats->setCurrentIndex(1);
    emit formats->activated(1);
    auto *presets = window.findChild<QComboBox *>("sComboBoxEx2");
    presets->setCurrentIndex(12);
    emit presets->activated(12);
    // The custom tab with its panel open.
    tabs->setCurrentIndex(3);
    window.findChild<QPushButton *>("sSpeedButton5")->click();
    ok = Save(window, folder + "/main-custom-panel.png") && ok;
    tabs->setCurrentIndex(0);

    std::vector<std::string> videos;
    for (int i = 3; i < argc; ++i)
        videos.push_back(QDir(QString::fromLocal8Bit(argv[i])).absolutePath().toStdString());
    window.AddFiles(videos);
    // The sample tab once the first video was analysed as a sample.
    tabs->setCurrentIndex(2);
    services.Picks = {videos.front()};
    window.findChild<QPushButton *>("sSpeedButton4")->click();
    services.Picks.clear();
    ok = Save(window, folder + "/main-tab2-sample.png") && ok;
    tabs->setCurrentIndex(0);
    auto *list = window.findChild<QTreeWidget *>("sListView1");
    ok = Save(window, folder + "/main-files.png") && ok;

    // The preview at 4.2 s with a clip marked from 2.0 s to 6.5 s.
    TPreviewGroup *preview = panels.Preview();
    TTrackBar *track = preview->TrackBar();
    const int step = int(window.Clip().PreviewStep());
    for (const auto &[microseconds, button] : {std::pair{2000000, "btnStartTime"}, {6500000, "btnEndTime"}}) {
        track->setValue(microseconds / step);
        WaitUntil([preview] { return preview->Settled(); }, 10000);
        preview->findChild<QPushButton *>(button)->click();
    }
    preview->findChild<QCheckBox *>("chkCutClip")->setChecked(true);
    track->setValue(4200000 / step);
    ok = WaitUntil([preview] { return preview->Settled(); }, 10000) && ok;
    ok = Save(window, folder + "/main-preview.png") && ok;
    // The conversion previewer shows the pictures being encoded.
    window.findChild<QCheckBox *>("chkConvertPreview")->setChecked(true);

    // Three files converting: the first row's progress is showing.
    window.findChild<QCheckBox *>("sCheckBox1")->setChecked(true);
    window.findChild<QToolButton *>("btnStart")->click();
    const bool caught = WaitUntil(
        [list] {
            const QString text = list->topLevelItem(0)->text(4);
            return !text.isEmpty() && text != "0%";
        },
        60000);
    ok = Save(window, folder + "/main-converting.png") && caught && ok;
    // The previewer closes with its task: its picture is taken as soon as it
    // shows, before any further event can close it.
    QPixmap previewerPicture;
    ok = WaitUntil(
             [&] {
                 for (QWidget *widget : QApplication::topLevelWidgets())
                     if (qobject_cast<TPreviewerWidget *>(widget) && widget->isVisible()) {
                         previewerPicture = widget->grab();
                         return true;
                     }
                 return false;
             },
             30000) &&
         SavePicture(previewerPicture, folder + "/previewer.png") && ok;
    window.findChild<QCheckBox *>("chkConvertPreview")->setChecked(false);
    // Once measured: a row's speed and time left, and the batch in the title.
    const bool measured = WaitUntil(
        [list] {
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                if (!list->topLevelItem(row)->text(5).isEmpty()) return true;
            return false;
        },
        30000);
    // The list scrolls sideways to its two new columns.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    ok = SavePicture(WithTitle(window), folder + "/main-speed-title.png") && measured && ok;
    list->horizontalScrollBar()->setValue(0);
    window.findChild<QPushButton *>("btnPause")->click();
    ok = Save(window, folder + "/main-paused.png") && ok;
    window.findChild<QPushButton *>("btnStop")->click();

    // The end of the queue with power-off ticked: the countdown.
    TPowerOffCountdown *countdown = nullptr;
    ok =
        WaitUntil([&] { return (countdown = window.findChild<TPowerOffCountdown *>()) != nullptr; }, 30000) &&
        ok;
    if (countdown) {
        ok = Save(*countdown, folder + "/poweroff-countdown.png") && ok;
        countdown->reject();
    }
    // The stopped run's list of what did not convert, and the rows saying so.
    ok = services.FailedFilesSaved && ok;
    ok = SavePicture(WithTitle(window), folder + "/main-stopped.png") && ok;

    TForm3 about(&window, "", {});
    about.show();
    ok = Save(about, folder + "/about.png") && ok;
    return ok ? 0 : 1;
}
