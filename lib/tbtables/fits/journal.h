// The files of a FITS change as CFITSIO sees them: an I/O driver of
// CFITSIO's (URL type "tbfj://", registered by fits/calls.cpp) whose files
// are descriptors this code opened itself, so that CFITSIO never opens a
// file of a change by name, and every byte it writes passes here.
//
// A change is made in one of three ways (the handle's mode):
//   JOURNAL  in the file itself, under a rollback journal beside it
//            ("<file>.tbfj"); for changes that move no byte after them:
//            cells, rows in the padding of a data unit or appended to the
//            last extension, keywords that fit in a header's blocks, a new
//            extension at the end.
//   COPY     on a whole copy beside the file, renamed over it at close;
//            a change in JOURNAL mode moves here, the file rolled back,
//            as soon as it would move later bytes (a header or data unit
//            growing into what follows it, columns or rows inserted or
//            removed), so that no reader ever sees bytes in flight.
//   NEW      a new file made beside its name and linked into place at close
//            (a new FITS file, a replaced extension, a deleted one).
//   READ     no change: a file opened to be read. CFITSIO reads it lazily,
//            block by block, so a change landing in place while it is open
//            could put blocks from after the change beside blocks read
//            before it; every read checks that nothing landed since the
//            open, and fails with "FITS file `...' was changed by another
//            writer while it was read" when something did.
//
// Journal mode keeps every write into a block of the old file in memory
// until close (or until it holds more than a bound, when the blocks of data
// units are written early, journaled first). At close, in order: the
// journal gets the old size, the original of each block that changes and a
// completion record, and is synced (with its directory when it is new);
// the data blocks are written; where a header will count bytes past the
// old end, those bytes are synced first; the block at the old end and the
// changed header blocks are written; the file is synced; the journal is
// removed. A small change within the old size (cells, keywords, rows in a
// data unit's padding) thus costs three syncs (journal, directory, file),
// one growing past the old end four. Other readers see the file as it was
// or as the change leaves it at every instant, apart from the values of
// changed cells; no header ever counts bytes not yet in the file.
//
// The journal's removal is not synced: a journal found by the next open
// whose completion record matches the file (the size the change leaves,
// the check of each block written after the last sync) belongs to a change
// that landed whole, and is removed with the file kept; any other journal
// is rolled back. A change given up drops its completion record before its
// rollback, so that it never lands later. A change that replaces the file
// (a copy or a new file renamed over it) syncs the directory first, so
// that no journal removed unsynced comes back beside another file.
//
// Journal layout (integers little-endian, as this host writes them; the
// journal is read back only on the host that wrote it):
//   0   16  magic "TBFJOURNAL-1\n\0\0\0"
//   16   8  size of the file before the change, in bytes
//   24   8  FNV-1a 64 of bytes 0..23
//   then records of 2896 bytes: 8 offset of a block, 2880 its original
//   bytes, 8 FNV-1a 64 of the 2888 before. A record cut short or failing
//   its check ends the journal (it was never synced, so its block was never
//   written).
//   then, written with the last records, a completion record: 8 offset -1,
//   8 size of the file after the change, 8 count n, n times (8 offset of a
//   block, 8 check of its 2880 bytes after the change: FNV-1a 64 steps over
//   eight-byte words, each followed by h ^= h >> 29), 8 FNV-1a 64 of the
//   record's bytes before it from its own seed (so that a reader of records
//   stops there). A journal without one is always rolled back.
#pragma once

#include <string>
#include <vector>

enum TbfjMode { TBFJ_JOURNAL, TBFJ_COPY, TBFJ_NEW, TBFJ_READ };

// One HDU of a file as its headers' sizes lay it out (byte offsets).
struct TbfjHdu {
    long long head = 0;  // first byte of the header
    long long data = 0;  // first byte of the data
    long long end = 0;   // end of the data's last block
};

// A handle on `file` for a change in JOURNAL mode: fd is open read-write on
// the file and holds its writer's lock; layout is the file's HDUs, the last
// one ending the file. The handle owns fd from here on.
int tbfj_journal(int fd, const std::string& file, const std::vector<TbfjHdu>& layout);
// A handle for a new file `temp` being made beside `file` (TBFJ_NEW):
// fd is open on temp; lock is the writer's lock of file (-1: none), owned by
// the handle from here on.
int tbfj_new(int fd, const std::string& temp, const std::string& file, int lock);
// A handle for reading `file` (TBFJ_READ), opened once no change is
// landing in it (a landing one is waited for, a killed one rolled back, as
// by tbfj_recover). The handle goes when CFITSIO closes it (or with
// tbfj_abandon, when CFITSIO never opened it).
int tbfj_reader(const std::string& file);
// Whether a read of the reader `handle` failed: CFITSIO may keep a block
// it read after the change, so every later call on it must fail too (its
// message is then the one tbfj_take_read_failure gives).
bool tbfj_read_failed(int handle);
// The message of a reader's failed read since the last call, cleared; empty
// when none. CFITSIO reports such a read as a plain read error.
std::string tbfj_take_read_failure();
// The name of the handle's file as the caller gave it (for messages).
std::string tbfj_file(int handle);
// The name CFITSIO opens the handle by ("tbfj://<n>").
std::string tbfj_url(int handle);
// The handle's descriptor on the bytes CFITSIO sees (the file, its copy or
// the new file).
int tbfj_fd(int handle);
// The descriptor holding the writer's lock of a COPY or NEW handle's file
// (the old file; -1: none).
int tbfj_lock(int handle);
// Tells the handle which CFITSIO file reads and writes it, so that it can
// see a change move its HDUs.
void tbfj_attach(int handle, void* cfitsio_file);
// Before a CFITSIO call that moves bytes after the current HDU's header
// (columns or rows inserted or removed) or may grow the header past its
// blocks: in JOURNAL mode, when the HDU (whose header starts at head) is one
// of the old file, the change moves to a copy. False when it cannot (the
// change has failed).
bool tbfj_before_move(int handle, long long head);
// A flush of the change: what CFITSIO wrote so far lands as it would at
// close, and what follows is a change of its own. Raises on failure, after
// which the change cannot land.
void tbfj_checkpoint(int handle);
// A failure met by the change (an I/O error CFITSIO reported, or any
// error of the calling code): nothing of the change may reach the file.
void tbfj_fail(int handle, const std::string& why);
// Completes the change once CFITSIO closed the handle: the journal's
// commit, or the copy or new file checked (every HDU where its headers say,
// the last ending the file, `hdus` HDUs when above 0) and put in place.
// Raises on failure, and then leaves the file as it was. The handle is gone
// afterwards in both cases.
void tbfj_commit(int handle, int hdus);
// Abandons the change: the file as it was, what was made beside it removed.
// Never raises. The handle is gone afterwards.
void tbfj_abandon(int handle);

// Rolls back the change a killed process left in `file` (its journal
// beside it), before anything of the file is read. lock is the caller's
// writer's lock of the file, or -1: the lock is then taken here while
// rolling back; a live writer's journal is waited for a bounded time, then
// refused. Raises when the journal cannot be rolled back (the caller may
// not write the file or its directory), naming the journal.
void tbfj_recover(const std::string& file, int lock);
// The journal's name for a file (links resolved).
std::string tbfj_journal_name(const std::string& file);

// The HDUs of the file open as fd, laid out by their headers' sizes (never
// guessed from the data); raises, naming `file`, when the file does not end
// where its last HDU does or a header is cut short.
std::vector<TbfjHdu> tbfj_layout(int fd, const std::string& file);

// The driver's entry points, registered with CFITSIO by fits/calls.cpp.
struct TbfjDriver {
    int (*open)(char* name, int rwmode, int* handle);
    int (*create)(char* name, int* handle);
    int (*truncate)(int handle, long long size);
    int (*close)(int handle);
    int (*size)(int handle, long long* size);
    int (*flush)(int handle);
    int (*seek)(int handle, long long offset);
    int (*read)(int handle, void* buffer, long nbytes);
    int (*write)(int handle, void* buffer, long nbytes);
};
const TbfjDriver& tbfj_driver();
