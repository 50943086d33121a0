// Replacing a file by a new one built beside it.
//
// Every rewrite and every output that replaces a file goes through here, so
// that none can be steered onto another file, none removes a file it did
// not make, and a replaced file keeps its owner, group, mode, access lists
// and extended attributes:
//
// - The name is resolved through symbolic links first: the new file is made
//   beside the file the name leads to and takes that file's place, so a
//   table reached through a link is the one that changes and the link stays.
//   That directory is then opened once, and every later step (making the
//   temporary, checking names, renaming, removing, syncing) works relative
//   to that descriptor: a directory renamed or swapped for a link while the
//   change runs cannot move it elsewhere. A caller that holds the file open
//   (a table open for update) names its handle, and the name must still lead
//   to that very file.
// - A file with more than one hard link is refused: renaming over one name
//   would leave the other names on the old content.
// - The temporary has a name no other process can guess and is created
//   exclusively, never through a link, and is written through its
//   descriptor (HRT_REPLACE_FILE); or, for writers that must create the
//   file themselves by name, it is a name inside a fresh directory of mode
//   0700 that nobody else can enter (HRT_REPLACE_DIR), reached through that
//   directory's descriptor (/proc/self/fd/N/...) so that a directory put in
//   its place is never written into. A descriptor on it, holding a lock,
//   stays open until the end: the lock tells a sweep that its maker still
//   runs. A private directory holds a mark written by its maker that names
//   the directory's own device and inode: a sweep removes only directories
//   that carry it.
// - The commit checks that the temporary (and the private directory) are
//   still the ones made, that the directory's path still leads to the
//   directory opened and that the file replaced is still the one found at
//   the start; gives the temporary the old file's owner, group, mode and
//   extended attributes (a new file gets 0666 less the umask), syncs it,
//   renames it over the file, checks that the name now leads to the file
//   made, and syncs the directory. Any of these that fails is an error,
//   never a success. When the process may not give the file its old owner,
//   group or attributes, the rewrite still happens, the set-id bits are
//   dropped and a warning names the change.
//
// Temporaries are named "<prefix><pid>_<12 characters><ext>" (the last four
// characters check the rest). Anyone can form such a name, so a sweep
// removes only what carries proof that this code made it: of its own prefix
// and name form, owned by the caller, a regular file with a single link
// whose maker's mark (an extended attribute written through the descriptor
// it was created on, naming the file itself, taken off before the commit's
// rename) is on it, or, in directory form, a directory holding its maker's
// mark and only such files; never opened when special, and only when its
// maker is gone. What cannot be proved so (a file system without such
// attributes among them) is left in place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

enum : int {
    HRT_REPLACE_FILE = 0,  // the temporary is an empty file, created here
    HRT_REPLACE_DIR = 1,   // the temporary is a free name inside a private directory
};

inline constexpr int HRT_ERR_OWNER = 715;  // warning: a replaced file could not keep its owner, group or attributes

// A replacement in progress. Movable, not copyable; the destructor abandons
// one that was not committed (the temporary goes, the target stays).
struct hrt_replace {
    std::string target;  // host path of the file replaced: the name with its links resolved
    std::string temp;    // host path of the temporary; empty once committed or abandoned
    std::string pdir;    // HRT_REPLACE_DIR: the private directory holding temp
    int fd = -1;         // open on temp (file form) or pdir (directory form); holds the lock
    bool existed = false;  // target existed at the start
    bool no_replace = false;  // the commit must not replace a file that appeared meanwhile
    struct stat old{};     // target's status at the start
    dev_t dev = 0;         // the temporary's device and inode (file form)
    ino_t ino = 0;
    int dirfd = -1;        // the target's directory, opened once at the start
    std::string dir;       // its path ("" for the working directory), for messages and the path check
    std::string tleaf;     // the target's name inside dirfd
    std::string leaf;      // the temporary's name inside dirfd (file form) or the private directory
    std::string pleaf;     // directory form: the private directory's name inside dirfd
    struct stat pst{};     // directory form: the private directory as made

    hrt_replace() = default;
    hrt_replace(const hrt_replace&) = delete;
    hrt_replace& operator=(const hrt_replace&) = delete;
    hrt_replace(hrt_replace&& o) noexcept;
    hrt_replace& operator=(hrt_replace&& o) noexcept;
    ~hrt_replace();
};

// Starts replacing the file `name` (a host path, already expanded): resolves
// its links, refuses a target that is not a regular file or has other hard
// links, removes stale temporaries of `prefix` in the target's directory and
// makes the temporary. `ext` ends the temporary's name (file form) or is
// unused (directory form, where the temporary has the last component of
// `name` inside the private directory, so a writer that reads the format
// from the extension writes the format asked for). Raises a run-time error on failure.
void hrt_replace_begin(hrt_replace& r, const std::string& name, const char* prefix, const char* ext, int form);
// The same for a file the caller holds open as run-time handle `held`
// (hrt_file.h; 0: none): the name must lead to that very file, else the
// replacement is refused and nothing is made.
void hrt_replace_begin(hrt_replace& r, const std::string& name, const char* prefix, const char* ext, int form,
                       int held);

// File form: a run-time handle (hrt_file.h) of the given type, open for
// reading and writing on the temporary through its descriptor. It stays
// valid after the commit, on the file then under the target's name, and
// holds the lock the temporary was made with (the writer's lock, hrt_file.h)
// until it is closed. The caller flushes it before the commit.
int hrt_replace_open(hrt_replace& r, int type);

// Puts the finished temporary in the target's place (see above). With
// no_replace set, a target that exists by then is not replaced
// (HRT_ERR_EXISTS). Raises on failure; the target is then as it was, except
// that a failed sync of the directory is reported after the rename.
void hrt_replace_commit(hrt_replace& r);

// As hrt_replace_commit, but neither the new file nor its directory is
// synced: for a file replaced again and again while one writer holds it,
// whose last state hrt_replace_sync makes durable. A kill leaves the old or
// the new file under the name, as the durable commit does.
void hrt_replace_commit_unsynced(hrt_replace& r);

// Syncs the file `target` (a resolved host path) and its directory, so that
// what unsynced commits put under the name survives a crash of the system.
// A name that leads to no file any more is left alone. Raises on failure.
void hrt_replace_sync(const std::string& target);

// Abandons the replacement: the temporary is removed when it is still the
// file made for it. Never raises.
void hrt_replace_abort(hrt_replace& r);

// Makes the temporary (file form) a byte copy of the file `from`. Raises on
// failure.
void hrt_replace_fill(hrt_replace& r, const std::string& from);

// Removes from dir (a directory path, "" for the working one) the
// temporaries of `prefix` and `ext` that processes now gone left behind.
void hrt_replace_sweep(const std::string& dir, const char* prefix, const char* ext);

// Test hook: called at the named steps of every replacement, so that tests
// can act as another process would at that instant. nullptr: none.
enum : int {
    HRT_REPLACE_AT_BEGIN = 1,   // the temporary (or private directory) was just made
    HRT_REPLACE_AT_COMMIT = 2,  // the commit starts
    HRT_REPLACE_AT_RENAME = 3,  // every check done, the rename comes next
};
void hrt_replace_set_hook(void (*hook)(int at, const hrt_replace& r));

// A temporary name of this form for process pid (for tests: a file given
// such a name by hand carries no maker's mark and is never swept):
// "<prefix><pid>_<12 characters><ext>".
std::string hrt_replace_temp_name(const char* prefix, long pid, const char* ext);

// The file a name leads to through its symbolic links (the name itself when
// it is none, or missing). Raises on a loop.
std::string hrt_replace_resolve(const std::string& name);
