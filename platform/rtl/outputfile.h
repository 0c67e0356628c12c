#pragma once
// An output file written under a temporary name beside its path and renamed over it by Commit:
// nobody reads half a file, and a symbolic link at the path is replaced by the file, never
// followed (its target stays as it was). Used like QSaveFile, which writes through links.

#include <QFile>

class TOutputFile : public QFile {
    Q_OBJECT
public:
    explicit TOutputFile(const QString& APath, QObject* AParent = nullptr);
    // An uncommitted file is removed.
    ~TOutputFile() override;

    // Creates the temporary file (never over anything, never through a link); AMode must write.
    bool open(OpenMode AMode) override;
    // Flushes, closes and renames the file over the path; false (errorString says why) when a
    // write failed or the rename did; the temporary file is then removed.
    bool commit();
    // Removes the temporary file; the path stays as it was.
    void cancelWriting();
    QString FinalPath() const { return FPath; }

private:
    QString FPath;
    QString FTemp;
};
