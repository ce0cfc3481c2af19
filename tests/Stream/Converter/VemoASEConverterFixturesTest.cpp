// The ASE importer on small texts written here: what no model file shows.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "Stream/Converter/ASEImportSupport.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/Anim/VemoMorphBlend.h"

// The text holds a group G1 of A and B, a free object, and a group G2 of C, each object one
// triangle; the cases read how obj_conv_mode spreads these four objects over shapes.
TEST_F(ASEImport, GroupsUnderObjectModes) {
    const std::string text = ase("*GROUP \"G1\" {\n" + triangles_object("A", 1) + triangles_object("B", 1) + "}\n" +
                                 triangles_object("Free", 1) + "*GROUP \"G2\" {\n" + triangles_object("C", 1) + "}\n");
    struct Case {
        VemoLong mode;
        std::vector<std::string> names;
        std::vector<size_t> polygons;
    };
    // By the cases, mode 0 puts all four triangles into Target. Mode 1 gives the first object, A,
    // to Target and each later object a shape of its own name. Mode 2 gives G1 one shape, Target,
    // with A and B; the free object gets its own, and G2 one named after the group.
    const Case cases[] = {
        {0, {"Target"}, {4}},
        {1, {"Target", "B", "Free", "C"}, {1, 1, 1, 1}},
        {2, {"Target", "Free", "G2"}, {2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Restarting the fixture for each case keeps the shapes and entries of the previous mode
        // out of what this case checks.
        TearDown();
        SetUp();
        // The mode is set after SetUp and before the import, so only this case's import reads it.
        Vemo3DShapeConverter::obj_conv_mode = c.mode;
        import_into(target("Target"), text);
        const std::vector<Vemo3DShape*> shapes = created();
        ASSERT_EQ(shapes.size(), c.names.size());
        for (size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(name_of(shapes[i]), c.names[i]);
            EXPECT_EQ(shapes[i]->polygons.size(), c.polygons[i]);
            // Three points per triangle: no object's points are shared with another's, even where
            // they land in one shape.
            EXPECT_EQ(shapes[i]->points.size(), 3 * c.polygons[i]);
        }
        expect_sound_database("groups");
    }
}

// One multi-material with sub-materials 0, 1 and 2, where sub-material 1 nests a further one; the
// object's three faces carry ids 0, 2 and 5 and refer to the multi-material.
TEST_F(ASEImport, SubMaterialsById) {
    const std::string multi =
        "\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Multi\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n"
        "\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"S0\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n"
        "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"S1\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n"
        // A sub-material of a sub-material is passed over whole.
        "\t\t\t*SUBMATERIAL 0 {\n\t\t\t\t*MATERIAL_NAME \"Deep\"\n\t\t\t}\n\t\t}\n"
        "\t\t*SUBMATERIAL 2 {\n\t\t\t*MATERIAL_NAME \"S2\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n\t}\n";
    // The list {0, 2, 5} gives one id per face; id 5 lies past the three entries.
    import_into(target("Target"),
                ase(material_list(multi) + triangles_object("Obj", 3, {0, 2, 5}, "\t*MATERIAL_REF 0\n")));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 3u);
    // Faces are found by their position, 10 apart, in the order of their ids: 0 gives S0, 2 gives
    // S2, and 5, which no entry reaches, gives nullptr.
    EXPECT_EQ(polygon_at(s, 0)->get_material(), get<Vemo3DMaterial>(material_type, "S0"));
    EXPECT_EQ(polygon_at(s, 10)->get_material(), get<Vemo3DMaterial>(material_type, "S2"));
    EXPECT_EQ(polygon_at(s, 20)->get_material(), nullptr);
    // S1 is made though no face uses it; the nested Deep and the multi-material itself are not.
    EXPECT_TRUE(exists(material_type, "S1"));
    EXPECT_FALSE(exists(material_type, "Deep"));
    EXPECT_FALSE(exists(material_type, "Multi"));
    expect_sound_database("sub-materials");
}

// A sub-material of any class, "Double Sided" included, is one entry of its multi-material: the
// polygons of each id get that entry, the entries after it keep theirs, and the multi-material
// becomes no plain material.
TEST_F(ASEImport, DoubleSidedSubMaterialIsOneEntryOfItsMultiMaterial) {
    const std::string multi =
        "\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Multi\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n"
        "\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"S0\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n"
        "\t\t\t*MATERIAL_DIFFUSE 1.0\t0.0\t0.0\n\t\t}\n"
        "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"Sides\"\n\t\t\t*MATERIAL_CLASS \"Double Sided\"\n"
        "\t\t\t*MATERIAL_DIFFUSE 0.0\t1.0\t0.0\n"
        "\t\t\t*SUBMATERIAL 0 {\n\t\t\t\t*MATERIAL_NAME \"Inner\"\n\t\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t\t}\n\t\t}\n"
        "\t\t*SUBMATERIAL 2 {\n\t\t\t*MATERIAL_NAME \"S2\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n"
        "\t\t\t*MATERIAL_DIFFUSE 0.0\t0.0\t1.0\n\t\t}\n\t}\n";
    // Four faces with ids 0 to 3 against three entries, so the face of id 3 is left without a
    // material.
    import_into(target("Target"),
                ase(material_list(multi) + triangles_object("Obj", 4, {0, 1, 2, 3}, "\t*MATERIAL_REF 0\n")));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 4u);
    Vemo3DMaterial* const s0 = get<Vemo3DMaterial>(material_type, "S0");
    Vemo3DMaterial* const sides = get<Vemo3DMaterial>(material_type, "Sides");
    Vemo3DMaterial* const s2 = get<Vemo3DMaterial>(material_type, "S2");
    EXPECT_EQ(polygon_at(s, 0)->get_material(), s0);
    // The "Double Sided" entry becomes one material of its own name with its own green diffuse;
    // its nested Inner is not read as an entry, so id 2 still reaches S2.
    EXPECT_EQ(polygon_at(s, 10)->get_material(), sides);
    EXPECT_EQ(polygon_at(s, 20)->get_material(), s2);
    EXPECT_EQ(polygon_at(s, 30)->get_material(), nullptr) << "no entry 3";
    // Each colour checked is the one its own entry's MATERIAL_DIFFUSE line gives, which would not
    // hold if the entries had shifted.
    EXPECT_EQ(s0->diffuse.red, 1.0f);
    EXPECT_EQ(sides->diffuse.green, 1.0f);
    EXPECT_EQ(s2->diffuse.blue, 1.0f);
    EXPECT_FALSE(exists(material_type, "Inner"));
    EXPECT_FALSE(exists(material_type, "Multi"));
    expect_sound_database("double sided sub-material");
}

// A keyword without a value ends at its line's end: the next line's keyword is read whether the
// line is indented or not, and with any line end.
TEST_F(ASEImport, AKeywordWithoutValueEndsAtItsLine) {
    // Each of the three line ends is tried with and without indentation, six imports in all.
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
        for (const char* indent : {"", "\t\t"}) {
            // The label reads the line end by its characters: a leading LF is "LF", a CR followed
            // by a second character is "CR LF", and a lone CR is "CR".
            SCOPED_TRACE(std::string("line end ") + (line_end[0] == '\n' ? "LF" : line_end[1] ? "CR LF" : "CR") +
                         (indent[0] ? ", indented" : ", not indented"));
            TearDown();
            SetUp();
            // Short names for the line end and indent that the material text is pieced from.
            const std::string e = line_end, i = indent;
            // MATERIAL_TWOSIDED and MATERIAL_FALLOFF carry no value; the first is followed by
            // MAP_DIFFUSE and the second by the closing brace on an unindented line, so the checks
            // below fail if a valueless keyword takes the next line's token as its value.
            const std::string material = "*MATERIAL 0 {" + e + i + "*MATERIAL_NAME \"M\"" + e + i +
                                         "*MATERIAL_CLASS \"Standard\"" + e + i + "*MATERIAL_TWOSIDED" + e + i +
                                         "*MAP_DIFFUSE {" + e + i + "*MAP_NAME \"Map\"" + e + i +
                                         "*BITMAP \"map.png\"" + e + i + "}" + e + i + "*MATERIAL_FALLOFF" + e + "}" + e;
            import_into(target("Target"),
                        ase(material_list(material) + triangles_object("Obj", 1, {0}, "\t*MATERIAL_REF 0\n")));
            Vemo3DMaterial* const m = get<Vemo3DMaterial>(material_type, "M");
            // The map's bitmap is listed once in related_texturefile, tied to material M by its
            // chunk id.
            ASSERT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
            EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].name, "map.png");
            EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].material_id, m->chunk->id);
            EXPECT_EQ(m->diffuse.red, 1.0f) << "a mapped material is white";
            // The face still refers to M, so the material list was read to its end.
            EXPECT_EQ(created().at(0)->polygons.at(0).get_material(), m);
            expect_sound_database("keyword without value");
        }
    }
}

// A top-level "Double Sided" material with a front and a back sub-material, then a second import
// that finds it already in the database.
TEST_F(ASEImport, DoubleSidedBecomesOneMaterial) {
    const std::string both =
        "\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Both\"\n\t\t*MATERIAL_CLASS \"Double Sided\"\n"
        "\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"Front\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n"
        "\t\t\t*MATERIAL_DIFFUSE 1.0\t0.0\t0.0\n\t\t}\n"
        "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"Back\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n"
        "\t\t\t*MATERIAL_DIFFUSE 0.0\t0.0\t1.0\n\t\t}\n\t}\n";
    import_into(target("Target"), ase(material_list(both) + triangles_object("Obj", 2, {0, 1}, "\t*MATERIAL_REF 0\n")));
    // Only one material is locked after the import: Front and Back are not made on their own.
    EXPECT_EQ(lock_counts(material_type).size(), 1u);
    Vemo3DMaterial* m = get<Vemo3DMaterial>(material_type, "Both");
    // Both takes the front side's diffuse (red 1, blue 0), not the back's blue.
    EXPECT_EQ(m->diffuse.red, 1.0f);
    EXPECT_EQ(m->diffuse.blue, 0.0f);
    for (const Vemo3DPolygon& p : created().at(0)->polygons) EXPECT_EQ(p.get_material(), m);
    expect_sound_database("double sided");

    // A "Double Sided" material found in the database stays as it was, even when every shape
    // has vertex colours (the later side does not count as made by the import).
    TearDown();
    SetUp();
    // After the restart, Both is put into the database with light_mode 0 and unlocked, so the next
    // import finds it instead of making it.
    auto* found = dynamic_cast<Vemo3DMaterial*>(db_->get_object(material_type, "Both"));
    found->light_mode = 0;
    found->db_unlock();
    // One colour line, with no MESH_CFACELIST, gives the object vertex colours.
    const std::string colours = "\t\t*MESH_CVERTLIST {\n\t\t\t*MESH_VERTCOL 0\t1.0\t0.0\t0.0\n\t\t}\n";
    import_into(target("Target"),
                ase(material_list(both) + triangles_object("Obj", 2, {0, 1}, "\t*MATERIAL_REF 0\n", colours)));
    m = get<Vemo3DMaterial>(material_type, "Both");
    EXPECT_EQ(m->light_mode, 0);
    // 0.8 rather than the file's red 1.0: the found material keeps its own values.
    EXPECT_EQ(m->diffuse.red, 0.8f);
    for (const Vemo3DPolygon& p : created().at(0)->polygons) EXPECT_EQ(p.get_material(), m);
    expect_sound_database("double sided, found");
}

// Material modes: which material a file's "M" becomes, beside what the database held before.
TEST_F(ASEImport, MaterialModes) {
    // Each case holds mat_conv_mode, new_material_prefix, the materials put into the database
    // first, the material the face ends with, and whether that material carries the file's values.
    struct Case {
        VemoLong mode;
        std::string prefix;
        std::vector<std::string> present;
        std::optional<std::string> used;  // the material the polygon gets; none for no material
        bool filled;                       // with the file's values
    };
    // By the cases, mode 1 makes M when absent and uses a present M unchanged; mode 2 uses only a
    // present M. Mode 3 always makes a new one, prefix first, with the next free number after the
    // names present ("pM 3" beside "pM" and "pM 2", "M 2" beside "M"). Mode 4 fills a present M
    // with the file's values, and mode 0 gives no material even when M is present.
    const Case cases[] = {
        {1, "", {}, "M", true},
        {1, "", {"M"}, "M", false},
        {2, "", {}, std::nullopt, false},
        {2, "", {"M"}, "M", false},
        {3, "p", {"pM", "pM 2"}, "pM 3", true},
        {3, "", {"M"}, "M 2", true},
        {4, "", {"M"}, "M", true},
        {0, "", {"M"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " prefix " << c.prefix);
        TearDown();
        SetUp();
        Vemo3DShapeConverter::mat_conv_mode = c.mode;
        Vemo3DShapeConverter::new_material_prefix = c.prefix;
        // Each present material is made with light_mode 0 and unlocked, so a filled one can be
        // told from an untouched one by its light mode.
        for (const std::string& name : c.present) {
            auto* m = dynamic_cast<Vemo3DMaterial*>(db_->get_object(material_type, name));
            m->light_mode = 0;
            m->db_unlock();
        }
        // Locked materials are counted before the import, so a case without a material can check
        // that none was added.
        const size_t before = lock_counts(material_type).size();
        import_into(target("Target"), ase(material_list(standard_material(0, "M")) +
                                          triangles_object("Obj", 1, {}, "\t*MATERIAL_REF 0\n")));
        const Vemo3DMaterial* got = created().at(0)->polygons.at(0).get_material();
        if (!c.used) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(lock_counts(material_type).size(), before);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(name_of(got), *c.used);
            // A filled material has the values written from the file (diffuse red 0.5, light mode
            // 2, shade mode 1); an unfilled one keeps 0.8 and the zero modes of a present
            // material.
            EXPECT_EQ(got->diffuse.red, c.filled ? 0.5f : 0.8f);
            EXPECT_EQ(got->light_mode, c.filled ? 2 : 0);
            EXPECT_EQ(got->shade_mode, c.filled ? 1 : 0);
        }
        expect_sound_database("material modes");
    }
}

TEST_F(ASEImport, VertexColours) {
    // Two colour vertices, red and green; CFACE 0 gives the first face's corners colours 1, 0 and
    // 1, while CFACE 7 names a face the one-triangle object lacks, and the import goes on past it.
    const std::string colours =
        "\t\t*MESH_NUMCVERTEX 2\n\t\t*MESH_CVERTLIST {\n\t\t\t*MESH_VERTCOL 0\t1.0\t0.0\t0.0\n"
        "\t\t\t*MESH_VERTCOL 1\t0.0\t1.0\t0.0\n\t\t}\n"
        "\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0\t1\t0\t1\n\t\t\t*MESH_CFACE 7\t1\t1\t1\n\t\t}\n";
    // Each case holds obj_conv_mode, whether the second object Two carries the same colours, and
    // the light mode expected of New, the material made for One; by the cases, New gets 1 only
    // where both objects carry colours, and 2 where Two has none, whether in One's shape or its
    // own.
    struct Case {
        VemoLong obj_mode;
        bool second_coloured;
        VemoLong light_mode;  // of the material the import made
    };
    // An object without colours in a shape with another's keeps its material's colour, as a
    // shape of its own does.
    for (const Case& c : {Case{0, false, 2}, Case{1, true, 1}, Case{1, false, 2}}) {
        SCOPED_TRACE(testing::Message() << c.obj_mode << " " << c.second_coloured);
        TearDown();
        SetUp();
        Vemo3DShapeConverter::obj_conv_mode = c.obj_mode;
        // Found is put into the database with light_mode 2 beforehand, and it stays at 2 in every
        // case.
        auto* found = dynamic_cast<Vemo3DMaterial*>(db_->get_object(material_type, "Found"));
        found->light_mode = 2;
        found->db_unlock();
        import_into(target("Target"),
                    ase(material_list(standard_material(0, "New") + standard_material(1, "Found")) +
                        triangles_object("One", 1, {}, "\t*MATERIAL_REF 0\n", colours) +
                        triangles_object("Two", 1, {}, "\t*MATERIAL_REF 1\n", c.second_coloured ? colours : "")));
        Vemo3DShape* first = created().at(0);
        ASSERT_EQ(first->colors.size(), 2u);
        EXPECT_EQ(first->colors[1].green, 1.0f);
        // The file gives three components per colour; alpha comes out as 1.
        EXPECT_EQ(first->colors[1].alpha, 1.0f);
        // The face whose first corner is point 0 is the one CFACE 0 coloured.
        const Vemo3DPolygon* p = nullptr;
        for (const Vemo3DPolygon& q : first->polygons)
            if (q.vertices[0].point == 0) p = &q;
        ASSERT_NE(p, nullptr);
        // Corner colours follow CFACE 0: the first corner takes colour 1 (green), the second
        // colour 0 (red).
        EXPECT_EQ(p->vertices[0].color, 1u);
        EXPECT_EQ(p->vertices[1].color, 0u);
        EXPECT_EQ(get<Vemo3DMaterial>(material_type, "New")->light_mode, c.light_mode);
        EXPECT_EQ(get<Vemo3DMaterial>(material_type, "Found")->light_mode, 2);
        expect_sound_database("colours");
    }
}

TEST_F(ASEImport, EqualNormalsSharedUnderFlag) {
    // With conv_flags 2, equal normals of one point share one entry of the shape's normal list;
    // with 0, each face's corner keeps its own.
    for (uint16_t flags : {uint16_t(0), uint16_t(2)}) {
        SCOPED_TRACE(flags);
        TearDown();
        SetUp();
        Vemo3DShapeConverter::conv_flags = flags;
        import_into(target("Target"), ase(mesh_with_normals));
        Vemo3DShape* s = created().at(0);
        ASSERT_EQ(s->points.size(), 4u);
        ASSERT_EQ(s->polygons.size(), 2u);
        // Point 1 is a corner of both faces with the same normal; point 2 with two different ones.
        const Vemo3DPolygon* a = polygon_at(s, 0);
        const Vemo3DPolygon* b = polygon_at(s, 1);
        ASSERT_TRUE(a && b);
        // The normal indices of point 1 as a corner of face a and as a corner of face b.
        const VemoULong a1 = a->vertices[1].normal, b1 = b->vertices[0].normal;
        EXPECT_EQ(a->vertices[1].point, 1u);
        EXPECT_EQ(b->vertices[0].point, 1u);
        if (flags)
            EXPECT_EQ(a1, b1);
        else
            EXPECT_NE(a1, b1);
        EXPECT_EQ(s->normals[a1].y, 1.0f);
        EXPECT_EQ(s->normals[b1].y, 1.0f);
        // Point 2 is shared, but its two different normals stay two entries under either flag.
        EXPECT_EQ(a->vertices[2].point, b->vertices[2].point);
        EXPECT_NE(a->vertices[2].normal, b->vertices[2].normal);
        // The file's (x, y, z) normal turns into the engine's (x, z, y).
        EXPECT_NEAR(s->normals[b->vertices[2].normal].x, 0.6f, 1e-6f);
        EXPECT_NEAR(s->normals[b->vertices[2].normal].y, 0.8f, 1e-6f);
        EXPECT_EQ(s->normals[a->vertices[2].normal].y, 1.0f);
        expect_sound_database("normals");
    }
}

TEST_F(ASEImport, MeshAnimationSpeeds) {
    struct Case {
        std::vector<int> times;
        std::vector<float> fps;
    };
    // Besides evenly spaced times, the cases show the last frame repeating the speed of the one
    // before it, a lone sample getting 0, and times that start after 0.
    const Case cases[] = {
        {{0, 160, 320}, {30.0f, 30.0f, 30.0f}},
        {{800, 1600}, {3.0f, 3.0f}},
        {{480}, {0.0f}},
        // A time not after the one before leaves the frame before at its provisional speed.
        {{0, 160, 160, 480}, {30.0f, 30.0f, 15.0f, 15.0f}},
        {{0, 160, 80}, {30.0f, 30.0f, 30.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times.back());
        TearDown();
        SetUp();
        // Mode 1 makes or replaces a morph definition named after the target.
        Vemo3DShapeConverter::anim_conv_mode = 1;
        import_into(target("Target"), ase(animated_object(c.times)));
        ASSERT_TRUE(exists(morph_type, "Target"));
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, "Target");
        ASSERT_EQ(def->sequences.size(), 1u);
        // One frame per sample, all in sequence 0.
        ASSERT_EQ(def->sequences[0]->size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            auto* frame = dynamic_cast<Vemo3DMorphAnimFrame*>(def->frame_at(0, VemoLong(i)));
            ASSERT_NE(frame, nullptr);
            EXPECT_NEAR(frame->frame_fps, c.fps[i], 1e-3f) << i;
            ASSERT_EQ(frame->vertices.size(), 3u);
            // The file's z of each sample is the engine's y.
            EXPECT_EQ(frame->vertices[1].x, 1.0f);
            EXPECT_EQ(frame->vertices[1].y, float(i));
        }
        // The import lists the definition it made in related_morphdefs by chunk id, paired with 1.
        ASSERT_EQ(Vemo3DShapeConverter::related_morphdefs.size(), 1u);
        EXPECT_EQ(Vemo3DShapeConverter::related_morphdefs[0].first, def->chunk->id);
        EXPECT_EQ(Vemo3DShapeConverter::related_morphdefs[0].second, 1);
        expect_sound_database("animation");
    }
}

TEST_F(ASEImport, MeshAnimationModes) {
    // Each case holds anim_conv_mode, the definitions put into the database first with their
    // sequence counts, the definition the import must use, its sequence count afterwards, and the
    // sequence that gets the two new frames.
    struct Case {
        VemoLong mode;
        std::vector<std::pair<std::string, size_t>> present;  // definitions and their sequences
        std::string used;
        size_t sequences, sequence;
    };
    // Mode 1 replaces a present Target's two sequences with one; mode 2 makes the next free name
    // after Target and Target.1. Mode 3 adds a sequence after the present ones, or makes Target
    // with one sequence when none is present.
    const Case cases[] = {
        {1, {{"Target", 2}}, "Target", 1, 0},
        {2, {{"Target", 1}, {"Target.1", 1}}, "Target.2", 1, 0},
        {3, {{"Target", 2}}, "Target", 3, 2},
        {3, {}, "Target", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        Vemo3DShapeConverter::anim_conv_mode = c.mode;
        for (const auto& [name, sequences] : c.present) {
            auto* def = dynamic_cast<Vemo3DMorphAnimDef*>(db_->get_object(morph_type, name));
            def->setnsequences(VemoULong(sequences));
            // One frame in sequence 0, so mode 3 can be seen to leave the earlier sequences as
            // they were.
            def->create_frame(0);
            def->modified = true;
            def->db_unlock();
        }
        import_into(target("Target"), ase(animated_object({0, 160})));
        auto* def = get<Vemo3DMorphAnimDef>(morph_type, c.used);
        ASSERT_EQ(def->sequences.size(), c.sequences);
        EXPECT_EQ(def->sequences[c.sequence]->size(), 2u);
        // Only where a sequence was added after others is sequence 0's single frame checked.
        if (c.sequence > 0) {
            EXPECT_EQ(def->sequences[0]->size(), 1u);
        }
        expect_sound_database("animation modes");
    }
    // Modes above 3 take no definition.
    TearDown();
    SetUp();
    Vemo3DShapeConverter::anim_conv_mode = 4;
    import_into(target("Target"), ase(animated_object({0, 160})));
    // No morph definition is locked, yet the shape is still made with its one triangle.
    EXPECT_TRUE(lock_counts(morph_type).empty());
    EXPECT_EQ(created().at(0)->polygons.size(), 1u);
}

// With every mode at 1, the import makes one root world element holding one element per object.
TEST_F(ASEImport, AnimationGivesAMorphElement) {
    Vemo3DShapeConverter::anim_conv_mode = 1;
    Vemo3DShapeConverter::world_conv_mode = 1;
    Vemo3DShapeConverter::obj_conv_mode = 1;
    // A still object, then an animated one.
    import_into(target("Target"), ase(triangles_object("Still", 1) + animated_object({0, 160})));
    ASSERT_EQ(Vemo3DShapeConverter::related_worldelements.size(), 1u);
    auto* root = get<VemoElement>(vrf_fourcc("Elem"), Vemo3DShapeConverter::related_worldelements[0]);
    ASSERT_EQ(root->elements.size(), 2u);
    // The still object's element is no morph player; the animated object's element is one, and it
    // plays the definition named "Anim".
    EXPECT_EQ(dynamic_cast<Vemo3DMorphAnim*>(root->elements.front()), nullptr);
    auto* morph = dynamic_cast<Vemo3DMorphAnim*>(root->elements.back());
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(name_of(morph->animdef), "Anim");
}

// Tokenizer cases: each text must give one triangle with these first-point coordinates and a
// face list that was read.
TEST_F(ASEImport, TokenizerCases) {
    // Each case holds a label, the text, the engine coordinates expected of point 0, and the shape
    // name expected.
    struct Case {
        const char* what;
        std::string text;
        float x, y, z;
        std::string name;
    };
    // Points 1 and 2 and the one face are shared by every case, so the texts differ only in the
    // tokens under test.
    const std::string vertices = "*MESH_VERTEX 1\t1\t0\t0\n*MESH_VERTEX 2\t0\t1\t0\n";
    const std::string faces = "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n";
    // In "exponent", the file's point (1.5e-3, 2.0E+1, -3) becomes (1.5e-3, -3, 20) in the engine,
    // with y and z swapped; the others read (4, 5, 6) as (4, 6, 5). The texts put a keyword and a
    // string right before a closing brace, braces and a star inside a quoted name, and a second
    // mapping channel.
    const Case cases[] = {
        {"exponent", "*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t1.5e-3\t2.0E+1\t-3\n" + vertices + "}\n" + faces + "}\n}\n",
         1.5e-3f, -3.0f, 20.0f, "Target"},
        {"keyword against a brace", "*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t4\t5\t6\n" + vertices + "*MESH_END}\n" + faces + "}\n}\n",
         4.0f, 6.0f, 5.0f, "Target"},
        {"string with *{}", "*GEOMOBJECT {\n*NODE_NAME \"a*{}b\"\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t4\t5\t6\n" + vertices + "}\n" + faces + "}\n}\n",
         4.0f, 6.0f, 5.0f, "a*{}b"},
        {"string against a brace", "*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t4\t5\t6\n" + vertices + "*COMMENT \"c\"}\n" + faces + "}\n}\n",
         4.0f, 6.0f, 5.0f, "Target"},
        {"mapping channel", "*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t4\t5\t6\n" + vertices + "}\n" + faces +
         "*MESH_TVERTLIST {\n*MESH_TVERT 0\t0.25\t0.75\t0\n}\n*MESH_TFACELIST {\n*MESH_TFACE 0\t0\t0\t0\n}\n"
         "*MESH_MAPPINGCHANNEL 2 {\n*MESH_NUMTVERTEX 1\n*MESH_TVERTLIST {\n*MESH_TVERT 0\t0.5\t0.5\t0\n}\n"
         "*MESH_TFACELIST {\n*MESH_TFACE 0\t0\t0\t0\n}\n}\n"
         "*MESH_CVERTLIST {\n*MESH_VERTCOL 0\t0.5\t0.5\t0.5\n}\n}\n}\n",
         4.0f, 6.0f, 5.0f, "Target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // target() is given no name; the shape name is checked only where the text gives one.
        import_into(target(), ase(c.text));
        Vemo3DShape* s = created().at(0);
        ASSERT_EQ(s->points.size(), 3u);
        ASSERT_EQ(s->polygons.size(), 1u);
        EXPECT_FLOAT_EQ(s->points[0].x, c.x);
        EXPECT_FLOAT_EQ(s->points[0].y, c.y);
        EXPECT_FLOAT_EQ(s->points[0].z, c.z);
        if (c.name != "Target") {
            EXPECT_EQ(name_of(s), c.name);
        }
        if (std::string(c.what) == "mapping channel") {
            // The main channel's coordinates stay, and the MESH goes on after the channel.
            EXPECT_EQ(s->polygons[0].vertices[0].u, 0.25f);
            // v is negated: the main channel's 0.75 comes out as -0.75, and the second channel's
            // 0.5 is not used.
            EXPECT_EQ(s->polygons[0].vertices[0].v, -0.75f);
            EXPECT_EQ(s->colors.size(), 1u);
        }
        expect_sound_database(c.what);
    }
}

// Face 0 repeats corner 0, face 2 names point 9 of a three-point object, and face 3 names -1; only
// face 1 stays, with corners 0, 1 and 2.
TEST_F(ASEImport, RepeatedCornerDropsTheFace) {
    import_into(target("Target"),
                ase("*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0\t0\t0\t0\n*MESH_VERTEX 1\t1\t0\t0\n"
                    "*MESH_VERTEX 2\t0\t1\t0\n}\n*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 0 C: 1\n"
                    "*MESH_FACE 1: A: 0 B: 1 C: 2\n*MESH_FACE 2: A: 0 B: 1 C: 9\n*MESH_FACE 3: A: -1 B: 1 C: 2\n}\n}\n}\n"));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 1u);
    EXPECT_EQ(s->polygons[0].vertices[2].point, 2u);
    expect_sound_database("repeated corner");
}

// A has one triangle and three points, B two triangles and six; in the shared shape, B's indices
// count from after A's three points.
TEST_F(ASEImport, TwoObjectsInOneShapeKeepTheirIndices) {
    import_into(target("Target"), ase(triangles_object("A", 1) + triangles_object("B", 2)));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->points.size(), 9u);
    ASSERT_EQ(s->polygons.size(), 3u);
    // B's first face (A: 0) names the first point of B.
    const Vemo3DPolygon* p = nullptr;
    // The face whose first corner is point 3 is B's first, since B's corner 0 maps to shape point
    // 3.
    for (const Vemo3DPolygon& q : s->polygons)
        if (q.vertices[0].point == 3) p = &q;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s->points[3].x, 0.0f);
    EXPECT_EQ(s->points[4].x, 1.0f);
}

// With obj_conv_mode 1, each object starts a shape, the empty GEOMOBJECT too, so C's shape is the
// third.
TEST_F(ASEImport, EmptyObjectStillStartsAShape) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    import_into(target("Target"), ase(triangles_object("A", 1) + "*GEOMOBJECT {\n}\n" + triangles_object("C", 1)));
    const std::vector<Vemo3DShape*> shapes = created();
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_TRUE(shapes[1]->polygons.empty());
    EXPECT_EQ(name_of(shapes[2]), "C");
}

// Groups nested deeper than the shared limit end the import quietly with what was read; blocks
// that nobody reads may nest as deep as they like.
TEST_F(ASEImport, DeepNesting) {
    // 300 nested groups around one object, deeper than the limit.
    std::string groups;
    for (int i = 0; i < 300; ++i) groups += "*GROUP \"g\" {\n";
    groups += triangles_object("Deep", 1);
    for (int i = 0; i < 300; ++i) groups += "}\n";
    std::string unknown = "*HELPEROBJECT {\n";
    // 100000 nested unknown blocks inside a helper object, passed over without being read.
    for (int i = 0; i < 100000; ++i) unknown += "*X {";
    for (int i = 0; i < 100000; ++i) unknown += "}";
    unknown += "\n}\n";
    Vemo3DShapeConverter::obj_conv_mode = 1;
    // First and Second are read; the group nesting then ends the import, so Deep and After never
    // make shapes.
    import_into(target("Target"), ase(triangles_object("First", 1) + unknown + triangles_object("Second", 1) + groups +
                                      triangles_object("After", 1)));
    const std::vector<Vemo3DShape*> shapes = created();
    // Two shapes: Target from First, then Second.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(name_of(shapes[1]), "Second");
    EXPECT_EQ(shapes[1]->polygons.size(), 1u);
    expect_sound_database("deep nesting");
}

// A model in centimetres placed by a scale of 0.01: its file normals come in of unit length and
// pointing as without the scale, so that both renderers light it as the file means.
TEST_F(ASEImport, NormalsOfAScaledModelAreOfUnitLength) {
    // The lambda puts a NODE_TM with one uniform scale on all three axes before the mesh block;
    // std::string::insert throws std::out_of_range if the text lacks "\t*MESH {".
    const auto with_transform = [](const std::string& scale) {
        std::string s = mesh_with_normals;
        const std::string tm = "\t*NODE_TM {\n\t\t*NODE_NAME \"Quad\"\n\t\t*TM_ROW0 " + scale + "\t0\t0\n\t\t*TM_ROW1 0\t" +
                               scale + "\t0\n\t\t*TM_ROW2 0\t0\t" + scale + "\n\t\t*TM_ROW3 0\t0\t0\n\t}\n";
        s.insert(s.find("\t*MESH {"), tm);
        return ase(s);
    };
    std::vector<std::vector<float>> normals_by_scale;
    // Scale 1 gives the reference values, which 0.01 and 250 must match.
    for (const char* scale : {"1", "0.01", "250"}) {
        SCOPED_TRACE(scale);
        TearDown();
        SetUp();
        import_into(target("Target"), with_transform(scale));
        const Vemo3DShape* s = created().at(0);
        std::vector<float> seen;
        for (const Vemo3DPolygon& p : s->polygons)
            for (const Vemo3DPolygonVertex& v : p.vertices) {
                const Vemo3DVector& n = s->normals.at(v.normal);
                // Each corner normal must be of unit length, whatever the scale.
                EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-5);
                seen.insert(seen.end(), {n.x, n.y, n.z});
            }
        normals_by_scale.push_back(seen);
        expect_sound_database(scale);
    }
    // Each later scale's normals must equal those of scale 1, value by value, within 1e-6.
    for (size_t i = 1; i < normals_by_scale.size(); ++i) {
        ASSERT_EQ(normals_by_scale[i].size(), normals_by_scale[0].size());
        for (size_t k = 0; k < normals_by_scale[0].size(); ++k)
            EXPECT_NEAR(normals_by_scale[i][k], normals_by_scale[0][k], 1e-6) << "scale " << i << ", value " << k;
    }
}

// An object of many points whose animation samples each give one vertex and one normal: each
// frame holds what its sample gave, the vertex and normal of point 0 over the part of the shape's
// lists they replace, and no copy of the other points (which once made frames cost every point of
// the object each); played, every other point stands still, as the shape's own.
TEST_F(ASEImport, SparseMorphSamplesHoldOnlyWhatTheyGive) {
    // 200 triangles give 600 points, and each of the 30 samples gives only point 0.
    constexpr int triangles = 200, samples = 30;
    std::string s = triangles_object("Sparse", triangles);
    s.resize(s.size() - 2);  // reopen the GEOMOBJECT before its closing brace
    s += "\t*MESH_ANIMATION {\n";
    // Sample i moves point 0 to file z = i and gives one face normal and one vertex normal.
    for (int i = 0; i < samples; ++i)
        s += "\t\t*MESH {\n\t\t\t*TIMEVALUE " + std::to_string(160 * i) +
             "\n\t\t\t*MESH_VERTEX_LIST {\n\t\t\t\t*MESH_VERTEX 0\t0\t0\t" + std::to_string(i) +
             "\n\t\t\t}\n\t\t\t*MESH_NORMALS {\n\t\t\t\t*MESH_FACENORMAL 0\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 0\t0\t0\t1\n"
             "\t\t\t}\n\t\t}\n";
    s += "\t}\n}\n";
    Vemo3DShapeConverter::anim_conv_mode = 1;
    import_into(target("Target"), ase(s));
    const Vemo3DShape* shape = created().at(0);
    ASSERT_EQ(shape->points.size(), size_t(3 * triangles));
    auto* def = get<Vemo3DMorphAnimDef>(morph_type, "Target");
    ASSERT_EQ(def->sequences.size(), 1u);
    ASSERT_EQ(def->sequences[0]->size(), size_t(samples));
    int i = 0;
    for (const VemoAnimFrame* f : *def->sequences[0]) {
        SCOPED_TRACE(i);
        const auto* frame = dynamic_cast<const Vemo3DMorphAnimFrame*>(f);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->vertices.size(), 1u) << "the one vertex its sample gave";
        // The frame's one vertex fits within the shape's points, starting at point 0.
        EXPECT_TRUE(frame->vertex_part.fits(1, shape->points.size()));
        EXPECT_EQ(frame->vertex_part.first, 0);
        EXPECT_EQ(frame->vertices[0].y, float(i)) << "the file's z is the engine's y";
        EXPECT_LE(frame->normals.size(), 2u) << "the normal its sample gave";
        // A whole normal part must match the shape's normal count; otherwise the frame's normals
        // must fit inside the shape's list.
        EXPECT_TRUE(frame->normal_part.whole() ? frame->normals.size() == shape->normals.size()
                                               : frame->normal_part.fits(frame->normals.size(), shape->normals.size()));
        // Played, the frame lays its vertex over the shape's points: the others stand still.
        std::vector<Vemo3DPoint> played;
        // vrf_morph_lay gives played the shape's points with the frame's vertices laid over them
        // from vertex_part.first.
        vrf_morph_lay(shape->points, frame->vertices, size_t(frame->vertex_part.first), played);
        ASSERT_EQ(played.size(), shape->points.size());
        EXPECT_EQ(played[0].y, float(i));
        for (size_t p = 1; p < played.size(); ++p) ASSERT_EQ(played[p], shape->points[p]) << p;
        ++i;
    }
    expect_sound_database("sparse samples");
}

// An object of many MESH blocks with a MATERIAL_REF line to one of two multi-materials after
// each: each block's triangle ends with the sub-material of its MESH_MTLID in the multi-material
// of the latest reference after it that reaches that id, and one that none reaches keeps none.
TEST_F(ASEImport, MultiMaterialRefsBetweenManyBlocksGiveEachItsSubMaterial) {
    // Multi0 gets three entries, M0.0 to M0.2, and Multi1 two, M1.0 and M1.1.
    std::string materials;
    for (int m = 0; m < 2; ++m) {
        materials += "\t*MATERIAL " + std::to_string(m) + " {\n\t\t*MATERIAL_NAME \"Multi" + std::to_string(m) +
                     "\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n";
        for (int k = 0; k < 3 - m; ++k)
            materials += "\t\t*SUBMATERIAL " + std::to_string(k) + " {\n\t\t\t*MATERIAL_NAME \"M" + std::to_string(m) + "." +
                         std::to_string(k) + "\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n";
        materials += "\t}\n";
    }
    // Each block adds three points, so block b's face names points 3b, 3b+1 and 3b+2 of the one
    // object.
    constexpr int blocks = 1500;
    std::string body = "*GEOMOBJECT {\n\t*NODE_NAME \"Blocks\"\n";
    for (int b = 0; b < blocks; ++b) {
        // Block b lies at x = 10b, and its second point at 10b + 0.5.
        const std::string x = std::to_string(10 * b);
        // After each block, a MATERIAL_REF line refers to Multi0 for even b and to Multi1 for odd
        // b.
        body += "\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t" + x + "\t0\t0\n\t\t\t*MESH_VERTEX 1\t" + x +
                ".5\t0\t0\n\t\t\t*MESH_VERTEX 2\t" + x + "\t1\t0\n\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: " +
                std::to_string(3 * b) + " B: " + std::to_string(3 * b + 1) + " C: " + std::to_string(3 * b + 2) +
                "\t*MESH_MTLID " + std::to_string(b % 3) + "\n\t\t}\n\t}\n\t*MATERIAL_REF " + std::to_string(b % 2) + "\n";
    }
    import_into(target("Target"), ase(material_list(materials) + body + "}\n"));
    Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), size_t(blocks));
    for (int b = 0; b < blocks; ++b) {
        // The last reference, after the last block, is to Multi1 of two entries: it decides ids
        // 0 and 1; id 2 takes Multi0's third entry from the one before it, which comes after
        // every block but the last.
        const int id = b % 3;
        // Each face is found by the x of its block.
        const Vemo3DPolygon* p = polygon_at(s, float(10 * b));
        ASSERT_NE(p, nullptr) << b;
        // For b = 5, id 2 with a later block gives M0.2; for b = 1498, id 1 gives M1.1; the last
        // block, b = 1499, has id 2, which no reference after it reaches, so it keeps no material.
        const std::string want = id < 2 ? "M1." + std::to_string(id) : b + 1 < blocks ? "M0.2" : "";
        ASSERT_EQ(name_of(p->get_material()), want) << "block " << b;
    }
    expect_sound_database("multi-material references");
}
