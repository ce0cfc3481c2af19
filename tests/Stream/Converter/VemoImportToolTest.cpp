// The vemo_import tool replacing its container: a link to the container stays a link and the
// file it leads to gets the new contents; the container keeps its permissions; nothing is left
// beside it; what is not a regular file is no container and stays as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Stream/Formatted/VemoFormattedStream.h"
#include "Stream/VemoFileStream.h"

namespace {

namespace fs = std::filesystem;

const char* const quad_dxf =
    "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nquad\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n"
    "13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n";

// The wait status of the tool; runner goes in front of it (for instance a time limit).
int run_import(const fs::path& model, const fs::path& container, const std::string& runner = "") {
#ifndef VEMO_IMPORT_TOOL
    (void)model, (void)container, (void)runner;
    return -1;
#else
    const std::string command =
        runner + "'" + VEMO_IMPORT_TOOL + "' '" + model.string() + "' '" + container.string() + "' >/dev/null";
    return std::system(command.c_str());
#endif
}

class ImportTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VEMO_IMPORT_TOOL
        GTEST_SKIP() << "built without the tools";
#endif
        folder_ = fs::temp_directory_path() / ("vemo_import_test_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "quad.dxf", std::ios::binary) << quad_dxf;
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(folder_)) out.insert(e.path().filename().string());
        return out;
    }

    fs::path folder_;
};

}  // namespace

TEST_F(ImportTool, ALinkStaysALinkAndThePermissionsStay) {
    const fs::path real = folder_ / "real.vdb", link = folder_ / "link.vdb";
    ASSERT_EQ(run_import(folder_ / "quad.dxf", real), 0);
    const auto first_size = fs::file_size(real);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real.vdb", link);

    ASSERT_EQ(run_import(folder_ / "quad.dxf", link), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real.vdb"));
    // The second import added a shape to the file the link leads to.
    EXPECT_GT(fs::file_size(real), first_size);
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), (std::set<std::string>{"quad.dxf", "real.vdb", "link.vdb"}));
}

TEST_F(ImportTool, AContainerInAFolderThatCannotBeWrittenIsLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const fs::path sub = folder_ / "locked";
    fs::create_directories(sub);
    const fs::path container = sub / "c.vdb";
    ASSERT_EQ(run_import(folder_ / "quad.dxf", container), 0);
    const auto size = fs::file_size(container);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    EXPECT_NE(run_import(folder_ / "quad.dxf", container), 0);
    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    EXPECT_EQ(fs::file_size(container), size);
    EXPECT_EQ(fs::directory_iterator(sub)->path().filename(), "c.vdb");
}

// A container that cannot be written (here its folder is a file, which fails for root too) is
// named with the system's reason; the report of what was imported is not printed, since nothing
// of it was stored.
TEST_F(ImportTool, AContainerThatCannotBeWrittenGetsNoReportOfAnImport) {
#ifdef VEMO_IMPORT_TOOL
    std::ofstream(folder_ / "notes.txt") << "plain text\n";
    const fs::path out = folder_ / "out.txt", err = folder_ / "err.txt";
    const std::string command =
        std::string("'") + VEMO_IMPORT_TOOL + "' quad.dxf notes.txt/c.vdb >out.txt 2>err.txt";
    const std::string in_folder = "cd '" + folder_.string() + "' && " + command;
    const int status = std::system(in_folder.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(out), "");
    EXPECT_EQ(read(err), "notes.txt/c.vdb: cannot write: Not a directory\nnotes.txt/c.vdb: left unchanged\n");
#endif
}

// A named pipe in the container's place: the tool neither waits for a writer nor puts a file in
// the pipe's place.
TEST_F(ImportTool, ANamedPipeInTheContainersPlaceIsRefusedAndStays) {
    const fs::path pipe = folder_ / "pipe.vdb";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const int status = run_import(folder_ / "quad.dxf", pipe, "timeout 60 ");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    EXPECT_EQ(names(), (std::set<std::string>{"quad.dxf", "pipe.vdb"}));
}

// A container another process holds open for writing: the import is refused and changes nothing,
// and the other's later save is in the file (not in a file the import replaced).
TEST_F(ImportTool, AContainerOpenForWritingElsewhereIsRefusedAndTheOthersSaveStays) {
    const fs::path container = folder_ / "held.vdb";
    ASSERT_EQ(run_import(folder_ / "quad.dxf", container), 0);
    const VemoFilePath path(container.string(), vrc_NullFileCode, vrc_NullFileCode);
    {
        VemoFileStream s;
        s.setpath(&path);
        s.open(vrx_Perm_ReadWrite, false, false, false);
        VemoFormattedStream c(&s);
        EXPECT_NE(WEXITSTATUS(run_import(folder_ / "quad.dxf", container)), 0);
        c.open_chunk(vrf_fourcc("note"), 1);
        c.write("saved meanwhile", 15);
        c.close();
        s.close();
    }
    VemoFileStream s;
    s.setpath(&path);
    s.open(vrx_Perm_ReadOnly, false, false, false);
    VemoFormattedStream c(&s);
    EXPECT_NE(c.get_chunk(c.get_chunk_type_node(vrf_fourcc("note")), 1), nullptr);
    const VemoFSChunkTypeNode* shapes = c.get_chunk_type_node(vrf_fourcc("3DSh"));
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->chunks.size(), 1u);
}
