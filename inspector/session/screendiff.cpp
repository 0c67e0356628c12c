/*
 * Compares pairs of stored screenshots pixel by pixel and appends one analysis entry per
 * property-change step to a finished session archive. Compare finds differing pixel spans row by
 * row, gathers them into 8-pixel tiles, and unites nearby tiles with a disjoint-set. It then
 * merges regions that have grown near each other and sorts the rectangles; EntryJson turns the
 * results into the entry text. TZKScreenDiffRun lists the inspector steps from the manifest and
 * handles each step in three stages: Prepare reads the PNG bytes on the calling thread, Compute
 * decodes and compares with no access to the run, and WriteStep appends the entry. Next runs these
 * stages in one call, while Poll keeps at most one Compute pending on a worker thread. Finish,
 * also called by the destructor, ends the run.
 */
#include "inspector/session/screendiff.h"

#include "inspector/core/logger.h"
#include "platform/rtl/json.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <vector>

namespace ZKScreenDiff {

namespace {

// Differing pixels are first gathered per tile of this size (each tile keeps the bounding box of
// its differing pixels), then tiles whose boxes lie within the merge distance are joined.
constexpr int kTile = 8;
// More regions than this are not merged pairwise (a noise-like difference); past MaxRects the
// whole differing area becomes one rectangle.
constexpr int kMaxPairwise = 2000;
constexpr int kMaxRects = 4096;
// Screens compared per step: a host has a few forms; a file that lists more is cut here, which
// also keeps an entry (at most 4096 rectangles a screen) within the reader's 16 MB per record.
constexpr int kMaxScreens = 64;

// Both 32-bit formats are returned unchanged, so every scanline can be read as one quint32 word
// per pixel without a conversion copy.
QImage Argb(const QImage& AImage)
{
    if (AImage.format() == QImage::Format_ARGB32 || AImage.format() == QImage::Format_RGB32)
        return AImage;
    return AImage.convertToFormat(QImage::Format_ARGB32);
}

// Bounds are inclusive. The default state is empty (X2 = -1) with X1 and Y1 at INT_MAX, so the
// first Add sets all four; for example, Add(3, 5, 7) on an empty box gives columns 3..5 of row 7.
struct TBox {
    int X1 = INT_MAX, Y1 = INT_MAX, X2 = -1, Y2 = -1;  // inclusive
    bool Empty() const { return X2 < 0; }
    void Add(int AX1, int AX2, int AY)
    {
        X1 = std::min(X1, AX1);
        X2 = std::max(X2, AX2);
        Y1 = std::min(Y1, AY);
        Y2 = std::max(Y2, AY);
    }
    void Add(const TBox& B)
    {
        X1 = std::min(X1, B.X1);
        X2 = std::max(X2, B.X2);
        Y1 = std::min(Y1, B.Y1);
        Y2 = std::max(Y2, B.Y2);
    }
};

// Whether the blank between two boxes is at most AD pixels along both axes.
bool Near(const TBox& A, const TBox& B, int AD)
{
    // gx counts the blank columns between the boxes; overlapping boxes give a negative value and
    // touching boxes give 0. Example: A spans columns 0..4 and B spans 6..9, so max(0 - 9, 6 - 4)
    // - 1 = 1, the single blank column 5.
    const int gx = std::max(A.X1 - B.X2, B.X1 - A.X2) - 1;
    const int gy = std::max(A.Y1 - B.Y2, B.Y1 - A.Y2) - 1;
    return gx <= AD && gy <= AD;
}

// Disjoint-set over tile indices. Find shortens paths by pointing each visited node at its
// grandparent, and Join hangs the root of A under the root of B.
struct TUnion {
    std::vector<int> Parent;
    explicit TUnion(int N) : Parent(N) { std::iota(Parent.begin(), Parent.end(), 0); }
    int Find(int A)
    {
        while (Parent[A] != A)
            A = Parent[A] = Parent[Parent[A]];
        return A;
    }
    void Join(int A, int B) { Parent[Find(A)] = Find(B); }
};

}  // namespace

// A null picture counts as 0x0, so every pixel of the other picture differs. Both null, or both
// empty, leaves Score at 1 with no Diffs.
TScreenResult Compare(const QImage& ABefore, const QImage& AAfter, int AMergeDistance)
{
    TScreenResult result;
    const int wb = ABefore.isNull() ? 0 : ABefore.width(), hb = ABefore.isNull() ? 0 : ABefore.height();
    const int wa = AAfter.isNull() ? 0 : AAfter.width(), ha = AAfter.isNull() ? 0 : AAfter.height();
    const int W = std::max(wb, wa), H = std::max(hb, ha);
    if (W <= 0 || H <= 0)
        return result;
    // An empty side stays a null QImage and is never scanned: with a height of 0, inB or inA is
    // false on every row, so whole rows are marked instead.
    const QImage b = wb > 0 ? Argb(ABefore) : QImage();
    const QImage a = wa > 0 ? Argb(AAfter) : QImage();
    // The grid rounds up so that partial tiles at the right and bottom edges are covered. For
    // example, W = 20 gives gw = 3.
    const int gw = (W + kTile - 1) / kTile, gh = (H + kTile - 1) / kTile;
    std::vector<TBox> tiles(size_t(gw) * gh);
    qint64 differing = 0;
    // Each tile takes only the part of the span that lies in its own columns. For example, span
    // 5..17 on row 3 adds 5..7 to tile 0, 8..15 to tile 1 and 16..17 to tile 2 of tile row 0.
    auto markSpan = [&](int AX1, int AX2, int AY) {  // AX2 inclusive
        differing += AX2 - AX1 + 1;
        TBox* row = tiles.data() + size_t(AY / kTile) * gw;
        for (int t = AX1 / kTile; t <= AX2 / kTile; ++t)
            row[t].Add(std::max(AX1, t * kTile), std::min(AX2, t * kTile + kTile - 1), AY);
    };
    // ow is the overlapping width; columns ow..W-1 lie outside the narrower picture.
    const int ow = std::min(wb, wa);
    for (int y = 0; y < H; ++y) {
        const bool inB = y < hb, inA = y < ha;
        if (!inB || !inA) {
            markSpan(0, W - 1, y);
            continue;
        }
        const auto* rb = reinterpret_cast<const quint32*>(b.constScanLine(y));
        const auto* ra = reinterpret_cast<const quint32*>(a.constScanLine(y));
        // Identical rows over the overlap are skipped with one memcmp; only rows that differ are
        // walked pixel by pixel.
        if (std::memcmp(rb, ra, size_t(ow) * 4) != 0) {
            int x = 0;
            // Each maximal run of differing pixels becomes one markSpan call rather than one call
            // per pixel.
            while (x < ow) {
                if (rb[x] == ra[x]) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < ow && rb[x] != ra[x])
                    ++x;
                markSpan(start, x - 1, y);
            }
        }
        if (ow < W)
            markSpan(ow, W - 1, y);
    }
    if (differing == 0)
        return result;
    // Example: a 100x50 union with 250 differing pixels gives 1 - 250 / 5000 = 0.95.
    result.Score = 1.0 - double(differing) / (double(W) * double(H));
    if (!(result.Score < 1.0))
        result.Score = 0.9999999999;  // never 1 while a pixel differs

    // Join marked tiles whose boxes are near each other.
    const int d = std::max(0, AMergeDistance);
    // Tiles k columns or rows apart have at least (k - 1) * 8 blank pixels between their boxes, so
    // only k <= d / 8 + 1 can be near. With the default d = 8, neighbours up to 2 tiles away are
    // checked; with d = 0, only adjacent tiles are checked.
    const int reach = d / kTile + 1;
    TUnion u(gw * gh);
    for (int ty = 0; ty < gh; ++ty)
        for (int tx = 0; tx < gw; ++tx) {
            const TBox& t = tiles[size_t(ty) * gw + tx];
            if (t.Empty())
                continue;
            // Only forward neighbours are visited (the rest of the same tile row, then the rows
            // below on both sides). Because Near is symmetric, each pair of tiles is tested once.
            for (int ny = ty; ny <= std::min(gh - 1, ty + reach); ++ny)
                for (int nx = std::max(0, tx - reach); nx <= std::min(gw - 1, tx + reach); ++nx) {
                    if (ny == ty && nx <= tx)
                        continue;
                    const TBox& n = tiles[size_t(ny) * gw + nx];
                    if (!n.Empty() && Near(t, n, d))
                        u.Join(ty * gw + tx, ny * gw + nx);
                }
        }
    // slot maps a group's root tile to its region index. Regions therefore appear in the row-major
    // order of each group's first tile, and each region's box is the union of its tiles' boxes.
    std::vector<int> slot(size_t(gw) * gh, -1);
    std::vector<TBox> regions;
    for (int i = 0; i < gw * gh; ++i) {
        if (tiles[i].Empty())
            continue;
        const int root = u.Find(i);
        if (slot[root] < 0) {
            slot[root] = static_cast<int>(regions.size());
            regions.emplace_back();
        }
        regions[slot[root]].Add(tiles[i]);
    }
    // Regions whose bounding boxes came near each other by growing are joined too.
    if (regions.size() <= size_t(kMaxPairwise)) {
        bool joined = true;
        while (joined) {
            joined = false;
            // After every join the scan restarts from the first region, because the enlarged
            // region i may now be near regions that were already checked against it.
            for (size_t i = 0; i < regions.size() && !joined; ++i)
                for (size_t j = i + 1; j < regions.size(); ++j)
                    if (Near(regions[i], regions[j], d)) {
                        regions[i].Add(regions[j]);
                        regions.erase(regions.begin() + j);
                        joined = true;
                        break;
                    }
        }
    }
    // Pairwise merging only reduces the count, and kMaxPairwise is below kMaxRects, so this
    // collapse happens only when pairwise merging was skipped.
    if (regions.size() > size_t(kMaxRects)) {
        TBox all;
        for (const TBox& r : regions)
            all.Add(r);
        regions.assign(1, all);
    }
    std::sort(regions.begin(), regions.end(), [](const TBox& A, const TBox& B) {
        return A.Y1 != B.Y1 ? A.Y1 < B.Y1 : A.X1 < B.X1;
    });
    for (const TBox& r : regions)
        result.Diffs.append(QRect(QPoint(r.X1, r.Y1), QPoint(r.X2, r.Y2)));
    return result;
}

// The text is built by hand to keep the member order fixed. The width and height come from QRect,
// which includes both edges.
QByteArray EntryJson(const QList<TScreenEntry>& AScreens)
{
    QString out = QStringLiteral("[");
    for (int i = 0; i < AScreens.size(); ++i) {
        const TScreenEntry& s = AScreens.at(i);
        if (i > 0)
            out += u',';
        out += QStringLiteral("{\"ScreenName\":") + JSON::QuoteString(s.ScreenName) + QStringLiteral(",\"Score\":")
               + JSON::FormatNumber(s.Result.Score) + QStringLiteral(",\"Diffs\":[");
        for (int j = 0; j < s.Result.Diffs.size(); ++j) {
            const QRect& r = s.Result.Diffs.at(j);
            if (j > 0)
                out += u',';
            out += QStringLiteral("{\"x\":%1,\"y\":%2,\"w\":%3,\"h\":%4}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        out += QStringLiteral("]}");
    }
    out += u']';
    return out.toUtf8();
}

// ---------------------------------------------------------------- a run over a file

TZKScreenDiffRun::TZKScreenDiffRun(const QString& AFileName, TFileOpener AOpenFile) : FFileName(AFileName)
{
    // These checks run before the file is opened, so the message says which problem applies.
    const QFileInfo fi(AFileName);
    if (!fi.exists())
        throw ESupportSessionException(QStringLiteral("there is no such file"));
    if (!fi.isFile())
        throw ESupportSessionException(QStringLiteral("it is not a file"));
    // Locked first: nobody else writes the file while it is read and appended to.
    FFile = AOpenFile ? AOpenFile(AFileName) : std::make_unique<TZKZipStoreFile>(AFileName, TZKZipStoreFile::zfAppend);
    if (!FFile->Exists(QStringLiteral("manifest.json")))
        throw ESupportSessionException(
            QStringLiteral("it is not a finished session file (it has no manifest.json); analyse its recovered copy "
                           "(kestrin_viewer --recover, or \"Save Recovered Copy\" in the viewer)"));
    // A second, reading view of the same file supplies the manifest, steps, pictures and limits;
    // all appending goes through FFile.
    TZKSReadOptions options;
    options.Recover = false;
    FStore = std::make_unique<TZKSupSessionStore>(AFileName, options);
    TZKSupSessionManifest* manifest = FStore->Manifest();
    // Only inspector steps enter FSteps, and their count is the run's StepCount.
    for (int i = 0; i < manifest->StepInfos()->Count(); ++i) {
        TZKSupSessionStepInfo* info = manifest->StepInfo(i);
        if (info && info->ClassTypeName() == QLatin1String("TZKSSessionStepInspector"))
            FSteps.append(info->GUID());
    }
}

// The step's GUID travels with its future, so Poll writes the worker's result under the right
// step.
struct TZKScreenDiffRun::TPending {
    TGUID Step;
    std::future<TComputed> Computed;
};

TZKScreenDiffRun::~TZKScreenDiffRun()
{
    // Finish resets every pointer it uses, so calling it again here after an explicit Finish does
    // nothing.
    Finish();
}

bool TZKScreenDiffRun::Next()
{
    // A computation that Poll left pending is waited for, and Poll then writes it. The result is
    // true while steps remain.
    if (FPending) {
        FPending->Computed.wait();
        return Poll() != Done;
    }
    if (AtEnd() || !FFile)
        return false;
    TGUID step;
    QList<TScreenPictures> pictures;
    // A skipped or unusable step returns true while more steps remain, so a caller looping on Next
    // goes on.
    if (!Prepare(step, pictures))
        return !AtEnd();
    TComputed computed = Compute(GUIDToString(step), pictures, FStore->Limits());
    WriteStep(step, computed);
    // After a successful write this is true even for the last step; the following call sees AtEnd
    // and returns false. It becomes false at once only when a write failed.
    return FSummary.Error.isEmpty();
}

TZKScreenDiffRun::TPoll TZKScreenDiffRun::Poll()
{
    if (FPending) {
        // A zero-second wait_for checks readiness without blocking the event loop.
        if (FPending->Computed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return Waiting;
        const TGUID step = FPending->Step;
        TComputed computed = FPending->Computed.get();
        // FPending is cleared before WriteStep, because AtEnd counts a pending computation as work
        // still to do.
        FPending.reset();
        WriteStep(step, computed);
        return AtEnd() ? Done : Working;
    }
    if (AtEnd() || !FFile)
        return Done;
    TGUID step;
    QList<TScreenPictures> pictures;
    if (!Prepare(step, pictures))
        return AtEnd() ? Done : Working;
    FPending = std::make_unique<TPending>();
    FPending->Step = step;
    // Compute is static, and std::async copies the step text, the pictures and the limits, so the
    // worker touches no member of the run.
    FPending->Computed = std::async(std::launch::async, &TZKScreenDiffRun::Compute, GUIDToString(step), pictures, FStore->Limits());
    return Working;
}

QByteArray TZKScreenDiffRun::PictureBytes(const TGUID& AGuid)
{
    // Both separators are tried; the first entry name that exists is read, bounded by
    // MaxEntryBytes. When neither exists, the empty result marks the picture as missing.
    for (QChar sep : {QLatin1Char('/'), QLatin1Char('\\')}) {
        const QString name = TZKSupSessionStore::BitmapEntryName(AGuid, sep);
        if (FStore->EntryExists(name))
            return FStore->ReadEntryBounded(name, FStore->Limits().MaxEntryBytes);
    }
    return QByteArray();
}

bool TZKScreenDiffRun::Prepare(TGUID& AStep, QList<TScreenPictures>& APictures)
{
    if (AtEnd() || !FFile)
        return false;
    // FNext advances even when the step is then skipped or unusable, so each step is visited
    // exactly once.
    AStep = FSteps.at(FNext++);
    // A step whose analysis entry exists is not analysed again, which keeps the archive
    // append-only.
    if (FFile->Exists(TZKSupSessionStore::ScreenDiffEntryName(AStep))) {
        ++FSummary.Skipped;
        return false;
    }
    const QString stepText = GUIDToString(AStep);
    std::unique_ptr<TZKSSessionStepBase> read;
    try {
        TZKSupSessionStepInfo info(AStep, QStringLiteral("TZKSSessionStepInspector"));
        read = FStore->StepFromGuid(&info);
    } catch (const std::exception& E) {
        FSummary.Problems.append(QStringLiteral("step %1 cannot be read: %2").arg(stepText, ExceptionMessage(E)));
        ++FSummary.Unusable;
        return false;
    }
    // A step that reads back as another class gives a null pointer here; it then yields no
    // pictures and counts as unusable.
    auto* step = qobject_cast<TZKSSessionStepInspector*>(read.get());
    QStringList names;
    if (step)
        for (int i = 0; i < step->ScreenDiffs()->Count(); ++i) {
            auto* diff = step->ScreenDiffs()->ItemAs<TZKSSessionScreenDiff>(i);
            if (!diff)
                continue;
            // The reader refuses an entry that names a screen twice: the first one counts.
            if (names.contains(diff->ScreenName())) {
                FSummary.Problems.append(QStringLiteral("step %1 names screen \"%2\" twice; the first is analysed").arg(stepText, diff->ScreenName()));
                continue;
            }
            TScreenPictures pictures{diff->ScreenName(), QByteArray(), QByteArray()};
            QString why;
            try {
                pictures.Before = PictureBytes(diff->BeforeGuid());
                pictures.After = PictureBytes(diff->AfterGuid());
            } catch (const std::exception& E) {
                why = QStringLiteral(": ") + ExceptionMessage(E);
            }
            // Empty bytes cover a missing entry, a bounded read that returned nothing, and a read
            // that raised. When both pictures are missing, the message names the before picture.
            if (pictures.Before.isEmpty() || pictures.After.isEmpty()) {
                FSummary.Problems.append(QStringLiteral("step %1, screen \"%2\": the %3 picture is missing or unreadable%4")
                                             .arg(stepText, diff->ScreenName(),
                                                  pictures.Before.isEmpty() ? QStringLiteral("before") : QStringLiteral("after"), why));
                continue;
            }
            names.append(diff->ScreenName());
            APictures.append(pictures);
            // The message is added only when screens remain beyond the kMaxScreens that were kept.
            if (APictures.size() == kMaxScreens && i + 1 < step->ScreenDiffs()->Count()) {
                FSummary.Problems.append(QStringLiteral("step %1 lists %2 screens; the first %3 are analysed")
                                             .arg(stepText)
                                             .arg(step->ScreenDiffs()->Count())
                                             .arg(kMaxScreens));
                break;
            }
        }
    if (APictures.isEmpty()) {
        ++FSummary.Unusable;
        return false;
    }
    return true;
}

namespace {
// The picture, refused from its header when it is beyond the limits.
QImage DecodeBounded(const QByteArray& APng, const TZKSReadLimits& ALimits, QString& AWhy)
{
    // reader.size() reads only the PNG header, so an oversized picture is refused before its
    // pixels are allocated.
    QBuffer buffer;
    buffer.setData(APng);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    if (!size.isValid()) {
        AWhy = QStringLiteral("it is no PNG picture");
        return QImage();
    }
    // Both the side limit and the area limit apply. The area is computed in 64 bits so that two
    // large sides cannot overflow int.
    if (size.width() > ALimits.MaxPictureSide || size.height() > ALimits.MaxPictureSide
        || qint64(size.width()) * size.height() > ALimits.MaxPicturePixels) {
        AWhy = QStringLiteral("it is %1x%2 pixels, larger than a session picture may be").arg(size.width()).arg(size.height());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull())
        AWhy = QStringLiteral("it does not decode");
    return image;
}
}  // namespace

// The after picture is decoded only when the before picture decoded, so each unreadable screen
// gets one message, which names the before picture first.
TZKScreenDiffRun::TComputed TZKScreenDiffRun::Compute(const QString& AStepText, const QList<TScreenPictures>& APictures,
                                                      const TZKSReadLimits& ALimits)
{
    TComputed out;
    for (const TScreenPictures& p : APictures) {
        try {
            QString whyBefore, whyAfter;
            const QImage before = DecodeBounded(p.Before, ALimits, whyBefore);
            const QImage after = before.isNull() ? QImage() : DecodeBounded(p.After, ALimits, whyAfter);
            if (before.isNull() || after.isNull()) {
                out.Problems.append(QStringLiteral("step %1, screen \"%2\": the %3 picture is not readable: %4")
                                        .arg(AStepText, p.ScreenName, before.isNull() ? QStringLiteral("before") : QStringLiteral("after"),
                                             before.isNull() ? whyBefore : whyAfter));
                continue;
            }
            out.Screens.append({p.ScreenName, Compare(before, after)});
        } catch (const std::bad_alloc&) {
            out.Problems.append(QStringLiteral("step %1, screen \"%2\": not enough memory to compare").arg(AStepText, p.ScreenName));
        }
    }
    return out;
}

void TZKScreenDiffRun::WriteStep(const TGUID& AStep, TComputed& AComputed)
{
    // Problems from Compute are kept even when no entry is written.
    const QString stepText = GUIDToString(AStep);
    FSummary.Problems.append(AComputed.Problems);
    if (AComputed.Screens.isEmpty()) {
        ++FSummary.Unusable;
        return;
    }
    const QByteArray json = EntryJson(AComputed.Screens);
    if (json.size() > FStore->Limits().MaxRecordBytes) {
        // An entry the reader would refuse is not written.
        FSummary.Problems.append(QStringLiteral("step %1: its analysis would be larger than a session record may be").arg(stepText));
        ++FSummary.Unusable;
        return;
    }
    try {
        // The entry name is the same one Prepare checks, so a later run skips this step.
        FFile->AddEntry(TZKSupSessionStore::ScreenDiffEntryName(AStep), json);
        ++FSummary.Analysed;
    } catch (const std::exception& E) {
        // A write failure sets Error, which makes AtEnd true: Next returns false and Poll returns
        // Done. The step is not counted as unusable.
        FSummary.Error = QStringLiteral("cannot write the analysis of step %1: %2").arg(stepText, ExceptionMessage(E));
        GlobalLogger().Debug(QStringLiteral("Screen analysis stopped: ") + FSummary.Error);
    }
}

void TZKScreenDiffRun::Finish()
{
    // A comparison still running is waited for and dropped: nothing more is written.
    FPending.reset();
    if (FStore) {
        // Read problems from the store are added only when the same line is not already listed.
        for (const QString& p : FStore->ReadProblems())
            if (!FSummary.Problems.contains(p))
                FSummary.Problems.append(p);
    }
    FStore.reset();
    if (FFile) {
        try {
            // Closes the space left for the directory; the archive is complete either way.
            FFile->Finish();
        } catch (const std::exception& E) {
            GlobalLogger().Debug(QStringLiteral("Screen analysis: ") + ExceptionMessage(E));
        }
        FFile.reset();
    }
}

TRunSummary AnalyzeFile(const QString& AFileName)
{
    TZKScreenDiffRun run(AFileName);
    // Every call to Next handles one step; the loop ends at the end of the steps or on a failed
    // write. Errors raised by the constructor propagate to the caller.
    while (run.Next()) {
    }
    run.Finish();
    return run.Summary();
}

QString SummaryText(const TRunSummary& ASummary)
{
    // Only the counts and the stop reason, when one is set, go into the text.
    QString text = QStringLiteral("analysed %1 step(s), skipped %2 already analysed, %3 without pictures to compare")
                       .arg(ASummary.Analysed)
                       .arg(ASummary.Skipped)
                       .arg(ASummary.Unusable);
    if (!ASummary.Error.isEmpty())
        text += QStringLiteral("; stopped: ") + ASummary.Error;
    return text;
}

}  // namespace ZKScreenDiff
