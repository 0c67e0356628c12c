#pragma once
// Screen-difference analysis of a finished store: for every property-change step with before and
// after screenshots, each screen's two pictures are compared and one "Analysis/ScreenDiff/" +
// step GUID entry is appended in the format TZKStepDiffAnalysis reads:
//   [{"ScreenName":"Main","Score":0.998,"Diffs":[{"x":10,"y":20,"w":30,"h":40}]}, ...]
// Entries are only appended: a step that has an analysis already is skipped. Every entry is a
// complete write of its own, so a run that stops halfway leaves a complete archive holding the
// steps analysed so far.

#include "inspector/session/sessionstore.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <functional>
#include <memory>

namespace ZKScreenDiff {

// Differing pixels closer than this (in pixels, along either axis) end up in one rectangle, so
// that a changed word is one rectangle rather than one per glyph.
constexpr int DefaultMergeDistance = 8;

struct TScreenResult {
    // 1 exactly when the pictures are the same; otherwise 1 - differing pixels / pixels of the union.
    double Score = 1;
    // Bounding rectangles of the regions that differ, nearby ones merged; top to bottom, then left to right.
    QList<QRect> Diffs;
};

// Compares two pictures over their union (the larger width and height); a pixel that lies
// outside one of them counts as different. Pixels are compared exactly (as ARGB). Pure work on
// values: safe on any thread.
TScreenResult Compare(const QImage& ABefore, const QImage& AAfter, int AMergeDistance = DefaultMergeDistance);

struct TScreenEntry {
    QString ScreenName;
    TScreenResult Result;
};
// The entry's JSON: one array, one object per screen with "ScreenName", "Score" and "Diffs" (of
// "x", "y", "w", "h"), in this member order, escaped and formatted as the store writes JSON.
QByteArray EntryJson(const QList<TScreenEntry>& AScreens);

struct TRunSummary {
    int Analysed = 0;   // steps given an analysis by this run
    int Skipped = 0;    // steps that had one already
    int Unusable = 0;   // steps without a pair of readable pictures (no entry written)
    QStringList Problems;  // what could not be read, one line each
    QString Error;      // why the run stopped early; empty when it went through
};

// One analysis run over a store file, a step at a time (the viewer drives it from its event
// loop; the command line runs it through). The file is locked for the run: a running host or a
// second run cannot write it meanwhile.
class TZKScreenDiffRun {
public:
    // Opens the file for appending (refused while another process writes it) and reads its
    // manifest within the reader's limits. Raises with a message that says what is wrong:
    // no such file, not a finished store (no "manifest.json": recover it first), in use, damaged.
    // AOpenFile makes the file to append to (tests give a double that fails its writes).
    using TFileOpener = std::function<std::unique_ptr<TZKZipStoreFile>(const QString&)>;
    explicit TZKScreenDiffRun(const QString& AFileName, TFileOpener AOpenFile = nullptr);
    ~TZKScreenDiffRun();

    // Property-change steps listed in the manifest (the run's length).
    int StepCount() const { return static_cast<int>(FSteps.size()); }
    int Position() const { return FNext; }
    bool AtEnd() const { return (FNext >= StepCount() && !FPending) || !FSummary.Error.isEmpty(); }
    // Analyses the next step. False when the run is over (at the end, or stopped by a write
    // that failed: Summary().Error says why; the file keeps every entry written before).
    bool Next();
    // The same without waiting, for an event loop: the step's pictures are read here, decoded
    // and compared on a worker thread (pure work on values), and the entry is written by a
    // later Poll once they are ready. Working: call again at once; Waiting: the comparison is
    // still running, call again later; Done: the run is over.
    enum TPoll { Working, Waiting, Done };
    TPoll Poll();
    // Closes the file (written entries stay); never raises.
    void Finish();
    const TRunSummary& Summary() const { return FSummary; }
    QString FileName() const { return FFileName; }

private:
    struct TScreenPictures {
        QString ScreenName;
        QByteArray Before, After;  // the stored PNGs
    };
    struct TComputed {
        QList<TScreenEntry> Screens;
        QStringList Problems;
    };
    struct TPending;
    // The next step to analyse with its pictures read; false when there is none left. Steps
    // analysed before and steps without pictures are counted on the way.
    bool Prepare(TGUID& AStep, QList<TScreenPictures>& APictures);
    QByteArray PictureBytes(const TGUID& AGuid);
    // Decodes (within ALimits) and compares; safe on any thread.
    static TComputed Compute(const QString& AStepText, const QList<TScreenPictures>& APictures, const TZKSReadLimits& ALimits);
    void WriteStep(const TGUID& AStep, TComputed& AComputed);

    QString FFileName;
    std::unique_ptr<TZKZipStoreFile> FFile;
    std::unique_ptr<TZKSupSessionStore> FStore;
    QList<TGUID> FSteps;
    int FNext = 0;
    TRunSummary FSummary;
    std::unique_ptr<TPending> FPending;
};

// Runs through the whole file; the summary. Raises as TZKScreenDiffRun's constructor does.
TRunSummary AnalyzeFile(const QString& AFileName);

// "Analysed N step(s), skipped M already analysed, K without pictures" and the problems.
QString SummaryText(const TRunSummary& ASummary);

}  // namespace ZKScreenDiff
