// Where the program's files live on this host: the folder of the program, the resources folder
// the build fills beside it, the current folder and the user's preferences folder.
// Each query answers 0 or an errno value, so that its caller raises with its own place.
#pragma once

#include <string>

// Environment variables that move the application and resources folders (tests run in
// temporary folders this way). The resources folder follows the application folder unless
// it is moved itself.
inline constexpr const char* vrc_ApplicationFolderVariable = "VEMO_APPLICATION_DIR";
inline constexpr const char* vrc_ResourcesFolderVariable = "VEMO_RESOURCES_DIR";
inline constexpr const char* vrc_ResourcesFolderName = "Resources";

// The folder that holds the running program (from /proc/self/exe), without a trailing slash.
int vrf_linux_application_folder(std::string& folder);

// The application folder plus "/Resources" (where the build puts them) when that folder is there;
// else, for a program installed as <prefix>/bin/<name>, <prefix>/share/<name> when that is there;
// else the first. Its variable moves it.
int vrf_linux_resources_folder(std::string& folder);

// The process's current working folder.
int vrf_linux_current_folder(std::string& folder);

// $XDG_CONFIG_HOME (else ~/.config) plus the program's folder, created when missing.
int vrf_linux_preferences_folder(std::string& folder);

// The running program's file name (from /proc/self/exe); empty when it cannot be read.
std::string vrf_linux_program_file_name();

// The name of the program's folder inside the preferences folder; the program's file name
// until the host program sets another.
void vrf_linux_set_program_folder_name(const std::string& name);
std::string vrf_linux_program_folder_name();
