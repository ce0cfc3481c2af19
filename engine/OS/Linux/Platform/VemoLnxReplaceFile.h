// Replacing a whole file so that a crash leaves either the old or the new contents: the new
// bytes are written beside the file, synced, renamed over it, and the folder is synced. A
// symbolic link stays a link: the file it leads to is replaced. The replacement keeps the
// permissions of the file it replaces (0644 less the umask for a new file).
#pragma once

#include <cstddef>
#include <string>

// 0 or the errno value of the step that failed; the file is then unchanged and no temporary
// file is left behind.
int vrf_linux_replace_file(const std::string& path, const void* data, size_t size);
