// Replacing a whole file so that a crash leaves either the old or the new contents: the new
// bytes are written beside the file, synced, renamed over it, and the folder is synced. A
// symbolic link stays a link: the file it leads to is replaced. The replacement keeps the
// owner, group, permissions, access list and the other extended attributes this process may
// copy of the file it replaces; a new file gets 0666 less the umask, as any file the engine
// creates (the system applies the umask, which is never changed here: another thread may be
// creating a file at the same moment).
//
// A file that the replacement could not keep in the same hands (saved by a member of its group
// who is not its owner, or by its owner into a group the owner is not in) or whose access list
// could not be copied is written in place instead, so that nobody loses access to it; a crash
// may then leave it half written. When the new bytes cannot be written whole, the old ones are
// written back and the error returned.
//
// Only a regular file is replaced: a named pipe, a device, a socket or a folder in its place is
// refused and left as it is (renaming over it would take it away, and /dev/null would become a
// file). The temporary file beside it has a short name of its own, so that a file whose name has
// the largest length the folder allows can be replaced as well.
#pragma once

#include <cstddef>
#include <string>

// 0 or the errno value of the step that failed (EISDIR for a folder, EINVAL for any other file
// that is not a regular one); the file is then unchanged and no temporary file is left behind.
int vrf_linux_replace_file(const std::string& path, const void* data, size_t size);
