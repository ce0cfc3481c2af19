#include "qt/ZarvoCheckedSaveDialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

QString ZarvoCheckedSaveDialog::namelessFileProblem(const QString& path, const QString& suffix, const QString& what) {
    // Qt's dialog takes such a name and adds the extension: the file would be a hidden one that
    // the dialogs do not show.
    const QString name = QFileInfo(path).fileName();
    const QString extension = "." + suffix;
    if (!name.isEmpty() && name.compare(extension, Qt::CaseInsensitive) != 0) return QString();
    return QCoreApplication::translate("ZarvoCheckedSaveDialog",
                                       "Type a name for the %1. The name typed gives the file none of its own, only "
                                       "the extension \"%2\", so nothing was saved.")
        .arg(what, extension);
}

void ZarvoCheckedSaveDialog::accept() {
    const QStringList chosen = selectedFiles();
    if (refuse && !chosen.isEmpty() && refuse(chosen.constFirst())) return;
    QFileDialog::accept();
}
