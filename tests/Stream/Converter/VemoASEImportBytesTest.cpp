// The container an ASE import of many materials leaves, byte for byte: the file the database
// writes when it closes after importing a text of a few hundred materials (equal pairs, names
// given twice, a multi-material, a double-sided one, a map, a class not imported, a name the
// database held before) under each material mode, object mode and merge setting, with and
// without a cache budget, from the whole text and from texts cut or spoiled after some
// materials. The checksums are those of the files as the importer has always written them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Stream/Converter/ASEImportSupport.h"
#include "Stream/StreamBytes.h"

namespace {

// FNV-1a, 64 bits.
uint64_t checksum(const std::vector<uint8_t>& bytes) {
    // h starts at the 64-bit FNV offset basis, and each byte is XORed in and then multiplied by
    // the FNV prime, wrapping modulo 2^64 because uint64_t is unsigned. An empty vector returns
    // the basis unchanged, so two empty files would compare equal.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Builds one Standard material block: index, quoted name, class, ambient, diffuse and specular
// lines, then extra (empty by default) just before the shading line and the closing brace. Only
// the diffuse red channel varies.
std::string coloured(int index, const std::string& name, double red, const std::string& extra = "") {
    // The three colour lines take 124 characters when red prints as six characters, such as
    // 0.0119, so 160 leaves room for the terminator.
    char line[160];
    // %.4f rounds red to four decimals. For example, i = 239 gives i / 2 = 119, which prints as
    // 0.0119.
    std::snprintf(line, sizeof line,
                  "\t\t*MATERIAL_AMBIENT 0.1000\t0.1000\t0.1000\n\t\t*MATERIAL_DIFFUSE %.4f\t0.5000\t0.2500\n"
                  "\t\t*MATERIAL_SPECULAR 0.9000\t0.9000\t0.9000\n",
                  red);
    return "\t*MATERIAL " + std::to_string(index) + " {\n\t\t*MATERIAL_NAME \"" + name +
           "\"\n\t\t*MATERIAL_CLASS \"Standard\"\n" + line + extra + "\t\t*MATERIAL_SHADING Phong\n\t}\n";
}

// materials plain materials, those of a pair (2 k, 2 k + 1) equal, every seventh named as the
// one before it and every thirteenth transparent, then a multi-material of three, a double-sided
// one, one with a diffuse map and one of a class the importer does not take; three objects
// name materials across the list, the first through the multi-material by its polygons'
// MESH_MTLID. A shape stores its polygons ordered by where their materials lie in memory, so
// that the bytes depend on nothing but the import, each shape's polygons end on one material:
// with one_shape, the objects' last references all name material 3.
std::string many_materials_text(int materials, bool one_shape) {
    // Collects every material block; the *MATERIAL_LIST wrapper and its count line are added only
    // once the highest index is known.
    std::string list;
    for (int i = 0; i < materials; ++i) {
        // When i % 7 == 6 the material takes the name of the one before it. For example, i = 41 is
        // named "M40" like i = 40, and i = 13 is named "M12".
        const std::string name = "M" + std::to_string(i % 7 == 6 ? i - 1 : i);
        // Integer division gives 2k and 2k + 1 the same red. For example, i = 40 and i = 41 both
        // give 20 * 0.0001 = 0.0020. Materials 12, 25, 38 and so on (i % 13 == 12) also get a
        // transparency line.
        list += coloured(i, name, double(i / 2) * 0.0001, i % 13 == 12 ? "\t\t*MATERIAL_TRANSPARENCY 0.2500\n" : "");
    }
    // The special materials take the indexes right after the plain ones. With 240 plain materials,
    // multi is 240, sided 241, mapped 242 and other 243.
    const int multi = materials, sided = materials + 1, mapped = materials + 2, other = materials + 3;
    list += "\t*MATERIAL " + std::to_string(multi) +
            " {\n\t\t*MATERIAL_NAME \"Multi\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n";
    // Sub0 and Sub1 get diffuse red 0.0001 and Sub2 gets 0.0000. Each submaterial carries only
    // name, class and diffuse, with none of the ambient, specular or shading lines that coloured
    // writes.
    for (int s = 0; s < 3; ++s)
        list += "\t\t*SUBMATERIAL " + std::to_string(s) + " {\n\t\t\t*MATERIAL_NAME \"Sub" + std::to_string(s) +
                "\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t\t*MATERIAL_DIFFUSE " + (s == 2 ? "0.0000" : "0.0001") +
                "\t0.5000\t0.2500\n\t\t}\n";
    // Closes the multi-material block, then writes "Both" with its Front and Back submaterials,
    // which have only a name and a class.
    list += "\t}\n\t*MATERIAL " + std::to_string(sided) +
            " {\n\t\t*MATERIAL_NAME \"Both\"\n\t\t*MATERIAL_CLASS \"Double Sided\"\n"
            "\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"Front\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n"
            "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"Back\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n\t}\n";
    // The diffuse map block goes in through coloured's extra argument, so it sits after the
    // specular line and before the shading line.
    list += coloured(mapped, "Mapped", 0.5,
                     "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"Wood\"\n\t\t\t*BITMAP \"wood.png\"\n"
                     "\t\t\t*UVW_U_TILING 2.0000\n\t\t}\n");
    // Writes a single-component diffuse of 0.3 instead of the four-decimal form that coloured
    // prints.
    list += "\t*MATERIAL " + std::to_string(other) + " {\n\t\t*MATERIAL_NAME \"Raytrace\"\n"
            "\t\t*MATERIAL_CLASS \"Raytrace\"\n\t\t*MATERIAL_DIFFUSE 0.3\t0.3\t0.3\n\t}\n";
    // The announced count is other + 1, the number of top-level blocks. For 240 plain materials
    // that is 244, and for 60 it is 64, which is the line the second test looks for.
    std::string text = "*MATERIAL_LIST {\n\t*MATERIAL_COUNT " + std::to_string(other + 1) + "\n" + list + "}\n";
    // Formats one *MATERIAL_REF line for an object's reference list.
    const auto ref = [](int m) { return "\t*MATERIAL_REF " + std::to_string(m) + "\n"; };
    // First always names material 3 and then the multi-material. With one_shape it names 3 again,
    // so its last reference is material 3.
    text += triangles_object("First", 6, {1, 1, 1, 1, 1, 1}, ref(3) + ref(multi) + (one_shape ? ref(3) : ""));
    // Without one_shape, Second names the last plain material. For 240 that is index 239, which
    // 239 % 7 == 1 leaves named "M239".
    text += triangles_object("Second", 4, {}, ref(one_shape ? 3 : materials - 1));
    // Third names the double-sided and the mapped materials, and then either 3 or 2 last,
    // depending on one_shape.
    text += triangles_object("Third", 5, {0, 1, 0, 1, 0}, ref(sided) + ref(mapped) + ref(one_shape ? 3 : 2));
    return ase(text);
}

}  // namespace

TEST_F(ASEImport, TheContainerAfterImportingManyMaterialsIsWrittenAsAlways) {
    // The whole text; cut within the material list, after about a hundred materials; spoiled
    // there (a colour that is no number, which refuses the import) or in the last object; a
    // material block never closed.
    struct Text {
        const char* name;
        std::string text;
    };
    // Builds the five text variants for one object mode. Each variant except "cut" is the whole
    // text with one local change.
    const auto texts = [](bool one_shape) {
        const std::string whole = many_materials_text(240, one_shape);
        // "\t*MATERIAL 101 {" is 16 characters, the newline 1, and the name line up to the opening
        // quote 18. "M101" then reaches 39, and the closing quote 40. The cut text therefore ends
        // right after the quoted name "M101", with material 101's block left open.
        const size_t cut_at = whole.find("\t*MATERIAL 101 {") + 40;
        std::string spoiled = whole;
        // The first *MATERIAL_DIFFUSE after material 101's header is that material's own.
        // Replacing those 17 characters leaves the line as "*MATERIAL_DIFFUSE nan
        // 0.0050\t0.5000\t0.2500", which puts a fourth token in front of the red value 50 *
        // 0.0001.
        spoiled.replace(spoiled.find("*MATERIAL_DIFFUSE", whole.find("\t*MATERIAL 101 {")), 17,
                        "*MATERIAL_DIFFUSE nan");
        std::string late = whole;
        // Looks for the first "\t0.0\t0.0\n" after Third's quoted name and overwrites its first
        // four characters, "\t0.0", with "\tnan". The material list itself stays untouched.
        late.replace(late.find("\t0.0\t0.0\n", late.find("\"Third\"")), 4, "\tnan");
        std::string unclosed = whole;
        // Erases the three characters "\t}\n" that close material 119, so material 119's block
        // runs straight into material 120's header.
        unclosed.erase(unclosed.find("\t}\n\t*MATERIAL 120 {"), 3);
        return std::vector<Text>{
            {"whole", whole}, {"cut", whole.substr(0, cut_at)}, {"spoiled", spoiled}, {"late", late}, {"unclosed", unclosed}};
    };
    // The index is the object mode. Mode 0 uses the one_shape texts and mode 1 the others, as
    // picked by texts_by_mode[obj] below.
    const std::vector<Text> texts_by_mode[2] = {texts(true), texts(false)};

    // The nested loops produce 5 texts times 4 material modes times 2 object modes times 2 flag
    // values times 2 budget settings, which is 160 rows in the same order as expected.
    std::string table;
    for (size_t text = 0; text < texts_by_mode[0].size(); ++text)
        for (VemoLong mat : {1, 2, 3, 4})
            for (VemoLong obj : {0, 1})
                for (uint16_t flags : {0, 4})
                    for (bool budget : {false, true}) {
                        // Both modes produce their texts in the same order, so index text names
                        // the same variant in either mode.
                        const Text& t = texts_by_mode[obj][text];
                        // Tearing down and setting up again gives each row the fixture's starting
                        // database and file, rather than what the previous row's import left
                        // behind.
                        TearDown();
                        SetUp();
                        Settings settings;
                        settings.mat = mat;
                        settings.obj = obj;
                        settings.flags = flags;
                        settings.apply();
                        // In the expected table, every budget row matches the row before it, so
                        // the cache size must not change the error, the size or the checksum.
                        if (budget) VemoDataBase::set_cache_size(saved_cache_);
                        // A material the database held before, under a name of the list.
                        {
                            // The list names both material 40 and material 41 "M40". The guard is
                            // scoped so that its lock ends before the import begins.
                            VemoDBLockGuard<> held(db_->get_object(material_type, "M40"));
                            auto* m = dynamic_cast<Vemo3DMaterial*>(held.get());
                            ASSERT_NE(m, nullptr);
                            // The red 0.0020 equals what coloured prints for materials 40 and 41,
                            // and green and blue match as well.
                            m->diffuse = VemoFARGBColor{{0.0020f, 0.5f, 0.25f}, 1.0f};
                            m->modified = true;
                        }
                        // The expected table records error 0 for the whole, cut and unclosed
                        // texts, and 4 for spoiled and late.
                        const int error = import_test::error_of([&] { import_into(target("Target"), t.text); });
                        release_held();
                        // Resetting db_ closes the database, which writes the file. The bytes must
                        // be read after this, because reading before the close would miss what it
                        // writes.
                        db_.reset();
                        const std::vector<uint8_t> bytes = stream_bytes(*file_);
                        char row[96];
                        // Each row reads "name mat obj flags budget: error size checksum", with
                        // the checksum as 16 zero-padded hex digits. The longest row fits well
                        // within 96 characters.
                        std::snprintf(row, sizeof row, "%s %d %d %d %d: %d %zu %016llx\n",
                                      t.name, int(mat), int(obj), int(flags), int(budget), error, bytes.size(),
                                      static_cast<unsigned long long>(checksum(bytes)));
                        table += row;
                    }
    // Text, material mode, object mode, flags, budget: error, bytes, checksum.
    const char* const expected =
        "whole 1 0 0 0: 0 23946 3e2aacc440858814\n"
        "whole 1 0 0 1: 0 23946 3e2aacc440858814\n"
        "whole 1 0 4 0: 0 23946 1a64dd949bb6b32e\n"
        "whole 1 0 4 1: 0 23946 1a64dd949bb6b32e\n"
        "whole 1 1 0 0: 0 25638 ad8b5d3a73ba8cf4\n"
        "whole 1 1 0 1: 0 25638 ad8b5d3a73ba8cf4\n"
        "whole 1 1 4 0: 0 25638 4922beb5d143860f\n"
        "whole 1 1 4 1: 0 25638 4922beb5d143860f\n"
        "whole 2 0 0 0: 0 500 4550ecde270597a4\n"
        "whole 2 0 0 1: 0 500 4550ecde270597a4\n"
        "whole 2 0 4 0: 0 500 4550ecde270597a4\n"
        "whole 2 0 4 1: 0 500 4550ecde270597a4\n"
        "whole 2 1 0 0: 0 2124 5f25700d37d9088e\n"
        "whole 2 1 0 1: 0 2124 5f25700d37d9088e\n"
        "whole 2 1 4 0: 0 2124 5f25700d37d9088e\n"
        "whole 2 1 4 1: 0 2124 5f25700d37d9088e\n"
        "whole 3 0 0 0: 0 27920 442ab51068f8d8fe\n"
        "whole 3 0 0 1: 0 27920 442ab51068f8d8fe\n"
        "whole 3 0 4 0: 0 27920 94f2aad6d9f1c05c\n"
        "whole 3 0 4 1: 0 27920 94f2aad6d9f1c05c\n"
        "whole 3 1 0 0: 0 29612 3ec22820687ef981\n"
        "whole 3 1 0 1: 0 29612 3ec22820687ef981\n"
        "whole 3 1 4 0: 0 29611 9b232c2ae4e0cd95\n"
        "whole 3 1 4 1: 0 29611 9b232c2ae4e0cd95\n"
        "whole 4 0 0 0: 0 23946 dcf4d5d99ede8c54\n"
        "whole 4 0 0 1: 0 23946 dcf4d5d99ede8c54\n"
        "whole 4 0 4 0: 0 23946 eea387a0bb54f96e\n"
        "whole 4 0 4 1: 0 23946 eea387a0bb54f96e\n"
        "whole 4 1 0 0: 0 25638 c3f4f7f166b5d134\n"
        "whole 4 1 0 1: 0 25638 c3f4f7f166b5d134\n"
        "whole 4 1 4 0: 0 25638 7adeb3cb6f88e54f\n"
        "whole 4 1 4 1: 0 25638 7adeb3cb6f88e54f\n"
        "cut 1 0 0 0: 0 9758 b34045babc10ff8c\n"
        "cut 1 0 0 1: 0 9758 b34045babc10ff8c\n"
        "cut 1 0 4 0: 0 9758 b34045babc10ff8c\n"
        "cut 1 0 4 1: 0 9758 b34045babc10ff8c\n"
        "cut 1 1 0 0: 0 9758 b34045babc10ff8c\n"
        "cut 1 1 0 1: 0 9758 b34045babc10ff8c\n"
        "cut 1 1 4 0: 0 9758 b34045babc10ff8c\n"
        "cut 1 1 4 1: 0 9758 b34045babc10ff8c\n"
        "cut 2 0 0 0: 0 220 e8e666ae1431b850\n"
        "cut 2 0 0 1: 0 220 e8e666ae1431b850\n"
        "cut 2 0 4 0: 0 220 e8e666ae1431b850\n"
        "cut 2 0 4 1: 0 220 e8e666ae1431b850\n"
        "cut 2 1 0 0: 0 220 e8e666ae1431b850\n"
        "cut 2 1 0 1: 0 220 e8e666ae1431b850\n"
        "cut 2 1 4 0: 0 220 e8e666ae1431b850\n"
        "cut 2 1 4 1: 0 220 e8e666ae1431b850\n"
        "cut 3 0 0 0: 0 11452 0bd3419cd72ed687\n"
        "cut 3 0 0 1: 0 11452 0bd3419cd72ed687\n"
        "cut 3 0 4 0: 0 11452 0bd3419cd72ed687\n"
        "cut 3 0 4 1: 0 11452 0bd3419cd72ed687\n"
        "cut 3 1 0 0: 0 11452 0bd3419cd72ed687\n"
        "cut 3 1 0 1: 0 11452 0bd3419cd72ed687\n"
        "cut 3 1 4 0: 0 11452 0bd3419cd72ed687\n"
        "cut 3 1 4 1: 0 11452 0bd3419cd72ed687\n"
        "cut 4 0 0 0: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 0 0 1: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 0 4 0: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 0 4 1: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 1 0 0: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 1 0 1: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 1 4 0: 0 9758 44f5cfd9a0f12ee8\n"
        "cut 4 1 4 1: 0 9758 44f5cfd9a0f12ee8\n"
        "spoiled 1 0 0 0: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 0 0 1: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 0 4 0: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 0 4 1: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 1 0 0: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 1 0 1: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 1 4 0: 4 9801 b56124acec9fff8c\n"
        "spoiled 1 1 4 1: 4 9801 b56124acec9fff8c\n"
        "spoiled 2 0 0 0: 4 263 9677d20e386b2886\n"
        "spoiled 2 0 0 1: 4 263 9677d20e386b2886\n"
        "spoiled 2 0 4 0: 4 263 9677d20e386b2886\n"
        "spoiled 2 0 4 1: 4 263 9677d20e386b2886\n"
        "spoiled 2 1 0 0: 4 263 9677d20e386b2886\n"
        "spoiled 2 1 0 1: 4 263 9677d20e386b2886\n"
        "spoiled 2 1 4 0: 4 263 9677d20e386b2886\n"
        "spoiled 2 1 4 1: 4 263 9677d20e386b2886\n"
        "spoiled 3 0 0 0: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 0 0 1: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 0 4 0: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 0 4 1: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 1 0 0: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 1 0 1: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 1 4 0: 4 11495 613b1a13eb3dc571\n"
        "spoiled 3 1 4 1: 4 11495 613b1a13eb3dc571\n"
        "spoiled 4 0 0 0: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 0 0 1: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 0 4 0: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 0 4 1: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 1 0 0: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 1 0 1: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 1 4 0: 4 9801 1fc789e48ca3c01c\n"
        "spoiled 4 1 4 1: 4 9801 1fc789e48ca3c01c\n"
        "late 1 0 0 0: 4 23691 56c23665d074aa3b\n"
        "late 1 0 0 1: 4 23691 56c23665d074aa3b\n"
        "late 1 0 4 0: 4 23691 56c23665d074aa3b\n"
        "late 1 0 4 1: 4 23691 56c23665d074aa3b\n"
        "late 1 1 0 0: 4 24594 160ecb3f3cae6c4c\n"
        "late 1 1 0 1: 4 24594 160ecb3f3cae6c4c\n"
        "late 1 1 4 0: 4 24594 d1eca51ed333e878\n"
        "late 1 1 4 1: 4 24594 d1eca51ed333e878\n"
        "late 2 0 0 0: 4 263 f1c0fe7355c1d52b\n"
        "late 2 0 0 1: 4 263 f1c0fe7355c1d52b\n"
        "late 2 0 4 0: 4 263 f1c0fe7355c1d52b\n"
        "late 2 0 4 1: 4 263 f1c0fe7355c1d52b\n"
        "late 2 1 0 0: 4 1134 014a9fd3f110d1f6\n"
        "late 2 1 0 1: 4 1134 014a9fd3f110d1f6\n"
        "late 2 1 4 0: 4 1134 014a9fd3f110d1f6\n"
        "late 2 1 4 1: 4 1134 014a9fd3f110d1f6\n"
        "late 3 0 0 0: 4 27665 3b0a8840b41dc453\n"
        "late 3 0 0 1: 4 27665 3b0a8840b41dc453\n"
        "late 3 0 4 0: 4 27665 3b0a8840b41dc453\n"
        "late 3 0 4 1: 4 27665 3b0a8840b41dc453\n"
        "late 3 1 0 0: 4 28568 fe798f8031b25edc\n"
        "late 3 1 0 1: 4 28568 fe798f8031b25edc\n"
        "late 3 1 4 0: 4 28568 04c80eb5a6ab8a7c\n"
        "late 3 1 4 1: 4 28568 04c80eb5a6ab8a7c\n"
        "late 4 0 0 0: 4 23691 53f18aada82cc37b\n"
        "late 4 0 0 1: 4 23691 53f18aada82cc37b\n"
        "late 4 0 4 0: 4 23691 53f18aada82cc37b\n"
        "late 4 0 4 1: 4 23691 53f18aada82cc37b\n"
        "late 4 1 0 0: 4 24594 8a8e97bb17b0732c\n"
        "late 4 1 0 1: 4 24594 8a8e97bb17b0732c\n"
        "late 4 1 4 0: 4 24594 7d65c0e1b44296d8\n"
        "late 4 1 4 1: 4 24594 7d65c0e1b44296d8\n"
        "unclosed 1 0 0 0: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 0 0 1: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 0 4 0: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 0 4 1: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 1 0 0: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 1 0 1: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 1 4 0: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 1 1 4 1: 0 11550 3e96b88aa0d39b3c\n"
        "unclosed 2 0 0 0: 0 220 e8e666ae1431b850\n"
        "unclosed 2 0 0 1: 0 220 e8e666ae1431b850\n"
        "unclosed 2 0 4 0: 0 220 e8e666ae1431b850\n"
        "unclosed 2 0 4 1: 0 220 e8e666ae1431b850\n"
        "unclosed 2 1 0 0: 0 220 e8e666ae1431b850\n"
        "unclosed 2 1 0 1: 0 220 e8e666ae1431b850\n"
        "unclosed 2 1 4 0: 0 220 e8e666ae1431b850\n"
        "unclosed 2 1 4 1: 0 220 e8e666ae1431b850\n"
        "unclosed 3 0 0 0: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 0 0 1: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 0 4 0: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 0 4 1: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 1 0 0: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 1 0 1: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 1 4 0: 0 13586 939d3457d5dd14e7\n"
        "unclosed 3 1 4 1: 0 13586 939d3457d5dd14e7\n"
        "unclosed 4 0 0 0: 0 11550 c7020c86213f61db\n"
        "unclosed 4 0 0 1: 0 11550 c7020c86213f61db\n"
        "unclosed 4 0 4 0: 0 11550 c7020c86213f61db\n"
        "unclosed 4 0 4 1: 0 11550 c7020c86213f61db\n"
        "unclosed 4 1 0 0: 0 11550 c7020c86213f61db\n"
        "unclosed 4 1 0 1: 0 11550 c7020c86213f61db\n"
        "unclosed 4 1 4 0: 0 11550 c7020c86213f61db\n"
        "unclosed 4 1 4 1: 0 11550 c7020c86213f61db\n";
    // Comparing the whole table at once means a failure prints every row, including the ones that
    // still match.
    EXPECT_EQ(table, expected);
}

// The count a material list announces only sizes room: whatever it says (the real count, none,
// zero, more than the text could hold, beyond 32 bits, negative, a word, digits run into a word,
// no count line at all), the import stores the same container, byte for byte.
TEST_F(ASEImport, TheAnnouncedCountOfMaterialsChangesNothingStored) {
    // With 60 plain materials the highest index is 63, so the text announces a count of 64, the
    // line searched for below.
    const std::string whole = many_materials_text(60, true);
    const std::string line = "\t*MATERIAL_COUNT 64\n";
    const size_t at = whole.find(line);
    ASSERT_NE(at, std::string::npos);
    // Replaces the whole count line. An empty count removes the line entirely, and a non-empty one
    // is written verbatim after "*MATERIAL_COUNT ", so " " yields a line with nothing after two
    // spaces.
    const auto with_count = [&](const std::string& count) {
        std::string text = whole;
        text.replace(at, line.size(), count.empty() ? std::string() : "\t*MATERIAL_COUNT " + count + "\n");
        return text;
    };
    // Runs a full fresh import with material mode 1, object mode 0 and flags 4, then closes the
    // database. It returns the error, byte count and decimal checksum as one string, so a single
    // comparison covers all three.
    const auto stored = [&](const std::string& text) {
        TearDown();
        SetUp();
        Settings settings;
        settings.mat = 1;
        settings.obj = 0;
        settings.flags = 4;
        settings.apply();
        const int error = import_test::error_of([&] { import_into(target("Target"), text); });
        release_held();
        db_.reset();
        const std::vector<uint8_t> bytes = stream_bytes(*file_);
        return std::to_string(error) + " " + std::to_string(bytes.size()) + " " + std::to_string(checksum(bytes));
    };
    // The baseline comes from the untouched text. The "64" case below rebuilds that same text and
    // so checks that the cycle repeats exactly.
    const std::string expected = stored(whole);
    // "7 {\n\t}" writes 7 followed by an empty braced block on the next line, and "12abc" runs
    // digits straight into letters.
    for (const std::string count :
         {"64", " ", "0", "999999999", "99999999999999", "-5", "many", "12abc", "7 {\n\t}", ""}) {
        // Adds the tried count to any failure message, since every case compares against the same
        // expected string.
        SCOPED_TRACE("count \"" + count + "\"");
        EXPECT_EQ(stored(with_count(count)), expected);
    }
}
