// VemoXSIConverter: the importer of dotXSI text files up to major version 2: frames with their
// transform matrices and the meshes inside them (points, polygons, normals, texture coordinates,
// material lists) become shapes and materials of the target shape's database. Its tokenizer,
// shape choice and axis conversion serve the dotXSI 3 importer as well.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Core/VemoMatrix_4x4.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Converter/VemoTextCursor.h"
#include "Stream/Database/VemoDBLockGuard.h"

class VemoCanvas;

class VemoXSIConverter : public Vemo3DShapeConverter {
public:
    VemoXSIConverter(VemoStreamOperators* stream, Vemo3DShape* shape);
    ~VemoXSIConverter() override;

    // Reads the whole text into memory and scans it; the end of the text or an error while
    // scanning ends the scan, and what was read is kept. The current shape is finished last.
    void convert() override;
    // Sorts, prepares and cleans the current shape, then the base's part.
    void finalize_shape() override;
    // Walks the text from its first byte; only frames (and the meshes in them) are read.
    virtual void scan_xsi();

    // The canvas of the current database named name, else named after name's file part, else
    // after that part without a three-letter extension; none for an empty name.
    VemoDBLockGuard<VemoCanvas> find_map(const std::string& name);

protected:
    // ---- tokenizer: each read raises VemoTextCursor::EndOfData when it needs a character
    // past the end of the text ----
    // Passes over blanks, tabs, line ends and commas.
    void advance_to_keychar();
    // Stays at c, or moves to its next occurrence.
    void move_to_char(char c);
    // Moves past the next "{".
    void move_to_block_start();
    // Steps over the character at the cursor (a block's "{"), then skips the rest of the block.
    void skip_block();
    // Passes over everything up to and past the "}" that closes the current block.
    void skip_rest_of_block();
    // True at a "}" (passed over): the block ends. Otherwise the next word up to a blank, tab,
    // line end or brace; blocks met before a word are skipped.
    bool get_keyword(std::string_view& word);
    // The name after a template's keyword; empty when its block follows at once.
    std::string_view get_name();
    // The text between the next pair of double quotes.
    std::string_view get_string();
    // The next run of "-", "." and digits (with an exponent that follows it). A letter met before
    // it ("nan", "inf", a keyword where a number belongs) is a format error, so that no later
    // number shifts into its place.
    std::string_view get_number();
    // Passes over separators and answers whether a quoted string comes next.
    bool string_follows();
    // "%f" and "%ld" conversions of get_number: a run without digits reads 0, a value out of
    // range is a format error.
    float get_float();
    VemoLong get_integer();
    // An index of a list: as get_integer, but a number beyond 32 bits reads as -1, an index that
    // names nothing, so that only the polygon it belongs to is lost.
    VemoLong get_index();
    // After each member of a frame, mesh or material list: passes over one separator and
    // answers true, at a "}" (passed over), that the list ends.
    bool step_member_end();

    // Every later mesh either starts a new shape (obj_conv_mode not 0) or is appended to the
    // current one, with the bases at its counts; the shape is named after the mesh.
    void choose_mesh_shape(std::string_view mesh_name);
    // A polygon's vertex count as read: above 32767 or above the bytes that remain is a format
    // error; negative counts read as none.
    VemoLong read_vertex_count(int64_t already_counted);

    // A file's index plus a base; a negative index (which would land on an earlier mesh's
    // entries) or a sum outside 32 bits becomes an index that the shape sanitiser drops.
    static VemoULong based_index(VemoLong index, VemoLong base);

    // At the end of a mesh: its polygons (from first_polygon on) with a point index outside the
    // shape's points go and are counted. The points of later meshes are not there yet, so such an
    // index never reaches them.
    void drop_polygons_outside_mesh(size_t first_polygon);

    // Adds the warnings of what the scan skipped; a format error that ended a scan is told with
    // its line and what it ended.
    void warn_scan_error(const VemoError& error, const char* what);
    void warn_skipped();

    // One level of nested frames or models for a scope; nesting beyond the cursor's limit is a
    // format error, which ends the scan.
    class NestingLevel {
    public:
        explicit NestingLevel(VemoTextCursor& c) : cursor_(c) { cursor_.enter_block(); }
        ~NestingLevel() { cursor_.leave_block(); }
        NestingLevel(const NestingLevel&) = delete;
        NestingLevel& operator=(const NestingLevel&) = delete;

    private:
        VemoTextCursor& cursor_;
    };

    // Point and normal transforms through the open frames, innermost first. A normal comes out
    // of unit length (one without length stays as it is): a scaled frame changes its length, and
    // nothing after the import scales it back.
    void transform_point(Vemo3DPoint& p) const;
    void transform_normal(Vemo3DVector& v) const;
    // The determinant's sign of a matrix's turning part: -1 when it mirrors, 0 when it flattens an
    // axis, else 1.
    static int orientation_of(const VemoMatrix_4x4& m);
    // Turns the polygons from first_polygon on the other way round, each corner with its normal,
    // colour and texture coordinates: a mesh placed through a mirroring transform keeps its
    // outside out.
    void reverse_windings(size_t first_polygon);

    // Text held in memory during convert.
    std::unique_ptr<char[]> text;
    const char* text_start = nullptr;
    const char* text_end = nullptr;
    VemoTextCursor cursor{nullptr, nullptr};

    VemoLong point_base = 0;
    VemoLong normal_base = 0;
    VemoLong color_base = 0;
    VemoLong polygon_base = 0;
    // Polygons left out: all corners on one point; a corner index outside its mesh.
    size_t one_point_polygons = 0;
    size_t bad_index_polygons = 0;
    std::vector<VemoMatrix_4x4> point_matrices;
    std::vector<VemoMatrix_4x4> normal_matrices;
    // Of each open frame, whether its matrix has no inverse: the points go through it as read,
    // but the file's normals of its meshes cannot follow, and the corners get normals made from
    // their faces.
    std::vector<bool> flat_frames;
    // The open frames' orientation when the current mesh's points were placed.
    int mesh_orientation = 1;
    Vemo3DShape* target_shape = nullptr;
    bool first_mesh = true;
    // The materials this import filled from the meshes' material lists, by chunk id.
    std::unordered_set<VemoLong> filled_materials;

private:
    void scan_frame();
    void scan_xform_matrix();
    void scan_mesh_geometry();
    void scan_mesh_blocks();
    void scan_materials();
    void scan_normals();
    void scan_text_coords();
};
