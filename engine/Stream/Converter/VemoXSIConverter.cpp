/*
 * Reads a text model made of named, brace-delimited blocks into a Vemo3DShape: frames nest and
 * carry transform matrices, and meshes inside them carry points, polygons, normals, texture
 * coordinates and material lists. convert loads the rest of the stream into one buffer and points
 * the shared cursor at it; the scan functions then pull words, names, strings and numbers through
 * that cursor and descend frame by frame. Every frame pushes one entry onto each of three parallel
 * stacks (point matrix, normal matrix, flat flag) and pops it on any exit, so a mesh is placed by
 * all frames that enclose it. Reaching the end of the text throws EndOfData, which convert treats
 * as the normal end of reading. In every case, including after a format error, convert then tidies
 * and prepares whatever was read.
 */
#include "Stream/Converter/VemoXSIConverter.h"

#include <algorithm>
#include <limits>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A plus sign is not among these, so get_number passes over it like a separator: "+5" reads as
// "5".
bool is_number_char(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Whether text begins as a number that "%ld" (or, with a fraction, "%f") would convert.
bool starts_number(std::string_view t, bool fraction) {
    // Example: "-.5" starts a number when fraction is true (minus, dot, then the digit 5), but not
    // when it is false, because '.' is no digit.
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (fraction && i < t.size() && t[i] == '.') ++i;
    return i < t.size() && is_digit(t[i]);
}

}  // namespace

VemoXSIConverter::VemoXSIConverter(VemoStreamOperators* s, Vemo3DShape* target) : Vemo3DShapeConverter(s, target) {}

VemoXSIConverter::~VemoXSIConverter() = default;

// Adds a mesh's base to an index read from the file; for example, index 2 with base 8 gives 10. A
// negative index, or a sum outside VemoULong, gives the largest VemoULong, which
// drop_polygons_outside_mesh counts as a point beyond the mesh.
VemoULong VemoXSIConverter::based_index(VemoLong index, VemoLong base) {
    if (index < 0) return std::numeric_limits<VemoULong>::max();
    const int64_t sum = int64_t(index) + int64_t(base);
    if (sum < 0 || sum > int64_t(std::numeric_limits<VemoULong>::max())) return std::numeric_limits<VemoULong>::max();
    return VemoULong(sum);
}

// ---- tokenizer ----

void VemoXSIConverter::advance_to_keychar() {
    // Passes blanks and commas and leaves the cursor on the next other character. at_end is tested
    // after peek because peek yields NUL at the end of the text.
    for (;;) {
        const char c = cursor.peek();
        if (cursor.at_end()) throw VemoTextCursor::EndOfData{};
        if (!is_blank(c) && c != ',') return;
        cursor.next();
    }
}

// When c never comes, cursor.next() at the end of the text raises EndOfData, and that ends the
// search.
void VemoXSIConverter::move_to_char(char c) {
    while (cursor.peek() != c || cursor.at_end()) cursor.next();
}

// The scanners below walk a local pointer and hand the cursor its new place once per token; the
// cursor's end is the bound of every step.

void VemoXSIConverter::move_to_block_start() {
    // Leaves the cursor just after the next '{'. Without one, the cursor goes to the end of the
    // text and EndOfData follows.
    const char* p = cursor.position();
    const char* const end = cursor.end();
    while (p < end && *p != '{') ++p;
    if (p >= end) {
        cursor.set_position(end);
        throw VemoTextCursor::EndOfData{};
    }
    cursor.set_position(p + 1);
}

// Expects the cursor to be on an opening brace, which get_keyword guarantees when it calls this.
void VemoXSIConverter::skip_block() {
    cursor.next();
    skip_rest_of_block();
}

// depth counts only the braces opened after the start, so the first '}' at depth 0 closes the
// block. Example: in "a{b}c}x" the inner pair takes depth to 1 and back to 0, and the cursor stops
// before "x". If the block is never closed, the cursor goes to the end and EndOfData follows.
void VemoXSIConverter::skip_rest_of_block() {
    const char* p = cursor.position();
    const char* const end = cursor.end();
    int64_t depth = 0;
    for (; p < end; ++p) {
        if (*p == '{') {
            ++depth;
        } else if (*p == '}') {
            if (depth == 0) {
                cursor.set_position(p + 1);
                return;
            }
            --depth;
        }
    }
    cursor.set_position(end);
    throw VemoTextCursor::EndOfData{};
}

// Returns true with the cursor past a '}' that closes the current block. Otherwise it returns
// false with word set and the cursor on the character that ended the word. A block that opens
// where a word should start is skipped whole. For this reason the empty "while (!get_keyword(w))"
// loops below pass over the rest of a block, nested blocks included.
bool VemoXSIConverter::get_keyword(std::string_view& word) {
    const char* const end = cursor.end();
    for (;;) {
        const char* p = cursor.position();
        while (p < end && is_blank(*p)) ++p;
        cursor.set_position(p);
        if (p >= end) throw VemoTextCursor::EndOfData{};
        if (*p == '}') {
            cursor.set_position(p + 1);
            return true;
        }
        if (*p == '{') {
            skip_block();
            continue;
        }
        const char* start = p;
        // A closing brace ends a word too, so that "1;;}" closes its block.
        while (p < end && !is_blank(*p) && *p != '{' && *p != '}') ++p;
        cursor.set_position(p);
        // A word that runs into the end of the text is cut: nothing follows it to read.
        if (p >= end) throw VemoTextCursor::EndOfData{};
        word = std::string_view(start, size_t(p - start));
        return false;
    }
}

// An empty view means the block has no name (a brace follows at once). Otherwise the next
// character starts a word, so get_keyword reads it and does not close a block.
std::string_view VemoXSIConverter::get_name() {
    while (is_blank(cursor.peek())) cursor.next();
    if (cursor.at_end()) throw VemoTextCursor::EndOfData{};
    if (cursor.peek() == '{' || cursor.peek() == '}') return {};
    std::string_view name;
    get_keyword(name);
    return name;
}

// Passes to the first quote and takes everything up to the next one, leaving the cursor after the
// closing quote. If there is no opening quote, the scan reaches the end, so a missing opening
// quote and a missing closing quote both raise EndOfData.
std::string_view VemoXSIConverter::get_string() {
    const char* p = cursor.position();
    const char* const end = cursor.end();
    while (p < end && *p != '"') ++p;
    if (p < end) ++p;
    const char* start = p;
    while (p < end && *p != '"') ++p;
    if (p >= end) {
        cursor.set_position(end);
        throw VemoTextCursor::EndOfData{};
    }
    cursor.set_position(p + 1);
    return std::string_view(start, size_t(p - start));
}

// Passes punctuation before a number but raises a format error on a letter or underscore, leaving
// the cursor on it. The run takes digits, '-' and '.' in any order, so "1-2" comes back as one
// text and the parser decides what it means.
std::string_view VemoXSIConverter::get_number() {
    const char* p = cursor.position();
    const char* const end = cursor.end();
    while (p < end && !is_number_char(*p)) {
        if (is_letter(*p)) {
            cursor.set_position(p);
            VEMO_RAISE_MSG(vrx_Err_BadFormat, "a word where a number belongs");
        }
        ++p;
    }
    const char* start = p;
    while (p < end && is_number_char(*p)) ++p;
    // An exponent belongs to its number.
    if (p < end && (*p == 'e' || *p == 'E')) {
        // Example: for "1.5e-3;" the run "1.5" is extended over "e-3". A bare "2e;" keeps the 'e',
        // so the next number read stops at that letter and raises.
        const char* e = p + 1;
        if (e < end && (*e == '-' || *e == '+')) ++e;
        if (e < end && is_digit(*e)) {
            while (e < end && is_digit(*e)) ++e;
            p = e;
        }
    }
    cursor.set_position(p);
    // A number that runs into the end of the text may be cut short: it is not read.
    if (p >= end) throw VemoTextCursor::EndOfData{};
    return std::string_view(start, size_t(p - start));
}

bool VemoXSIConverter::string_follows() {
    advance_to_keychar();
    return cursor.peek() == '"';
}

float VemoXSIConverter::get_float() {
    const std::string_view t = get_number();
    float value = 0.0f;
    if (VemoTextCursor::parse_float(t, value)) return value;
    // A run that "%f" reads nothing of ("-", "--5", "5" after a second sign) is 0; a number
    // beyond the float range is a format error.
    if (starts_number(t, true)) VEMO_RAISE(vrx_Err_BadFormat);
    return 0.0f;
}

VemoLong VemoXSIConverter::get_integer() {
    const std::string_view t = get_number();
    VemoLong value = 0;
    if (VemoTextCursor::parse_long(t, value)) return value;
    // "%ld" reads nothing of ".5" or "-"; a number beyond 32 bits is a format error.
    if (starts_number(t, false)) VEMO_RAISE(vrx_Err_BadFormat);
    return 0;
}

VemoLong VemoXSIConverter::get_index() {
    const std::string_view t = get_number();
    VemoLong value = 0;
    if (VemoTextCursor::parse_long(t, value)) return value;
    return starts_number(t, false) ? -1 : 0;
}

// Passes one separator, then a closing brace if one follows; true tells the caller's member loop
// that its block has ended. Example: after a member followed by ";;}", only the first ';' is
// passed. get_keyword then returns ";" as a word, and the next call here passes the '}'.
bool VemoXSIConverter::step_member_end() {
    if (cursor.at_end()) throw VemoTextCursor::EndOfData{};
    // Only a separator is stepped over: a brace or the first letter of the next word belongs to
    // what follows, however tightly the file was written.
    const char c = cursor.peek();
    if (is_blank(c) || c == ',' || c == ';') cursor.next();
    if (cursor.peek() == '}' && !cursor.at_end()) {
        cursor.next();
        return true;
    }
    return false;
}

// ---- conversion ----

void VemoXSIConverter::convert() {
    // shape must be recorded as the target before any lock is taken, so that it can be restored
    // afterwards.
    target_shape = shape;
    // One lock for target_shape and one for the current shape, which start_new_shape hands on
    // from shape to shape: both go back however the import ends, and shape is the target again
    // afterwards.
    auto target_lock = VemoDBLockGuard<Vemo3DShape>::hold(target_shape);
    current_shape_lock = VemoDBLockGuard<Vemo3DShape>::hold(shape);
    // This guard is declared after target_lock, so on the way out it runs first: the current
    // shape's lock is released before the target's, and shape then points at the target again.
    struct BackToTarget {
        VemoXSIConverter* self;
        ~BackToTarget() {
            self->current_shape_lock.reset();
            self->shape = self->target_shape;
        }
    } back_to_target{this};

    VemoULong length = 0;
    text = read_remaining_text(length);
    text_start = text.get();
    text_end = text_start + length;
    // Every scan step is bounded by this cursor's end, so no read leaves the buffer held by text.
    cursor = VemoTextCursor(text_start, text_end);
    try {
        // scan_xsi never returns normally. It always leaves by EndOfData or an error, so the
        // catch-all below is the usual way out.
        scan_xsi();
    } catch (const VemoError& e) {
        // A format or database error: what was read stays, and the program is told.
        warn_scan_error(e, "the frames");
    } catch (...) {
        // The end of the text: what was read stays.
    }
    // The cursor is detached before the buffer is freed, so it never points into released text.
    cursor = VemoTextCursor(nullptr, nullptr);
    point_matrices.clear();
    normal_matrices.clear();
    flat_frames.clear();
    // Runs after a clean end and after a format error alike, on whatever was read before the
    // reading stopped.
    finalize_shape();
    warn_skipped();
    text.reset();
    text_start = text_end = nullptr;
}

void VemoXSIConverter::warn_scan_error(const VemoError& e, const char* what) {
    const char* at = cursor.position();
    if (!at || at < text_start || at > text_end) at = text_start;
    const int64_t line = 1 + std::count(text_start, at, '\n');
    std::string text = "error " + std::to_string(int(e.error_id));
    if (!e.message.empty()) text += " (" + e.message + ")";
    add_warning(text + " at line " + std::to_string(line) + " ended the reading of " + what +
                "; what came after it was skipped");
}

// Each counter grows over the whole import, and each one adds a warning only when it is not zero.
void VemoXSIConverter::warn_skipped() {
    if (one_point_polygons)
        add_warning(std::to_string(one_point_polygons) + " polygons whose corners are all one point were skipped");
    if (bad_index_polygons)
        add_warning(std::to_string(bad_index_polygons) +
                    " polygons with a corner index outside their mesh were skipped");
    if (bad_color_indices)
        add_warning(std::to_string(bad_color_indices) + " colour indices outside their mesh were dropped");
}

// Only polygons with three or more corners that all share one point are erased here; shorter
// polygons are passed on to sanitize_shape. For example, corners on points 5, 5, 5 are erased.
// Normals are computed only when the file supplied none. Merging normals needs bit 0 of conv_flags
// and anim_conv_mode 0.
void VemoXSIConverter::finalize_shape() {
    // Polygons whose corners all name one point have no face; they go only now, since the mesh's
    // lists address polygons by their place while it is read.
    const size_t before = shape->polygons.size();
    std::erase_if(shape->polygons, [](const Vemo3DPolygon& p) {
        return p.vertices.size() >= 3 &&
               std::all_of(p.vertices.begin(), p.vertices.end(),
                           [&p](const Vemo3DPolygonVertex& v) { return v.point == p.vertices[0].point; });
    });
    one_point_polygons += before - shape->polygons.size();
    sanitize_shape();
    shape->prepare(Vemo3DShape::prepare_sort | Vemo3DShape::prepare_polygon_normals |
                   Vemo3DShape::prepare_global_bsphere | Vemo3DShape::prepare_bsphere);
    if (shape->normals.empty()) shape->compute_normals(0.3f, false);
    shape->delete_unused_vertices();
    if ((conv_flags & 1) && anim_conv_mode == 0) shape->merge_normals(false);
    shape->modified = true;
    Vemo3DShapeConverter::finalize_shape();
}

// Only the polygons from first_polygon on, which belong to the current mesh, are checked against
// the point count of the whole shape. It runs after the mesh's normal, coordinate and material
// lists have been applied, because those lists address polygons by place. remove_if keeps the
// remaining polygons in their order.
void VemoXSIConverter::drop_polygons_outside_mesh(size_t first_polygon) {
    if (first_polygon >= shape->polygons.size()) return;
    const VemoULong points = VemoULong(shape->points.size());
    const auto outside = [points](const Vemo3DPolygon& p) {
        return std::any_of(p.vertices.begin(), p.vertices.end(),
                           [points](const Vemo3DPolygonVertex& v) { return v.point >= points; });
    };
    const auto begin = shape->polygons.begin() + std::ptrdiff_t(first_polygon);
    const size_t before = shape->polygons.size();
    shape->polygons.erase(std::remove_if(begin, shape->polygons.end(), outside), shape->polygons.end());
    bad_index_polygons += before - shape->polygons.size();
}

// Only "Frame" words are followed at the top level. Any other word is passed over, and any block
// that opens where a word would start is skipped, so a mesh outside every frame is not read. A
// stray '}' simply continues the loop.
void VemoXSIConverter::scan_xsi() {
    cursor.set_position(text_start);
    while (!cursor.at_end()) {
        std::string_view word;
        if (get_keyword(word)) continue;
        if (word == "Frame") {
            get_name();
            move_to_block_start();
            scan_frame();
        }
    }
    throw VemoTextCursor::EndOfData{};
}

// One identity entry per stack stands for a frame without a matrix. PopMatrices pops all three
// stacks however the frame ends, including by an exception, so their depth always matches the
// frame nesting.
void VemoXSIConverter::scan_frame() {
    NestingLevel level(cursor);
    point_matrices.push_back(VemoMatrix_4x4::identity());
    normal_matrices.push_back(VemoMatrix_4x4::identity());
    flat_frames.push_back(false);
    struct PopMatrices {
        VemoXSIConverter* self;
        ~PopMatrices() {
            self->flat_frames.pop_back();
            self->point_matrices.pop_back();
            self->normal_matrices.pop_back();
        }
    } pop{this};

    std::string_view word;
    while (!get_keyword(word)) {
        if (word == "Frame") {
            get_name();
            move_to_block_start();
            scan_frame();
        } else if (word == "FrameTransformMatrix") {
            move_to_block_start();
            scan_xform_matrix();
        } else if (word == "Mesh") {
            const std::string_view name = get_name();
            move_to_block_start();
            choose_mesh_shape(name);
            // This is taken after choose_mesh_shape because that call may switch shape to a new,
            // empty shape.
            const size_t first_polygon = shape->polygons.size();
            scan_mesh_geometry();
            scan_mesh_blocks();
            // Its lists, which address its polygons by place, are read: the polygons may turn
            // and go.
            if (mesh_orientation < 0) reverse_windings(first_polygon);
            drop_polygons_outside_mesh(first_polygon);
        }
        if (step_member_end()) break;
    }
}

// The first mesh goes into the current shape with the bases as they stand. A later mesh starts a
// new shape when obj_conv_mode is not zero and start_new_shape succeeds, and then its bases are 0.
// Otherwise the later mesh is appended, and its bases are the current list sizes, so with 8 points
// already present its index 2 names point 10. In every case the shape's chunk takes the mesh's
// name.
void VemoXSIConverter::choose_mesh_shape(std::string_view mesh_name) {
    const std::string name(mesh_name);
    if (first_mesh) {
        first_mesh = false;
    } else if (obj_conv_mode != 0 && start_new_shape(name, true)) {
        point_base = normal_base = color_base = polygon_base = 0;
    } else {
        point_base = VemoLong(shape->points.size());
        normal_base = VemoLong(shape->normals.size());
        color_base = VemoLong(shape->colors.size());
        polygon_base = VemoLong(shape->polygons.size());
    }
    shape->set_chunk_name(name);
}

// Reads sixteen numbers row by row into the innermost frame's point matrix, then drains the rest
// of the block. The normal matrix is the inverse of the point matrix. If the upper 3x3 determinant
// is zero or inversion fails, the normal matrix becomes the identity and the frame is marked flat,
// which scan_normals checks.
void VemoXSIConverter::scan_xform_matrix() {
    VemoMatrix_4x4& m = point_matrices.back();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = get_float();
    m.hint = vrx_Matrix_General;
    VemoMatrix_4x4& n = normal_matrices.back();
    // A matrix that flattens an axis still places the points; only the normals cannot follow it.
    const bool flat = orientation_of(m) == 0 || !m.invert(n);
    if (flat) n = VemoMatrix_4x4::identity();
    flat_frames.back() = flat;
    std::string_view word;
    while (!get_keyword(word)) {
    }
}

// Works from the innermost frame outward, because the last pushed matrix belongs to the nearest
// frame. For a frame B inside a frame A, a point is multiplied by B first and then by A.
void VemoXSIConverter::transform_point(Vemo3DPoint& p) const {
    for (auto m = point_matrices.rbegin(); m != point_matrices.rend(); ++m) m->multiply(p.data());
}

// Matrices hinted as the identity are skipped, while read matrices carry the general hint and are
// applied. Only the upper 3x3 part is used, so translation does not move a normal. The result is
// normalized.
void VemoXSIConverter::transform_normal(Vemo3DVector& v) const {
    for (auto n = normal_matrices.rbegin(); n != normal_matrices.rend(); ++n) {
        if (n->hint == vrx_Matrix_Identity) continue;
        const float x = v.x, y = v.y, z = v.z;
        v.x = n->m[0][0] * x + n->m[0][1] * y + n->m[0][2] * z;
        v.y = n->m[1][0] * x + n->m[1][1] * y + n->m[1][2] * z;
        v.z = n->m[2][0] * x + n->m[2][1] * y + n->m[2][2] * z;
    }
    v.normalize();
}

// The sign of the upper 3x3 determinant, computed in double. For example, diag(1, 1, -1) gives -1
// (a mirror), and a matrix that flattens an axis gives 0.
int VemoXSIConverter::orientation_of(const VemoMatrix_4x4& matrix) {
    const auto& m = matrix.m;
    const double d = double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
                     double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
                     double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

void VemoXSIConverter::reverse_windings(size_t first_polygon) {
    for (size_t i = first_polygon; i < shape->polygons.size(); ++i)
        std::reverse(shape->polygons[i].vertices.begin(), shape->polygons[i].vertices.end());
}

// A count of zero or less gives an empty polygon. A count above 32767, or above the characters
// left in the text (each index needs at least one), is a format error. This bounds the reserve
// that follows: 100 corners with 50 bytes left raises.
VemoLong VemoXSIConverter::read_vertex_count(int64_t already_counted) {
    const VemoLong k = get_integer();
    if (k <= 0) return 0;
    if (k > 32767 || int64_t(k) + already_counted > int64_t(text_end - cursor.position()))
        VEMO_RAISE(vrx_Err_BadFormat);
    return k;
}

// The product of all enclosing frames' signs is -1 when an odd number of them mirror, and 0 when
// any of them is flat; only -1 leads to reversed windings. Each point is transformed first and
// then has z negated.
void VemoXSIConverter::scan_mesh_geometry() {
    mesh_orientation = 1;
    for (const VemoMatrix_4x4& m : point_matrices) mesh_orientation *= orientation_of(m);
    const VemoLong n = get_integer();
    for (VemoLong i = 0; i < n; ++i) {
        Vemo3DPoint p;
        p.x = get_float();
        p.y = get_float();
        p.z = get_float();
        p.w = 1.0f;
        transform_point(p);
        p.z = -p.z;
        p.w = 1.0f;
        shape->points.push_back(p);
    }
    const VemoLong m = get_integer();
    for (VemoLong i = 0; i < m; ++i) {
        const VemoLong k = read_vertex_count(0);
        Vemo3DPolygon& polygon = shape->polygons.emplace_back();
        polygon.vertices.reserve(size_t(k));
        for (VemoLong j = 0; j < k; ++j) {
            const VemoLong index = get_integer();
            Vemo3DPolygonVertex& v = polygon.vertices.emplace_back();
            v.point = based_index(index, point_base);
            v.normal = no_normal;  // until the mesh's normals name one
        }
    }
}

// A material list is read only when mat_conv_mode is not zero and the shape has a database.
// Otherwise only its word is passed, and the next get_keyword skips its block.
void VemoXSIConverter::scan_mesh_blocks() {
    std::string_view word;
    while (!get_keyword(word)) {
        if (word == "MeshMaterialList") {
            if (mat_conv_mode != 0 && shape_database()) {
                move_to_block_start();
                scan_materials();
            }
        } else if (word == "SI_MeshNormals") {
            move_to_block_start();
            scan_normals();
        } else if (word == "SI_MeshTextureCoords") {
            move_to_block_start();
            scan_text_coords();
        }
        if (step_member_end()) break;
    }
}

// The normals are always appended. Per-corner normal indices are applied only to a polygon inside
// the shape and only to corners the polygon has; indices for anything else are read and dropped.
// While any enclosing frame is flat, no corner receives a normal.
void VemoXSIConverter::scan_normals() {
    const VemoLong n = get_integer();
    for (VemoLong i = 0; i < n; ++i) {
        Vemo3DVector v;
        v.x = get_float();
        v.y = get_float();
        v.z = get_float();
        v.w = 0.0f;
        transform_normal(v);
        v.z = -v.z;
        shape->normals.push_back(v);
    }
    const VemoLong faces = get_integer();
    for (VemoLong f = 0; f < faces; ++f) {
        const int64_t p = int64_t(get_integer()) + polygon_base;
        const VemoLong k = get_integer();
        Vemo3DPolygon* polygon = (p >= 0 && p < int64_t(shape->polygons.size())) ? &shape->polygons[size_t(p)] : nullptr;
        // Under a frame without inverse the corners keep no_normal: the sanitiser gives them
        // normals made from the placed faces.
        if (std::find(flat_frames.begin(), flat_frames.end(), true) != flat_frames.end()) polygon = nullptr;
        for (VemoLong j = 0; j < k; ++j) {
            const VemoLong index = get_integer();
            if (polygon && size_t(j) < polygon->vertices.size())
                polygon->vertices[size_t(j)].normal = based_index(index, normal_base);
        }
    }
    std::string_view word;
    while (!get_keyword(word)) {
    }
}

// The coordinates stay in a local list, with v negated, and are copied onto corners by index.
// Example: index 2 copies entries 4 and 5. An index outside the list, a corner beyond the polygon
// or a polygon outside the shape is read and ignored.
void VemoXSIConverter::scan_text_coords() {
    std::vector<float> uvs;
    const VemoLong n = get_integer();
    for (VemoLong i = 0; i < n; ++i) {
        const float u = get_float();
        const float v = get_float();
        uvs.push_back(u);
        uvs.push_back(-v);
    }
    const size_t pairs = uvs.size() / 2;
    const VemoLong faces = get_integer();
    for (VemoLong f = 0; f < faces; ++f) {
        const int64_t p = int64_t(get_integer()) + polygon_base;
        const VemoLong k = get_integer();
        Vemo3DPolygon* polygon = (p >= 0 && p < int64_t(shape->polygons.size())) ? &shape->polygons[size_t(p)] : nullptr;
        for (VemoLong j = 0; j < k; ++j) {
            const VemoLong t = get_integer();
            if (!polygon || size_t(j) >= polygon->vertices.size() || t < 0 || size_t(t) >= pairs) continue;
            polygon->vertices[size_t(j)].u = uvs[2 * size_t(t)];
            polygon->vertices[size_t(j)].v = uvs[2 * size_t(t) + 1];
        }
    }
    std::string_view word;
    while (!get_keyword(word)) {
    }
}

// After the face indices, one material is built from each SI_Material block, in this order:
// diffuse RGBA, shininess, specular RGB, emission RGB, a shading integer and ambient RGB. An
// SI_Texture2D block inside it gives the texture name. Materials are named after the shape's chunk
// with a counter, such as "Cube.0", "Cube.1".
void VemoXSIConverter::scan_materials() {
    VemoDataBase* db = shape_database();
    get_integer();  // the material count: the list itself says how many there are
    const VemoLong n = get_integer();
    std::vector<VemoLong> indices;
    for (VemoLong i = 0; i < n; ++i) indices.push_back(get_integer());

    const std::string base_name = shape->chunk ? shape->chunk->name : std::string();
    std::vector<VemoDBLockGuard<Vemo3DMaterial>> table;
    VemoLong counter = 0;
    std::string_view word;
    while (!get_keyword(word)) {
        if (word == "SI_Material") {
            move_to_block_start();
            VemoFARGBColor diffuse{};
            diffuse.red = get_float();
            diffuse.green = get_float();
            diffuse.blue = get_float();
            diffuse.alpha = get_float();
            const float shininess = get_float();
            VemoFRGBColor specular{};
            specular.red = get_float();
            specular.green = get_float();
            specular.blue = get_float();
            VemoFRGBColor emission{};
            emission.red = get_float();
            emission.green = get_float();
            emission.blue = get_float();
            const VemoLong shading = get_integer();
            VemoFRGBColor ambient{};
            ambient.red = get_float();
            ambient.green = get_float();
            ambient.blue = get_float();
            std::string texture_name;
            std::string_view inner;
            while (!get_keyword(inner)) {
                if (inner == "SI_Texture2D") {
                    move_to_block_start();
                    texture_name = std::string(get_string());
                    std::string_view rest;
                    while (!get_keyword(rest)) {
                    }
                }
            }

            const std::string name = base_name + "." + std::to_string(counter);
            VemoDBLockGuard<Vemo3DMaterial> material;
            bool fill = false;
            // A material of that name that this import filled for an earlier mesh of the same
            // name is no earlier import's to reuse or overwrite: the mesh gets one of its own,
            // named as "always new" names it.
            const auto filled_here = [&]() {
                if (!db->object_exists(Vemo3DMaterial::chunk_type_id, name)) return false;
                VemoFSChunkTypeNode* node = db->get_chunk_type_node(Vemo3DMaterial::chunk_type_id);
                VemoFSChunk* chunk = node ? db->get_chunk(node, name) : nullptr;
                return chunk && filled_materials.count(chunk->id) != 0;
            };
            // Only modes 1 and 4 need this check: mode 3 always makes a unique name, and mode 2
            // never fills.
            if ((mat_conv_mode == 1 || mat_conv_mode == 4) && filled_here()) {
                material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id,
                                                       unique_object_name(Vemo3DMaterial::chunk_type_id, name, ".", 0));
                fill = true;
            } else {
                switch (mat_conv_mode) {
                case 1:
                    fill = !db->object_exists(Vemo3DMaterial::chunk_type_id, name);
                    material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, name);
                    break;
                case 2:
                    if (db->object_exists(Vemo3DMaterial::chunk_type_id, name))
                        material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, name);
                    break;
                case 3: {
                    material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id,
                                                           unique_object_name(Vemo3DMaterial::chunk_type_id, name, ".", 0));
                    fill = true;
                    break;
                }
                case 4:
                    material = get_object<Vemo3DMaterial>(Vemo3DMaterial::chunk_type_id, name);
                    fill = true;
                    break;
                default:
                    break;
                }
            }
            // A material that is not filled, such as an existing one in mode 1 or 2, stays as the
            // database holds it but still serves the polygons.
            if (material && fill) {
                Vemo3DMaterial& m = *material;
                related_materials.push_back(chunk_id_of(&m));
                filled_materials.insert(chunk_id_of(&m));
                // Purged before its fields are set, so nothing from an earlier content survives.
                m.purge();
                if (!texture_name.empty()) related_texturefile.push_back({texture_name, chunk_id_of(&m)});
                m.modified = true;
                // Shading 1 drops the specular colour; any shading other than 0 selects light mode
                // 2.
                if (shading == 1) specular = VemoFRGBColor{0.0f, 0.0f, 0.0f};
                m.emission = VemoFARGBColor{emission, 1.0f};
                m.diffuse = diffuse;
                m.specular = VemoFARGBColor{specular, 1.0f};
                m.ambient = VemoFARGBColor{ambient, 1.0f};
                m.shade_mode = 1;
                m.shininess = shininess;
                m.light_mode = shading != 0 ? 2 : 0;
                if (VemoDBLockGuard<VemoCanvas> canvas = find_map(texture_name)) m.set_texture(canvas.get());
            }
            // Every block gets a place in the table, even an empty one from mode 2 or the default
            // mode, so the face indices keep their positions.
            table.push_back(std::move(material));
            ++counter;
        }
        if (step_member_end()) break;
    }

    // One index per polygon, starting at the mesh's first polygon. An index outside the table
    // leaves that polygon's material as it was but still moves on to the next polygon, and the
    // loop stops at the end of the polygons.
    int64_t p = polygon_base;
    for (const VemoLong index : indices) {
        if (index >= 0 && size_t(index) < table.size()) {
            if (p >= int64_t(shape->polygons.size())) break;
            shape->polygons[size_t(p)].set_material(table[size_t(index)].get());
        }
        ++p;
    }
}

// Tries the full name first, then the part after the last '\', '/' or ':', then that part without
// a three-letter extension. Example: "C:\maps\wood.bmp" tries "wood.bmp" and then "wood". An empty
// name, or no database, finds nothing.
VemoDBLockGuard<VemoCanvas> VemoXSIConverter::find_map(const std::string& name) {
    VemoDataBase* db = shape_database();
    if (name.empty() || !db) return {};
    if (db->object_exists(VemoCanvas::chunk_type_id, name)) return get_object<VemoCanvas>(VemoCanvas::chunk_type_id, name);
    const size_t cut = name.find_last_of("\\/:");
    const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
    if (db->object_exists(VemoCanvas::chunk_type_id, file)) return get_object<VemoCanvas>(VemoCanvas::chunk_type_id, file);
    if (file.size() > 4 && file[file.size() - 4] == '.') {
        const std::string base = file.substr(0, file.size() - 4);
        if (db->object_exists(VemoCanvas::chunk_type_id, base))
            return get_object<VemoCanvas>(VemoCanvas::chunk_type_id, base);
    }
    return {};
}
