// Zarvo: real-time painting on an endless, turning plane.
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/VemoMoveableMem.h"
#include "core/ZarvoPalette.h"
#include "qt/ZarvoApp.h"
#include "qt/ZarvoCommandLine.h"
#include "qt/ZarvoDesktopCheck.h"
#include "qt/ZarvoDocumentController.h"
#include "qt/ZarvoUserDefaults.h"
#include "qt/ZarvoWorkspace.h"

int main(int argc, char** argv) {
    // The heap setting the engine offers and leaves to its programs: documents, tiles and
    // exports are made and dropped again and again.
    VemoMoveableMem::tune_heap_for_reuse();
    // A write past the file size limit (ulimit -f) then fails with EFBIG, which the save or export
    // that made it reports, instead of the signal ending Zarvo with the work unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    ZarvoCommandLine commandLine(argc, argv);
    // How to start Zarvo is told without a desktop.
    if (commandLine.helpAsked()) {
        std::fputs(ZarvoCommandLine::usage().c_str(), stdout);
        return 0;
    }
    // An option no one knows is told before the desktop is looked for, so that it is told alike
    // with a display and without one.
    if (!commandLine.parse()) {
        std::fputs(commandLine.unknownOptionMessage().c_str(), stderr);
        return ZarvoCommandLine::usageStatus;
    }
    // Without a desktop to show windows on, one line says so instead of Qt's abort.
    if (!ZarvoDesktopCheck::desktopReachable(commandLine.qtArgc(), commandLine.qtArgv())) {
        std::fprintf(stderr, "%s\n", ZarvoDesktopCheck::message().c_str());
        return 1;
    }
    QApplication application(commandLine.qtArgc(), commandLine.qtArgv());
    ZarvoDesktopCheck::started();
    // Qt has taken its own options out: the rest is sorted again, an option left being one no
    // one knows.
    if (!commandLine.parse()) {
        std::fputs(commandLine.unknownOptionMessage().c_str(), stderr);
        return ZarvoCommandLine::usageStatus;
    }
    QApplication::setOrganizationName(ZarvoUserDefaults::organisation);
    QApplication::setApplicationName(ZarvoUserDefaults::application);
    QApplication::setApplicationDisplayName("Zarvo");

    ZarvoPalette palette;
    const ZarvoBrushLoadReport brushes = palette.loadBrushes();
    // The programs Zarvo starts get the X display it uses, which may be named with -display alone.
    ZarvoDesktopWorkspace workspace(QGuiApplication::platformName() == QLatin1String("xcb")
                                        ? QByteArray::fromStdString(ZarvoDesktopCheck::xDisplay())
                                        : QByteArray());
    ZarvoApp app(palette, workspace);
    ZarvoDocumentController documents(app, *app.panel());
    std::vector<QByteArray> files;
    for (const std::string& file : commandLine.documents()) files.push_back(QByteArray::fromStdString(file));
    // --print-resources: says where the brushes and the help were found, shows the palette and
    // quits as soon as the event loop runs; status 1 when something is missing. It proves an
    // installed program finds what it was installed with.
    if (commandLine.printResources()) {
        const QString help = ZarvoApp::helpFilePath();
        std::printf("resources: %s\nbrushes missing: %zu\nhelp: %s\n", brushes.resourcesFolder.c_str(),
                    brushes.missing.size(), help.isEmpty() ? "(not found)" : qPrintable(help));
        std::fflush(stdout);
        if (!brushes.ok() || help.isEmpty()) return 1;
        app.launch(brushes);
        QTimer::singleShot(0, &application, [] { QApplication::exit(0); });
        return application.exec();
    }
    // Files named on the command line open as documents (each judged by its content); without
    // any that opens, Zarvo starts with an untitled one.
    app.launch(brushes, [&] { documents.openNamesAtStart(files); });
    const int status = application.exec();
    // A render thread that did not finish at quit cannot be joined: the views are not torn down
    // (the slots are stored already) and the process ends here.
    if (app.terminated() && !app.threadsStopped()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
