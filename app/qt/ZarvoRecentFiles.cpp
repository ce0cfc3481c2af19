#include "qt/ZarvoRecentFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "qt/ZarvoUserDefaults.h"

namespace {
constexpr const char* filesKey = "Files";

QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

void store(const QStringList& files) {
    QSettings settings(ZarvoUserDefaults::organisation, ZarvoRecentFiles::settingsName);
    if (files.isEmpty())
        settings.remove(filesKey);
    else
        settings.setValue(filesKey, files);
}
}  // namespace

QStringList ZarvoRecentFiles::files() {
    QSettings settings(ZarvoUserDefaults::organisation, settingsName);
    QStringList out;
    // Settings are outside data: only non-empty strings count, and no more than the list keeps.
    for (const QString& f : settings.value(filesKey).toStringList())
        if (!f.isEmpty() && !out.contains(f) && out.size() < maxFiles) out << f;
    return out;
}

void ZarvoRecentFiles::add(const QString& path) {
    if (path.isEmpty()) return;
    const QString file = absolute(path);
    QStringList list = files();
    list.removeAll(file);
    list.prepend(file);
    while (list.size() > maxFiles) list.removeLast();
    store(list);
}

void ZarvoRecentFiles::remove(const QString& path) {
    QStringList list = files();
    if (list.removeAll(absolute(path)) > 0) store(list);
}

void ZarvoRecentFiles::clear() { store({}); }
