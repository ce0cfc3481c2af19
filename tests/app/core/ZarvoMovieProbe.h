// Looks at a movie file with the ffprobe and ffmpeg programs: its track, its packets and its
// frames decoded to raw A, R, G, B bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace zarvo_movie_probe {

inline std::string shellQuoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The command's standard output (its errors go to `errors` when given, else to ours).
inline std::string run(const std::string& command, std::string* errors = nullptr, int* status = nullptr) {
    std::string line = command;
    std::string errorFile;
    if (errors) {
        char name[] = "/tmp/zarvo-probe-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        errorFile = name;
        line += " 2>" + shellQuoted(errorFile);
    }
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        const int rc = ::pclose(p);
        if (status) *status = rc;
    } else if (status) {
        *status = -1;
    }
    if (errors) {
        errors->clear();
        if (FILE* f = std::fopen(errorFile.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) errors->append(buffer, n);
            std::fclose(f);
        }
        std::remove(errorFile.c_str());
    }
    return out;
}

// key=value lines of the first video stream: codec_name, codec_tag_string, pix_fmt, time_base,
// width, height, and the container's duration as format.duration.
inline std::map<std::string, std::string> streamInfo(const std::string& path) {
    std::map<std::string, std::string> info;
    const std::string out =
        run("ffprobe -v error -select_streams v:0 -show_entries "
            "stream=codec_name,codec_tag_string,pix_fmt,time_base,width,height:format=duration "
            "-of default=nw=1 " + shellQuoted(path));
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (key == "duration") key = "format.duration";
        info[key] = line.substr(eq + 1);
    }
    return info;
}

struct Packet {
    int64_t duration = 0;
    bool key = false;
};

inline std::vector<Packet> packets(const std::string& path) {
    const std::string out = run("ffprobe -v error -select_streams v:0 -show_entries packet=duration,flags -of csv=p=0 " +
                                shellQuoted(path));
    std::vector<Packet> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        Packet p;
        const auto comma = line.find(',');
        p.duration = std::stoll(line.substr(0, comma));
        p.key = comma != std::string::npos && line.find('K', comma) != std::string::npos;
        result.push_back(p);
    }
    return result;
}

// Every frame decoded to A, R, G, B bytes, one after the other; `errors` gets what ffmpeg said.
inline std::string decodedFrames(const std::string& path, std::string* errors) {
    return run("ffmpeg -v error -i " + shellQuoted(path) + " -f rawvideo -pix_fmt argb -", errors);
}

// What `ffmpeg -v error -i <movie> -f null -` says while decoding the whole movie.
inline std::string decodeErrors(const std::string& path, int* status) {
    std::string errors;
    run("ffmpeg -nostdin -v error -i " + shellQuoted(path) + " -f null -", &errors, status);
    return errors;
}

}  // namespace zarvo_movie_probe
