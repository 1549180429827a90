/*
 * Builds the frame preview group, the sample and custom settings tabs and the convert-preview box
 * inside a main window that already exists. It then registers itself with that window as its
 * preview host, so the window's calls reach these widgets through the forwarding methods below.
 * The constructor installs the host as its last step, and the destructor installs null, so the
 * window is not left pointing at a destroyed host.
 */
#include "PreviewPanels.h"

#include <QCheckBox>
#include <QGroupBox>

#include "ConvertPreviewBox.h"
#include "CustomTab.h"
#include "Icons.h"
#include "PreviewGroup.h"
#include "SampleTab.h"

TPreviewPanels::TPreviewPanels(TForm1 &window) : FWindow(window)
{
    const TMainWindowSetup &setup = window.Setup();

    FPreview = new TPreviewGroup(window.Clip(), window.PreviewGroup());
    FPreview->show();

    // Settings page 2 holds the sample tab and page 3 the custom tab. Each tab is sized to its
    // page's rectangle as it is at this moment.
    QWidget *samplePage = window.SettingsPage(2);
    FSample = new TSampleTab(window.Store(), *setup.Dialogs, *setup.Messages, samplePage);
    FSample->setGeometry(samplePage->rect());
    FSample->show();
    connect(FSample, &TSampleTab::SummaryChanged, &window, &TForm1::ShowSummary);

    QList<QIcon> icons;
    // One icon per format item, in index order, so icon i belongs to format item i.
    for (int i = 0; i < FormatItemCount; ++i) icons << FormatIcon(i);
    QWidget *customPage = window.SettingsPage(3);
    FCustom = new TCustomTab(window.Custom(), *setup.Beep, icons, customPage);
    FCustom->setGeometry(customPage->rect());
    FCustom->show();
    // The type list shares the format list's handling of a user's choice.
    connect(FCustom, &TCustomTab::TypeActivated, &window, [&window] { window.FormatSelectionByUser(); });

    // Under the shutdown box.
    auto *shutdown = window.findChild<QCheckBox *>("sCheckBox1");
    // The box goes into the shutdown check box's parent, at that box's size, 20 pixels lower.
    // Without the check box it falls back to the central widget and a fixed rectangle.
    QWidget *client = shutdown ? shutdown->parentWidget() : window.centralWidget();
    FConvertPreview = new TConvertPreviewBox(window.Settings(), window.Component(), client);
    const QRect below = shutdown ? shutdown->geometry().translated(0, 20) : QRect(435, 466, 200, 20);
    FConvertPreview->setGeometry(below);
    FConvertPreview->show();

    window.InstallPreview(this);
}

TPreviewPanels::~TPreviewPanels() { FWindow.InstallPreview(nullptr); }

void TPreviewPanels::OpenPreview(TAVProbe &probe) { FPreview->OpenPreview(probe); }

void TPreviewPanels::OpenPreview(const std::shared_ptr<TAVProbe> &probe, const QImage &firstPicture)
{
    FPreview->OpenPreview(probe, firstPicture);
}

void TPreviewPanels::ShowClipMarks() { FPreview->ShowClipMarks(); }

void TPreviewPanels::ClearPreviewPicture() { FPreview->ClearPicture(); }

void TPreviewPanels::ResetCustomTab() { FCustom->Reset(); }

// Any change of settings tab hides the custom tab's panel. The new index is not used.
void TPreviewPanels::SettingsTabChanged(int) { FCustom->HidePanel(); }
