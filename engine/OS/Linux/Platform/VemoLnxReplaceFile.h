// Replacing a whole file so that a crash leaves either the old or the new contents: the new
// bytes are written beside the file, synced, renamed over it, and the folder is synced. A
// symbolic link stays a link: the file it leads to is replaced. The replacement keeps the
// owner, group, permissions, access list and the other extended attributes this process may
// copy of the file it replaces; a new file gets 0666 less the umask, as any file the engine
// creates (the system applies the umask, which is never changed here: another thread may be
// creating a file at the same moment).
//
// Links are followed only where the system follows them for this process: not on a file system
// mounted nosymfollow (ELOOP), and, while fs.protected_symlinks is on, not a link in a sticky
// world-writable folder unless the link is this process's user's or the folder owner's
// (EACCES); chains of links are followed link by link, each with the system's consent. Only the
// file the system reached following the link is replaced: when a link read by hand leads
// elsewhere (its name held something else while the system followed it), the save fails with
// EAGAIN. A link that leads to no file yet makes the file at its end: the system makes it
// through the link, as opening it to create would, and the new contents replace it (a crash
// meanwhile may leave it empty; a failed save removes it). The file is renamed into place within
// the folder the system found, so a link put anywhere on the way meanwhile cannot send it
// elsewhere.
//
// Where the system keeps this process from opening to create another user's file in a sticky
// folder such as /tmp (fs.protected_regular; not when that user owns the folder), that file is
// neither replaced nor written: EACCES, and it stays as it was.
//
// A file that the replacement could not keep in the same hands (saved by a member of its group
// who is not its owner, or by its owner into a group the owner is not in) or whose access list
// could not be copied is written in place instead, so that nobody loses access to it; a crash
// may then leave it half written. The old bytes the new ones cover are first copied to an
// unnamed file beside it (so memory use does not grow with the file, but the folder's file
// system needs room for them); when the new bytes cannot be written whole, the old ones are
// written back and the error returned. Only when the disk fails to record the cut of an old
// tail longer than the new bytes, after the new bytes are on it, does the error come with the
// new contents in the file.
//
// Only a regular file is replaced: a named pipe, a device, a socket or a folder in its place is
// refused and left as it is (renaming over it would take it away, and /dev/null would become a
// file). The temporary file beside it has a short name of its own, so that a file whose name has
// the largest length the folder allows can be replaced as well.
#pragma once

#include <cstddef>
#include <string>

// 0 or the errno value of the step that failed (EISDIR for a folder, EINVAL for any other file
// that is not a regular one or a path with a NUL byte, ENAMETOOLONG for a path longer than the
// system takes, ELOOP or EACCES for a link the system does not follow, EACCES for a file the
// system protects as above, EAGAIN for a file that was changed or moved while it was being
// replaced, ENOMEM when memory ran short, EFBIG before anything is written for more bytes than
// the process's file size limit where passing it would kill the process); the file is then
// unchanged (but for the failed cut above) and no temporary file is left behind. The one
// exception is the last step, the sync of the folder after the new file took the name: when it
// fails (or the folder cannot be opened for it), its errno value is returned with the new
// contents in place, since they are not known to have reached the disk. Never throws.
int vrf_linux_replace_file(const std::string& path, const void* data, size_t size);

// Makes a new file beside `path` (in the folder its name is in) for contents written in steps
// and renamed over `path` once whole: a hidden short name no file had (made with O_CREAT |
// O_EXCL, never through a link), whatever the length of the name beside it, created 0666 less
// the umask and opened to read and write. The descriptor, with `temp` set to the new file's
// path; or -1 with errno set (ENOENT and the like for the folder, EINVAL for a path with a NUL
// byte). Never throws but for memory.
int vrf_linux_create_beside(const std::string& path, std::string& temp);

// True while the open file fd is still the file path designates: another process may have
// replaced or deleted it since it was opened.
bool vrf_linux_still_named(int fd, const std::string& path);
