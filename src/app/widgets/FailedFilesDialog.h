// The list of files a run did not convert: each file's name and reason, a
// button that opens the output folder, and one that closes the list. Not
// modal, so that the end-of-run message and the power-off countdown still
// come while it is open.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "RunOutcome.h"

class QTreeWidget;

class TFailedFilesDialog : public QDialog {
    Q_OBJECT
public:
    // `openFolder` runs when the user presses "打开输出目录".
    TFailedFilesDialog(QWidget *parent, const std::vector<TFailedFile> &files,
                       std::function<void()> openFolder);

private:
    QTreeWidget *FList = nullptr;
};
