/*
 * Builds a two-column list of the files a run failed on, each with its reason, plus an open-folder
 * button and a close button. All the work is done in the constructor, and the only state kept is
 * the list widget.
 */
#include "FailedFilesDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Services.h"

TFailedFilesDialog::TFailedFilesDialog(QWidget *parent, const std::vector<TFailedFile> &files,
                                       std::function<void()> openFolder)
    : QDialog(parent)
{
    setObjectName("dlgFailedFiles");
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    auto *layout = new QVBoxLayout(this);
    // The caption counts the entries passed in, so an empty vector shows 0 above an empty list.
    auto *caption = new QLabel(QString("以下 %1 个文件没有转换成功：").arg(files.size()), this);
    caption->setObjectName("lblFailedFiles");
    layout->addWidget(caption);

    FList = new QTreeWidget(this);
    FList->setObjectName("lstFailedFiles");
    FList->setRootIsDecorated(false);
    FList->setColumnCount(2);
    FList->setHeaderLabels({"文件名", "原因"});
    FList->setSelectionMode(QAbstractItemView::NoSelection);
    FList->setWordWrap(true);
    for (const TFailedFile &file : files) {
        auto *item = new QTreeWidgetItem(FList);
        item->setText(0, QString::fromStdString(file.Name));
        item->setText(1, QString::fromStdString(file.Reason));
        // The reason also goes into a tooltip, since the stretched last column may cut a long
        // reason short.
        item->setToolTip(1, QString::fromStdString(file.Reason));
    }
    FList->setColumnWidth(0, 140);
    FList->header()->setStretchLastSection(true);
    FList->setMinimumSize(480, 160);
    layout->addWidget(FList);

    auto *buttons = new QHBoxLayout;
    auto *open = new QPushButton("打开输出目录", this);
    open->setObjectName("btnOpenOutputFolder");
    auto *close = new QPushButton("关闭", this);
    close->setObjectName("btnCloseFailedFiles");
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // An empty openFolder makes the button do nothing instead of calling an empty function.
    connect(open, &QPushButton::clicked, this, [openFolder] {
        if (openFolder) openFolder();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Enter presses the close button, which accepts and closes the dialog.
    close->setDefault(true);
}
