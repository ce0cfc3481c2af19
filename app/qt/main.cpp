// Zarvo: real-time painting on an endless, turning plane.
#include <QApplication>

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
    documents.newDocument();
    return application.exec();
}
