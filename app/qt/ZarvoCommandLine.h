// ZarvoCommandLine: what Zarvo is started with. Qt's own options (-platform, -display, -style...)
// go to Qt, which takes them out; "--" ends the options, so that a document whose name starts
// with "-" can be named after it. Zarvo's own options are --help (-h) and --print-resources; any
// other argument that starts with "-" is an option no one knows, not a document.
#pragma once

#include <string>
#include <vector>

class ZarvoCommandLine {
public:
    // The exit status for an option that no one knows.
    static constexpr int usageStatus = 2;

    // Splits the arguments at the first "--": Qt is given only what comes before it.
    ZarvoCommandLine(int argc, char** argv);
    ZarvoCommandLine(const ZarvoCommandLine&) = delete;
    ZarvoCommandLine& operator=(const ZarvoCommandLine&) = delete;

    // The arguments for the QApplication: the program's name and those before "--". Qt keeps
    // both and takes its own options out of them; they live as long as this object.
    int& qtArgc() { return qtArgc_; }
    char** qtArgv() { return qtArgv_.data(); }

    // --help or -h before "--" (the values of Qt's options aside). It is looked at before Qt
    // starts, so that it works without a display.
    bool helpAsked() const;
    // How to start Zarvo, as --help prints it.
    static std::string usage();

    // qtArgv sorted into Zarvo's options and the documents (with every argument after "--");
    // Qt's options, before Qt took them out or those it left (of another platform), are passed
    // over with their values. False at the first option no one knows. Called before Qt starts,
    // so that such an option is told without a display too, and again once Qt took its own.
    bool parse();
    const std::vector<std::string>& documents() const { return documents_; }
    bool printResources() const { return printResources_; }
    // What is written on stderr for the option no one knows.
    std::string unknownOptionMessage() const;

private:
    std::vector<char*> qtArgv_;
    int qtArgc_ = 0;
    std::vector<std::string> afterEnd_;
    std::vector<std::string> documents_;
    bool printResources_ = false;
    std::string unknown_;
};
