#include "World/VemoParticleEmitter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <utility>

#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/VemoPickRequest.h"

namespace {
// No block is larger than this: a derived emitter answering an absurd record size fails like
// a failed allocation instead of asking the allocator for it.
constexpr uint64_t max_block_bytes = uint64_t(1) << 30;
}  // namespace

VemoParticleEmitter::VemoParticleEmitter() = default;

// The blocks and lists go with the members, before the element part.
VemoParticleEmitter::~VemoParticleEmitter() = default;

void VemoParticleEmitter::reset() {
    particle_size = 0;
    bounding_radius = default_bounding_radius;
    live_particles.clear();
    free_particles.clear();
    blocks_by_address.clear();
    last_block_start = 0;
    blocks.clear();
}

void VemoParticleEmitter::read_class(VemoStreamOperators& s) {
    delete_all_elements();
    VemoElement::read_class(s);  // resets the pool first
}

VemoULong VemoParticleEmitter::get_sizeof_particle() { return VemoULong(sizeof(VemoAbstractParticle)); }

void VemoParticleEmitter::render_particles(VemoRendererInterface*) {}

// ---- the pool ----

template <typename Vector>
void VemoParticleEmitter::reserve_more(Vector& v, size_t more) {
    const size_t wanted = v.size() + more;
    if (wanted > v.capacity()) v.reserve(std::max(wanted, 2 * v.capacity()));
}

void VemoParticleEmitter::add_block(VemoULong size) {
    const uint64_t bytes = uint64_t(size) * particles_per_block;
    if (bytes > max_block_bytes) VEMO_RAISE(vrx_Err_OutOfMemory);
    try {
        // Room for every record of the new block, so that freeing a particle never allocates.
        reserve_more(free_particles, particles_per_block);
        reserve_more(blocks, 1);
        reserve_more(blocks_by_address, 1);
    } catch (const std::bad_alloc&) {
        VEMO_RAISE(vrx_Err_OutOfMemory);
    }
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[size_t(bytes)]);
    if (!block) VEMO_RAISE(vrx_Err_OutOfMemory);
    for (VemoULong i = 0; i < particles_per_block; ++i) {
        free_particles.push_back(new (block.get() + size_t(i) * size) VemoAbstractParticle{});
    }
    const auto start = reinterpret_cast<uintptr_t>(block.get());
    // New blocks mostly lie above the others, so the insertion is mostly at the end.
    blocks_by_address.insert(std::upper_bound(blocks_by_address.begin(), blocks_by_address.end(), start),
                             start);
    blocks.push_back(std::move(block));
}

VemoAbstractParticle* VemoParticleEmitter::allocate_particle() {
    VemoULong size = particle_size;
    if (size == 0) {
        constexpr uint64_t base = sizeof(VemoAbstractParticle);
        constexpr uint64_t align = alignof(VemoAbstractParticle);
        uint64_t wanted = get_sizeof_particle();
        if (wanted < base) wanted = base;
        wanted = (wanted + align - 1) / align * align;
        if (wanted * particles_per_block > max_block_bytes) VEMO_RAISE(vrx_Err_OutOfMemory);
        size = VemoULong(wanted);
    }
    // Set only once its first block exists, so a failed allocation leaves the pool as it was.
    if (free_particles.empty()) add_block(size);
    particle_size = size;
    VemoAbstractParticle* const p = free_particles.back();
    free_particles.pop_back();
    live_particles.push_back(p);
    return p;
}

bool VemoParticleEmitter::owns_record(const VemoAbstractParticle* p) const {
    const auto address = reinterpret_cast<uintptr_t>(p);
    const uint64_t block_bytes = uint64_t(particle_size) * particles_per_block;
    // Particles mostly die in the order they were born, block after block: the block of the
    // last one asked about answers most questions without a search.
    uintptr_t start = last_block_start;
    if (start == 0 || address - start >= block_bytes) {
        // The last block starting at or below the address is the only one that can hold it.
        const auto after = std::upper_bound(blocks_by_address.begin(), blocks_by_address.end(), address);
        if (after == blocks_by_address.begin()) return false;
        start = *std::prev(after);
        if (address - start >= block_bytes) return false;
        last_block_start = start;
    }
    // A block is at most max_block_bytes long, so the offset and the size fit 32 bits.
    return uint32_t(address - start) % uint32_t(particle_size) == 0;
}

void VemoParticleEmitter::free_particle(VemoAbstractParticle* p) {
    // Only a live record of this emitter has a list position to give back; freeing anything else
    // would corrupt the lists.
    if (!p || !owns_record(p) || !live_particles.holds(p)) return;
    live_particles.erase(p);
    free_particles.push_back(p);  // within the capacity reserved with its block
}

// ---- drawing ----

bool VemoParticleEmitter::render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                                        VemoRendererInterface* ri) {
    if (hide_count != 0) return true;
    if (ri->get_pick_mode() && (element_flags & vrx_Element_NotPickable)) return true;
    float centre[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    model_view.multiply(centre);
    VemoSphere sphere;
    sphere.center = Vemo3DPoint(centre[0], centre[1], centre[2]);
    sphere.radius = bounding_radius;
    return clip_sphere(sphere, model_view, proj) != 0;
}

void VemoParticleEmitter::render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                                          const VemoMatrix_4x4&, const VemoMatrix_4x4&, const VemoLightList&,
                                          uint16_t) {
    VemoPickRequest* const request = ri->get_pick_mode();
    if (request) {
        ri->start_picking(1);
        ri->set_picking_id(0);
    }
    VemoMatrix_4x4 mv = model_view;
    ri->set_model_view(mv);
    ri->disable_faceculling();
    ri->disable_lighting();
    ri->set_blend(vrx_Blend_Off);
    ri->set_shade_mode(vrx_ShadeMode_Flat);
    ri->set_fill_mode(vrx_FillMode_Solid);
    ri->set_texture(nullptr);
    render_particles(ri);
    if (request) {
        const std::vector<VemoPickHit>* hits = ri->end_picking();
        process_particle_picking(*request, hits ? *hits : std::vector<VemoPickHit>{});
    }
}

void VemoParticleEmitter::process_particle_picking(VemoPickRequest& request,
                                                   const std::vector<VemoPickHit>& hits) {
    if (hits.empty()) return;
    request.results.push_back(whole_element_result(hits.front()));
}
