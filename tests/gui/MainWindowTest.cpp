// The main window driven as a user drives it, offscreen: start-up from a
// prepared config.ini, adding files, delete, runs with pause, resume, stop
// and power-off, a failing file, closing during a run. Dialogs, message
// boxes, the shell and power-off are fakes: nothing blocks and nothing is
// switched off. Every wait is on a condition with a deadline.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>
#include <memory>

#include "AboutWindow.h"
#include "ComponentBridge.h"
#include "FakeServices.h"
#include "Look.h"
#include "MainWindow.h"
#include "MediaFixtures.h"
#include "PowerOffCountdown.h"
#include "SleepInhibitor.h"

namespace {

// ffprobe's view of an output: decodes without an error and has pictures.
struct TDecoded {
    // True only when ffprobe finished with exit code 0 and wrote nothing to standard error at the
    // "error" level.
    bool Clean = false;
    // The nb_read_frames count of the first video stream. It is 0 when ffprobe did not finish or
    // printed no number.
    int Frames = 0;
    QString Errors;
};

// With -count_frames, ffprobe decodes every picture of v:0, and "csv=p=0" prints only the bare
// count. If ffprobe cannot start or does not finish within 60 s, the default result comes back:
// not clean, with 0 frames.
TDecoded DecodeWithFfprobe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames", "-of", "csv=p=0", file});
    TDecoded result;
    if (!ffprobe.waitForFinished(60000)) return result;
    result.Errors = QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
    result.Frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt();
    // Both conditions are needed, so an exit code of 0 with error text still counts as not clean.
    result.Clean = ffprobe.exitCode() == 0 && result.Errors.isEmpty();
    return result;
}

} // namespace

// QtTest runs the private slots in declaration order, with init before each and cleanup after
// each. Every test therefore builds its own window over a fresh temporary folder and a reset fake.
class TMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void LayoutCaptionsAndHints();
    void StartsWithRestoredSettings();
    void AddingFillsTheColumns();
    void DeleteWithoutSelection();
    void DroppedFolderAddsItsVideosOnce();
    void RunOfThreeFilesReachesFullProgress();
    void PauseHoldsAndResumeContinues();
    void StopEndsWithTheEndOfQueueMessage();
    void RemovedFileFailsAndTheNextConverts();
    void FilesHandedOverDuringARunAreAddedAfterIt();
    void PowerOffOnlyWhenTickedAndCountedDown_data();
    void PowerOffOnlyWhenTickedAndCountedDown();
    void ClosingMidRunReturnsPromptly();
    void SpeedTimeLeftAndTitleDuringARun();
    void StandInEventsStayHonest();
    void ABrokenAndAStalledFileAreListedAndPowerOffStillComes();
    void SleepInhibitorFromStartToTheEnd_data();
    void SleepInhibitorFromStartToTheEnd();
    void AllFailedNeverSaysSuccess();
    void TwoAtOnceBothRowsMove();
    void ColumnsShowTheirWholeText();
    void SystemSleepInhibitorHoldsOrSaysWhy();
    void OutputFolderButtons();
    void AboutNamesTheProgramAndOpensTheReadme();

private:
    // config.ini in the program folder, then the window, shown.
    void WriteConfig(const QString &text);
    // Must follow WriteConfig, because the window takes its settings from config.ini when it is
    // made (see StartsWithRestoredSettings).
    void MakeWindow();
    // Copies a fixture into the sources folder under `name`, replacing any earlier copy. It stops
    // the whole run with qFatal when the fixture cannot be copied.
    QString Source(const QString &fixture, const QString &name);
    // Queues one answer for the fake open-file dialog, then clicks whichever add button is
    // visible.
    void AddByDialog(const QStringList &files);
    // Drops `paths` onto `target` as a file manager does; true when the
    // window took the drop (the files are added after it).
    bool Drop(QWidget *target, const QStringList &paths);
    void StartRun();
    // True when QueueEnded was already emitted since the window was made, or arrives within `ms`.
    // The count check matters when the run ends while a QTRY loop is already spinning events.
    bool WaitForQueueEnd(int ms);
    // Full paths of the files in the output folder, sorted by name. The list is empty when the
    // folder does not exist.
    QStringList Outputs() const;
    // Reads a text cell of a top-level row of the file list. Past the last row it gives "<no
    // row>", so a comparison fails with a readable value instead of crashing.
    QString Cell(int row, int column) const;

    // findChild searches the whole tree by object name. qFatal ends the run when a widget is
    // missing, so a renamed widget is reported by name.
    template <typename T> T *Child(const char *name)
    {
        T *child = FWindow->findChild<T *>(name);
        if (!child) qFatal("no child %s", name);
        return child;
    }

    // Holds program/, sources/ and out for one test, and is deleted when reset in cleanup.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FProgram, FOut, FSources;
    TFakeServices FServices;
    std::unique_ptr<TForm1> FWindow;
    std::unique_ptr<QSignalSpy> FQueueEnded;
    // MakeWindow reads this and the stall timeout, so a test sets them before calling it.
    int FPowerOffSeconds = 60;
    int64_t FStallTimeoutMs = BatchProgress::DefaultStallMs;
};

void TMainWindowTest::init()
{
    // The fake is a member that lives across test functions, so its recordings and prepared
    // answers are cleared here.
    FServices = TFakeServices();
    FPowerOffSeconds = 60;
    FStallTimeoutMs = BatchProgress::DefaultStallMs;
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // The trailing slash is needed because this path is joined directly with "config.ini",
    // "profiles" and "README.md".
    FProgram = FDir->path() + "/program/";
    // The output folder is not created here; the window creates it at start-up, which
    // StartsWithRestoredSettings checks.
    FOut = FDir->path() + "/out";
    FSources = FDir->path() + "/sources";
    QVERIFY(QDir().mkpath(FProgram));
    QVERIFY(QDir().mkpath(FSources));
    // The shipped profiles, as the program folder has them.
    QVERIFY(QFile::link(VIDMORPH_PROGRAM_DIR "/profiles", FProgram + "profiles"));
}

void TMainWindowTest::cleanup()
{
    // The spy goes before the window it watches, and the window goes before the folder. The window
    // writes config.ini when destroyed, as TwoAtOnceBothRowsMove reads back.
    FQueueEnded.reset();
    FWindow.reset();
    FDir.reset();
}

void TMainWindowTest::WriteConfig(const QString &text)
{
    // WriteOnly replaces any earlier config.ini completely.
    QFile file(FProgram + "config.ini");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

void TMainWindowTest::MakeWindow()
{
    TMainWindowSetup setup;
    setup.ProgramFolder = FProgram.toStdString();
    setup.VideosFolder = FDir->path().toStdString();
    setup.LibraryFolder = VIDMORPH_LIBAV_DIR;
    setup.Messages = &FServices;
    setup.Dialogs = &FServices;
    setup.Shell = &FServices;
    setup.Power = &FServices;
    setup.Beep = &FServices;
    // The timing values come from the test's members; the watch interval and minimum measuring
    // time are the same for every test.
    setup.PowerOffSeconds = FPowerOffSeconds;
    setup.Inhibitor = &FServices;
    setup.Reports = &FServices;
    setup.StallTimeoutMs = FStallTimeoutMs;
    setup.WatchIntervalMs = 100;
    setup.MinMeasureMs = 300;
    FWindow = std::make_unique<TForm1>(setup);
    // The spy is made right after construction, before anything can start a run, so no QueueEnded
    // is missed.
    FQueueEnded = std::make_unique<QSignalSpy>(FWindow.get(), &TForm1::QueueEnded);
    FWindow->show();
    // The tests wait for the window to be exposed, so that clicks and isVisible checks act on a
    // shown window.
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

QString TMainWindowTest::Source(const QString &fixture, const QString &name)
{
    const QString path = FSources + "/" + name;
    // QFile::copy does not overwrite, and tests reuse names such as "tiny.mp4", so the old copy is
    // removed first.
    QFile::remove(path);
    if (!QFile::copy(QString::fromStdString(MediaFixture(fixture.toStdString())), path))
        qFatal("cannot copy fixture %s", qPrintable(fixture));
    return path;
}

void TMainWindowTest::AddByDialog(const QStringList &files)
{
    std::vector<std::string> choice;
    for (const QString &file : files) choice.push_back(file.toStdString());
    // Each dialog opening takes the front of the queue; an empty queue answers no files.
    FServices.FileChoices.push_back(choice);
    QAbstractButton *add = Child<QToolButton>("sSpeedButton7");
    // The large add button shows only while the add panel covers the empty list. Once files are
    // listed, the panel hides and the small "sSpeedButton1" is clicked instead.
    if (!add->isVisible()) add = Child<QPushButton>("sSpeedButton1");
    QTest::mouseClick(add, Qt::LeftButton);
}

bool TMainWindowTest::Drop(QWidget *target, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // The drop point is the target's centre, in its own coordinates.
    const QPointF at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // As with a real drag, a refused enter event gets no drop.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

void TMainWindowTest::StartRun() { QTest::mouseClick(Child<QToolButton>("btnStart"), Qt::LeftButton); }

bool TMainWindowTest::WaitForQueueEnd(int ms) { return FQueueEnded->count() > 0 || FQueueEnded->wait(ms); }

QStringList TMainWindowTest::Outputs() const
{
    QStringList files;
    // Sorting by name puts "three_(new).mp4" before "two_(new).mp4", which the expected lists
    // follow.
    for (const QString &name : QDir(FOut).entryList(QDir::Files, QDir::Name)) files << FOut + "/" + name;
    return files;
}

QString TMainWindowTest::Cell(int row, int column) const
{
    QTreeWidgetItem *item = FWindow->findChild<QTreeWidget *>("sListView1")->topLevelItem(row);
    return item ? item->text(column) : QString("<no row>");
}

// Mp4 preset `preset` on the format tab, the output folder FOut.
static QString Mp4Config(const QString &out, int preset)
{
    // The format tab with combobox1 = 1 and the given preset. For example, Mp4Config("/t/out", 12)
    // gives "[savepath]\nnewfilepath=/t/out\n[select]\ncombobox1=1\ncombobox2=12\ntabindex=0\n".
    // The tests use preset 12 (1280x720) where a run must last.
    return QString("[savepath]\nnewfilepath=%1\n[select]\ncombobox1=1\ncombobox2=%2\ntabindex=0\n")
        .arg(out)
        .arg(preset);
}

void TMainWindowTest::LayoutCaptionsAndHints()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    QCOMPARE(FWindow->windowTitle(), QString("VidmorphV1.4"));
    QCOMPARE(FWindow->centralWidget()->size(), QSize(678, 486));
    QVERIFY(!(FWindow->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes make the window fixed-size.
    QCOMPARE(FWindow->minimumSize(), FWindow->maximumSize());

    struct TPlace {
        const char *Name;
        QRect Geometry;
    };
    // Geometries are in parent coordinates; the add panel lies over the list.
    const TPlace places[] = {
        {"sListView1", QRect(12, 1, 409, 181)},          {"pnlAdd", QRect(11, 1, 411, 201)},
        {"grpOutputSettings", QRect(11, 212, 413, 225)}, {"grpPreview", QRect(430, -1, 234, 295)},
        {"pnlRunControl", QRect(433, 334, 239, 102)},    {"sComboEdit1", QRect(85, 444, 303, 23)},
    };
    for (const TPlace &place : places) QCOMPARE(Child<QWidget>(place.Name)->geometry(), place.Geometry);
    QCOMPARE(Child<QCheckBox>("sCheckBox1")->pos(), QPoint(435, 446));
    QCOMPARE(Child<QPushButton>("sSpeedButton1")->y(), 188);

    struct THint {
        const char *Name;
        const char *Text; // caption, or null
        const char *Hint; // tool tip, or null
    };
    const THint hints[] = {
        {"sSpeedButton7", "添加待转视频文件", "添加待转视频文件"},
        {"sSpeedButton1", "添加", nullptr},
        {"sSpeedButton2", "删除", nullptr},
        {"sSpeedButton3", "清空", nullptr},
        {"btnStart", "开始", nullptr},
        {"btnPause", "暂停", nullptr},
        {"btnResume", "继续", nullptr},
        {"btnStop", "停止", nullptr},
        {"sCheckBox1", "转换完成自动关机", nullptr},
        {"sSpeedButton6", nullptr, "打开目录"},
        {"sComboEdit1Button", nullptr, "另外指定输出目录"},
    };
    for (const THint &hint : hints) {
        auto *button = Child<QAbstractButton>(hint.Name);
        // A null entry in the table means that property is not checked for the button.
        if (hint.Text) QCOMPARE(button->text(), QString(hint.Text));
        if (hint.Hint) QCOMPARE(button->toolTip(), QString(hint.Hint));
    }
    const std::pair<const char *, const char *> comboHints[] = {{"sComboBoxEx1", "选择文件类型方案"},
                                                                {"sComboBoxEx2", "选择预置方案"},
                                                                {"sComboBoxEx3", "选择设备类型"},
                                                                {"sComboBoxEx4", "选择预置方案"}};
    for (const auto &[name, hint] : comboHints) QCOMPARE(Child<QComboBox>(name)->toolTip(), QString(hint));
    QCOMPARE(Child<QLineEdit>("sComboEdit1")->toolTip(), QString("视频输出目录"));
    QCOMPARE(Child<QGroupBox>("grpPreview")->title(), QString("视频预览窗口"));
    QCOMPARE(Child<QGroupBox>("grpOutputSettings")->title(), QString("输出设置："));

    auto *tabs = Child<QTabWidget>("tabSettings");
    const char *captions[4] = {"按预置方案", "按设备类型", "按已有视频", "自己定义"};
    QCOMPARE(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tabs->tabText(i), QString(captions[i]));
        QVERIFY(!tabs->tabIcon(i).isNull());
    }
    // The two tabs' lists sit at the same places; the summary follows the tab.
    QCOMPARE(Child<QComboBox>("sComboBoxEx3")->geometry(), Child<QComboBox>("sComboBoxEx1")->geometry());
    QCOMPARE(Child<QComboBox>("sComboBoxEx4")->geometry(), Child<QComboBox>("sComboBoxEx2")->geometry());
    tabs->setCurrentIndex(2);
    // The summary label sits in a container on the tab page, hence the two parentWidget steps.
    QCOMPARE(Child<QLabel>("lblSummary1")->parentWidget()->parentWidget(), tabs->widget(2));

    auto *list = Child<QTreeWidget>("sListView1");
    const char *columns[7] = {"文件名", "类型", "分辨率", "时长", "进度", "速度", "剩余时间"};
    QCOMPARE(list->columnCount(), 7);
    for (int i = 0; i < 7; ++i) QCOMPARE(list->headerItem()->text(i), QString(columns[i]));
    // The name takes what the other columns leave (their widths fit their texts).
    QVERIFY(list->columnWidth(0) >= 110);
}

void TMainWindowTest::StartsWithRestoredSettings()
{
    // Selects the device tab (tabindex = 1) and sets all four lists, to check that each is
    // restored.
    WriteConfig(QString("[savepath]\nnewfilepath=%1\n[select]\ncombobox1=1\ncombobox2=2\ncombobox3=1\n"
                        "combobox4=1\ntabindex=1\n")
                    .arg(FOut));
    MakeWindow();
    QCOMPARE(Child<QTabWidget>("tabSettings")->currentIndex(), 1);
    QCOMPARE(Child<QComboBox>("sComboBoxEx1")->currentIndex(), 1);
    QCOMPARE(Child<QComboBox>("sComboBoxEx2")->currentIndex(), 2);
    QCOMPARE(Child<QComboBox>("sComboBoxEx3")->currentIndex(), 1);
    QCOMPARE(Child<QComboBox>("sComboBoxEx4")->currentIndex(), 1);
    // The profiles yield more than two presets, so index 2 is a real choice and not a clamped one.
    QVERIFY(Child<QComboBox>("sComboBoxEx2")->count() > 2);
    QCOMPARE(Child<QLineEdit>("sComboEdit1")->text(), FOut);
    QVERIFY(QFileInfo(FOut).isDir()); // created at start-up
    // The device tab's profile is shown, with its own frame-rate prefix.
    QVERIFY(Child<QLabel>("lblSummary4")->text().startsWith("桢速率："));
    QVERIFY(Child<QLabel>("lblSummary1")->text().startsWith("视频像素："));
    // A clean start shows no message at all.
    QVERIFY(FServices.Messages.empty());
}

void TMainWindowTest::AddingFillsTheColumns()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    const QString clip = Source("clip.mp4", "Clip.mp4");
    const QString colours = Source("colours.mp4", "colours.mp4");
    const QString audio = Source("tone.mp3", "tone.mp3");
    QFile bad(FSources + "/bad.avi");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a video at all");
    bad.close();

    // The same file twice by case, an unreadable file, a file without a picture.
    AddByDialog({clip, FSources + "/CLIP.MP4", bad.fileName(), colours, audio});
    auto *list = Child<QTreeWidget>("sListView1");
    // Five paths give three rows. "CLIP.MP4" was never created, yet no message names it, so the
    // case-only duplicate is dropped before any reading. The unreadable file is named in the
    // warning below.
    QCOMPARE(list->topLevelItemCount(), 3);
    // Per column: the name without extension, the upper-cased extension, "W X H" (a dash without a
    // picture), the duration with a leading space, and an empty progress cell.
    const QStringList expected[3] = {{"Clip", ".MP4", "160 X 120", " 00:00:02", ""},
                                     {"colours", ".MP4", "160 X 120", " 00:00:04", ""},
                                     {"tone", ".MP3", "—", " 00:00:02", ""}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column) QCOMPARE(Cell(row, column), expected[row][column]);
    QVERIFY(!Child<QWidget>("pnlAdd")->isVisible());
    for (const char *name : {"sSpeedButton1", "sSpeedButton2", "sSpeedButton3"})
        QVERIFY(Child<QPushButton>(name)->isVisible());
    // The file that could not be read is named, in one message.
    QCOMPARE(FServices.Messages.size(), size_t(1));
    QCOMPARE(FServices.Messages[0].first, mkWarning);
    QCOMPARE(FServices.Messages[0].second,
             std::string("以下文件无法读取，没有加入列表：\nbad.avi（无法识别的视频格式，或文件已损坏）"));
    FServices.Messages.clear();

    // A second dialog with a file already listed adds nothing.
    AddByDialog({clip});
    QCOMPARE(list->topLevelItemCount(), 3);

    // Clearing leaves the small buttons; adding works again.
    QTest::mouseClick(Child<QPushButton>("sSpeedButton3"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(Child<QPushButton>("sSpeedButton1")->isVisible());
    AddByDialog({colours});
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(Cell(0, 0), QString("colours"));
}

// A folder dropped onto the list adds the video files under it that the
// open-file dialog's filter accepts, in name order, through the add path:
// dropped again, or with a file already listed, nothing changes; a folder
// without videos adds nothing; files that cannot be read are named in one
// message.
void TMainWindowTest::DroppedFolderAddsItsVideosOnce()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    // A drop adds its files after the event returns, so each drop waits for FilesAdded.
    QSignalSpy added(FWindow.get(), &TForm1::FilesAdded);
    auto dropAndWait = [&](QWidget *target, const QStringList &paths) {
        const int before = added.count();
        QVERIFY(Drop(target, paths));
        QTRY_VERIFY_WITH_TIMEOUT(added.count() > before, 30000);
    };
    // The folder has a non-ASCII name, so paths go through the UTF-8 handling.
    const QString folder = FSources + "/拖放";
    QVERIFY(QDir().mkpath(folder + "/b-sub"));
    QVERIFY(QDir().mkpath(FSources + "/nothing"));
    auto copy = [](const char *fixture, const QString &to) {
        QVERIFY(QFile::copy(QString::fromStdString(MediaFixture(fixture)), to));
    };
    // Three videos are expected to be taken: c.mp4, A.AVI and inner.mkv in a subfolder. The .bak
    // and .part names fail the dialog filter.
    copy("clip.mp4", folder + "/c.mp4");
    copy("damage.avi", folder + "/A.AVI");
    copy("damage.mkv", folder + "/b-sub/inner.mkv");
    copy("tone.mp3", folder + "/tone.mp3.bak"); // not media by the filter
    copy("clip.mp4", FSources + "/nothing/clip.mp4.part");
    QFile broken(folder + "/broken.flv");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("FLV but nothing else");
    broken.close();

    // Onto the large add panel, which lies over the list at first.
    dropAndWait(Child<QWidget>("pnlAdd"), {folder});
    auto *list = Child<QTreeWidget>("sListView1");
    // The rows come out as A, inner, c, the name order the header comment describes. The damaged
    // fixtures are still listed; only broken.flv cannot be read.
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(Cell(0, 0), QString("A"));
    QCOMPARE(Cell(1, 0), QString("inner"));
    QCOMPARE(Cell(2, 0), QString("c"));
    QCOMPARE(Cell(2, 2), QString("160 X 120"));
    QVERIFY(!Child<QWidget>("pnlAdd")->isVisible());
    QCOMPARE(FServices.Messages.size(), size_t(1));
    QCOMPARE(FServices.Messages[0].second,
             std::string("以下文件无法读取，没有加入列表：\nbroken.flv（无法识别的视频格式，或文件已损坏）"));

    // Again, a listed file, and a folder without videos: nothing changes
    // (the broken file is named again, as a second add of it would).
    FServices.Messages.clear();
    // FilesAdded still arrives for a drop that adds nothing, so the wait passes, and no message is
    // shown.
    dropAndWait(list->viewport(), {folder + "/c.mp4", FSources + "/nothing"});
    QCOMPARE(list->topLevelItemCount(), 3);
    QVERIFY(FServices.Messages.empty());
    // The messages are not checked here, because the broken file is named again.
    dropAndWait(list->viewport(), {folder});
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(Cell(0, 0), QString("A"));

    // What is not a file is refused at the door.
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(!enter.isAccepted());

    // During a run the list takes no drop.
    StartRun();
    // While a run goes, the list refuses the drop, at enter or at drop.
    QVERIFY(!Drop(list->viewport(), {FSources + "/nothing"}));
    // The test waits for the run to end, so cleanup does not destroy a window mid-run.
    QVERIFY(WaitForQueueEnd(120000));
}

void TMainWindowTest::DeleteWithoutSelection()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    AddByDialog({Source("clip.mp4", "a.mp4"), Source("clip.mp4", "b.mp4")});
    auto *list = Child<QTreeWidget>("sListView1");
    // With nothing selected, delete shows a plain message and removes nothing.
    list->clearSelection();
    QTest::mouseClick(Child<QPushButton>("sSpeedButton2"), Qt::LeftButton);
    QCOMPARE(FServices.Messages.size(), size_t(1));
    QCOMPARE(FServices.Messages[0].first, mkPlain);
    QCOMPARE(FServices.Messages[0].second, std::string("请先选择一个视频文件进行删除！"));
    QCOMPARE(list->topLevelItemCount(), 2);

    // With a current row, delete removes it, "b" moves up to row 0, and no further message is
    // added.
    list->setCurrentItem(list->topLevelItem(0));
    QTest::mouseClick(Child<QPushButton>("sSpeedButton2"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(Cell(0, 0), QString("b"));
    QCOMPARE(FServices.Messages.size(), size_t(1));
}

void TMainWindowTest::RunOfThreeFilesReachesFullProgress()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    // Start with no file: the message, and nothing changes.
    StartRun();
    QVERIFY(FServices.HasMessage(mkError, "请选择视频！"));
    QVERIFY(Child<QToolButton>("btnStart")->isEnabled());
    FServices.Messages.clear();

    AddByDialog(
        {Source("clip.mp4", "one.mp4"), Source("colours.mp4", "two.mp4"), Source("tiny.mp4", "three.mp4")});
    StartRun();
    // While a run goes, Start and the small add button are disabled and Stop is enabled.
    QVERIFY(!Child<QToolButton>("btnStart")->isEnabled());
    QVERIFY(Child<QPushButton>("btnStop")->isEnabled());
    QVERIFY(!Child<QPushButton>("sSpeedButton1")->isEnabled());
    QVERIFY(WaitForQueueEnd(120000));
    for (int row = 0; row < 3; ++row) QCOMPARE(Cell(row, 4), QString("100%"));
    QVERIFY(FServices.HasMessage(mkInformation, "视频成功转换！"));
    QCOMPARE(FServices.CountKind(mkWarning), 0);
    QVERIFY(Child<QToolButton>("btnStart")->isEnabled());
    QVERIFY(!Child<QPushButton>("btnStop")->isEnabled());
    QVERIFY(Child<QPushButton>("sSpeedButton1")->isEnabled());
    QCOMPARE(FWindow->Component().Tasks().Count(), 0); // cleared after the message

    // Each output is the source name with "_(new).mp4", placed in the output folder.
    const QStringList outputs = Outputs();
    QCOMPARE(outputs,
             QStringList({FOut + "/one_(new).mp4", FOut + "/three_(new).mp4", FOut + "/two_(new).mp4"}));
    for (const QString &output : outputs) {
        const TDecoded decoded = DecodeWithFfprobe(output);
        QVERIFY2(decoded.Clean && decoded.Frames > 0, qPrintable(output + ": " + decoded.Errors));
    }
    QCOMPARE(FServices.PowerOffCalls, 0);
}

void TMainWindowTest::PauseHoldsAndResumeContinues()
{
    WriteConfig(Mp4Config(FOut, 12)); // 1280x720: slow enough to catch running
    MakeWindow();
    AddByDialog({Source("gui-long.mp4", "long.mp4"), Source("tiny.mp4", "short.mp4")});
    StartRun();
    // A non-empty progress cell means the first file has begun converting.
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(0, 4).isEmpty(), 60000);
    QTest::mouseClick(Child<QPushButton>("btnPause"), Qt::LeftButton);
    QVERIFY(!Child<QPushButton>("btnPause")->isEnabled());
    QVERIFY(Child<QPushButton>("btnResume")->isEnabled());
    QVERIFY(Child<QPushButton>("btnStop")->isEnabled());
    QVERIFY(!Child<QToolButton>("btnStart")->isEnabled());

    // Paused: no progress arrives and the output does not grow.
    auto *bridge = FWindow->findChild<TComponentBridge *>();
    QVERIFY(bridge);
    // Queued Progress signals sent before the pause are delivered now, so the spy made next counts
    // only new ones.
    QCoreApplication::processEvents();
    QSignalSpy progress(bridge, &TComponentBridge::Progress);
    QSignalSpy terminate(bridge, &TComponentBridge::Terminate);
    const QString partial = FOut + "/long_(new).mp4";
    const qint64 size = QFileInfo(partial).size();
    // wait returns false when no Progress arrives in 1.5 s, which is what a pause must give.
    QVERIFY(!progress.wait(1500));
    QCOMPARE(terminate.count(), 0);
    QCOMPARE(QFileInfo(partial).size(), size);
    QVERIFY(Cell(0, 4) != "100%");

    QTest::mouseClick(Child<QPushButton>("btnResume"), Qt::LeftButton);
    QVERIFY(Child<QPushButton>("btnPause")->isEnabled());
    QVERIFY(!Child<QPushButton>("btnResume")->isEnabled());
    QVERIFY(WaitForQueueEnd(120000));
    QCOMPARE(Cell(0, 4), QString("100%"));
    QCOMPARE(Cell(1, 4), QString("100%"));
    const TDecoded decoded = DecodeWithFfprobe(partial);
    // After resuming, the long output decodes cleanly and holds more than 200 pictures.
    QVERIFY2(decoded.Clean && decoded.Frames > 200, qPrintable(decoded.Errors));
}

void TMainWindowTest::StopEndsWithTheEndOfQueueMessage()
{
    WriteConfig(Mp4Config(FOut, 12));
    MakeWindow();
    AddByDialog({Source("gui-long.mp4", "long.mp4"), Source("tiny.mp4", "after.mp4")});
    StartRun();
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(0, 4).isEmpty(), 60000);
    // Pause, then stop: the paused task is woken and stopped.
    QTest::mouseClick(Child<QPushButton>("btnPause"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("btnStop"), Qt::LeftButton);
    // Stop disables itself at once on the click.
    QVERIFY(!Child<QPushButton>("btnStop")->isEnabled());
    QVERIFY(WaitForQueueEnd(30000));
    // A stop is never a success; the rows say what became of them.
    QCOMPARE(FServices.CountKind(mkInformation), 0);
    // The counts read 0 succeeded, 0 failed, 1 stopped and 1 not started.
    QVERIFY(
        FServices.HasMessage(mkWarning, "视频转换已停止：成功 0 个，失败 0 个，停止 1 个，未开始 1 个。"));
    QCOMPARE(Cell(0, 4), QString("已停止"));
    QCOMPARE(Cell(1, 4), QString("未开始"));
    // One list holds both the stopped and the unstarted file, in row order.
    QCOMPARE(FServices.FailureLists.size(), size_t(1));
    QCOMPARE(FServices.FailureLists[0].size(), size_t(2));
    QCOMPARE(QString::fromStdString(FServices.FailureLists[0][0].Name), QString("long"));
    QCOMPARE(QString::fromStdString(FServices.FailureLists[0][1].Name), QString("after"));
    // Nothing cut short is left looking finished.
    QCOMPARE(Outputs(), QStringList());
    QVERIFY(Child<QToolButton>("btnStart")->isEnabled());
    QVERIFY(!Child<QPushButton>("btnPause")->isEnabled());
    QVERIFY(!Child<QPushButton>("btnResume")->isEnabled());
}

void TMainWindowTest::FilesHandedOverDuringARunAreAddedAfterIt()
{
    // The device tab's first brand, second model, as in RemovedFileFailsAndTheNextConverts.
    WriteConfig(
        QString("[savepath]\nnewfilepath=%1\n[select]\ncombobox3=0\ncombobox4=1\ntabindex=1\n").arg(FOut));
    MakeWindow();
    AddByDialog({Source("tiny.mp4", "first.mp4")});
    StartRun();
    // A second start or a drop while the run goes: nothing joins the list
    // until the run has ended, and nothing is lost.
    FWindow->AddFiles({Source("tiny.mp4", "later.mp4").toStdString()});
    QCOMPARE(Child<QTreeWidget>("sListView1")->topLevelItemCount(), 1);
    QVERIFY(WaitForQueueEnd(120000));
    // The handed-over file joins the list only after the queue has ended, within 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(Child<QTreeWidget>("sListView1")->topLevelItemCount(), 2, 30000);
    QCOMPARE(Cell(1, 0), QString("later"));
}

void TMainWindowTest::RemovedFileFailsAndTheNextConverts()
{
    // On the device tab: the first brand's second model (MP4, 320x240).
    WriteConfig(
        QString("[savepath]\nnewfilepath=%1\n[select]\ncombobox3=0\ncombobox4=1\ntabindex=1\n").arg(FOut));
    MakeWindow();
    const QString gone = Source("clip.mp4", "gone.mp4");
    AddByDialog({Source("tiny.mp4", "first.mp4"), gone, Source("tiny.mp4", "third.mp4")});
    QCOMPARE(Child<QTreeWidget>("sListView1")->topLevelItemCount(), 3);
    // The file is removed after being listed but before the run, so it fails only when its turn
    // comes.
    QVERIFY(QFile::remove(gone));
    StartRun();
    QVERIFY(WaitForQueueEnd(120000));
    QCOMPARE(Cell(0, 4), QString("100%"));
    QCOMPARE(Cell(1, 4), QString("失败"));
    QCOMPARE(Cell(2, 4), QString("100%"));
    // One list at the end names the file and why; one message counts the run.
    QCOMPARE(FServices.CountKind(mkWarning), 1);
    QCOMPARE(FServices.CountKind(mkInformation), 0);
    // The counts read 2 succeeded, 1 failed, 0 stopped, in a warning and not a success message.
    QVERIFY(FServices.HasMessage(mkWarning, "视频转换结束：成功 2 个，失败 1 个，停止 0 个。"));
    QCOMPARE(FServices.FailureLists.size(), size_t(1));
    QCOMPARE(FServices.FailureLists[0].size(), size_t(1));
    QCOMPARE(QString::fromStdString(FServices.FailureLists[0][0].Name), QString("gone"));
    QVERIFY(!FServices.FailureLists[0][0].Reason.empty());
    // The failure list's open button targets the output folder.
    QCOMPARE(QString::fromStdString(FServices.FailureListFolders[0]), FOut);
    // The failed file leaves no output behind.
    QCOMPARE(Outputs(), QStringList({FOut + "/first_(new).mp4", FOut + "/third_(new).mp4"}));
    for (const QString &output : Outputs()) {
        const TDecoded decoded = DecodeWithFfprobe(output);
        QVERIFY2(decoded.Clean && decoded.Frames > 0, qPrintable(output + ": " + decoded.Errors));
    }
}

void TMainWindowTest::PowerOffOnlyWhenTickedAndCountedDown_data()
{
    // The columns are whether the box is ticked, whether the countdown is cancelled, and how many
    // power-off calls are expected.
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("calls");
    QTest::newRow("not ticked") << false << false << 0;
    QTest::newRow("ticked, count ran out") << true << false << 1;
    QTest::newRow("ticked, cancelled") << true << true << 0;
}

void TMainWindowTest::PowerOffOnlyWhenTickedAndCountedDown()
{
    QFETCH(bool, ticked);
    QFETCH(bool, cancel);
    QFETCH(int, calls);
    // The countdown is 1 s when it should run out, and 60 s when cancelled, so the click comes
    // long before the end.
    FPowerOffSeconds = cancel ? 60 : 1;
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    AddByDialog({Source("tiny.mp4", "tiny.mp4")});
    Child<QCheckBox>("sCheckBox1")->setChecked(ticked);
    StartRun();
    if (ticked) {
        // The end-of-queue message counts down instead of waiting for a click.
        TPowerOffCountdown *countdown = nullptr;
        // The assignment inside the condition keeps the countdown dialog once it appears.
        QTRY_VERIFY_WITH_TIMEOUT((countdown = FWindow->findChild<TPowerOffCountdown *>()) != nullptr, 60000);
        QVERIFY(countdown->findChild<QLabel *>("lblPowerOff")->text().startsWith("视频成功转换！"));
        // No power-off happens while the countdown is still showing.
        QCOMPARE(FServices.PowerOffCalls, 0);
        if (cancel)
            QTest::mouseClick(countdown->findChild<QPushButton *>("btnCancelPowerOff"), Qt::LeftButton);
    }
    // Because WaitForQueueEnd also counts a QueueEnded already emitted, both the cancelled and the
    // run-out cases get past here.
    QVERIFY(WaitForQueueEnd(60000));
    QCOMPARE(FServices.PowerOffCalls, calls);
    QCOMPARE(Cell(0, 4), QString("100%"));
    // Without the tick, the success text comes as a message; with it, the text shows in the
    // countdown label instead.
    if (!ticked) QVERIFY(FServices.HasMessage(mkInformation, "视频成功转换！"));
}

void TMainWindowTest::ClosingMidRunReturnsPromptly()
{
    WriteConfig(Mp4Config(FOut, 12));
    MakeWindow();
    AddByDialog({Source("tiny.mp4", "done.mp4"), Source("gui-long.mp4", "cut.mp4")});
    StartRun();
    // Row 0 is the short file. Progress on row 1 means the first output is finished and the long
    // one is converting.
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(1, 4).isEmpty(), 60000);
    QSignalSpy closed(FWindow.get(), &TForm1::Closed);
    FWindow->close();
    // Closed may already have come during close(); otherwise the test waits at most 10 s.
    QVERIFY(closed.count() == 1 || closed.wait(10000));
    // The spy goes before the window it watches.
    FQueueEnded.reset();
    FWindow.reset();
    // The finished output is intact; the one cut short is gone.
    QCOMPARE(Outputs(), QStringList({FOut + "/done_(new).mp4"}));
    const TDecoded decoded = DecodeWithFfprobe(FOut + "/done_(new).mp4");
    QVERIFY2(decoded.Clean && decoded.Frames > 0, qPrintable(decoded.Errors));
}

void TMainWindowTest::OutputFolderButtons()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    auto *field = Child<QLineEdit>("sComboEdit1");
    // Cancelled, and the root: nothing changes.
    for (const char *choice : {"", "/"}) {
        FServices.FolderChoice = choice;
        QTest::mouseClick(Child<QToolButton>("sComboEdit1Button"), Qt::LeftButton);
        QCOMPARE(field->text(), FOut);
    }
    // The title the browse dialog was opened with.
    QCOMPARE(FServices.BrowseTitles.back(), std::string("选择一个目录"));
    const QString picked = FDir->path() + "/picked";
    QVERIFY(QDir().mkpath(picked));
    FServices.FolderChoice = picked.toStdString();
    QTest::mouseClick(Child<QToolButton>("sComboEdit1Button"), Qt::LeftButton);
    QCOMPARE(field->text(), picked);
    QFile config(FProgram + "config.ini");
    QVERIFY(config.open(QIODevice::ReadOnly));
    // A folder picked through the dialog is saved to config.ini.
    QVERIFY(QString::fromUtf8(config.readAll()).contains("newfilepath=" + picked));

    // Typed text is used for outputs but not saved; the open button opens
    // the remembered folder, creating it when it went missing.
    field->setText(FDir->path() + "/typed");
    // The remembered folder is removed, so the open button has to make it again.
    QVERIFY(QDir(picked).removeRecursively());
    QTest::mouseClick(Child<QToolButton>("sSpeedButton6"), Qt::LeftButton);
    // The remembered folder is opened, not the typed one.
    QCOMPARE(FServices.OpenedFolders, std::vector<std::string>{picked.toStdString()});
    QVERIFY(QFileInfo(picked).isDir());

    // A folder that cannot be made stops a run with a message naming it.
    field->setText("/proc/no-such/folder");
    AddByDialog({Source("tiny.mp4", "tiny.mp4")});
    StartRun();
    // Exactly one error, and Start stays enabled, so the run never began.
    QCOMPARE(FServices.CountKind(mkError), 1);
    QVERIFY(FServices.Messages.back().second.find("/proc/no-such/folder") != std::string::npos);
    QVERIFY(Child<QToolButton>("btnStart")->isEnabled());
}

void TMainWindowTest::AboutNamesTheProgramAndOpensTheReadme()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    // Stays false when the About window never appeared inside the timer.
    bool seen = false;
    // The About window is modal: it is looked at from inside its own loop.
    QTimer::singleShot(0, FWindow.get(), [this, &seen] {
        auto *about = FWindow->findChild<TForm3 *>();
        if (!about) return;
        seen = about->isVisible() && about->windowTitle() == "关于系统";
        auto *text = about->findChild<QLabel *>("lblAbout");
        seen = seen && text->text().contains("软件名称：Vidmorph") && text->text().contains("邮箱：—") &&
               text->text().contains("电话：—");
        // Clicking the text is what opens the readme, checked in OpenedUrls below.
        QTest::mouseClick(text, Qt::LeftButton);
        auto *close = about->findChild<QPushButton *>("btnClose");
        seen = seen && close->text() == "退 出";
        // Closing ends the modal loop, so trigger() returns and the checks go on.
        QTest::mouseClick(close, Qt::LeftButton);
    });
    FWindow->findChild<QAction *>("actAbout")->trigger();
    QVERIFY(seen);
    // The readme is opened as a file URL in the program folder.
    QCOMPARE(FServices.OpenedUrls,
             std::vector<std::string>{"file://" + FProgram.toStdString() + "README.md"});
}

void TMainWindowTest::SpeedTimeLeftAndTitleDuringARun()
{
    WriteConfig(Mp4Config(FOut, 12)); // 1280x720: a run of several seconds
    MakeWindow();
    AddByDialog({Source("gui-long.mp4", "long.mp4"), Source("tiny.mp4", "short.mp4")});
    auto *list = Child<QTreeWidget>("sListView1");
    QCOMPARE(list->headerItem()->text(5), QString("速度"));
    QCOMPARE(list->headerItem()->text(6), QString("剩余时间"));
    // Reports often enough to measure a rate before the file is done.
    FWindow->Component().SetProgressInterval(100);
    StartRun();
    // Example matches: "25fps 1.3x" for speed, " 00:00:07" for time left, and a title of
    // "VidmorphV1.4 - 37%" with the time-left part optional.
    const QRegularExpression speed("^\\d+fps \\d+\\.\\dx$");
    const QRegularExpression timeLeft("^ \\d\\d:\\d\\d:\\d\\d$");
    const QRegularExpression title("^VidmorphV1\\.4 - (\\d+)%( 剩余 \\d\\d:\\d\\d:\\d\\d)?$");
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(0, 4).isEmpty(), 60000);
    QVERIFY2(title.match(FWindow->windowTitle()).hasMatch(), qPrintable(FWindow->windowTitle()));
    // A rate only after a few seconds of measurement, then both texts.
    QTRY_VERIFY_WITH_TIMEOUT((!Cell(0, 5).isEmpty() && !Cell(0, 6).isEmpty()) || Cell(0, 4) == "100%", 60000);
    // On a fast machine the long file can finish before a rate is shown; then only a warning is
    // logged.
    if (Cell(0, 4) != "100%") {
        QVERIFY2(speed.match(Cell(0, 5)).hasMatch(), qPrintable(Cell(0, 5)));
        QVERIFY2(timeLeft.match(Cell(0, 6)).hasMatch(), qPrintable(Cell(0, 6)));
        const QRegularExpressionMatch match = title.match(FWindow->windowTitle());
        QVERIFY2(match.hasMatch(), qPrintable(FWindow->windowTitle()));
        QVERIFY(match.captured(1).toInt() <= 100);
        QTest::mouseClick(Child<QPushButton>("btnPause"), Qt::LeftButton);
        // Pausing adds a suffix to the title, and resuming removes it.
        QVERIFY2(FWindow->windowTitle().endsWith(" (已暂停)"), qPrintable(FWindow->windowTitle()));
        QTest::mouseClick(Child<QPushButton>("btnResume"), Qt::LeftButton);
        QVERIFY(!FWindow->windowTitle().contains("已暂停"));
    } else {
        QWARN("the long file converted before a rate could be measured");
    }
    QVERIFY(WaitForQueueEnd(120000));
    // After the run: the outcome, no figures, the plain caption.
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(Cell(row, 4), QString("100%"));
        // Once the run is over, the speed and time-left cells are empty.
        QCOMPARE(Cell(row, 5), QString());
        QCOMPARE(Cell(row, 6), QString());
    }
    QCOMPARE(FWindow->windowTitle(), QString("VidmorphV1.4"));
    QVERIFY(FServices.HasMessage(mkInformation, "视频成功转换！"));
}

void TMainWindowTest::StandInEventsStayHonest()
{
    // Events as a faulty engine might send them, through the bridge, in a
    // real run: nonsense figures, then an end that carries a warning.
    WriteConfig(Mp4Config(FOut, 12));
    MakeWindow();
    AddByDialog({Source("gui-long.mp4", "long.mp4")});
    StartRun();
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(0, 4).isEmpty(), 60000);
    // The pause keeps the real engine from sending figures that would overwrite the emitted ones.
    QTest::mouseClick(Child<QPushButton>("btnPause"), Qt::LeftButton);
    auto *bridge = FWindow->findChild<TComponentBridge *>();
    QVERIFY(bridge);
    TProgressFigures past{900, 0, 25000, 0, 0, 1000, 10000};
    emit bridge->Progress(0, past);
    // Figures past the end show 100%, never more.
    QCOMPARE(Cell(0, 4), QString("100%"));
    TProgressFigures negative{-5, 0, -4000, 0, 0, -1, 10000};
    emit bridge->Progress(0, negative);
    // Negative figures show 0%, and the time-left cell gets no minus sign.
    QCOMPARE(Cell(0, 4), QString("0%"));
    QVERIFY(!Cell(0, 6).contains('-'));
    const QRegularExpressionMatch title =
        QRegularExpression("^VidmorphV1\\.4 - (\\d+)%").match(FWindow->windowTitle());
    QVERIFY2(title.hasMatch() && title.captured(1).toInt() <= 100, qPrintable(FWindow->windowTitle()));

    emit bridge->Terminate(0, true, false, "Input ended at 2.4 s of 10.0 s");
    // An end that carries a message shows the early-end text, with the message in the cell's tool
    // tip.
    QCOMPARE(Cell(0, 4), QString("提前结束"));
    QTreeWidgetItem *item = Child<QTreeWidget>("sListView1")->topLevelItem(0);
    QVERIFY(item->toolTip(4).contains("Input ended at 2.4 s of 10.0 s"));
    // Resuming lets the real engine finish; the row keeps the early-end text afterwards.
    QTest::mouseClick(Child<QPushButton>("btnResume"), Qt::LeftButton);
    QVERIFY(WaitForQueueEnd(120000));
    // Converted, with its warning counted; the row keeps saying so.
    QVERIFY(FServices.HasMessage(mkInformation, "视频成功转换！共 1 个文件（其中 1 个有警告）。"));
    QCOMPARE(Cell(0, 4), QString("提前结束"));
    QVERIFY(FServices.FailureLists.empty());
}

void TMainWindowTest::ABrokenAndAStalledFileAreListedAndPowerOffStillComes()
{
    FPowerOffSeconds = 1;
    // Long enough that the good file, on a busy machine, never looks stuck.
    FStallTimeoutMs = 5000;
    WriteConfig(Mp4Config(FOut, 12));
    MakeWindow();
    const QString broken = Source("clip.mp4", "broken.mp4");
    AddByDialog({Source("gui-long.mp4", "stall.mp4"), broken, Source("tiny.mp4", "good.mp4")});
    QCOMPARE(Child<QTreeWidget>("sListView1")->topLevelItemCount(), 3);
    // The broken file: not even a media file any more.
    {
        QFile file(broken);
        // Truncate replaces the content, so the file listed as a video is no longer one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("garbage, not a video");
    }
    Child<QCheckBox>("sCheckBox1")->setChecked(true);
    StartRun();
    // The stand-in for a stuck engine: the first task is held inside the
    // engine, behind the window's back, so it writes and reports nothing.
    TFFmpeg *stuck = FWindow->Component().Tasks().Item(0);
    QVERIFY(stuck);
    stuck->Pause();
    // One inhibitor is held for the whole batch.
    QCOMPARE(FServices.Inhibitors, 1);
    // After the 5 s stall timeout, row 0 shows its stalled text.
    QTRY_VERIFY_WITH_TIMEOUT(Cell(0, 4) == "已停滞", 30000);
    QCOMPARE(FServices.Inhibitors, 1); // still awake: the batch goes on

    TPowerOffCountdown *countdown = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((countdown = FWindow->findChild<TPowerOffCountdown *>()) != nullptr, 60000);
    const QString text = countdown->findChild<QLabel *>("lblPowerOff")->text();
    // The counts read 1 succeeded (good), 1 failed (broken) and 1 stopped (the stalled one).
    QVERIFY2(text.startsWith("视频转换结束：成功 1 个，失败 1 个，停止 1 个。"), qPrintable(text));
    // The inhibitor is released once, by the time the countdown shows.
    QCOMPARE(FServices.Inhibitors, 0);
    QCOMPARE(FServices.Releases, 1);
    QVERIFY(WaitForQueueEnd(30000));
    // Power-off still comes after the 1 s countdown, although files failed.
    QCOMPARE(FServices.PowerOffCalls, 1);
    QVERIFY(!FServices.HasMessage(mkInformation, "视频成功转换！"));

    QCOMPARE(Cell(1, 4), QString("失败"));
    QCOMPARE(Cell(2, 4), QString("100%"));
    QCOMPARE(FServices.FailureLists.size(), size_t(1));
    const std::vector<TFailedFile> &failed = FServices.FailureLists[0];
    QCOMPARE(failed.size(), size_t(2));
    QCOMPARE(QString::fromStdString(failed[0].Name), QString("stall"));
    // The reason gives 5 seconds, from FStallTimeoutMs = 5000.
    QCOMPARE(QString::fromStdString(failed[0].Reason), QString("转换停滞：5 秒没有写出数据，已停止"));
    QCOMPARE(QString::fromStdString(failed[1].Name), QString("broken"));
    QVERIFY(!failed[1].Reason.empty());
    // Only the good file's output is left.
    QCOMPARE(Outputs(), QStringList({FOut + "/good_(new).mp4"}));
}

void TMainWindowTest::SleepInhibitorFromStartToTheEnd_data()
{
    // How the run ends: the queue ends, stop, close, or an inhibitor that cannot be taken.
    QTest::addColumn<QString>("ending");
    QTest::newRow("end of queue") << "end";
    QTest::newRow("stop") << "stop";
    QTest::newRow("close") << "close";
    QTest::newRow("no logind") << "none";
}

void TMainWindowTest::SleepInhibitorFromStartToTheEnd()
{
    QFETCH(QString, ending);
    // For "none" the fake refuses with an error, as without logind.
    FServices.InhibitWorks = ending != "none";
    // The runs that must end on their own use the quick preset and the tiny file; stop and close
    // use the long file so they catch the run.
    WriteConfig(Mp4Config(FOut, ending == "end" || ending == "none" ? 0 : 12));
    MakeWindow();
    AddByDialog({Source(ending == "end" || ending == "none" ? "tiny.mp4" : "gui-long.mp4", "one.mp4")});
    // Nothing is requested before a run.
    QCOMPARE(FServices.InhibitCalls.size(), size_t(0));
    StartRun();
    // Exactly one request at the start of the run, made even when it fails.
    QCOMPARE(FServices.InhibitCalls, std::vector<std::string>({"sleep:idle|Vidmorph|正在转换视频"}));
    QCOMPARE(FServices.Inhibitors, FServices.InhibitWorks ? 1 : 0);
    if (ending == "stop") {
        QTRY_VERIFY_WITH_TIMEOUT(!Cell(0, 4).isEmpty(), 60000);
        QTest::mouseClick(Child<QPushButton>("btnStop"), Qt::LeftButton);
        QCOMPARE(FServices.Inhibitors, 0); // at once, not only at the end
        QVERIFY(WaitForQueueEnd(30000));
    } else if (ending == "close") {
        QTRY_VERIFY_WITH_TIMEOUT(!Cell(0, 4).isEmpty(), 60000);
        QSignalSpy closed(FWindow.get(), &TForm1::Closed);
        FWindow->close();
        // The inhibitor is already released during close(), before Closed arrives.
        QCOMPARE(FServices.Inhibitors, 0);
        QVERIFY(closed.count() == 1 || closed.wait(10000));
        FQueueEnded.reset();
        FWindow.reset();
    } else {
        QVERIFY(WaitForQueueEnd(60000));
        QCOMPARE(Cell(0, 4), QString("100%")); // without logind the run still converts
    }
    QCOMPARE(FServices.Inhibitors, 0);
    // The fake counts every Release call, so 0 for "none" shows the window releases only what it
    // holds.
    QCOMPARE(FServices.Releases, FServices.InhibitWorks ? 1 : 0);
}

void TMainWindowTest::AllFailedNeverSaysSuccess()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    const QString a = Source("tiny.mp4", "a.mp4"), b = Source("clip.mp4", "b.mp4");
    AddByDialog({a, b});
    // Both files are removed after being listed, so neither can be queued.
    QVERIFY(QFile::remove(a));
    QVERIFY(QFile::remove(b));
    StartRun();
    // Nothing could be queued: the run ends at once, with a warning.
    QCOMPARE(FServices.CountKind(mkInformation), 0);
    QCOMPARE(FServices.CountKind(mkWarning), 1);
    // rfind at position 0 is a starts-with check.
    QVERIFY(FServices.Messages[0].second.rfind("没有可以转换的视频文件。", 0) == 0);
    QCOMPARE(Cell(0, 4), QString("失败"));
    QCOMPARE(Cell(1, 4), QString("失败"));
    QVERIFY(Child<QToolButton>("btnStart")->isEnabled());
    // No inhibitor is left held after this run.
    QCOMPARE(FServices.Inhibitors, 0);
}

void TMainWindowTest::TwoAtOnceBothRowsMove()
{
    WriteConfig(Mp4Config(FOut, 12) + "[convert]\nconcurrency=2\n");
    MakeWindow();
    auto *concurrency = Child<QSpinBox>("spnConcurrency");
    // The spin box maximum follows the processor count, per the skip message.
    if (concurrency->maximum() < 2) QSKIP("one processor: concurrency 2 is out of range here");
    QCOMPARE(concurrency->value(), 2);
    AddByDialog({Source("gui-long.mp4", "left.mp4"), Source("gui-long.mp4", "right.mp4"),
                 Source("tiny.mp4", "third.mp4")});
    StartRun();
    // The concurrency cannot be changed during a run.
    QVERIFY(!concurrency->isEnabled());
    // Both rows move before either has finished.
    const auto moving = [this](int row) {
        // A percentage strictly between 0% and 100% counts as moving.
        const QString text = Cell(row, 4);
        return text.endsWith('%') && text != "100%" && text != "0%";
    };
    QTRY_VERIFY_WITH_TIMEOUT(moving(0) && moving(1), 60000);
    // The third row has not started, so only two tasks run at once.
    QCOMPARE(Cell(2, 4), QString());
    // Pause holds both.
    QTest::mouseClick(Child<QPushButton>("btnPause"), Qt::LeftButton);
    auto *bridge = FWindow->findChild<TComponentBridge *>();
    // Progress sent before the pause is drained here, before the spy starts counting.
    QCoreApplication::processEvents();
    QSignalSpy progress(bridge, &TComponentBridge::Progress);
    // No Progress arrives from either task within 1.2 s.
    QVERIFY(!progress.wait(1200));
    QTest::mouseClick(Child<QPushButton>("btnResume"), Qt::LeftButton);
    QVERIFY(WaitForQueueEnd(120000));
    for (int row = 0; row < 3; ++row) QCOMPARE(Cell(row, 4), QString("100%"));
    QVERIFY(FServices.HasMessage(mkInformation, "视频成功转换！"));
    QVERIFY(concurrency->isEnabled());

    // The choice is remembered; one out of range reads as 1.
    concurrency->setValue(1);
    FQueueEnded.reset();
    // Destroying the window writes config.ini, which is read back below.
    FWindow.reset();
    QFile config(FProgram + "config.ini");
    QVERIFY(config.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(config.readAll()).contains("concurrency=1"));
    config.close();
    // 999 is out of the spin box's range and reads as 1.
    WriteConfig(Mp4Config(FOut, 12) + "[convert]\nconcurrency=999\n");
    MakeWindow();
    QCOMPARE(Child<QSpinBox>("spnConcurrency")->value(), 1);
}

void TMainWindowTest::ColumnsShowTheirWholeText()
{
    WriteConfig(Mp4Config(FOut, 0));
    MakeWindow();
    AddByDialog({Source("colours.mp4", "colours.mp4")});
    auto *list = Child<QTreeWidget>("sListView1");
    const QFontMetrics metrics(list->font());
    // The widest texts each column is expected to show. Column 0 is skipped, because it takes the
    // width the others leave.
    const QString widest[7] = {"", ".MP4", "3840 X 2160", " 00:00:10", "100%", "30fps 2.3x", " 00:00:10"};
    for (int column = 1; column < 7; ++column) {
        const int needed = std::max(metrics.horizontalAdvance(widest[column]),
                                    metrics.horizontalAdvance(list->headerItem()->text(column)));
        // The check is strict, so each column has at least a pixel to spare.
        QVERIFY2(list->columnWidth(column) > needed, qPrintable(list->headerItem()->text(column)));
    }
    // The duration shown is the one the progress was measured against.
    StartRun();
    QVERIFY(WaitForQueueEnd(60000));
    // The colours clip lasts 4 s, and the same duration is shown after the run.
    QCOMPARE(Cell(0, 3), QString(" 00:00:04"));
    QCOMPARE(Cell(0, 4), QString("100%"));
}

void TMainWindowTest::SystemSleepInhibitorHoldsOrSaysWhy()
{
    // The real one: with systemd-logind it holds a lock until released;
    // without (as in most containers) it says why and holds nothing.
    TSleepInhibitor inhibitor;
    std::string error;
    if (inhibitor.Inhibit("sleep:idle", "Vidmorph", "正在转换视频", error)) {
        QVERIFY(inhibitor.Held());
        // A second Inhibit while one is held succeeds and still holds a single lock.
        QVERIFY(inhibitor.Inhibit("sleep:idle", "Vidmorph", "正在转换视频", error)); // still one
        inhibitor.Release();
    } else {
        QVERIFY(!error.empty());
    }
    QVERIFY(!inhibitor.Held());
    // A Release with nothing held only has to leave Held() false.
    inhibitor.Release(); // nothing held: nothing happens
}

int main(int argc, char *argv[])
{
    // A QApplication, because the test drives widgets.
    QApplication application(argc, argv);
    // The program's look is applied so sizes and fonts match the real window.
    ApplyInterfaceLook(application);
    TMainWindowTest test;
    // qExec gets argv, so single test functions can be picked on the command line.
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
