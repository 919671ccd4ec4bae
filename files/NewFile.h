// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// New files that never take the place of an existing one: a photo copied into the store, a photo
// a camera library saves under a proposed name.
#include "files/Result.h"
#include "files/UserFile.h"

#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Why a copy failed.
struct CopyOutcome {
    int Error = 0; // errno of the failed open, read, write or sync; 0 otherwise
    bool NotRegular = false; // the source is a FIFO, a device, a socket or a folder

    explicit operator bool() const { return Error == 0 && !NotRegular; }
    // "No space left on device", "not a regular file", ...; empty on success.
    std::string Reason() const;
};

// Copies the contents of the user-supplied file `source` into `target`, a descriptor open for
// writing on a new, empty file of ours, and syncs `target` (unless `flush` is false: a caller
// copying many files flushes them together, FlushFileSystem, before it records them). The source is opened as
// OpenRegularFile does (links followed, never blocking, regular files only); only bytes are
// copied: the target keeps the mode it was created with, never the source's. On failure the
// target may hold part of the data: the caller removes the file it created.
CopyOutcome CopyRegularFile(const std::string& source, int target, bool flush = true);
// The same from `source`, a descriptor of a regular file already open for reading (as
// OpenRegularFile gives it): all of its bytes, from its start, whatever its offset.
CopyOutcome CopyOpenFile(int source, int target, bool flush = true);

// Flushes every file written on the file system that holds `folder` (syncfs): one flush for a
// batch of new files. A failure carries the errno.
Result FlushFileSystem(const std::string& folder);

// Flushes the file at `path` (a photo a library wrote) to the disk. A failure carries the errno.
Result FlushFile(const std::string& path);

// Creates a new, empty file in the folder of `target` under a unique temporary name
// ("." + target's name + "." + random + ".part"), exclusively and without following links,
// with mode 0666 less the umask. Returns it open for writing (close-on-exec) and its path in
// `tempPath`; on failure an empty descriptor and errno in `error`.
UniqueFd CreateTempBeside(const std::string& target, std::string& tempPath, int& error);

// Removes the temporary files a killed or interrupted writer left in `folder` (a descriptor of
// an open folder): the user's own regular files whose names `ours` accepts, last changed more
// than `staleAfter` seconds ago (0: whatever their age, for a writer that holds a lock no other
// writer of such files runs without). Links and other users' files stay.
void SweepTemporaryFiles(
    int folder, const std::function<bool(std::string_view name)>& ours, time_t staleAfter);

// Removes `path` only while that name still refers to the file (`device`, `inode`) we made: a
// file or link someone else put there meanwhile stays. True when it was removed.
bool RemoveIfSameFile(const std::string& path, dev_t device, ino_t inode);

// Gives the file `from` the name `to` (both in one folder) only when nothing at all is at `to`
// (no file, folder or link, dangling or not): renameat2 with RENAME_NOREPLACE, or link + unlink
// where the file system lacks it. Returns 0 when done, EEXIST when the name is taken, else
// errno; on failure `from` is left where it was. Relative names are taken relative to `folder`
// (a descriptor of an open folder; the current one by default).
int RenameNoReplace(const std::string& from, const std::string& to, int folder = AT_FDCWD);
