// Zarvo: real-time painting on an endless, turning plane.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ZarvoPalette.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDesktopCheck.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoUserDefaults.h"
#include "qt/ZarvoWorkspace.h"

int main(int argc, char** argv) {
    // Without a desktop to show windows on, one line says so instead of Qt's abort.
    if (!ZarvoDesktopCheck::desktopReachable(argc, argv)) {
        std::fprintf(stderr, "%s\n", ZarvoDesktopCheck::message().c_str());
        return 1;
    }
    QApplication application(argc, argv);
    ZarvoDesktopCheck::started();
    QApplication::setOrganizationName(ZarvoUserDefaults::organisation);
    QApplication::setApplicationName(ZarvoUserDefaults::application);
    QApplication::setApplicationDisplayName("Zarvo");

    ZarvoPalette palette;
    const ZarvoBrushLoadReport brushes = palette.loadBrushes();
    ZarvoDesktopWorkspace workspace;
    ZarvoApp app(palette, workspace);
    ZarvoDocumentController documents(app, *app.panel());
    app.launch(brushes);
    // Files named on the command line open as documents (each judged by its content); without
    // any, Zarvo starts with an untitled one.
    const QStringList files = QApplication::arguments().mid(1);
    for (const QString& file : files) documents.openDocument(file);
    if (files.isEmpty()) documents.newDocument();
    const int status = application.exec();
    // A render thread that did not finish at quit cannot be joined: the views are not torn down
    // (the slots are stored already) and the process ends here.
    if (app.terminated() && !app.threadsStopped()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
