// One window per session, offscreen: a window in this process holds the
// session; the real `vidmorph` started again hands its files to it and
// exits, a run killed mid-way leaves a lock and a socket that are taken
// over, and a stranger on the socket changes nothing. The window's settings
// go to the folder the program gives it, not into the program folder.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <memory>

#include "FakeServices.h"
#include "MainWindow.h"
#include "MediaFixtures.h"
#include "SingleInstance.h"

class TSingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void SecondStartHandsItsFilesToTheFirstWindow();
    void KilledRunIsTakenOverAndStrangersAreIgnored();

private:
    void MakeWindow();
    // `vidmorph` with the session folder of the test; true when it ended by
    // itself within the deadline, with its exit code.
    bool RunSecondStart(const QStringList &arguments, int &exitCode, QString &output);
    int Rows() const { return FWindow->findChild<QTreeWidget *>("sListView1")->topLevelItemCount(); }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FRuntime, FProgram, FSettings;
    TFakeServices FServices;
    std::unique_ptr<TForm1> FWindow;
    std::unique_ptr<TSingleInstance> FInstance;
};

void TSingleInstanceTest::init()
{
    FServices = TFakeServices();
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FRuntime = FDir->path() + "/runtime";
    FProgram = FDir->path() + "/program/";
    FSettings = FDir->path() + "/config/vidmorph/";
    QVERIFY(QDir().mkpath(FRuntime));
    QVERIFY(QDir().mkpath(FProgram));
    QVERIFY(QDir().mkpath(FSettings));
    QVERIFY(QFile::link(VIDMORPH_PROGRAM_DIR "/profiles", FProgram + "profiles"));
}

void TSingleInstanceTest::cleanup()
{
    FInstance.reset();
    FWindow.reset();
    FDir.reset();
}

void TSingleInstanceTest::MakeWindow()
{
    TMainWindowSetup setup;
    setup.ProgramFolder = FProgram.toStdString();
    setup.SettingsFolder = FSettings.toStdString();
    setup.VideosFolder = FDir->path().toStdString();
    setup.LibraryFolder = VIDMORPH_LIBAV_DIR;
    setup.Messages = &FServices;
    setup.Dialogs = &FServices;
    setup.Shell = &FServices;
    setup.Power = &FServices;
    setup.Beep = &FServices;
    FWindow = std::make_unique<TForm1>(setup);
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    TForm1 *window = FWindow.get();
    FInstance->SetReceiver([window](const QStringList &files) {
        std::vector<std::string> paths;
        for (const QString &file : files) paths.push_back(file.toStdString());
        window->raise();
        window->AddFiles(paths);
    });
}

bool TSingleInstanceTest::RunSecondStart(const QStringList &arguments, int &exitCode, QString &output)
{
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", FRuntime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(FDir->path());
    second.start(VIDMORPH_PROGRAM_DIR "/vidmorph", arguments);
    if (!second.waitForStarted(10000)) return false;
    // The first window answers from this event loop while the second waits.
    QDeadlineTimer deadline(30000);
    while (second.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
    output = QString::fromUtf8(second.readAll());
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished(5000);
        return false;
    }
    exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    return true;
}

void TSingleInstanceTest::SecondStartHandsItsFilesToTheFirstWindow()
{
    FInstance = std::make_unique<TSingleInstance>(FRuntime);
    QCOMPARE(FInstance->Start({}), TSingleInstance::siFirst);
    MakeWindow();
    QCOMPARE(Rows(), 0);

    // A relative name (made absolute by the second start against its own
    // working folder) and a file that does not exist.
    QVERIFY(QFile::copy(QString::fromStdString(MediaFixture("tiny.mp4")), FDir->path() + "/Holiday.mp4"));
    int exitCode = -1;
    QString output;
    QVERIFY2(RunSecondStart({"Holiday.mp4", FDir->path() + "/missing.avi"}, exitCode, output),
             qPrintable("the second start did not end by itself: " + output));
    QCOMPARE(exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Rows(), 1, 10000);
    QCOMPARE(FWindow->findChild<QTreeWidget *>("sListView1")->topLevelItem(0)->text(0), QString("Holiday"));

    // A start without files only brings the window to the front; a file
    // already listed is not added twice.
    QVERIFY(RunSecondStart({}, exitCode, output));
    QCOMPARE(exitCode, 0);
    QVERIFY(RunSecondStart({FDir->path() + "/Holiday.mp4"}, exitCode, output));
    QCOMPARE(exitCode, 0);
    QTest::qWait(200);
    QCOMPARE(Rows(), 1);
    // The file that does not exist is named, once, in the add path's one message.
    QCOMPARE(FServices.Messages.size(), size_t(1));
    QCOMPARE(FServices.Messages[0].second,
             std::string("以下文件无法读取，没有加入列表：\nmissing.avi（文件不存在或无法访问）"));

    // The window keeps its settings in the folder it was given.
    QVERIFY(QFile::exists(FSettings + "config.ini"));
    QVERIFY(!QFile::exists(FProgram + "config.ini"));
}

void TSingleInstanceTest::KilledRunIsTakenOverAndStrangersAreIgnored()
{
    // A real run in its own program folder (no media libraries, no
    // profiles: it only has to hold the session), killed without a chance
    // to clean up.
    QVERIFY(QFile::copy(VIDMORPH_PROGRAM_DIR "/vidmorph", FDir->path() + "/killed-vidmorph"));
    QProcess crashed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", FRuntime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", FDir->path());
    crashed.setProcessEnvironment(env);
    crashed.start(FDir->path() + "/killed-vidmorph", {});
    QVERIFY(crashed.waitForStarted(10000));
    TSingleInstance probe(FRuntime);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe.SocketPath()), 20000);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(10000));
    QVERIFY(QFile::exists(probe.LockPath()));
    QVERIFY(QFile::exists(probe.SocketPath()));

    FInstance = std::make_unique<TSingleInstance>(FRuntime);
    QCOMPARE(FInstance->Start({}), TSingleInstance::siFirst);
    MakeWindow();

    // Something that is not a hand-over: dropped, the window unchanged.
    {
        QLocalSocket stranger;
        stranger.connectToServer(FInstance->SocketPath());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(QByteArray("GET / HTTP/1.0\r\n\r\n") + QByteArray(64, '\xff'));
        QVERIFY(stranger.waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(stranger.state() == QLocalSocket::UnconnectedState, 5000);
    }
    QCOMPARE(Rows(), 0);

    QVERIFY(QFile::copy(QString::fromStdString(MediaFixture("tiny.mp4")), FDir->path() + "/after.mp4"));
    int exitCode = -1;
    QString output;
    QVERIFY2(RunSecondStart({FDir->path() + "/after.mp4"}, exitCode, output), qPrintable(output));
    QCOMPARE(exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Rows(), 1, 10000);
}

QTEST_MAIN(TSingleInstanceTest)
#include "SingleInstanceTest.moc"
