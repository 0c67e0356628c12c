#pragma once
// Reading stores that were never finished: a host that crashed leaves its ".vamoinsp" without
// "manifest.json", and possibly with a torn last entry. One piece of code serves the viewer
// (opening such a file directly), the recovery command (writing a finished ".vamosess" beside
// it) and the host (recovering what earlier runs left behind when its session starts).
//
// Every function here treats the file as untrusted: sizes, counts and pictures are bounded
// (TZKSReadLimits) and entry names are never used as paths.

#include "inspector/session/sessionstore.h"

#include <memory>

namespace ZKRecovery {

// Raises EZipException when two entries claim the same bytes of the file (one entry listed
// under several names, or overlapping ones): no store is written that way.
void CheckDirectory(const TZKZipDirectory& ADirectory);

// The manifest in AJson, parsed only when the records it lists are within ALimits (counted
// before parsing); raises with a message that says which bound was exceeded.
std::unique_ptr<TZKSupSessionManifest> ReadManifest(const QByteArray& AJson, const TZKSReadLimits& ALimits);

// What a recovered archive left out: the entries found damaged or cut short between and after
// the complete ones, one line each (the torn last entry with how much of it was written).
QStringList DamageNotes(const TZKZipReader& AZip);

struct TManifestRebuild {
    std::unique_ptr<TZKSupSessionManifest> Manifest;
    QStringList Notes;  // what was left out, and why
};
// The manifest of a store without "manifest.json": the one the archive comment holds when it
// reads (the store writes it there while recording), completed by the steps, pictures and
// streams written after it; otherwise built from the entries and "sessioninfo.json".
TManifestRebuild RebuildManifest(TZKSupSessionStore& AStore);

struct TRecovered {
    QString Path;         // the finished store written
    int Steps = 0;        // the session's steps kept (the recovery's own step not counted)
    QStringList Dropped;  // what was left out, and why
};
// The finished store for ASourcePath: beside it, named as the store would have named it when
// finishing (".vamosess"; "<name>.recovered.vamosess" for a file of another extension), never
// over another file. It holds every complete entry, "manifest.json" in the format of a normal
// finish and one log step that says it was recovered and what was left out. The source is only
// read. Raises with the reason, leaving no file behind.
TRecovered RecoverStore(const QString& ASourcePath);

// True when a live process holds the store (the writer's advisory lock).
bool StoreInUse(const QString& APath);

struct TOrphan {
    QString Path;
    QString RecoveredPath;  // empty when not recovered
    QString Message;        // the line logged for it
};
// The unfinished stores of AApplicationName in AFolder that no live process holds, each
// recovered to a ".vamosess" and logged in one line. A recovered store is removed when nothing
// was left out; otherwise, and when it cannot be recovered at all, it is kept as
// "<name>.damaged" for a closer look and not tried again. Reading stays within the read limits.
QList<TOrphan> RecoverOrphans(const QString& AFolder, const QString& AApplicationName);

}  // namespace ZKRecovery
