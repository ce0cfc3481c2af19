// The container's file form: creation, the header bytes, older versions and damaged files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "Stream/Formatted/ContainerTestTools.h"
#include "Stream/Formatted/VemoFormattedStream.h"
#include "fakes/FailingMedium.h"
#include "fakes/RefusingEachWrite.h"

using namespace container_test;

namespace {

// 8 bytes of head plus a 36-byte header, 44 bytes in all. The header holds a 4-byte type count; 8
// bytes of type and chunk count; 12 bytes of id, offset and size; 6 for the name; 2 for the level;
// and 4 for the free-block count.
const std::vector<uint8_t> empty_container = {
    0x30, 0x56, 0x46, 0x33, 0x00, 0x00, 0x00, 0x08,  // "0VF3", header at 8
    0x00, 0x00, 0x00, 0x01,                          // one type
    0x30, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,  // "0HDR", one chunk
    0x30, 0x48, 0x49, 0x44, 0x00, 0x00, 0x00, 0x08,  // id "0HID", offset 8
    0x00, 0x00, 0x00, 0x24,                          // size 36
    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,              // empty name
    0x00, 0x00,                                      // level 0
    0x00, 0x00, 0x00, 0x00,                          // no free block
};

// Loads file into a memory stream and expects construction to throw. It checks that the refused
// bytes are unchanged and returns the error. If the file opens, it records a failure and returns a
// vrx_Err_Null error, so the caller's check fails as well.
VemoError error_of(const std::vector<uint8_t>& file) {
    VemoMemStream mem;
    fill(mem, file);
    try {
        VemoFormattedStream fs(&mem);
    } catch (const VemoError& e) {
        EXPECT_EQ(bytes_of(mem), file) << "a refused file must stay as it was";
        return e;
    }
    ADD_FAILURE() << "the file opened";
    return VemoError(vrx_Err_Null, 0, "", "", 0);
}

std::vector<uint8_t> read_chunk(VemoFormattedStream& fs, VemoULong type, VemoLong id) {
    fs.open_chunk(type, id);
    std::vector<uint8_t> out(fs.getsize());
    if (!out.empty()) fs.read(out.data(), VemoULong(out.size()));
    return out;
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A hand-made file of the given version: type "Test" with chunks 5 ("abc") and 9 ("defg", named
// "nine" where names exist), then the header chunk describing itself.
std::vector<uint8_t> handmade(int version) {
    // Versions 1, 2 and 3 each have their own magic.
    const uint32_t magic = version == 1 ? vrf_fourcc("0VFS") : version == 2 ? vrf_fourcc("0VF2") : vrf_fourcc("0VF3");
    // The header follows the 8-byte head, "abc" and "defg": 8 + 3 + 4 = 15.
    const size_t header_offset = 8 + 3 + 4;
    // Version 1 records hold only id, offset and size. Version 2 adds the name and version 3 also
    // a 16-bit level.
    auto record = [version](Bytes& b, uint32_t id, uint32_t off, uint32_t size, const std::string& name) {
        b.u32(id).u32(off).u32(size);
        if (version >= 2) b.text(name);
        if (version >= 3) b.u16(0);
    };
    // The header's own size does not depend on the values inside it, so measure it first.
    Bytes probe;
    probe.u32(2).four("Test").u32(2);
    record(probe, 5, 0, 0, "");
    record(probe, 9, 0, 0, "nine");
    probe.four("0HDR").u32(1);
    record(probe, vrf_fourcc("0HID"), 0, 0, "");
    probe.u32(0);
    Bytes b;
    b.u32(magic).u32(uint32_t(header_offset)).raw("abc").raw("defg");
    b.u32(2).four("Test").u32(2);
    // Chunk 5 covers bytes 8..11 and chunk 9 bytes 11..15, right before the header.
    record(b, 5, 8, 3, "");
    record(b, 9, 11, 4, "nine");
    b.four("0HDR").u32(1);
    // The header chunk's own record points at the header itself, offset 15 with the size measured
    // by probe.
    record(b, vrf_fourcc("0HID"), uint32_t(header_offset), uint32_t(probe.size()), "");
    b.u32(0);
    return b.v;
}

}  // namespace

TEST(VemoFormattedStreamFile, EmptyStreamBecomesHeadThenFortyFourByteFile) {
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        // Construction on an empty stream writes only the 8-byte head with a header offset of 0.
        // The tables follow when fs is destroyed.
        EXPECT_EQ(bytes_of(mem), (std::vector<uint8_t>{0x30, 0x56, 0x46, 0x33, 0, 0, 0, 0}));
        EXPECT_TRUE(fs.is_header_modified());
    }
    EXPECT_EQ(bytes_of(mem), empty_container);
    {
        VemoFormattedStream fs(&mem);
        // Loading leaves the header's own chunk out of the tables, so a fresh container lists no
        // types or chunks.
        EXPECT_TRUE(fs.get_chunk_types().empty());
        EXPECT_TRUE(fs.get_flat_chunks().empty());
        EXPECT_TRUE(fs.get_free_blocks().empty());
        EXPECT_FALSE(fs.is_header_modified());
    }
    // Nothing changed, so the second destructor writes nothing and the bytes stay the same.
    EXPECT_EQ(bytes_of(mem), empty_container);
}

TEST(VemoFormattedStreamFile, BareHeadWithoutHeaderIsAnEmptyContainer) {
    for (const char* magic : {"0VF3", "0VFS"}) {
        VemoMemStream mem;
        fill(mem, Bytes().raw(magic).u32(0).v);
        { VemoFormattedStream fs(&mem); }
        // Both magics load as empty containers, and both are saved as the 44-byte file, which
        // begins with "0VF3".
        EXPECT_EQ(bytes_of(mem), empty_container) << magic;
    }
}

TEST(VemoFormattedStreamFile, ExplicitCloseAndWriteHeaderGiveTheSameBytes) {
    VemoMemStream a, b;
    {
        VemoFormattedStream fs(&a);
        // After close the header is no longer modified, so the destructor adds nothing.
        fs.close();
        EXPECT_EQ(bytes_of(a), empty_container);
        EXPECT_FALSE(fs.is_header_modified());
    }
    EXPECT_EQ(bytes_of(a), empty_container);
    {
        VemoFormattedStream fs(&b);
        // write_header writes the same bytes as close. It closes the chunk it used for the header
        // and takes the header's type out of the tables again.
        fs.write_header();
        EXPECT_EQ(bytes_of(b), empty_container);
        EXPECT_EQ(fs.get_current_chunk(), nullptr);
        EXPECT_TRUE(fs.get_chunk_types().empty()) << "the header chunk leaves the tables again";
    }
    EXPECT_EQ(bytes_of(b), empty_container);
}

TEST(VemoFormattedStreamFile, HeaderBytesWithNamesLevelsAndFreeBlocks) {
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        fs.open_chunk(vrf_fourcc("Aaaa"), 3);
        fs.write("0123456789", 10);
        VemoLong id = -5;
        fs.open_chunk(vrf_fourcc("Bbbb"), "hi", &id);
        EXPECT_EQ(id, 0);
        fs.write("xy", 2);
        fs.open_chunk(vrf_fourcc("Aaaa"), 4);
        fs.write("z", 1);
        fs.delete_chunk(vrf_fourcc("Aaaa"), 3);  // leaves the free block (8, 10)
        fs.compress_time_limit = 0;              // keep the hole for the header
    }
    Bytes expect;
    // Chunk Aaaa 3 took bytes 8..18, Bbbb 0 took 18..20 and Aaaa 4 took 20..21. The header
    // therefore starts at 21, and (8, 10) is left free.
    expect.raw("0VF3").u32(21).raw("0123456789xyz");
    expect.u32(3);
    // Types are listed in the order they were created, with the header's type after them.
    expect.four("Aaaa").u32(1).u32(4).u32(20).u32(1).text("").u16(0);
    expect.four("Bbbb").u32(1).u32(0).u32(18).u32(2).text("hi").u16(0);
    // 4 for the type count + 3 types × 8 + 3 records × 20 + 2 for the two characters of "hi" + 4
    // for the free-block count + 8 for the one free block = 102 bytes.
    const uint32_t header_size = uint32_t(4 + 3 * 8 + 3 * 20 + 2 + 4 + 8);
    expect.four("0HDR").u32(1).four("0HID").u32(21).u32(header_size).text("").u16(0);
    expect.u32(1).u32(8).u32(10);
    EXPECT_EQ(bytes_of(mem), expect.v);

    VemoFormattedStream fs(&mem);
    EXPECT_EQ(read_chunk(fs, vrf_fourcc("Aaaa"), 4), text_bytes("z"));
    VemoLong id = -1;
    fs.open_chunk(vrf_fourcc("Bbbb"), "hi", &id);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(fs.get_free_blocks().size(), 1u);
    EXPECT_EQ(fs.get_free_blocks()[0].offset, 8u);
    EXPECT_EQ(fs.get_free_blocks()[0].size, 10u);
}

// A header larger than one write of the tables, with a name larger than that too, is stored
// byte for byte as a small one is, and reads back.
TEST(VemoFormattedStreamFile, LargeHeaderWithALongNameIsStoredByteForByte) {
    constexpr int count = 30000;
    auto name_of = [](int i) {
        // Only chunk 2000's name is longer than one header piece. The rest vary in length, so
        // record boundaries fall at many places within the pieces.
        return i == 2000 ? std::string(VemoFormattedStream::header_piece_size + 1000, 'L')
                         : std::to_string(i) + std::string(i % 37, 'x');
    };
    VemoMemStream mem;
    {
        VemoFormattedStream fs(&mem);
        for (int i = 0; i < count; ++i) {
            fs.open_chunk(vrf_fourcc("Aaaa"), name_of(i));
            const char c = char('a' + i % 26);
            fs.write(&c, 1);
        }
        fs.delete_chunk(vrf_fourcc("Aaaa"), 10);  // leaves the free block (18, 1)
        fs.compress_time_limit = 0;
    }
    // Chunk i lies at 8 + i with size 1. Chunk 10 was deleted, so count - 1 records are listed and
    // the one free block is (8 + 10, 1).
    auto records = [&](Bytes& b, uint32_t header_offset, uint32_t header_size) {
        b.u32(2).four("Aaaa").u32(count - 1);
        for (int i = 0; i < count; ++i)
            if (i != 10) b.u32(uint32_t(i)).u32(uint32_t(8 + i)).u32(1).text(name_of(i)).u16(0);
        b.four("0HDR").u32(1).four("0HID").u32(header_offset).u32(header_size).text("").u16(0);
        b.u32(1).u32(18).u32(1);
    };
    Bytes probe;
    records(probe, 0, 0);
    // Even without the long name, the header exceeds one piece, so it is written in several pieces
    // around it.
    ASSERT_GT(probe.size() - name_of(2000).size(), VemoFormattedStream::header_piece_size);
    // The header follows the 30000 one-byte chunks.
    const uint32_t header_offset = 8 + count;
    Bytes expect;
    expect.raw("0VF3").u32(header_offset);
    for (int i = 0; i < count; ++i) expect.raw(std::string(1, char('a' + i % 26)));
    records(expect, header_offset, uint32_t(probe.size()));
    ASSERT_EQ(bytes_of(mem).size(), expect.v.size());
    // EXPECT_EQ would print both byte vectors in full on a mismatch; EXPECT_TRUE only reports that
    // they differ.
    EXPECT_TRUE(bytes_of(mem) == expect.v);

    VemoFormattedStream fs(&mem);
    VemoLong id = -1;
    fs.open_chunk(vrf_fourcc("Aaaa"), name_of(2000), &id);
    // Names were opened in order, so the 2001st new name got id 2000, the lowest free id then.
    EXPECT_EQ(id, 2000);
    EXPECT_EQ(read_chunk(fs, vrf_fourcc("Aaaa"), count - 1),
              text_bytes(std::string(1, char('a' + (count - 1) % 26))));
}

TEST(VemoFormattedStreamFile, OlderVersionsLoadAndStayUntouchedUntilChanged) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        VemoMemStream mem;
        const std::vector<uint8_t> original = handmade(version);
        fill(mem, original);
        {
            VemoFormattedStream fs(&mem);
            // A loaded older file keeps its version until it is saved. It has no header type in
            // the tables and is not modified, so the destructor leaves its bytes alone.
            EXPECT_EQ(fs.get_format_version(), version);
            EXPECT_EQ(read_chunk(fs, vrf_fourcc("Test"), 5), text_bytes("abc"));
            EXPECT_EQ(read_chunk(fs, vrf_fourcc("Test"), 9), text_bytes("defg"));
            VemoFSChunk* nine = fs.get_chunk(fs.get_chunk_type_node(vrf_fourcc("Test")), 9);
            ASSERT_NE(nine, nullptr);
            EXPECT_EQ(nine->name, version >= 2 ? "nine" : "");
            EXPECT_EQ(nine->compression_level, 0);
            EXPECT_EQ(fs.get_chunk_type_node(vrf_fourcc("0HDR")), nullptr);
            EXPECT_FALSE(fs.is_header_modified());
        }
        EXPECT_EQ(bytes_of(mem), original);
        {
            VemoFormattedStream fs(&mem);
            fs.open_chunk(vrf_fourcc("Test"), 5);
            fs.write("ABC", 3);  // in place: the tables do not change
        }
        std::vector<uint8_t> patched = original;
        // Chunk 5's three bytes lie at 8..10, and only they change when the write keeps the size.
        patched[8] = 'A', patched[9] = 'B', patched[10] = 'C';
        EXPECT_EQ(bytes_of(mem), patched);
        {
            VemoFormattedStream fs(&mem);
            fs.open_chunk(vrf_fourcc("Test"), 5);
            fs.write("ABCD", 4);  // grows: the tables change
        }
        const std::vector<uint8_t> after = bytes_of(mem);
        // Growing chunk 5 changes the tables, so the header is written again in the current form
        // with the "0VF3" magic.
        EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "0VF3");
        VemoFormattedStream fs(&mem);
        EXPECT_EQ(fs.get_format_version(), 3);
        EXPECT_EQ(read_chunk(fs, vrf_fourcc("Test"), 5), text_bytes("ABCD"));
        EXPECT_EQ(read_chunk(fs, vrf_fourcc("Test"), 9), text_bytes("defg"));
        EXPECT_EQ(fs.get_chunk(fs.get_chunk_type_node(vrf_fourcc("Test")), 9)->name, version >= 2 ? "nine" : "");
    }
}

// The first save of an older file, refused at each of its writes in turn: the head takes the new
// header and the new version's magic in one write, so the file as each refusal leaves it opens in
// one layout or the other, with every chunk's old or new content.
TEST(VemoFormattedStreamFile, AnOlderFilesFirstSaveRefusedAtEachWriteStillOpens) {
    const VemoULong type = vrf_fourcc("Test");
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        // When writes is non-null, the lambda only counts the writes one save makes. Otherwise it
        // makes the medium refuse a write chosen by refused, expects write_header to throw, and
        // then blocks writes so the destructor cannot save either.
        run_refusing_each_write([&](int refused, int* writes) {
            FailingMedium medium;
            medium.data = handmade(version);
            {
                VemoFormattedStream fs(&medium);
                fs.open_chunk(type, 7);
                fs.write("new", 3);
                const int writes_before = medium.writes;
                if (writes) {
                    fs.write_header();
                    *writes = medium.writes - writes_before;
                    return;
                }
                if (refused > 0)
                    medium.fail_nth_write(refused);
                else
                    medium.fail_after_writes(0);
                EXPECT_THROW(fs.write_header(), VemoError);
                medium.heal();
                medium.fail_after_writes(0);  // nor does the destructor save
            }
            // The bytes the refusal left are opened in a medium of their own. Chunk 7 may or may
            // not be there, but if it is, it must hold "new".
            FailingMedium image;
            image.data = medium.data;
            try {
                VemoFormattedStream fs(&image);
                EXPECT_EQ(read_chunk(fs, type, 5), text_bytes("abc"));
                EXPECT_EQ(read_chunk(fs, type, 9), text_bytes("defg"));
                if (fs.get_chunk(fs.get_chunk_type_node(type), 7)) {
                    EXPECT_EQ(read_chunk(fs, type, 7), text_bytes("new"));
                }
                fs.close_chunk();
            } catch (const VemoError& e) {
                ADD_FAILURE() << "the file the refusal left does not open: error " << e.error_id;
            }
        });
    }
}

TEST(VemoFormattedStreamFile, SharedNameInFileIsFoundAsTheLaterOne) {
    Bytes b;
    b.raw("0VF3").u32(10).raw("ab");
    b.u32(1).four("Test").u32(2);
    // Both records carry "same". Chunk 1 holds "a" at 8 and chunk 2 holds "b" at 9.
    b.u32(1).u32(8).u32(1).text("same").u16(0);
    b.u32(2).u32(9).u32(1).text("same").u16(0);
    b.u32(0);
    VemoMemStream mem;
    fill(mem, b.v);
    VemoFormattedStream fs(&mem);
    VemoLong id = -1;
    fs.open_chunk(vrf_fourcc("Test"), "same", &id);
    // The record listed later holds the name, and reading gives its byte 'b'.
    EXPECT_EQ(id, 2);
    char c = 0;
    fs.read(&c, 1);
    EXPECT_EQ(c, 'b');
    fs.delete_chunk(vrf_fourcc("Test"), 2);
    fs.open_chunk(vrf_fourcc("Test"), "same", &id);
    EXPECT_EQ(id, 1) << "the other chunk with that name takes the name over";
}

TEST(VemoFormattedStreamFile, OlderNameFormAndNulsInNames) {
    Bytes b;
    b.raw("0VF2").u32(9).raw("q");
    b.u32(1).four("Test").u32(2);
    b.u32(1).u32(8).u32(1);
    b.v.insert(b.v.end(), {3, 'a', 'b', 'c'});  // older form: a length byte, then the characters
    b.u32(2).u32(0).u32(0);
    // This name, unlike the one before it, uses the form with the 0xFFFF mark and a four-byte
    // length of 3. It holds 'x', a NUL, 'y'.
    b.v.insert(b.v.end(), {0xFF, 0xFF, 0, 0, 0, 3, 'x', 0, 'y'});
    b.u32(0);
    VemoMemStream mem;
    fill(mem, b.v);
    VemoFormattedStream fs(&mem);
    auto* node = fs.get_chunk_type_node(vrf_fourcc("Test"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(fs.get_chunk(node, 1)->name, "abc");
    // The stored name is cut at the NUL, leaving "x".
    EXPECT_EQ(fs.get_chunk(node, 2)->name, "x");
}

// Every damaged header is refused with 26 or 27, untouched, without crash or huge allocation.
TEST(VemoFormattedStreamFile, DamagedHeadersAreRefused) {
    // Builds the 8-byte head, eight chunk bytes at 8..16 and the header written by edit_header.
    // The header's offset 16 is stored into the head afterwards.
    auto good_with = [](auto&& edit_header) {
        Bytes b;
        b.raw("0VF3").u32(0).raw("abcdefgh");  // chunk bytes 8..16
        const uint32_t header_at = uint32_t(b.size());
        edit_header(b);
        vrf_store_be32(b.v.data() + 4, header_at);
        return b.v;
    };
    // A header with one type "Test" and one chunk, id 1, at the given offset and size, unnamed,
    // with no free blocks.
    auto one_chunk = [](uint32_t off, uint32_t size) {
        return [=](Bytes& b) { b.u32(1).four("Test").u32(1).u32(1).u32(off).u32(size).text("").u16(0).u32(0); };
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        vrx_ErrorId expected;
    };
    std::vector<uint8_t> offset_past_end = good_with(one_chunk(8, 8));
    // The stored header lies at 16, so each of these offsets points away from it: past the end, to
    // 0, or into the head.
    vrf_store_be32(offset_past_end.data() + 4, 5000);
    std::vector<uint8_t> offset_zero = good_with(one_chunk(8, 8));
    vrf_store_be32(offset_zero.data() + 4, 0);
    std::vector<uint8_t> offset_in_head = good_with(one_chunk(8, 8));
    vrf_store_be32(offset_in_head.data() + 4, 4);
    std::vector<uint8_t> truncated = good_with(one_chunk(8, 8));
    // Cutting the last three bytes leaves the free-block count incomplete.
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> bad_magic = good_with(one_chunk(8, 8));
    bad_magic[3] = '4';
    // Each case is opened through error_of, which also checks that the refused bytes stay
    // unchanged.
    const std::vector<Case> cases = {
        {"bad magic", bad_magic, vrx_Err_BadFormattedStream},
        {"three bytes", {0x30, 0x56, 0x46}, vrx_Err_BadFormattedStream},
        {"magic only", Bytes().raw("0VF3").v, vrx_Err_CantFindFormattedStreamHeader},
        {"header offset 0 with data", offset_zero, vrx_Err_CantFindFormattedStreamHeader},
        {"header offset past end", offset_past_end, vrx_Err_CantFindFormattedStreamHeader},
        {"header offset inside the head", offset_in_head, vrx_Err_CantFindFormattedStreamHeader},
        {"truncated header", truncated, vrx_Err_BadFormattedStream},
        {"huge type count", good_with([](Bytes& b) { b.u32(0x7FFFFFFF); }), vrx_Err_BadFormattedStream},
        {"huge chunk count", good_with([](Bytes& b) { b.u32(1).four("Test").u32(0xFFFFFFFF); }), vrx_Err_BadFormattedStream},
        {"huge free-block count", good_with([](Bytes& b) { b.u32(0).u32(0x20000000); }), vrx_Err_BadFormattedStream},
        {"huge name", good_with([](Bytes& b) {
             // The name's length field claims 0x7FFFFFF0 bytes, far more than the file holds, and
             // the file is refused.
             b.u32(1).four("Test").u32(1).u32(1).u32(8).u32(8).u16(0xFFFF).u32(0x7FFFFFF0).u16(0).u32(0);
         }), vrx_Err_BadFormattedStream},
        {"chunk past end", good_with(one_chunk(8, 5000)), vrx_Err_BadFormattedStream},
        {"chunk in the head", good_with(one_chunk(2, 4)), vrx_Err_BadFormattedStream},
        {"chunk reaching into the header", good_with(one_chunk(12, 8)), vrx_Err_BadFormattedStream},
        {"free block inside the header", good_with([](Bytes& b) { b.u32(0).u32(1).u32(16).u32(4); }),
         vrx_Err_BadFormattedStream},
        {"wrapping chunk", good_with(one_chunk(0xFFFFFFF0u, 0x20)), vrx_Err_BadFormattedStream},
        {"overlapping chunks", good_with([](Bytes& b) {
             // Chunk 1 covers 8..14 and chunk 2 covers 12..16, so they share bytes 12..14.
             b.u32(1).four("Test").u32(2);
             b.u32(1).u32(8).u32(6).text("").u16(0);
             b.u32(2).u32(12).u32(4).text("").u16(0);
             b.u32(0);
         }), vrx_Err_BadFormattedStream},
        {"chunk over a free block", good_with([](Bytes& b) {
             // The chunk covers 12..16, while the free block covers 8..14.
             b.u32(1).four("Test").u32(1).u32(1).u32(12).u32(4).text("").u16(0);
             b.u32(1).u32(8).u32(6);
         }), vrx_Err_BadFormattedStream},
        {"wrapping free block", good_with([](Bytes& b) {
             b.u32(1).four("Test").u32(1).u32(1).u32(12).u32(4).text("").u16(0);
             // The free block's offset plus its size overflows 32 bits.
             b.u32(1).u32(0xFFFFFFFCu).u32(8);
         }), vrx_Err_BadFormattedStream},
        {"missing free-block count", good_with([](Bytes& b) { b.u32(0); }), vrx_Err_BadFormattedStream},
        {"an id listed twice", good_with([](Bytes& b) {
             // The same id 1 appears twice within one type record.
             b.u32(1).four("Test").u32(2);
             b.u32(1).u32(8).u32(4).text("").u16(0);
             b.u32(1).u32(12).u32(4).text("").u16(0);
             b.u32(0);
         }), vrx_Err_BadFormattedStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(c.file).error_id, c.expected);
    }
}

TEST(VemoFormattedStreamFile, EmptyChunkWithStrayOffsetLoadsUnplaced) {
    Bytes b;
    // The empty chunk's record gives offset 0xFFFFFF00, far outside the file.
    b.raw("0VF3").u32(8).u32(1).four("Test").u32(1).u32(1).u32(0xFFFFFF00u).u32(0).text("").u16(0).u32(0);
    VemoMemStream mem;
    fill(mem, b.v);
    VemoFormattedStream fs(&mem);
    VemoFSChunk* c = fs.get_chunk(fs.get_chunk_type_node(vrf_fourcc("Test")), 1);
    ASSERT_NE(c, nullptr);
    // Having no bytes, the chunk loads with no place in the file.
    EXPECT_EQ(c->offset, 0u);
    fs.open_chunk(vrf_fourcc("Test"), 1);
    fs.write("hello", 5);
    // Its first write places it right after the 8-byte head, where the header was.
    EXPECT_EQ(c->offset, 8u);
}

namespace {

// After a clean save the file must open again with everything it held, and the header's own
// record must be gone from the tables.
void expect_reopens_with(VemoMemStream& mem, const std::vector<std::pair<VemoLong, std::string>>& chunks) {
    std::unique_ptr<VemoFormattedStream> again;
    try {
        // Building through unique_ptr inside the try lets a failing constructor be reported with
        // its error id and line. FAIL then returns from the function.
        again = std::make_unique<VemoFormattedStream>(&mem);
    } catch (const VemoError& e) {
        FAIL() << "the saved file does not open: error " << int(e.error_id) << " at line " << e.line;
    }
    for (const auto& [id, text] : chunks) EXPECT_EQ(read_chunk(*again, vrf_fourcc("Test"), id), text_bytes(text)) << id;
    EXPECT_EQ(again->get_chunk(again->get_chunk_type_node(VemoFormattedStream::header_type), VemoFormattedStream::header_id),
              nullptr);
}

}  // namespace

TEST(VemoFormattedStreamFile, HeaderChunkGivenALevelStillSavesAnOpenableFile) {
    enum class Save { close, write_header, destroy };
    // The file is saved in one of three ways: by close, by write_header, or by the destructor
    // alone.
    for (const Save how : {Save::close, Save::write_header, Save::destroy}) {
        SCOPED_TRACE(int(how));
        VemoMemStream mem;
        {
            VemoFormattedStream fs(&mem);
            fs.open_chunk(vrf_fourcc("Test"), 1);
            fs.write("hello", 5);
            // A caller reaching the header's own chunk and compressing it, with or without content.
            fs.open_chunk(VemoFormattedStream::header_type, VemoFormattedStream::header_id);
            fs.set_chunk_compression(VemoFormattedStream::header_type, VemoFormattedStream::header_id, 6);
            // Only the write_header case puts bytes of its own into the header's chunk before the
            // save.
            if (how == Save::write_header) fs.write("stale", 5);
            if (how == Save::close) fs.close();
            if (how == Save::write_header) fs.write_header();
        }
        expect_reopens_with(mem, {{1, "hello"}});
    }
}

TEST(VemoFormattedStreamFile, FilesListingTheHeaderRecordTwiceAreRefused) {
    // A second record under the header's type and id, empty, damaged or plain, compressed or
    // not, would outlive loading and be taken for the header when saving: the file is refused.
    struct Leftover {
        const char* what;
        std::string bytes;
        uint16_t level;
    };
    const std::vector<Leftover> cases = {
        {"empty, compressed", "", 3},
        {"damaged packed bytes", std::string("\x00\x00\x00\x10garbage", 11), 5},
        {"plain bytes", "junk", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty leftover has offset 0. Otherwise it lies at 13, after the 8-byte head and
        // "hello".
        const uint32_t leftover_offset = c.bytes.empty() ? 0 : 13;
        const uint32_t header_offset = uint32_t(13 + c.bytes.size());
        auto header = [&](uint32_t own_size) {
            Bytes b;
            b.u32(2).four("Test").u32(1).u32(1).u32(8).u32(5).text("").u16(0);
            b.four("0HDR").u32(2);
            b.four("0HID").u32(leftover_offset).u32(uint32_t(c.bytes.size())).text("").u16(c.level);
            b.four("0HID").u32(header_offset).u32(own_size).text("").u16(0);
            b.u32(0);
            return b;
        };
        // The header's size does not depend on the values in it, so it is measured with own_size
        // 0.
        const uint32_t own_size = uint32_t(header(0).size());
        Bytes file;
        file.raw("0VF3").u32(header_offset).raw("hello").raw(c.bytes);
        const Bytes stored_header = header(own_size);
        file.v.insert(file.v.end(), stored_header.v.begin(), stored_header.v.end());

        EXPECT_EQ(error_of(file.v).error_id, vrx_Err_BadFormattedStream);
    }
}

// A header that lists a type twice loads: lookups find the first record, and the second's chunks
// keep their bytes and are saved back as they were. (One id twice within a record is refused.)
TEST(VemoFormattedStreamFile, TypeListedTwiceLoadsAndTheSecondRecordIsSavedBack) {
    Bytes b;
    b.raw("0VF3").u32(0).raw("abcdefghijkl");  // chunk bytes 8..20
    const uint32_t header_at = uint32_t(b.size());
    b.u32(2);
    // The first "Test" record lists chunk 1 at 8..12.
    b.four("Test").u32(1).u32(1).u32(8).u32(4).text("").u16(0);
    // The second "Test" record lists chunk 1 at 12..16 and chunk 2 at 16..20, named "two".
    b.four("Test").u32(2).u32(1).u32(12).u32(4).text("").u16(0).u32(2).u32(16).u32(4).text("two").u16(0);
    b.u32(0);
    vrf_store_be32(b.v.data() + 4, header_at);
    VemoMemStream mem;
    fill(mem, b.v);
    {
        VemoFormattedStream fs(&mem);
        ASSERT_EQ(fs.get_chunk_types().size(), 2u);
        EXPECT_EQ(read_chunk(fs, vrf_fourcc("Test"), 1), text_bytes("abcd"));
        // Lookups use only the first record, so neither id 2 nor the name "two" is found.
        EXPECT_EQ(fs.get_chunk(fs.get_chunk_type_node(vrf_fourcc("Test")), 2), nullptr);
        EXPECT_EQ(fs.get_chunk(fs.get_chunk_type_node(vrf_fourcc("Test")), std::string("two")), nullptr);
        fs.open_chunk(vrf_fourcc("Othr"), 7);
        fs.write("new chunk", 9);
    }
    const std::vector<uint8_t> bytes = bytes_of(mem);
    // The second record's chunk bytes stay in place through the save.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 20), "efghijkl");
    VemoFormattedStream fs(&mem);
    const auto& types = fs.get_chunk_types();
    ASSERT_EQ(types.size(), 3u);
    // After the save, the second "Test" record still follows the first, with both of its chunks as
    // they were. The new type "Othr" comes third.
    auto second = std::next(types.begin());
    EXPECT_EQ(second->type, vrf_fourcc("Test"));
    ASSERT_EQ(second->chunks.size(), 2u);
    EXPECT_EQ(second->chunks.front().id, 1);
    EXPECT_EQ(second->chunks.front().offset, 12u);
    EXPECT_EQ(second->chunks.front().size, 4u);
    EXPECT_EQ(second->chunks.back().id, 2);
    EXPECT_EQ(second->chunks.back().offset, 16u);
    EXPECT_EQ(second->chunks.back().name, "two");
    EXPECT_EQ(read_chunk(fs, vrf_fourcc("Test"), 1), text_bytes("abcd"));
    EXPECT_EQ(read_chunk(fs, vrf_fourcc("Othr"), 7), text_bytes("new chunk"));
}
