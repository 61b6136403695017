// Writing a file that a program run as root opens on someone's word (the traffic log, a
// recording, a batch's report, the ledger's own files): what is opened is never a link followed at
// the last moment, never a FIFO that blocks the open, and is kept only if it is a regular file,
// looked at once it is open, since the name may have been given to something else after it was
// looked at. A record appended is on disk whole or not at all.
//
// Descriptors are the C library's on both systems. On POSIX a path is the system's bytes; on
// Windows it is UTF-8, and a link there is the system's to follow, as elsewhere on Windows.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::files {

struct Opened
{
    int fd = -1;
    int error = 0;           // errno when the open itself failed
    bool notRegular = false; // what was opened is no regular file (and was closed again)
    unsigned long links = 0; // names the file has in the file system
    long long size = 0;      // its length when opened
};

struct OpenAs
{
    bool append = false;
    bool alsoRead = false;  // opened for reading as well (a FIFO then opens, and is refused)
    bool ownerOnly = false; // a file made here is readable and writable by its owner alone
};

// Opens path for writing, created if missing; the descriptor blocks again once it is known to be
// a regular file.
Opened openRegular(const std::string &path, const OpenAs &as);
inline Opened openRegular(const std::string &path, bool append)
{
    OpenAs as;
    as.append = append;
    return openRegular(path, as);
}

// Writes every byte, again after an interruption. 0, or the errno of the failure (ENOSPC for a
// write that took nothing); done counts the bytes written either way.
int writeAll(int fd, const char *data, std::size_t size, std::size_t &done);

// Appends the whole record, or takes back the part that went (a disk filling up midway), so that
// the file holds whole records and the next one starts where this one would have. 0 or the errno.
int appendWhole(int fd, const char *data, std::size_t size);

// Everything written is on disk: with dataOnly, the data and what is needed to read it back, not
// the times. 0 or the errno.
int syncToDisk(int fd, bool dataOnly = false);

// Closes fd; 0 or the errno (some file systems say only here that a write was lost).
int closeFile(int fd);

} // namespace quorvel::files
