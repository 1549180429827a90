/*
 * Builds the converter's fixed-size main window and drives it. The window holds the source list
 * with its add panel, four settings tabs whose profiles come from FStore and whose choices
 * FSettings remembers, the output folder and the run controls. Files are read on FReader while a
 * nested event loop keeps the window painting; each reading is then added to FSources and the tree
 * together. A run queues tasks through FAssembly into FComponent, whose progress and end signals
 * come back through FBridge to OnProgress and OnTerminate, with FRun, FProgress and FOutcome
 * holding its state until EndOfQueue. A close during an add or a run waits for that work to end.
 */
#include "MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "AVProbe.h"
#include "AboutWindow.h"
#include "ComponentBridge.h"
#include "Icons.h"
#include "PowerOffCountdown.h"
#include "TextCodec.h"
#include "ZUzidiDOR.h"

namespace {

// The probe's first picture as the preview shows it, made on the reader:
// a 4K picture takes a noticeable time to convert (and its memory to
// fault in), which the user-interface thread is spared. Null when the probe
// holds no picture.
QImage FirstPictureOf(TAVProbe *probe)
{
    // Null comes back when there is no probe, the probe has no valid frame or its bitmap is empty.
    if (!probe || !probe->FrameValid()) return QImage();
    TBitmap &bitmap = probe->LastFrame();
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return QImage();
    // The bitmap's bytes are read as BGR rows of RowSize bytes. Converting to RGB32 gives an image
    // with its own pixel data, so it no longer points into the probe's bitmap.
    return QImage(bitmap.Pixels(), bitmap.Width(), bitmap.Height(), bitmap.RowSize(), QImage::Format_BGR888)
        .convertToFormat(QImage::Format_RGB32);
}

// The captions run in tab order and match TabIcon's kinds 0 to 3.
const char *const TabCaptions[4] = {"按预置方案", "按设备类型", "按已有视频", "自己定义"};
const char *const InitialSummary[5] = {"视频像素：352 X 288", "视频编码：H263", "视频码率：128Kbps",
                                       "帧速率：15fps", "音频编码：AAC"};

QLabel *MakeLabel(QWidget *parent, const QString &text, const QRect &geometry, const char *name = nullptr)
{
    // Labels get absolute geometry in their parent, like every control in this window; the object
    // name is set only when one is given.
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    if (name) label->setObjectName(name);
    return label;
}

} // namespace

TForm1::TForm1(const TMainWindowSetup &setup, QWidget *parent)
    : QMainWindow(parent), FSetup(setup),
      FSettings(setup.SettingsFolder.empty() ? setup.ProgramFolder : setup.SettingsFolder,
                setup.VideosFolder),
      FStore(setup.ProgramFolder), FSummaryTexts(InitialSummaryLines())
{
    // With a separate settings folder, the profile store also reads extfile.ini from the folder
    // FSettings reports; without one, SetExtFile is not called.
    if (!setup.SettingsFolder.empty()) FStore.SetExtFile(FSettings.ProgramFolder() + "extfile.ini");
    FStore.SetUserProfileFolder(setup.UserProfileFolder);
    setObjectName("TForm1");
    setWindowTitle(QString::fromUtf8(MainWindowCaption));
    // Fixed border: system menu, minimise and close, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto *client = new QWidget(this);
    client->setObjectName("ClientArea");
    // The client's fixed size, together with SetFixedSize below, sets the window's size; the
    // controls themselves are placed by hand, not by layouts.
    client->setFixedSize(MainClientWidth, MainClientHeight);
    setCentralWidget(client);

    // BuildOutputSettings already calls UpdateSummaryLabels, which relies on FSummaryTexts having
    // been set in the initialiser list.
    BuildMenu();
    BuildSourceArea(client);
    BuildOutputSettings(client);
    BuildOutputFolder(client);

    FPreviewGroup = new QGroupBox("视频预览窗口", client);
    FPreviewGroup->setObjectName("grpPreview");
    FPreviewGroup->setGeometry(430, -1, 234, 295);

    BuildRunControl(client);
    // The add panel is raised again after the later widgets are made, so it stays on top of the
    // list until ShowAddButtons hides it.
    FAddPanel->raise();
    // SetFixedSize makes the window take exactly its contents' size and refuse resizing.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The large add button keeps its own font only under the default skin.
    if (FSettings.SkinName() == "Topaz") {
        QFont font = FAddLarge->font();
        font.setPixelSize(12);
        FAddLarge->setFont(font);
        FAddLarge->setStyleSheet("color: teal;");
    }

    // FAssembly works on FStore and FSources and reports through the setup's message service, so
    // it is made only once those exist.
    FAssembly = std::make_unique<OutputAssembly>(FStore, FSources, *FSetup.Messages);
    FComponent = std::make_unique<TZUzidiDOR>();
    // The bridge is a child of the window; its Progress and Terminate signals reach OnProgress and
    // OnTerminate on this object.
    FBridge = new TComponentBridge(*FComponent, this);
    connect(FBridge, &TComponentBridge::Progress, this, &TForm1::OnProgress);
    connect(FBridge, &TComponentBridge::Terminate, this, &TForm1::OnTerminate);

    // The output folder: the remembered one, or the default written back.
    FRememberedFolder = FSettings.ReadOutputFolder();
    std::string message;
    // A folder that EnsureOutputFolder cannot provide is reported, yet its text still goes into
    // the field.
    if (!AppSettings::EnsureOutputFolder(FRememberedFolder, message))
        FSetup.Messages->ShowMessage(mkError, message);
    FOutputFolder->setText(QString::fromStdString(FRememberedFolder));

    // A failure is not reported here: adding files tries again and says why.
    FComponent->LoadMediaLibraries(Utf8ToUtf16(FSetup.LibraryFolder));
    // The buttons take FRun's idle state before the window is first shown.
    ApplyButtons();

    FClock.start();
    FProgress.SetMinMeasureMs(FSetup.MinMeasureMs);
    FWatch = new QTimer(this);
    FWatch->setObjectName("tmrRunWatch");
    // The watch interval never drops below 10 ms: a WatchIntervalMs of 0 gives 10.
    FWatch->setInterval(std::max(FSetup.WatchIntervalMs, 10));
    connect(FWatch, &QTimer::timeout, this, &TForm1::WatchRun);
}

TForm1::~TForm1()
{
    // A file being read finishes; the rest are dropped. Nothing the reader
    // posts arrives after this object is gone.
    FReader.Stop();
    // Detaching the bridge keeps progress and end signals from reaching a window that is being
    // destroyed.
    FBridge->Detach();
    // The sleep inhibitor is let go here; ReleaseInhibitor returns at once when none is held.
    ReleaseInhibitor();
    if (FRunActive) {
        // Closed before the run could end: stop it, give the tasks a moment
        // to report their end, and keep only what finished.
        FComponent->StopConvert();
        // One deadline is shared by all tasks, so the whole wait lasts about three seconds at
        // most, however many tasks there are. A task still running then is left to the component's
        // destruction.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (TFFmpeg *task : FComponent->Tasks().Items()) {
            while (!task->Terminated && task->Running && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int32_t index = task->TaskIndex;
            // Only a task that has both terminated and finished is marked Finished, so
            // RemoveAllUnfinishedOutputs below keeps its file and deletes the rest.
            if (index >= 0 && index < int32_t(FTaskOutputs.size()) && task->Terminated && task->Finished)
                FTaskOutputs[index].Finished = true;
        }
    }
    // Destroying the component stops whatever still runs and waits for it.
    FComponent.reset();
    // Outputs are removed only after the component is destroyed, when no task can still be writing
    // them.
    if (FRunActive) RemoveAllUnfinishedOutputs();
}

QWidget *TForm1::SettingsPage(int index) const { return FTabs->widget(index); }

void TForm1::BuildMenu()
{
    QMenu *file = menuBar()->addMenu("文件");
    file->setObjectName("mnuFile");
    QAction *exit = file->addAction("退出");
    exit->setObjectName("actExit");
    // Exit goes through close(), so closeEvent's rules for an add or a run in progress apply to it
    // too.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *help = menuBar()->addMenu("帮助");
    help->setObjectName("mnuHelp");
    QAction *about = help->addAction("关于");
    about->setObjectName("actAbout");
    connect(about, &QAction::triggered, this, &TForm1::AboutClicked);
}

void TForm1::BuildSourceArea(QWidget *client)
{
    FList = new QTreeWidget(client);
    FList->setObjectName("sListView1");
    FList->setGeometry(12, 1, 409, 181);
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns 0 to 4 hold the SourceList row texts that AddRow writes. Columns 5 and 6, speed and
    // time left, are filled only during a run.
    FList->setColumnCount(7);
    FList->setHeaderLabels({"文件名", "类型", "分辨率", "时长", "进度", "速度", "剩余时间"});
    FList->header()->setStretchLastSection(false);
    FList->header()->setSectionsMovable(false);
    for (int i = 1; i < 7; ++i) FList->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    // This is called after the captions are set, because the widths are also measured against the
    // header's font and captions.
    SizeListColumns();

    FAdd = new QPushButton("添加", client);
    FAdd->setObjectName("sSpeedButton1");
    FAdd->setGeometry(12, 188, 60, 22);
    FDelete = new QPushButton("删除", client);
    FDelete->setObjectName("sSpeedButton2");
    FDelete->setGeometry(78, 188, 60, 22);
    FClear = new QPushButton("清空", client);
    FClear->setObjectName("sSpeedButton3");
    FClear->setGeometry(144, 188, 60, 22);
    // The small buttons stay hidden until ShowAddButtons runs, once the first file is in the list.
    for (QPushButton *b : {FAdd, FDelete, FClear}) b->hide();
    connect(FAdd, &QPushButton::clicked, this, &TForm1::AddClicked);
    connect(FDelete, &QPushButton::clicked, this, &TForm1::DeleteClicked);
    connect(FClear, &QPushButton::clicked, this, &TForm1::ClearClicked);
    connect(FList, &QTreeWidget::itemSelectionChanged, this, &TForm1::RowSelected);
    FList->viewport()->setAcceptDrops(true);
    // Drops land on the viewport, not on the tree itself, so the filter is installed there and
    // handled in eventFilter.
    FList->viewport()->installEventFilter(this);

    // The large add panel lies over the list until the first file is added.
    FAddPanel = new QFrame(client);
    FAddPanel->setObjectName("pnlAdd");
    FAddPanel->setGeometry(11, 1, 411, 201);
    FAddPanel->setFrameShape(QFrame::StyledPanel);
    FAddPanel->setAutoFillBackground(true);
    FAddLarge = new QToolButton(FAddPanel);
    FAddLarge->setObjectName("sSpeedButton7");
    FAddLarge->setGeometry(115, 50, 180, 100);
    FAddLarge->setText("添加待转视频文件");
    FAddLarge->setToolTip("添加待转视频文件");
    FAddLarge->setIcon(QIcon(AddPicture()));
    FAddLarge->setIconSize(QSize(32, 32));
    FAddLarge->setAutoRaise(false);
    connect(FAddLarge, &QToolButton::clicked, this, &TForm1::AddClicked);
    FAddLarge->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FAddPanel->raise();
    // The add panel and its button cover the list at first, so they take drops through the same
    // filter.
    for (QWidget *target : std::initializer_list<QWidget *>{FAddPanel, FAddLarge}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Every other event keeps its normal handling.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto *drop = static_cast<QDropEvent *>(event);
    std::vector<std::string> paths;
    // Only local files give a path; a URL that is not a local file is skipped.
    if (drop->mimeData())
        for (const QUrl &url : drop->mimeData()->urls())
            if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // Only files and folders, and only while the list may change.
    if (paths.empty() || FRunActive || FAdding || FClosing) {
        // Ignoring the drag refuses it, so the pointer shows that the drop is not allowed.
        // Returning true keeps the widget's own drag handling out.
        event->ignore();
        return true;
    }
    drop->acceptProposedAction();
    // The drop returns to its source at once; the files are added after it.
    if (type == QEvent::Drop) QTimer::singleShot(0, this, [this, paths] { AddFiles(paths); });
    return true;
}

void TForm1::SizeListColumns()
{
    // Each column fits the widest text it shows at today's sizes; the name
    // takes what is left (at least its own width) and the list scrolls
    // sideways when the whole does not fit.
    const QFontMetrics metrics(FList->font());
    const QFontMetrics header(FList->header()->font());
    // Samples of each column's widest expected content. Entry 0 is empty because the name column
    // takes whatever width is left.
    const char *const widest[7] = {"",         ".M2TS",        "3840 X 2160",  " 00:00:00",
                                   "提前结束", "999fps 99.9x", "已用 00:00:00"};
    const char *const captions[7] = {"文件名", "类型", "分辨率", "时长", "进度", "速度", "剩余时间"};
    int used = 0;
    // Each fixed column takes the wider of its sample and its caption, plus 16 pixels of padding.
    for (int i = 1; i < 7; ++i) {
        const int width = std::max(metrics.horizontalAdvance(QString::fromUtf8(widest[i])),
                                   header.horizontalAdvance(QString::fromUtf8(captions[i]))) +
                          16;
        FList->setColumnWidth(i, width);
        used += width;
    }
    // For example, a 409-pixel list with 1-pixel frames has 407 inside. If the six fixed columns
    // take 350, only 57 is left, so the name column gets the floor of 110 and the list scrolls
    // sideways.
    FList->setColumnWidth(0, std::max(FList->width() - 2 * FList->frameWidth() - used, 110));
}

void TForm1::BuildOutputSettings(QWidget *client)
{
    FSettingsGroup = new QGroupBox("输出设置：", client);
    FSettingsGroup->setObjectName("grpOutputSettings");
    FSettingsGroup->setGeometry(11, 212, 413, 225);

    FTabs = new QTabWidget(FSettingsGroup);
    FTabs->setObjectName("tabSettings");
    FTabs->setGeometry(6, 18, 401, 201);
    FTabs->setIconSize(QSize(16, 16));
    // Four captions with icons fit the control's width without scroll arrows.
    FTabs->tabBar()->setStyleSheet("QTabBar::tab { padding: 4px 3px 4px 3px; }");
    FTabs->setUsesScrollButtons(false);
    // Pages 0 and 1 get their combos below; pages 2 and 3 get nothing here.
    for (int i = 0; i < 4; ++i) {
        auto *page = new QWidget;
        page->setObjectName(QString("tabPage%1").arg(i));
        FTabs->addTab(page, TabIcon(i), TabCaptions[i]);
    }

    // Tab 0: format and preset; tab 1: brand and model at the same places.
    QWidget *format = FTabs->widget(0);
    MakeLabel(format, "文件类型:", QRect(10, 14, 66, 20));
    FFormatList = new QComboBox(format);
    FFormatList->setObjectName("sComboBoxEx1");
    FFormatList->setGeometry(80, 12, 300, 24);
    FFormatList->setToolTip("选择文件类型方案");
    MakeLabel(format, "预置方案:", QRect(10, 48, 66, 20));
    FPresetList = new QComboBox(format);
    FPresetList->setObjectName("sComboBoxEx2");
    FPresetList->setGeometry(80, 46, 300, 24);
    FPresetList->setToolTip("选择预置方案");

    QWidget *device = FTabs->widget(1);
    MakeLabel(device, "设备品牌:", QRect(10, 14, 66, 20));
    FBrandList = new QComboBox(device);
    FBrandList->setObjectName("sComboBoxEx3");
    FBrandList->setGeometry(80, 12, 300, 24);
    FBrandList->setToolTip("选择设备类型");
    MakeLabel(device, "设备型号:", QRect(10, 48, 66, 20));
    FModelList = new QComboBox(device);
    FModelList->setObjectName("sComboBoxEx4");
    FModelList->setGeometry(80, 46, 300, 24);
    FModelList->setToolTip("选择预置方案");
    for (QComboBox *box : {FFormatList, FPresetList, FBrandList, FModelList}) box->setIconSize(QSize(16, 16));
    // The format combo is filled once, with FormatIcon pictures. The preset, brand and model
    // combos are refilled later by FormatChanged, StartupRestore and BrandChanged.
    for (int i = 0; i < FormatItemCount; ++i)
        FFormatList->addItem(FormatIcon(i), QString::fromUtf8(FormatItems[i]));

    // The five summary lines: one set, moved onto whichever tab is shown.
    FSummary = new QWidget(format);
    FSummary->setObjectName("pnlSummary");
    // Three rows: size and frame rate, the codec (today's profiles and
    // samples say more there), then bit rate or quality and the sound.
    FSummary->setGeometry(0, 96, 396, 60);
    const QRect places[5] = {QRect(10, 0, 175, 18), QRect(10, 21, 384, 18), QRect(10, 42, 190, 18),
                             QRect(190, 0, 204, 18), QRect(204, 42, 190, 18)};
    // The object names lblSummary1 to lblSummary5 follow the 1-based line numbering that
    // UpdateSummaryLabels reads.
    for (int i = 0; i < 5; ++i)
        FSummaryLines[i] = MakeLabel(FSummary, QString(), places[i],
                                     QString("lblSummary%1").arg(i + 1).toUtf8().constData());

    // Shows the initial summary texts before any profile is loaded.
    UpdateSummaryLabels();
    FTabs->setCurrentIndex(0);
    // The signal is connected only after page 0 is current, so building the tabs writes no tab
    // index and loads no profile.
    connect(FTabs, &QTabWidget::currentChanged, this, &TForm1::TabChanged);
    UpdateTabIcons();

    // A user's selection marks its tab before the change handling runs, so
    // that the load it triggers remembers the choice; the program's own
    // selections go straight to the handlers and remember nothing.
    connect(FFormatList, &QComboBox::activated, this, &TForm1::FormatSelectionByUser);
    connect(FPresetList, &QComboBox::activated, this, [this] {
        FFormatUserChanged = true;
        LoadFormatPreset();
    });
    connect(FBrandList, &QComboBox::activated, this, [this] {
        FDeviceUserChanged = true;
        BrandChanged();
    });
    connect(FModelList, &QComboBox::activated, this, [this] {
        FDeviceUserChanged = true;
        LoadDeviceModel();
    });
}

void TForm1::BuildOutputFolder(QWidget *client)
{
    MakeLabel(client, "输出目录：", QRect(12, 446, 72, 20));
    FOutputFolder = new QLineEdit(client);
    FOutputFolder->setObjectName("sComboEdit1");
    FOutputFolder->setGeometry(85, 444, 303, 23);
    FOutputFolder->setToolTip("视频输出目录");
    // The field's own button, inside its right edge.
    FBrowseFolder = new QToolButton(FOutputFolder);
    FBrowseFolder->setObjectName("sComboEdit1Button");
    FBrowseFolder->setIcon(BrowseFolderIcon());
    FBrowseFolder->setToolTip("另外指定输出目录");
    FBrowseFolder->setCursor(Qt::ArrowCursor);
    FBrowseFolder->setAutoRaise(true);
    // The browse button sits inside the 303-pixel field at x 281, 21 pixels wide, one pixel from
    // the field's top and right edges.
    FBrowseFolder->setGeometry(303 - 22, 1, 21, 21);
    // A right text margin of 22 keeps typed text from running under the button.
    FOutputFolder->setTextMargins(0, 0, 22, 0);
    connect(FBrowseFolder, &QToolButton::clicked, this, &TForm1::BrowseFolderClicked);

    FOpenFolder = new QToolButton(client);
    FOpenFolder->setObjectName("sSpeedButton6");
    FOpenFolder->setGeometry(392, 444, 26, 23);
    FOpenFolder->setIcon(OpenFolderIcon());
    FOpenFolder->setToolTip("打开目录");
    connect(FOpenFolder, &QToolButton::clicked, this, &TForm1::OpenFolderClicked);
}

void TForm1::BuildRunControl(QWidget *client)
{
    FRunPanel = new QFrame(client);
    FRunPanel->setObjectName("pnlRunControl");
    FRunPanel->setGeometry(433, 334, 239, 102);
    FRunPanel->setFrameShape(QFrame::StyledPanel);
    // Several handlers move the keyboard focus here, so that no list keeps it.
    FRunPanel->setFocusPolicy(Qt::StrongFocus);

    FStart = new QToolButton(FRunPanel);
    FStart->setObjectName("btnStart");
    FStart->setText("开始");
    FStart->setIcon(QIcon(StartPicture()));
    FStart->setIconSize(QSize(32, 32));
    FStart->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FStart->setGeometry(8, 8, 86, 86);

    FPause = new QPushButton(PauseIcon(), "暂停", FRunPanel);
    FPause->setObjectName("btnPause");
    FPause->setGeometry(102, 8, 128, 26);
    FResume = new QPushButton(ResumeIcon(), "继续", FRunPanel);
    FResume->setObjectName("btnResume");
    FResume->setGeometry(102, 38, 128, 26);
    FStop = new QPushButton(StopIcon(), "停止", FRunPanel);
    FStop->setObjectName("btnStop");
    FStop->setGeometry(102, 68, 128, 26);
    // Pause, resume and stop start disabled; from then on ApplyButtons sets them from FRun.
    for (QPushButton *b : {FPause, FResume, FStop}) b->setEnabled(false);

    FShutdown = new QCheckBox("转换完成自动关机", client);
    FShutdown->setObjectName("sCheckBox1");
    FShutdown->setGeometry(435, 446, 200, 20);
    // Clicking the box moves the focus back to the run panel, so the box does not keep it.
    connect(FShutdown, &QCheckBox::clicked, this, &TForm1::FocusRunPanel);

    // "同时转换数": how many files convert at once, remembered in config.ini.
    auto *concurrencyLabel = MakeLabel(client, "同时转换数：", QRect(435, 304, 84, 20), "lblConcurrency");
    FConcurrency = new QSpinBox(client);
    FConcurrency->setObjectName("spnConcurrency");
    FConcurrency->setGeometry(522, 302, 56, 24);
    FConcurrency->setRange(1, AppSettings::MaxConcurrency());
    // The stored value is set before valueChanged is connected, so restoring it writes nothing
    // back.
    FConcurrency->setValue(FSettings.ReadConcurrency());
    FConcurrency->setToolTip("同时转换的文件数（1 到处理器数）");
    concurrencyLabel->setBuddy(FConcurrency);
    connect(FConcurrency, &QSpinBox::valueChanged, this, [this](int value) {
        // Every change is written at once. A failed write is shown with the settings' last error,
        // and the spin box keeps the new value anyway.
        if (!FSettings.WriteConcurrency(value)) FSetup.Messages->ShowMessage(mkError, FSettings.LastError());
    });

    connect(FStart, &QToolButton::clicked, this, &TForm1::StartClicked);
    connect(FPause, &QPushButton::clicked, this, &TForm1::PauseClicked);
    connect(FResume, &QPushButton::clicked, this, &TForm1::ResumeClicked);
    connect(FStop, &QPushButton::clicked, this, &TForm1::StopClicked);
}

// ---- Showing, closing --------------------------------------------------

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show centres the window on its screen's available area and restores the
    // remembered selections.
    if (!FShownOnce) {
        FShownOnce = true;
        if (QScreen *screen = this->screen()) {
            QRect frame = frameGeometry();
            // The frame geometry, title bar included, is what gets centred, so the whole window
            // ends up in the middle.
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        StartupRestore();
    }
    // Every show, later ones included, resets the custom settings and the preview's custom tab.
    FCustom.Reset();
    if (FPreviewHost) FPreviewHost->ResetCustomTab();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (FAdding && !FCloseNow) {
        // Files are being read: the window closes when the one being read is
        // done; the rest are not read.
        event->ignore();
        FCloseAfterAdd = true;
        // The cancel flag makes the reader skip files not yet read, and quitting the nested loop
        // lets ReadAndAdd notice the close. AddFiles then calls close() again, with FAdding
        // cleared.
        if (FAddCancel) *FAddCancel = true;
        if (FAddLoop) FAddLoop->quit();
        hide();
        return;
    }
    // When idle or forced, the normal close runs; its Closed signal is what quits the application
    // in main.
    if (FCloseNow || !FRunActive) {
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) emit Closed();
        return;
    }
    // A run is going: stop it and close when the queue has ended (or,
    // failing that, after the grace time, when the destructor stops what
    // is left). Stopped tasks' outputs are removed.
    event->ignore();
    // A second close request while stopping changes nothing; the first one's timer, or the queue's
    // end, finishes the close.
    if (FClosing) return;
    FClosing = true;
    // Rejecting the countdown keeps a pending power-off from happening as the window goes.
    if (FCountdown) FCountdown->reject();
    hide();
    ReleaseInhibitor();
    FComponent->StopConvert();
    // If the queue has not ended within CloseGraceMs, ForceClose sets FCloseNow and closes anyway,
    // leaving what still runs to the destructor.
    QTimer::singleShot(FSetup.CloseGraceMs, this, &TForm1::ForceClose);
}

void TForm1::ForceClose()
{
    // Both the grace timer and EndOfQueue can get here; only the first of them closes the window.
    if (FCloseNow) return;
    FCloseNow = true;
    close();
}

// ---- Settings and profiles ---------------------------------------------

void TForm1::StartupRestore()
{
    const TSelectionMemory memory = FSettings.ReadSelection();

    // ValidPosition keeps a remembered position inside the combo's range. FormatChanged then
    // refills the presets and loads the first one.
    FFormatList->setCurrentIndex(ProfileStore::ValidPosition(memory.ComboBox1, FormatItemCount));
    FormatChanged();
    {
        const QSignalBlocker block(FPresetList);
        // The remembered preset is selected with signals blocked, so nothing loads yet; TabChanged
        // at the end loads the shown tab's profile.
        FPresetList->setCurrentIndex(ProfileStore::ValidPosition(memory.ComboBox2, FPresetList->count()));
    }

    FStore.FillBrands();
    {
        const QSignalBlocker block(FBrandList);
        FBrandList->clear();
        // Every brand gets ComboIcon(9), the profile picture.
        for (const std::string &name : FStore.BrandNames())
            FBrandList->addItem(ComboIcon(9), QString::fromStdString(name));
        FBrandList->setCurrentIndex(ProfileStore::ValidPosition(memory.ComboBox3, FBrandList->count()));
    }
    // BrandChanged refills the models and loads the first one; the remembered model is then picked
    // the same way as the preset.
    BrandChanged();
    {
        const QSignalBlocker block(FModelList);
        FModelList->setCurrentIndex(ProfileStore::ValidPosition(memory.ComboBox4, FModelList->count()));
    }

    // A remembered tab outside 0 to count-1 falls back to tab 0.
    const int tab = memory.TabIndex >= 0 && memory.TabIndex < FTabs->count() ? memory.TabIndex : 0;
    {
        const QSignalBlocker block(FTabs);
        FTabs->setCurrentIndex(tab);
    }
    // Blocking the signal and calling TabChanged directly makes it run exactly once. This holds
    // even when the remembered tab is already current and Qt would emit nothing.
    TabChanged(tab);
}

void TForm1::FormatSelectionByUser()
{
    // The flag is set before the reload, so that LoadFormatPreset writes the chosen format and
    // preset.
    FFormatUserChanged = true;
    FormatChanged();
}

void TForm1::FormatChanged()
{
    FocusRunPanel();
    // The store's preset list changes with the format, so the preset combo is rebuilt from
    // PresetNames with its signals blocked.
    FStore.ChangeFormat(FFormatList->currentIndex());
    {
        const QSignalBlocker block(FPresetList);
        FPresetList->clear();
        for (const std::string &name : FStore.PresetNames())
            FPresetList->addItem(ComboIcon(9), QString::fromStdString(name));
        FPresetList->setCurrentIndex(0);
    }
    // When a format has no presets, nothing is loaded and the summary keeps its previous texts.
    if (FPresetList->count() > 0) LoadFormatPreset();
}

void TForm1::LoadFormatPreset()
{
    profile_rec profile;
    const int position = FPresetList->currentIndex();
    if (FStore.LoadFormatPreset(position, profile)) {
        ShowProfileSummary(profile, stFormat, FSummaryTexts);
        UpdateSummaryLabels();
        // The selection is written only after a user's pick whose preset loaded; the flag is
        // cleared either way.
        if (FFormatUserChanged) FSettings.WriteFormatSelection(FFormatList->currentIndex(), position);
    }
    FFormatUserChanged = false;
    FocusRunPanel();
}

void TForm1::BrandChanged()
{
    FocusRunPanel();
    // Works like FormatChanged, for brand and model.
    FStore.ChangeBrand(FBrandList->currentIndex());
    {
        const QSignalBlocker block(FModelList);
        FModelList->clear();
        for (const std::string &name : FStore.ModelNames())
            FModelList->addItem(ComboIcon(9), QString::fromStdString(name));
        FModelList->setCurrentIndex(0);
    }
    if (FModelList->count() > 0) LoadDeviceModel();
}

void TForm1::LoadDeviceModel()
{
    profile_rec profile;
    const int position = FModelList->currentIndex();
    if (FStore.LoadDeviceModel(position, profile)) {
        ShowProfileSummary(profile, stDevice, FSummaryTexts);
        UpdateSummaryLabels();
        // Same rule as for presets: the selection is written only after a user's pick that loaded.
        if (FDeviceUserChanged) FSettings.WriteDeviceSelection(FBrandList->currentIndex(), position);
    }
    FDeviceUserChanged = false;
    FocusRunPanel();
}

void TForm1::TabChanged(int index)
{
    // QTabWidget reports -1 when it has no current tab, and nothing is done then.
    if (index < 0) return;
    // Every change writes the tab index, including the one StartupRestore makes.
    FSettings.WriteTabIndex(index);
    FCustom.PanelOpen = false;
    if (FPreviewHost) FPreviewHost->SettingsTabChanged(index);
    // Tabs 0 and 1 reload their profile so the summary matches the tab; the other tabs reload
    // nothing here.
    if (index == 0) LoadFormatPreset();
    if (index == 1) LoadDeviceModel();
    // The summary lines move onto the tab shown.
    FSummary->setParent(FTabs->widget(index));
    FSummary->move(0, 96);
    FSummary->show();
    UpdateTabIcons();
}

void TForm1::UpdateTabIcons()
{
    // The current tab gets its active picture at 4 + i; with tab 2 current, for instance, it shows
    // TabIcon(6).
    for (int i = 0; i < FTabs->count(); ++i)
        FTabs->setTabIcon(i, TabIcon(i == FTabs->currentIndex() ? 4 + i : i));
}

void TForm1::ShowSummary(const TSummaryLines &lines)
{
    FSummaryTexts = lines;
    UpdateSummaryLabels();
}

void TForm1::UpdateSummaryLabels()
{
    for (int i = 0; i < 5; ++i) {
        const QString text = QString::fromStdString(FSummaryTexts.Line(i + 1));
        FSummaryLines[i]->setText(text);
        FSummaryLines[i]->setToolTip(text); // a long line is cut at its place
    }
}

void TForm1::FocusRunPanel() { FRunPanel->setFocus(Qt::OtherFocusReason); }

// ---- The source list ---------------------------------------------------

bool TForm1::EnsureLibraries()
{
    // The libraries are tried again on each use; a failed load in the constructor is reported only
    // from here.
    if (FComponent->MediaLibrariesLoaded()) return true;
    if (FComponent->LoadMediaLibraries(Utf8ToUtf16(FSetup.LibraryFolder))) return true;
    FSetup.Messages->ShowMessage(mkError, "无法加载媒体库：" + FComponent->LastError());
    return false;
}

void TForm1::AddClicked()
{
    // Refused while a run or an add is going, or when the libraries will not load.
    if (FRunActive || FAdding || !EnsureLibraries()) return;
    const std::vector<std::string> files = FSetup.Dialogs->OpenVideoFiles(true);
    if (!files.empty()) AddFiles(files);
}

void TForm1::AddFiles(const std::vector<std::string> &paths)
{
    // Files that arrive while the window is closing are dropped.
    if (FClosing) return;
    // Files handed over while a run goes (a second start, a drop) join the
    // list once the run has ended, instead of being lost.
    if (FRunActive) {
        FDeferredAdds.insert(FDeferredAdds.end(), paths.begin(), paths.end());
        return;
    }
    if (FAdding) {
        // A nested call during the add joins the batch loop below instead of reading alongside it.
        // An example is a second start's files, delivered while the nested event loop runs.
        FPendingAdds.insert(FPendingAdds.end(), paths.begin(), paths.end());
        return;
    }
    if (!EnsureLibraries()) return;
    FAdding = true;
    ++FSelectGeneration; // a row's open still on its way is no longer wanted
    // While FAdding is set, ApplyButtons keeps adding and starting disabled.
    ApplyButtons();
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<std::string> batch = paths;
    // Each pass reads one batch, then takes whatever AddFiles queued meanwhile. The loop ends when
    // no new files arrived or a close was asked for.
    while (!batch.empty() && !FCloseAfterAdd) {
        ReadAndAdd(ExpandDroppedPaths(batch), failures);
        batch.swap(FPendingAdds);
        // After the swap, the batch just read sits in FPendingAdds and is cleared.
        FPendingAdds.clear();
    }
    // Files still pending when a close ended the loop are dropped.
    FPendingAdds.clear();
    FAdding = false;
    ApplyButtons();
    // Once the list holds any row, the add panel gives way to the small buttons.
    if (FSources.Count() > 0) ShowAddButtons();
    // On a close during the add, unreadable files go unreported and the window closes now.
    if (FCloseAfterAdd) {
        emit FilesAdded();
        close();
        return;
    }
    // Never one box per file: every file that could not be read, in one.
    if (!failures.empty()) FSetup.Messages->ShowMessage(mkWarning, UnreadableFilesMessage(failures));
    emit FilesAdded();
}

void TForm1::ReadAndAdd(const std::vector<std::string> &paths,
                        std::vector<std::pair<std::string, std::string>> &failures)
{
    std::vector<std::string> todo;
    // Paths already listed are skipped before reading. Two equal paths in one call are both read,
    // and the second is dropped by the Contains check when its reading arrives.
    for (const std::string &path : paths)
        if (!FSources.Contains(path)) todo.push_back(path);
    if (todo.empty()) return;

    // The reader hands the readings over in order; each wakes the wait.
    struct TReady {
        TSourceReading Reading;
        QImage FirstPicture;
    };
    struct TReadings {
        std::mutex Lock;
        std::deque<TReady> Ready;
    };
    // The queue and the cancel flag are shared with the reader's jobs, so a job that finishes
    // after this function returns still has somewhere to put its result.
    auto readings = std::make_shared<TReadings>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // closeEvent sets this flag through FAddCancel.
    FAddCancel = cancel;
    for (const std::string &path : todo) {
        FReader.Post([this, readings, cancel, path] {
            TReady ready;
            ready.Reading.Path = path;
            if (!*cancel) {
                ready.Reading = ReadSource(path);
                ready.FirstPicture = FirstPictureOf(ready.Reading.Probe.get());
            }
            {
                std::lock_guard<std::mutex> lock(readings->Lock);
                readings->Ready.push_back(std::move(ready));
            }
            // The wake-up is queued onto the window's thread, and it quits the nested loop only if
            // that loop is running.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (FAddLoop) FAddLoop->quit();
                },
                Qt::QueuedConnection);
        });
    }

    QEventLoop loop;
    // A wake-up that another event loop ran first is not waited for.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Polling every 50 ms makes the loop re-check the queue even when another loop used up the
    // wake-up.
    poll.start(50);
    size_t done = 0;
    while (done < todo.size()) {
        std::deque<TReady> ready;
        {
            std::lock_guard<std::mutex> lock(readings->Lock);
            // The ready list is taken whole under the lock and worked through outside it, so the
            // reader never waits on an AddRow.
            ready.swap(readings->Ready);
        }
        for (TReady &file : ready) {
            ++done;
            // After a cancel, arriving readings are counted but neither added nor reported.
            if (*cancel) continue;
            if (!file.Reading.Readable)
                failures.emplace_back(file.Reading.Path, file.Reading.Reason);
            else if (!FSources.Contains(file.Reading.Path))
                AddRow(file.Reading, file.FirstPicture);
        }
        if (done >= todo.size()) break;
        // A close request seen between passes cancels the remaining reads.
        if (FCloseAfterAdd) *cancel = true;
        // The window answers meanwhile; the user's clicks and keys wait for
        // the add to end.
        FAddLoop = &loop;
        // Only non-input events are processed here; clicks and keys stay queued until the add
        // ends.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        FAddLoop = nullptr;
    }
    // Cleared, so that a later close does not touch this add's flag.
    FAddCancel.reset();
}

void TForm1::AddRow(const TSourceReading &reading, const QImage &firstPicture)
{
    // A path already listed, in any letter case, adds no tree item, which keeps tree rows and
    // FSources rows aligned.
    if (!FSources.Add(reading.Path, reading.Info)) return;
    // A new row is always the last one.
    const TSourceRow &row = FSources.Row(FSources.Count() - 1);
    auto *item = new QTreeWidgetItem(FList);
    // A new row's progress is empty, and columns 5 and 6 stay blank.
    const std::string texts[5] = {row.Name, row.Type, row.Resolution, row.Duration, row.Progress};
    for (int column = 0; column < 5; ++column) {
        item->setText(column, QString::fromStdString(texts[column]));
        item->setTextAlignment(column, (column == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    }
    // The repaint happens at once, so each row appears while the rest are still being read.
    FList->repaint();
    // Every added file goes to the preview, so after a batch the last file read is the one shown.
    ShowInPreview(FSources.Count() - 1, reading.Probe, firstPicture);
}

void TForm1::SaveShownClip()
{
    // The preview's marks are stored in the shown row's slot; with no row shown they are dropped.
    if (FShownRow >= 0 && FShownRow < FSources.Count()) FSources.SetClip(FShownRow, FClip);
}

void TForm1::ShowInPreview(int row, std::shared_ptr<TAVProbe> probe, const QImage &firstPicture)
{
    // Without a probe, the preview keeps what it showed and no clip is saved.
    if (!probe) return;
    // The clip marked on the file shown so far stays with its row; this
    // row's own marks (none for a file not marked yet) come back.
    SaveShownClip();
    // The row's saved clip is read before FClip is reset; the pointer leads into FSources' clip
    // slots.
    const ClipRange *saved = FSources.Clip(row);
    FClip = ClipRange();
    FPreviewProbe = std::move(probe);
    FShownRow = row;
    // Without a preview host the row counts as shown, but its saved marks are not restored.
    if (!FPreviewHost) return;
    FPreviewHost->OpenPreview(FPreviewProbe, firstPicture);
    // The row's marks are put back only after OpenPreview, and ShowClipMarks then displays them.
    if (saved) FClip = *saved;
    FPreviewHost->ShowClipMarks();
}

void TForm1::ShowAddButtons()
{
    FAddPanel->hide();
    for (QPushButton *button : {FAdd, FDelete, FClear}) button->show();
}

void TForm1::DeleteClicked()
{
    QTreeWidgetItem *item = FList->currentItem();
    // A current item that is not selected does not count as a choice.
    if (!item || !item->isSelected()) {
        FSetup.Messages->ShowMessage(mkPlain, "请先选择一个视频文件进行删除！");
        return;
    }
    const int row = FList->indexOfTopLevelItem(item);
    // The shown clip is saved before the rows shift, while FShownRow still names its row.
    SaveShownClip();
    FSources.Delete(row);
    // The shown index follows the deletion: with row 3 shown, deleting row 1 makes it row 2.
    // Deleting the shown row leaves no row shown.
    if (row == FShownRow)
        FShownRow = -1;
    else if (row < FShownRow)
        --FShownRow;
    {
        const QSignalBlocker block(FList);
        // Deleting the item with its signals blocked keeps RowSelected from running while the
        // indexes are changing.
        delete item;
    }
    if (FPreviewHost) FPreviewHost->ClearPreviewPicture();
    // The component's task list is emptied whenever rows are removed.
    FComponent->ClearTasks();
}

void TForm1::ClearClicked()
{
    // The add panel is not shown again; the small buttons stay visible.
    FSources.Clear();
    FShownRow = -1;
    {
        const QSignalBlocker block(FList);
        FList->clear();
    }
    if (FPreviewHost) FPreviewHost->ClearPreviewPicture();
    FComponent->ClearTasks();
}

void TForm1::RowSelected()
{
    // With a single row the preview already shows its file.
    if (FSources.Count() < 2 || FAdding) return;
    QTreeWidgetItem *item = FList->currentItem();
    if (!item || !item->isSelected()) return;
    const int row = FList->indexOfTopLevelItem(item);
    // A selected index outside FSources is ignored.
    if (row < 0 || row >= FSources.Count()) return;
    if (!FComponent->MediaLibrariesLoaded() &&
        !FComponent->LoadMediaLibraries(Utf8ToUtf16(FSetup.LibraryFolder)))
        return;
    // Opened on the reader; a later selection makes this one stale.
    const int generation = ++FSelectGeneration;
    // The path is copied here, so the job on the reader never reads FSources.
    const std::string path = FSources.SourceFiles()[row];
    FReader.Post([this, generation, row, path] {
        std::shared_ptr<TAVProbe> probe = OpenForPreview(path);
        const QImage first = FirstPictureOf(probe.get());
        QMetaObject::invokeMethod(
            this,
            [this, generation, row, path, probe, first] {
                PreviewOpened(generation, row, path, probe, first);
            },
            Qt::QueuedConnection);
    });
}

void TForm1::PreviewOpened(int generation, int row, const std::string &path, std::shared_ptr<TAVProbe> probe,
                           const QImage &firstPicture)
{
    // The result is dropped when the generation is stale (a later selection or an add came since)
    // or the open failed.
    if (generation != FSelectGeneration || !probe) return;
    // The row must still hold the same file, since a deletion may have moved rows while the reader
    // worked.
    if (row >= FSources.Count() || FSources.SourceFiles()[row] != path) return;
    ShowInPreview(row, std::move(probe), firstPicture);
    emit PreviewShown(row);
}

// ---- The run -----------------------------------------------------------

TAssemblyContext TForm1::AssemblyContext() const
{
    TAssemblyContext context;
    context.TabIndex = FTabs->currentIndex();
    context.FormatIndex = FFormatList->currentIndex();
    context.PresetIndex = FPresetList->currentIndex();
    // The preset file is taken only when the combo position lies inside FStore's list; otherwise
    // it stays empty.
    if (context.PresetIndex >= 0 && size_t(context.PresetIndex) < FStore.FormatPresets.size())
        context.PresetFile = FStore.FormatPresets[context.PresetIndex];
    context.BrandIndex = FBrandList->currentIndex();
    context.ModelIndex = FModelList->currentIndex();
    if (context.ModelIndex >= 0 && size_t(context.ModelIndex) < FStore.DeviceModels.size())
        context.ModelFile = FStore.DeviceModels[context.ModelIndex];
    context.Custom = &FCustom;
    context.AudioSummaryLine = FSummaryTexts.AudioCodec;
    // Blanks around the folder text are trimmed away.
    context.OutputFolder = FOutputFolder->text().trimmed().toStdString();
    // Start and length are filled in only for an active clip.
    context.ClipActive = FClip.ClipActive();
    if (context.ClipActive) {
        context.ClipStartMs = FClip.ClipStartMs();
        context.ClipLengthMs = FClip.ClipLengthMs();
    }
    // Each file converts its own clip (the shown file's being the marks on
    // the preview now); files never marked convert whole.
    for (int32_t row = 0; row < FSources.Count(); ++row)
        context.RowClips.push_back(row == FShownRow ? FClip.RowClip() : FSources.ClipOf(row));
    return context;
}

void TForm1::StartClicked()
{
    // Not while a run or an add is going.
    if (FRunActive || FAdding) return;
    // StartCheck gets the row count, whether the custom tab is shown, and FCustom. Any text it
    // returns is the error, and nothing starts.
    const std::string check = RunControl::StartCheck(FSources.Count(), FTabs->currentIndex() == 3, FCustom);
    if (!check.empty()) {
        FSetup.Messages->ShowMessage(mkError, check);
        return;
    }
    const TAssemblyContext context = AssemblyContext();
    std::string message;
    // The folder must pass EnsureOutputFolder and be writable before anything is queued.
    if (!AppSettings::EnsureOutputFolder(context.OutputFolder, message) ||
        !AppSettings::CheckOutputFolderWritable(context.OutputFolder, message)) {
        FSetup.Messages->ShowMessage(mkError, message);
        return;
    }
    if (!EnsureLibraries()) return;

    FComponent->SetLogLevel(llInfo);
    FComponent->SetThreadPriority(tpLower);
    FRun.Start();
    // FRunActive is set before queueing. From then on drops are refused, AddFiles defers its
    // files, and a close stops the run.
    FRunActive = true;
    ApplyButtons();
    FComponent->ClearTasks();
    FTaskOutputs.clear();

    // QueueSources calls back to process non-input events while it queues, so the window keeps
    // painting. A close can arrive during it, which is why FClosing is checked afterwards.
    const int32_t queued = FAssembly->QueueSources(*FComponent, context, FRun, [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    for (TFFmpeg *task : FComponent->Tasks().Items()) {
        const int32_t index = task->TaskIndex;
        if (index < 0) continue;
        // FTaskOutputs grows to the highest task index plus one, and each entry keeps that task's
        // output file name for later removal.
        if (size_t(index) >= FTaskOutputs.size()) FTaskOutputs.resize(index + 1);
        FTaskOutputs[index].FileName = Utf16ToUtf8(task->OutputOptions.FileName);
    }

    std::string skipped;
    for (const auto &[row, reason] : FAssembly->SkippedRows) {
        const std::string name = row >= 0 && row < FSources.Count() ? FSources.Row(row).Name : std::string();
        // Each skipped row adds a line "name：reason"; a row index outside the list gives an empty
        // name.
        skipped += "\n" + name + "：" + reason;
    }

    // The run's record: every row starts afresh; a row that could not be
    // queued has failed already.
    std::vector<std::string> names;
    for (int32_t row = 0; row < FSources.Count(); ++row) names.push_back(FSources.Row(row).Name);
    FOutcome.Begin(names);
    for (int32_t row = 0; row < FSources.Count(); ++row) {
        FSources.SetProgress(row, "");
        // Progress, speed and time left from an earlier run are cleared.
        for (int column = 4; column < 7; ++column) SetRowCell(row, column, "");
    }
    for (const auto &[row, reason] : FAssembly->SkippedRows) {
        FOutcome.Skipped(row, reason);
        // Skipped rows show their status at once, with the detail as a tooltip.
        SetRowCell(row, 4, FOutcome.StatusText(row), FOutcome.Detail(row));
    }

    if (FClosing || queued == 0) {
        // Nothing to run (or the window is closing): back to idle at once.
        RemoveAllUnfinishedOutputs();
        FComponent->ClearTasks();
        FRun.EndOfQueue();
        FRunActive = false;
        ApplyButtons();
        if (FClosing) {
            FCloseNow = true;
            close();
        } else if (!skipped.empty()) {
            // When nothing was queued and no row was skipped, no message is shown.
            FSetup.Messages->ShowMessage(mkWarning, "没有可以转换的视频文件。" + skipped);
        }
        return;
    }

    // Each task's length as known before it starts: its clip, else its
    // row's duration. Rows that could not be queued are listed at the end.
    std::vector<int64_t> expected(size_t(FRun.TaskCount()), 0);
    for (TFFmpeg *task : FComponent->Tasks().Items()) {
        const int32_t index = task->TaskIndex;
        if (index < 0 || size_t(index) >= expected.size()) continue;
        const TOutputOptions &output = task->OutputOptions;
        const int32_t row = FRun.RowOfTask(index);
        // DurationUS is in microseconds, so 90 000 000 µs gives 90 000 ms. A task with neither
        // duration takes its row's DurationMs, and one without a row keeps 0.
        if (output.DurationUS > 0)
            expected[index] = output.DurationUS / 1000;
        else if (output.DurationMS > 0)
            expected[index] = output.DurationMS;
        else if (row >= 0 && row < FSources.Count())
            expected[index] = FSources.Row(row).DurationMs;
    }
    // One stall flag per task, none set.
    FStalled.assign(expected.size(), false);
    FUserStopped = false;
    FRunOutputFolder = context.OutputFolder;
    FProgress.Begin(expected, Now());
    TakeInhibitor();

    const int32_t concurrency = FConcurrency->value();
    FComponent->StartConvert(concurrency);
    // The first tasks, up to the concurrency count, are marked started now. With 2 at a time and 5
    // tasks, tasks 0 and 1 start at once, and the rest start as earlier ones end.
    for (int32_t task = 0; task < concurrency && task < FProgress.TaskCount(); ++task)
        FProgress.TaskStarted(task, Now());
    FWatch->start();
    UpdateTitle();
}

void TForm1::PauseClicked()
{
    // Acts only from the running state.
    if (FRun.State() != rsRunning) return;
    FRun.Pause();
    ApplyButtons();
    FComponent->PauseConvert();
    // Progress timing pauses along with the tasks, so paused time does not count towards the stall
    // rule.
    FProgress.Pause(Now());
    UpdateTitle();
}

void TForm1::ResumeClicked()
{
    // Acts only from the paused state.
    if (FRun.State() != rsPaused) return;
    FRun.Resume();
    ApplyButtons();
    FProgress.Resume(Now());
    FComponent->ResumeConvert();
    UpdateTitle();
}

void TForm1::StopClicked()
{
    if (!FRunActive) return;
    FRun.Stop();
    ApplyButtons();
    FUserStopped = true;
    // Timing is resumed in case the stop comes from the paused state, so the clock runs while the
    // tasks end.
    FProgress.Resume(Now());
    // The sleep inhibitor is released as soon as the user stops.
    ReleaseInhibitor();
    FComponent->StopConvert();
}

void TForm1::ApplyButtons()
{
    const TButtonStates &buttons = FRun.Buttons();
    FStart->setEnabled(buttons.Start);
    FPause->setEnabled(buttons.Pause);
    FResume->setEnabled(buttons.Resume);
    FStop->setEnabled(buttons.Stop);
    // Files being read: the list and the run wait for them.
    if (FAdding) FStart->setEnabled(false);
    // Add, delete and clear follow FRun's AddDeleteClear, and stay off while files are being read.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{FAddLarge, FAdd, FDelete, FClear})
        button->setEnabled(buttons.AddDeleteClear && !FAdding);
    // The concurrency count is fixed for the length of a run.
    FConcurrency->setEnabled(!FRunActive);
}

void TForm1::OnProgress(int index, const TProgressFigures &figures)
{
    // Signals that arrive after the run ended are ignored.
    if (!FRunActive) return;
    const int32_t row = FRun.RowOfTask(index);
    // A row whose task has ended keeps what its end said.
    if (row < 0 || FOutcome.Outcome(row) != foPending) return;
    QTreeWidgetItem *item = FList->topLevelItem(row);
    FProgress.Progress(
        index,
        {figures.FrameNumber, figures.CurrentDuration, figures.CurrentSize, figures.TotalOutputDuration},
        Now());
    const std::string text = FProgress.ProgressText(index);
    // A missing tree item or row makes FRun record a failed update, and the buttons are reapplied
    // from FRun's new state.
    if (!item || !FSources.SetProgress(row, text)) {
        FRun.ProgressUpdateFailed();
        ApplyButtons();
        return;
    }
    item->setText(4, QString::fromStdString(text));
    // The duration shown is the one the percentage is measured against:
    // the whole file's, as the engine knows it (a clip keeps its row's).
    TFFmpeg *task = FComponent->Tasks().Item(index);
    // Only a task without its own duration gets the engine's total shown; a total of 3 725 000 ms
    // would read " 01:02:05".
    if (figures.TotalOutputDuration > 0 && task && task->OutputOptions.DurationMS <= 0 &&
        task->OutputOptions.DurationUS <= 0)
        item->setText(3, QString::fromStdString(FormatDuration(figures.TotalOutputDuration)));
    ShowTaskFigures(index);
    UpdateTitle();
}

void TForm1::ShowTaskFigures(int32_t task)
{
    const int32_t row = FRun.RowOfTask(task);
    if (row < 0) return;
    const std::string speed = FProgress.SpeedText(task), left = FProgress.TimeLeftText(task, Now());
    SetRowCell(row, 5, speed);
    SetRowCell(row, 6, left);
    // The two columns may be scrolled out of sight: the percentage's tip
    // carries them too.
    if (QTreeWidgetItem *item = FList->topLevelItem(row))
        item->setToolTip(4, speed.empty() && left.empty()
                                ? QString()
                                : QString::fromStdString("速度：" + speed + "\n剩余时间：" + left));
}

void TForm1::SetRowCell(int32_t row, int column, const std::string &text, const std::string &tip)
{
    QTreeWidgetItem *item = FList->topLevelItem(row);
    // A row with no tree item changes nothing, and an empty tip clears the tooltip.
    if (!item) return;
    item->setText(column, QString::fromStdString(text));
    item->setTextAlignment(column, Qt::AlignHCenter | Qt::AlignVCenter);
    item->setToolTip(column, QString::fromStdString(tip));
}

void TForm1::UpdateTitle()
{
    // The caption is the fixed title plus FProgress's suffix for this moment.
    setWindowTitle(QString::fromUtf8(MainWindowCaption) +
                   QString::fromStdString(FProgress.TitleSuffix(Now())));
}

void TForm1::WatchRun()
{
    // The timer stops itself once the run has ended.
    if (!FRunActive) {
        FWatch->stop();
        return;
    }
    const int64_t now = Now();
    // Every running task is reported as started at this tick's time, whatever order the component
    // started them in.
    for (TFFmpeg *task : FComponent->Tasks().Items())
        if (task->Running) FProgress.TaskStarted(task->TaskIndex, now);
    // The stall rule: a task that has written nothing for the timeout while
    // the run was not paused is stopped; its end lists it as stalled.
    for (int32_t index : FProgress.Stalled(now, FSetup.StallTimeoutMs)) {
        // Each task is stopped for stalling only once; its flag also lets OnTerminate give the
        // stall reason.
        if (size_t(index) >= FStalled.size() || FStalled[index]) continue;
        TFFmpeg *task = FComponent->Tasks().Item(index);
        if (!task) continue;
        FStalled[index] = true;
        qWarning("vidmorph: task %d wrote nothing for %lld ms; stopping it as stalled", int(index),
                 static_cast<long long>(FSetup.StallTimeoutMs));
        task->RequestStop();
    }
    // Figures of started tasks that are still pending are refreshed on every tick, so time left
    // moves even when no progress signal comes.
    for (int32_t index = 0; index < FProgress.TaskCount(); ++index)
        if (FProgress.WasStarted(index) && FOutcome.Outcome(FRun.RowOfTask(index)) == foPending)
            ShowTaskFigures(index);
    UpdateTitle();
}

void TForm1::TakeInhibitor()
{
    // Nothing to do without an inhibitor service, or when the inhibitor is already held.
    if (!FSetup.Inhibitor || FInhibited) return;
    std::string error;
    // A "sleep:idle" inhibition is taken and held for the length of the run.
    FInhibited = FSetup.Inhibitor->Inhibit("sleep:idle", "Vidmorph", "正在转换视频", error);
    // Without logind the run goes on; that is said once.
    if (!FInhibited && !FInhibitFailureLogged) {
        FInhibitFailureLogged = true;
        qWarning("vidmorph: %s", error.c_str());
    }
}

void TForm1::ReleaseInhibitor()
{
    if (!FInhibited) return;
    // The flag is cleared first, so a second call does nothing.
    FInhibited = false;
    FSetup.Inhibitor->Release();
}

void TForm1::OnTerminate(int index, bool finished, bool exception, const QString &message)
{
    if (!FRunActive) return;
    // A negative index is the component's end-of-queue signal.
    if (index < 0) {
        EndOfQueue();
        return;
    }
    if (index < int(FTaskOutputs.size())) {
        FTaskOutputs[index].Ended = true;
        // The end is recorded only for task indexes that StartClicked sized FTaskOutputs for.
        FTaskOutputs[index].Finished = finished;
    }
    const int64_t now = Now();
    const bool stalled = size_t(index) < FStalled.size() && FStalled[index];
    // A task that finished or threw counts as started, even when FProgress never saw it start.
    const bool started = FProgress.WasStarted(index) || finished || exception;
    const int32_t row = FRun.RowOfTask(index);
    // The stall reason replaces the engine's message only for a stalled task that neither finished
    // nor threw.
    FOutcome.Ended(row, finished, exception,
                   stalled && !finished && !exception ? RunOutcome::StallReason(FSetup.StallTimeoutMs)
                                                      : message.toStdString(),
                   started, stalled, FUserStopped);
    FProgress.TaskEnded(index, finished, now);
    // The component starts the next task as this one ends, unless stopped.
    if (!FUserStopped)
        for (int32_t next = 0; next < FProgress.TaskCount(); ++next)
            if (!FProgress.WasStarted(next)) {
                // Only the first task not yet started is marked, matching the one task the
                // component starts next.
                FProgress.TaskStarted(next, now);
                break;
            }
    if (row >= 0) {
        const std::string status = FOutcome.StatusText(row);
        FSources.SetProgress(row, status);
        SetRowCell(row, 4, status, FOutcome.Detail(row));
        // Speed and time left are blanked once a task ends.
        SetRowCell(row, 5, "");
        SetRowCell(row, 6, "");
    }
    // A stopped or failed task leaves no output that looks finished.
    if (!finished) RemoveUnfinishedOutput(index);
    UpdateTitle();
}

void TForm1::EndOfQueue()
{
    if (!FRunActive) return;
    // The queue ends only once: FRunActive guards the method and is cleared here.
    FRun.EndOfQueue();
    FRunActive = false;
    FWatch->stop();
    FProgress.End();
    ReleaseInhibitor();
    UpdateTitle();
    ApplyButtons();
    // Outputs of tasks that did not finish are removed before any message, including those of
    // tasks that never ended.
    RemoveAllUnfinishedOutputs();
    // When closing, there is no report: the tasks are cleared and the window closes for good.
    if (FClosing) {
        FComponent->ClearTasks();
        FCloseNow = true;
        close();
        return;
    }
    // One list of what did not convert, then the message that counts it.
    const std::vector<TFailedFile> failed = FOutcome.FailedFiles();
    if (!failed.empty()) {
        if (FSetup.Reports) {
            // With a reports service, the failures go into its list together with the output
            // folder; otherwise they go into one warning box.
            FSetup.Reports->ShowFailedFiles(failed, FRunOutputFolder);
        } else {
            std::string text = "以下文件没有转换成功：";
            for (const TFailedFile &file : failed) text += "\n" + file.Name + "：" + file.Reason;
            FSetup.Messages->ShowMessage(mkWarning, text);
        }
    }
    // Success needs every row converted and no stop by the user; it chooses between an information
    // and a warning message.
    const bool success = FOutcome.AllConverted() && !FUserStopped;
    const std::string message = FOutcome.EndMessage(FUserStopped);
    if (FShutdown->isChecked()) {
        // Unattended: the message counts down and the computer goes off
        // unless the user cancels.
        FCountdown = new TPowerOffCountdown(this, QString::fromStdString(message), FSetup.PowerOffSeconds);
        // The countdown deletes itself when closed, and FCountdown is cleared in its finished
        // handler.
        FCountdown->setAttribute(Qt::WA_DeleteOnClose);
        connect(FCountdown, &QDialog::finished, this, [this](int result) {
            FCountdown = nullptr;
            // The power goes off only when the countdown was accepted and the window is not
            // closing.
            const bool powerOff = result == QDialog::Accepted && !FClosing;
            // FinishEndOfQueue runs once the countdown has ended, whichever way it ended.
            FinishEndOfQueue();
            std::string error;
            if (powerOff && !FSetup.Power->PowerOff(error)) FSetup.Messages->ShowMessage(mkError, error);
        });
        FCountdown->show();
        return;
    }
    FSetup.Messages->ShowMessage(success ? mkInformation : mkWarning, message);
    FinishEndOfQueue();
}

void TForm1::FinishEndOfQueue()
{
    // A new run may have started while the message was open: its tasks stay.
    if (!FRunActive) FComponent->ClearTasks();
    emit QueueEnded();
    // Files handed over during the run are added through a zero-delay timer, after this handler
    // has returned; none are added when closing.
    if (!FRunActive && !FDeferredAdds.empty() && !FClosing) {
        std::vector<std::string> deferred;
        deferred.swap(FDeferredAdds);
        QTimer::singleShot(0, this, [this, deferred] { AddFiles(deferred); });
    }
}

void TForm1::RemoveUnfinishedOutput(int taskIndex)
{
    if (taskIndex < 0 || taskIndex >= int(FTaskOutputs.size())) return;
    TTaskOutput &output = FTaskOutputs[taskIndex];
    // A finished task's file is kept. Clearing the name makes each removal happen only once.
    if (output.Finished || output.FileName.empty()) return;
    QFile::remove(QString::fromStdString(output.FileName));
    output.FileName.clear();
}

void TForm1::RemoveAllUnfinishedOutputs()
{
    // Walks every task slot; RemoveUnfinishedOutput skips finished and already removed ones.
    for (int i = 0; i < int(FTaskOutputs.size()); ++i) RemoveUnfinishedOutput(i);
}

// ---- The output folder and About --------------------------------------

void TForm1::BrowseFolderClicked()
{
    const std::string folder = FSetup.Dialogs->BrowseFolder("选择一个目录");
    // A cancelled browser or the file-system root changes nothing.
    if (folder.empty() || folder == "/") return;
    // The chosen folder goes into the field and becomes the one OpenFolderClicked opens; a failed
    // write is shown with the settings' error.
    FOutputFolder->setText(QString::fromStdString(folder));
    FRememberedFolder = folder;
    if (!FSettings.WriteOutputFolder(FOutputFolder->text().toStdString()))
        FSetup.Messages->ShowMessage(mkError, FSettings.LastError());
}

void TForm1::OpenFolderClicked()
{
    std::string message;
    // The remembered folder is opened, not the field's text, so a path typed by hand is not what
    // opens here.
    if (!AppSettings::EnsureOutputFolder(FRememberedFolder, message)) {
        FSetup.Messages->ShowMessage(mkError, message);
        return;
    }
    if (!FSetup.Shell->OpenFolder(FRememberedFolder))
        FSetup.Messages->ShowMessage(mkError, "无法打开目录 " + FRememberedFolder);
}

void TForm1::AboutClicked()
{
    const std::string readme = FSetup.ProgramFolder + "README.md";
    // README.md in the program folder is passed to the about window as a file URL.
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(readme)).toString().toStdString();
    // Links followed from the about window go through the shell; a failure shows a message and
    // returns false.
    TForm3 about(this, url, [this](const std::string &address) {
        if (FSetup.Shell->OpenUrl(address)) return true;
        FSetup.Messages->ShowMessage(mkError, "无法打开 " + address);
        return false;
    });
    // The about window runs modal, blocking this window until it closes.
    about.exec();
}
