// ZarvoDialogFolder: where Zarvo's file dialogs (Open, Save As, the exports) start and the name
// they propose. A dialog about a document that has a file starts in that file's folder (or, that
// folder removed, the nearest one above it that is still there); otherwise in the folder used
// last: the folder of the file last chosen in one of the dialogs during this run, else the folder
// of the document opened or saved last (the recent documents), else the user's documents folder,
// else the home folder.
#pragma once

#include <QString>

class ZarvoDialogFolder {
public:
    // The folder a dialog about the document with this file starts in (empty: untitled, or no
    // document).
    static QString startFolder(const QString& documentFile = QString());
    // A file chosen in a dialog: its folder becomes the one used last.
    static void used(const QString& chosenFile);
    // The name a dialog proposes for a file made from the document: the document's name without
    // its extension (the file's, else the untitled name given), with `addition` and `suffix`
    // ("Untitled" and "png" give "Untitled.png").
    static QString proposedName(const QString& documentFile, const QString& untitledName, const QString& suffix,
                                const QString& addition = QString());
    // Forgets the folder used last in this run (tests start afresh).
    static void forget();
};
