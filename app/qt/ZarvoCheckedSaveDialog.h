// ZarvoCheckedSaveDialog: Qt's save dialog with a look at the chosen file before it is taken. A
// file refused then is refused before the dialog asks whether to replace it, and the dialog stays
// for another name. Document saves and exports use it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <functional>

class ZarvoCheckedSaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Answers whether the file is refused (having said why).
    std::function<bool(const QString&)> refuse;

    // Why a chosen file has no name of its own, only the extension the dialog added ("Drawings/"
    // typed, or quotes around nothing): `what` names the thing saved ("document", "image").
    // Empty when the name is a name.
    static QString namelessFileProblem(const QString& path, const QString& suffix, const QString& what);

    void accept() override;
};
