#include "qt/ZarvoUserDefaults.h"

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QtGlobal>
#include <new>

#include "Core/VemoError.h"
#include "core/ZarvoPalette.h"

QString ZarvoUserDefaults::slotKey(int slot) { return QStringLiteral("Image_%1").arg(slot); }

QList<int> ZarvoUserDefaults::loadSlots(ZarvoPalette& palette) {
    QList<int> failed;
    QSettings settings(organisation, application);
    for (int slot = 0; slot < ZarvoPalette::slotCount; ++slot) {
        const QString key = slotKey(slot);
        if (!settings.contains(key)) continue;
        const QByteArray data = settings.value(key).toByteArray();
        const char* problem = nullptr;
        try {
            palette.loadSlotFromData(slot, reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        } catch (const VemoError& e) {
            problem = VemoError::errortype_to_string(e.error_id);
        } catch (const std::bad_alloc&) {
            problem = "Out of memory";
        }
        if (problem) {
            // The key stays: a later version may read what this one cannot, and the user's
            // picture is not ours to throw away.
            qWarning("Zarvo: the stored image %s cannot be read (%s); its slot stays empty.",
                     qPrintable(key), problem);
            failed.append(slot);
        }
    }
    return failed;
}

void ZarvoUserDefaults::saveSlot(ZarvoPalette& palette, int slot) {
    const std::vector<uint8_t> png = palette.slotPNG(slot);
    QSettings settings(organisation, application);
    // A missing key is an empty slot: a slot the user emptied loses its key.
    if (png.empty())
        settings.remove(slotKey(slot));
    else
        settings.setValue(slotKey(slot), QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning("Zarvo: the image of slot %d could not be stored in %s.", slot + 1, qPrintable(settings.fileName()));
}

void ZarvoUserDefaults::saveDirtySlots(ZarvoPalette& palette) {
    for (int32_t slot = 0; slot < ZarvoPalette::slotCount; ++slot)
        if (palette.slotDirty(slot)) saveSlot(palette, slot);
}
