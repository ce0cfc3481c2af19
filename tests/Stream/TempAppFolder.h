// A temporary application folder with its Resources folder, a preferences home and a current
// folder of its own; the environment and the current folder are restored afterwards.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

#include "OS/Linux/Platform/VemoLnxFolders.h"

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class TempAppFolder {
public:
    TempAppFolder()
        : root_(make_root()),
          app_env_(vrc_ApplicationFolderVariable, (root_ / "app").c_str()),
          res_env_(vrc_ResourcesFolderVariable, nullptr),
          xdg_env_("XDG_CONFIG_HOME", (root_ / "config").c_str()) {
        std::filesystem::create_directories(app() / "Resources");
        std::filesystem::create_directories(root_ / "work");
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "work");
    }
    ~TempAppFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_cwd_, ec);
        std::filesystem::remove_all(root_, ec);
    }
    TempAppFolder(const TempAppFolder&) = delete;
    TempAppFolder& operator=(const TempAppFolder&) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path app() const { return root_ / "app"; }
    std::filesystem::path resources() const { return root_ / "app" / "Resources"; }
    std::filesystem::path work() const { return root_ / "work"; }
    std::filesystem::path config() const { return root_ / "config"; }

    static void put(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string get(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static std::filesystem::path make_root() {
        std::string templ = (std::filesystem::temp_directory_path() / "vemo-files-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        // The canonical form, so that designations compare equal to what the tests build.
        return std::filesystem::canonical(templ);
    }

    std::filesystem::path root_;
    ScopedEnv app_env_;
    ScopedEnv res_env_;
    ScopedEnv xdg_env_;
    std::filesystem::path old_cwd_;
};
