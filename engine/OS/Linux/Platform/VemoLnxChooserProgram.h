// VemoLnxChooserProgram: the desktop's file chooser as a program, zenity or else kdialog,
// found on PATH and started without a shell; its answer is read from its standard output.
#pragma once

#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxFileDialog.h"

class VemoLnxChooserProgram {
public:
    // unavailable when neither program is on PATH.
    static VemoFileDialogAnswer run(const VemoFileDialogRequest& request, std::string& chosen_path);
    // The argument lists, program name first.
    static std::vector<std::string> zenity_arguments(const VemoFileDialogRequest& request);
    static std::vector<std::string> kdialog_arguments(const VemoFileDialogRequest& request);
    // The executable file of that name in a folder of PATH; empty when there is none.
    static std::string find_program(const std::string& name);
    // The chosen file of the program's output: the whole output less its one final newline, since
    // a file's name may hold newlines. False, with what the answer is instead, when the output does
    // not end in a newline (it was cut short) or is not the absolute path of a file
    // (vrf_linux_dialog_path_refusal). The path is the output's bytes: a host path.
    static bool path_of_output(const std::string& output, std::string& path, const char*& refusal);
    // Runs the program with the arguments (no shell), its standard input from /dev/null, and
    // collects its standard output. False when it cannot be started or does not exit with 0.
    // Output past 64 KiB is not read: the program's pipe is closed and cut is set.
    static bool run_program(const std::string& path, const std::vector<std::string>& arguments,
                            std::string& output, bool& cut);
};
