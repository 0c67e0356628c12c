#pragma once
// What reading one session file may cost. A store from another machine is untrusted input: its
// entries, records and pictures are refused beyond these bounds, with a message that says which
// bound the file exceeded.

#include <QtGlobal>

struct TZKSReadLimits {
    // One JSON record: a step, the manifest, an information item, an analysis.
    qint64 MaxRecordBytes = 16LL * 1024 * 1024;
    // Any other entry: a picture, an information stream.
    qint64 MaxEntryBytes = 64LL * 1024 * 1024;
    // Inflated over all the entries of the file, each entry counted once however often it is read.
    qint64 MaxTotalBytes = 1024LL * 1024 * 1024;
    // A picture is decoded only within these bounds (a 5600x5600 picture takes 125 MB decoded).
    int MaxPictureSide = 16384;
    qint64 MaxPicturePixels = 24LL * 1000 * 1000;
    // Records a manifest may list (steps, pictures, streams): a store holds at most 262,144
    // entries (ZKZip::MaxEntries).
    int MaxRecords = 262144;
};

struct TZKSReadOptions {
    // A file without "manifest.json" (an unfinished or damaged store) is read from its entries.
    bool Recover = false;
    TZKSReadLimits Limits;
};
