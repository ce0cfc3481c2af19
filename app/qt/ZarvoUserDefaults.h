// ZarvoUserDefaults: the user image slots kept between runs. QSettings of organisation "Brevlo"
// and application "Zarvo" hold the keys "Image_0" .. "Image_19", each the PNG bytes of a slot,
// and nothing else.
#pragma once

#include <QString>

class ZarvoPalette;

class ZarvoUserDefaults {
public:
    static constexpr const char* organisation = "Brevlo";
    static constexpr const char* application = "Zarvo";

    // "Image_k".
    static QString slotKey(int slot);
    // Fills every slot that has a key. Data the image reader rejects leaves that slot empty and
    // its key as it is, and prints a warning naming the key; the others load. Answers the slots
    // that could not be read.
    static QList<int> loadSlots(ZarvoPalette& palette);
    // Writes the slot's PNG under its key at once; an empty slot's key is removed.
    static void saveSlot(ZarvoPalette& palette, int slot);
    // Writes every slot replaced or emptied during the run (what quitting does).
    static void saveDirtySlots(ZarvoPalette& palette);
};
