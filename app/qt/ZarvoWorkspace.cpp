#include "qt/ZarvoWorkspace.h"

#include <QDesktopServices>

bool ZarvoDesktopWorkspace::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }
