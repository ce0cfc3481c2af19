// Zarvo: real-time painting on an endless, turning plane.
#include <QApplication>
#include <QStringList>

#include "core/ZarvoPalette.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoUserDefaults.h"
#include "qt/ZarvoWorkspace.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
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
    return application.exec();
}
