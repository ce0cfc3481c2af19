#include "qt/ZarvoDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include "qt/ZarvoRecentFiles.h"

namespace {
QString& lastUsed() {
    static QString folder;
    return folder;
}

// A folder that is there to start in, or empty.
QString existingFolder(const QString& file) {
    if (file.isEmpty()) return {};
    const QFileInfo info(QFileInfo(file).absolutePath());
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

// The file's folder, or the nearest folder above it that is still there.
QString nearestFolder(const QString& file) {
    QString folder = QDir::cleanPath(QFileInfo(file).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).path();
        if (above == folder) return {};
        folder = above;
    }
    return folder;
}
}  // namespace

QString ZarvoDialogFolder::startFolder(const QString& documentFile) {
    if (!documentFile.isEmpty())
        if (const QString own = nearestFolder(documentFile); !own.isEmpty()) return own;
    if (!lastUsed().isEmpty() && QFileInfo(lastUsed()).isDir()) return lastUsed();
    const QStringList recent = ZarvoRecentFiles::files();
    if (!recent.isEmpty())
        if (const QString folder = existingFolder(recent.constFirst()); !folder.isEmpty()) return folder;
    // As desktop programs do: the user's documents folder, else the home folder, never the folder
    // Zarvo happened to be started from.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return QDir::cleanPath(documents);
    return QDir::homePath();
}

void ZarvoDialogFolder::used(const QString& chosenFile) {
    if (const QString folder = existingFolder(chosenFile); !folder.isEmpty()) lastUsed() = folder;
}

QString ZarvoDialogFolder::proposedName(const QString& documentFile, const QString& untitledName,
                                        const QString& suffix, const QString& addition) {
    QString base = untitledName;
    if (!documentFile.isEmpty()) {
        const QFileInfo file(documentFile);
        // A name that is all extension (".zvsk") is kept whole.
        base = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
    }
    return base + addition + "." + suffix;
}

void ZarvoDialogFolder::forget() { lastUsed().clear(); }
