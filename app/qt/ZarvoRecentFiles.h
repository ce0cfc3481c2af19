// ZarvoRecentFiles: the documents opened or saved last, newest first, for File > Open Recent.
// They are kept in a settings file of their own (Brevlo/ZarvoRecent.conf under the user's
// configuration folder, key "Files"), so the image slots' file holds the slots and nothing else.
#pragma once

#include <QString>
#include <QStringList>

class ZarvoRecentFiles {
public:
    // How many files the list keeps.
    static constexpr int maxFiles = 10;
    static constexpr const char* settingsName = "ZarvoRecent";

    // The files, newest first (as stored; a file may have gone since).
    static QStringList files();
    // Puts the file (made absolute) first, dropping an older place of it and the oldest beyond
    // maxFiles.
    static void add(const QString& path);
    static void remove(const QString& path);
    static void clear();
};
