#pragma once
// The entries of a directory read straight from it: the names alone, without the file
// information a QDir listing gathers for each. Start-up lists thousands of host folders,
// and a search without regard to case reads a whole folder.
#include <QByteArrayView>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace kvl {

// Whether the bytes are plain ASCII: a name made of them decodes and compares as bytes.
inline bool IsAsciiBytes(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls take(name, type) for every entry of the open directory `dir` but "." and "..",
// type being the entry's d_type, in the order the directory gives them.
template <typename Take>
void ReadDirectory(int dir, Take &&take)
{
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t filled = ::getdents64(dir, buffer, sizeof(buffer));
        if (filled <= 0)
            break;
        for (ssize_t at = 0; at < filled;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            take(name, entry->d_type);
        }
    }
}

// Whether an entry ReadDirectory gave is a folder. A link counts as what it points to;
// a file system that does not give the type is asked.
inline bool IsFolderEntry(int dir, const char *name, unsigned char type)
{
    if (type != DT_UNKNOWN && type != DT_LNK)
        return type == DT_DIR;
    struct stat info {};
    return ::fstatat(dir, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

} // namespace kvl
