#pragma once
// A support session as one self-contained HTML file for people without the viewer: the session's
// facts, a table of contents by form and by kind, then every step in order with its time, kind
// and text, its pictures embedded (before and after side by side, the analysed differences drawn
// over them), exports and information trees readable, bookmarks standing out. Every text that
// comes from the session file is escaped; the page has no script and needs no network. The
// markup is well-formed XML as well as HTML, so any parser reads it.

#include "inspector/session/session.h"

#include <QIODevice>

#include <memory>

namespace ZKSessionReport {

// Text as HTML character data or attribute value: & < > " ' escaped, characters that HTML does
// not allow (controls other than tab and line breaks, non-characters) replaced by U+FFFD.
QString Escape(const QString& AText);

// Rectangles smaller than this many square pixels are not drawn (the step detail's default
// noise level).
constexpr int NoiseLevel = 8;

// Writes the report of a session to a device, a step at a time (the viewer drives it from its
// event loop; the command line runs it through). Pictures come from the session's store as
// stored PNGs, within the store's reading limits; one that cannot be read is named in its place.
class TZKSessionReportWriter {
public:
    // AFileName: the session file's name, shown in the heading.
    TZKSessionReportWriter(TZKSSession& ASession, QIODevice& AOut, const QString& AFileName);

    // The head, the session's facts and the table of contents.
    void Begin();
    // The next step; false when all are written.
    bool WriteNext();
    // The end of the page.
    void End();
    int StepCount() const { return FSession.StepCount(); }
    int Position() const { return FNext; }
    int PictureCount() const { return FPictures; }
    // What could not be read (a picture, a tree, an analysis), one line each.
    const QStringList& Problems() const { return FProblems; }

    // The step's kind as the report and the viewer name it ("Log", "Screenshot", "Bookmark",
    // "Property change", "Export", "Info tree").
    static QString KindName(const TZKSSessionStepBase* AStep);
    // Who made the step: "user" for what the user did through the inspector (property changes,
    // bookmarks, exports, tool actions, and any step marked as the user's), else "system".
    static QString OriginName(const TZKSSessionStepBase* AStep);
    // The form a step belongs to: the screenshot's form, the top of a property change's
    // component path; empty for the others.
    static QString FormOf(const TZKSSessionStepBase* AStep);

private:
    void Put(const QString& AText);
    void PutFacts();
    void PutContents();
    void PutStep(int AIndex, TZKSSessionStepBase* AStep);
    // The picture as an embedded PNG with the rectangles over it; a note when it cannot be read.
    void PutPicture(const TGUID& AGuid, const QString& ACaption, const QList<QRectF>* ADiffs);
    void PutTree(TZKSSessionStepInfoTree* AStep);
    QByteArray PictureBytes(const TGUID& AGuid, QSize& ASize);

    TZKSSession& FSession;
    QIODevice& FOut;
    QString FFileName;
    int FNext = 0;
    int FPictures = 0;
    QStringList FProblems;
};

// The session in AFileName (finished, or unfinished and read from what it holds) opened for
// reading within the reader's limits. Raises with what is wrong with the file.
std::unique_ptr<TZKSSession> OpenSession(const QString& AFileName);
// Where the report of AFileName goes by default: beside it, its extension replaced by ".html".
QString DefaultReportPath(const QString& AFileName);
// Writes the whole report of ASession to AOutName (a temporary file renamed over it when
// complete). Raises when it cannot be written; AProblems gets what could not be read.
void WriteReportFile(TZKSSession& ASession, const QString& AFileName, const QString& AOutName, QStringList* AProblems = nullptr);

}  // namespace ZKSessionReport
