// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing a file we own (settings.ini, a photo being tagged) whole and atomically.
//
// The file's folder is resolved once and kept open as a descriptor; every later step (opening
// the file, the temporary file, the final check and the rename) is relative to that descriptor,
// so nothing can redirect the write between the check and the rename:
//   1. open the folder; open the file in it with O_NOFOLLOW | O_NONBLOCK; anything that is not a
//      regular file is refused. The caller may read the old content from Fd().
//   2. a file the user could not write in place is not replaced (EACCES, or EROFS), even when
//      the folder is writable.
//   3. the new content goes to ".<name>.<8 random letters>.ormelin-tmp" in the same folder,
//      created with O_EXCL and mode 0600 from its first byte; it gets the old file's permission
//      bits (and owner, where allowed), or the caller's mode for a new file, once it is filled.
//      When the owner cannot be kept (another user's file, now ours), set-uid, set-gid, sticky
//      and write-for-all are dropped.
//   4. the file is synced; right before the rename the name must still refer to the file that was
//      opened (same device and inode), or still be free for a new file; else nothing is replaced.
//   5. renameat over the name; the folder is synced.
// Any failure removes the temporary file and leaves the old file byte for byte as it was. A file
// size limit is reported as EFBIG (SIGXFSZ, left at its default, is ignored process-wide from
// the first save on).
// Temporary files of this writer older than ten minutes (left by a killed or powerless save) are
// removed from the folder by the next successful save there.
#include "files/Io.h"
#include "files/Result.h"
#include "files/UserFile.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Whether a replacement is synced to the disk (file and folder) before it counts as done.
// Only measurements, fuzzers and tools that sync themselves use Unsynced.
enum class Durability { Synced, Unsynced };

// How the last part of the path is opened when it is a symbolic link.
//   Follow: the link is followed once, when the writer opens the file; the link stays a link and
//           the file it names is replaced (settings.ini kept elsewhere by the user). Only a link
//           the kernel's own rule for shared folders would follow, and tighter: the user's own
//           link, or one in a folder nobody else can write (owned by the user or root, no group
//           or other write bit, not sticky); any other fails with ELOOP.
//   Refuse: the writer fails with ELOOP (a photo being tagged, an export: another user who can
//           write the folder must not be able to point the rewrite at a file of ours).
enum class LinkRule { Follow, Refuse };

// The outcome of a file operation (files/Result.h).
using FileResult = Result;

struct AtomicFileOptions {
    LinkRule Links = LinkRule::Refuse;
    mode_t NewMode = 0600; // permission bits of a file that did not exist, less the umask
    Durability Sync = Durability::Synced;
};

class AtomicFile {
public:
    // Opens the folder of `path` and, when it exists, the file itself (step 1). Never throws;
    // Status() tells whether that worked (a missing file is no failure: Exists() is false).
    AtomicFile(const std::string& path, const AtomicFileOptions& options);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const FileResult& Status() const { return m_status; }
    // True when the file existed and was opened.
    bool Exists() const { return bool(m_file); }
    // The old file, open read-only at offset 0 (blocking reads); -1 for a new file. Valid until
    // the object is destroyed.
    int Fd() const { return m_file.get(); }
    // fstat of Fd(); zeros for a new file.
    const struct stat& Stat() const { return m_stat; }

    // Writes the new content through `fill` (given the temporary file's descriptor, it returns
    // Ok() or why it failed) and puts it in place (steps 2 to 5). Fails at once when Status()
    // failed. One Replace per object: later calls fail with EALREADY.
    using Fill = std::function<FileResult(int fd)>;
    FileResult Replace(const Fill& fill);

private:
    AtomicFileOptions m_options;
    std::string m_name; // the last part of the resolved path
    UniqueFd m_folder;
    UniqueFd m_file;
    struct stat m_stat { };
    FileResult m_status;
    bool m_used = false;
};

// Replaces `path` with `bytes` through AtomicFile.
FileResult ReplaceFileWith(const std::string& path, std::string_view bytes, const AtomicFileOptions& options);

// The suffix that marks this writer's temporary files, and how old one must be to count as stale.
inline constexpr const char* kTempSuffix = ".ormelin-tmp";
inline constexpr int kStaleTempSeconds = 600;
