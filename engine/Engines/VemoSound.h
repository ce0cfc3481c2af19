// VemoSound: one sampled sound (8- or 16-bit PCM), a database object of chunk type "Wave" whose
// record is a RIFF WAVE image. Sound channels play its platform half; a sound engine attaches a
// slave to it when one of its channels first takes it, so that a dying sound leaves the channels.
#pragma once

#include "Core/VemoTypes.h"
#include "Engines/VemoEngineImpMaster.h"
#include "Stream/Database/VemoDBObject.h"

class VemoRetarget;
class VemoStreamOperators;

class VemoSound : public VemoDBObject, public VemoEngineImpMaster {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Wave");

    // No samples until a record is read.
    VemoSound();
    // Saves a modified database sound first (errors swallowed), then leaves every channel.
    ~VemoSound() override;

    // The builder to register with a database for the chunk type "Wave".
    static VemoDBObject* db_builder();

    // Reads a RIFF WAVE image of 8- or 16-bit PCM samples (plain or extensible) at a rate that
    // fits a signed 32-bit value; anything else raises 4 and leaves the sound without samples.
    void read_class(VemoStreamOperators& s) override;
    // Writes the image (nothing after the database part when there are no samples).
    void write_class(VemoStreamOperators& s) override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // 128 plus the samples and 86 bytes of header while samples are loaded, else 128.
    VemoLong get_approximate_size() override;

    // Frees the samples; duration 0.
    virtual void purge();
    virtual void init_retarget();

    bool has_samples() const;

    VemoRetarget* retarget = nullptr;  // a VemoLnxRtgSound, owned
    float duration = 0.0f;             // seconds; 0 while no samples are loaded
};
