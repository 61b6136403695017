// Writing a file that a program run as root opens on someone's word (the traffic log, a
// recording, a batch's report): what is opened is never a link followed at the last moment, never
// a FIFO that blocks the open, and is kept only if it is a regular file, looked at once it is
// open, since the name may have been given to something else after it was looked at. POSIX only:
// on Windows the callers open their files as the system and Qt do.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::files {

#ifndef _WIN32
struct Opened
{
    int fd = -1;
    int error = 0;           // errno when the open itself failed
    bool notRegular = false; // what was opened is no regular file (and was closed again)
    unsigned long links = 0; // names the file has in the file system
};

// Opens path for writing, created if missing, appending or not; the descriptor blocks again once
// it is known to be a regular file.
Opened openRegular(const std::string &path, bool append);

// Writes every byte, again after an interruption. 0, or the errno of the failure (ENOSPC for a
// write that took nothing); done counts the bytes written either way.
int writeAll(int fd, const char *data, std::size_t size, std::size_t &done);
#endif

} // namespace quorvel::files
