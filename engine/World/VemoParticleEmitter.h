// VemoParticleEmitter: the base of particle systems. It keeps a pool of fixed-size particle
// records in blocks of 128 that it never frees before a reset, hands records out (the most
// recently freed first) and keeps the live ones in allocation order. A freed particle's block is
// found through a table of the blocks sorted by address, so a free costs about what an allocation
// costs however large the pool. The live list runs through the records, so handing out and
// freeing a particle allocates nothing once its block exists. Its render sets up a flat, unlit, untextured state and calls
// render_particles, which derived emitters fill in; it has no record of its own and its particles
// are not stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Renderers/VemoRenderTypes.h"
#include "World/VemoAbstractParticle.h"
#include "World/VemoElement.h"
#include "World/VemoParticleList.h"

class VemoPickRequest;

class VemoParticleEmitter : public VemoElement {
public:
    static constexpr VemoULong particles_per_block = 128;
    static constexpr float default_bounding_radius = 10000.0f;

    VemoParticleEmitter();
    ~VemoParticleEmitter() override;

    // Forgets every particle and frees the blocks; the element's own state stays. Particles
    // handed out before are invalid afterwards.
    void reset() override;
    // The element's record; the emitter's reset keeps the element's part, but a record replaces
    // the sub-elements, so the old ones go first.
    void read_class(VemoStreamOperators& s) override;
    // Hidden, not pickable while picking, or its bounding sphere wholly outside the view volume.
    bool render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                       VemoRendererInterface* ri) override;
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj, const VemoLightList& lights,
                         uint16_t pass) override;

    // The byte size of one particle record; derived emitters answer the size of their own
    // particle type. Smaller answers are raised to the base record, and every size is rounded up
    // to the base record's alignment.
    virtual VemoULong get_sizeof_particle();
    // Draws the live particles; the base has nothing to draw.
    virtual void render_particles(VemoRendererInterface* ri);
    // Appends one result for the first hit; no surface point.
    virtual void process_particle_picking(VemoPickRequest& request, const std::vector<VemoPickHit>& hits);

    // A record of particle_size bytes, appended to the live list. A failed block allocation
    // raises 1 and leaves the pool as it was.
    VemoAbstractParticle* allocate_particle();
    // Returns a live particle of this emitter to the pool; any other pointer is ignored.
    void free_particle(VemoAbstractParticle* p);

    std::vector<std::unique_ptr<std::byte[]>> blocks;
    VemoULong particle_size = 0;  // 0 until the first allocation
    VemoParticleList live_particles;
    std::vector<VemoAbstractParticle*> free_particles;  // a stack: the last is handed out first
    float bounding_radius = default_bounding_radius;

private:
    void add_block(VemoULong size);
    // Makes room for `more` further entries, growing geometrically so that a pool built block by
    // block copies each table only a few times.
    template <typename Vector>
    static void reserve_more(Vector& v, size_t more);
    bool owns_record(const VemoAbstractParticle* p) const;

    // The start of every block, in address order, for owns_record.
    std::vector<uintptr_t> blocks_by_address;
    // The start of the block owns_record found last; 0 before.
    mutable uintptr_t last_block_start = 0;
};
