#pragma once
// The update packet: the files of the "updatefiles" folder beside the program, sent to
// running agents inside one command packet ("CMUPDATE"), section by section (operation 7
// of the host jobs waits for "OK" after each ":ES:" and after ":EOD:").
//
//   CMUPDATE
//   FILE: name*size*CRC-32 as 8 upper-case hex digits*1     (per file, in name order)
//   Base64WithChecksum of each 4096-byte block, one line each
//   :ES:
//   :EOD:
#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kUpdateCommand[] = "CMUPDATE";
inline constexpr char kUpdateFilesFolder[] = "updatefiles";
inline constexpr char kUpdatePacketCopyName[] = "updatepacket.txt";
inline constexpr char kUpdateFileLinePrefix[] = "FILE: ";
inline constexpr int kUpdateBlockSize = 4096;
// Beyond this the packet is refused: an agent keeps the whole packet in memory.
inline constexpr qint64 kMaxUpdatePacketBytes = 64 * 1024 * 1024;

struct TUpdatePacketOptions {
    QString Folder;                        // empty: "updatefiles" in the program folder
    QString CopyFolder;                    // where "updatepacket.txt" goes; empty: the data folder
    QByteArray CodePage = "windows-1252";  // file names and the copy are in the agent code page
    qint64 MaxBytes = kMaxUpdatePacketBytes;
};

struct TUpdatePacket {
    QStringList Lines;
    // One line per file left out (unreadable, or a name the packet cannot carry).
    QStringList Skipped;
};

// The lines of the packet for the folder. Each file is read once: its size, CRC and
// blocks come from the same bytes. Fails (with the message to show) when the folder
// cannot be listed, a file's name would lead the agent out of its folder, or the packet
// would pass MaxBytes.
Result<TUpdatePacket> BuildUpdatePacketLines(const TUpdatePacketOptions &options = {});

// Appends the packet to `packet`, logs the files left out, and saves the packet as
// "updatepacket.txt". False with the error to show when the
// list is missing or the packet could not be built or saved.
bool BuildUpdatePacket(QStringList *packet, QString *error, const TUpdatePacketOptions &options = {});

} // namespace kvl
