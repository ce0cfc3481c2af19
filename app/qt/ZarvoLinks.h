// Addresses and file names that Zarvo hands to the desktop: one place, so that a new forum page
// or a renamed help file changes one line.
#pragma once

// The maker's forum page, opened by "Zarvo Forum" in the Help menu.
inline constexpr const char* zarvoForumUrl = "https://forum.brevlo.example/zarvo";

// The help document, looked for beside the program (then in its resources folder).
inline constexpr const char* zarvoHelpFileName = "Documentation.html";
