#pragma once
// Redacted copies of session files: every occurrence of the given strings in every record
// replaced by the mask, and the areas of named components filled in every picture, written as a
// new finished session file. The source is only read. The copy's manifest ("Redaction") and one
// log step say what was redacted: kinds and counts, never the strings.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TCustomForm;

namespace ZKRedaction {

struct TRedactRequest {
    QStringList Texts;       // replaced wherever they occur (empty ones are ignored)
    QStringList Components;  // component paths ("Form|Panel|Edit", or a trailing part such as "Edit")
    QString OutPath;         // empty: DefaultRedactedPath
};

struct TRedactResult {
    QString Path;           // the copy written
    int Texts = 0;          // strings asked for
    int Occurrences = 0;    // replaced in all
    int Records = 0;        // records in which something was replaced
    int Components = 0;     // components asked for
    int Pictures = 0;       // pictures in which an area was filled
    int Areas = 0;          // areas filled in all
    QStringList Unplaced;   // components the file holds no area of
};

// Beside the file, ".redacted" before its extension; the copy is finished, so an unfinished
// ".vamoinsp" gives "<name>.redacted.vamosess".
QString DefaultRedactedPath(const QString& AFileName);

// Writes the redacted copy: a temporary file beside the target, renamed over it when complete
// (a symbolic link at the target is replaced, never followed). Raises with the reason, leaving
// no file behind, and when the target is the source itself.
TRedactResult RedactStore(const QString& ASourcePath, const TRedactRequest& ARequest);

// One record: the texts replaced in every string value of a JSON record (names, "$type", class
// names and GUID references are left as they are); a record that is no JSON is redacted as
// UTF-8 text. AOccurrences is increased by the replacements made.
QByteArray RedactRecord(const QByteArray& ARecord, const QStringList& ATexts, int& AOccurrences);

// The record of where a form's components are as pictured (a picture of the form's widget at
// scale 1): each visible control's area, by component path, at most MaxLayoutAreas of them (from
// the first 4 * MaxLayoutAreas widgets in tree order). The session stores it with the form's
// first picture, so that a redacted copy can fill the areas of components named by path.
constexpr int MaxLayoutAreas = 4000;
QByteArray FormLayoutRecord(TCustomForm* AForm, const QString& AFormName);

}  // namespace ZKRedaction
