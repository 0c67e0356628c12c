#include "inspector/session/screendiff.h"
#include "inspector/session/session.h"

#include "session_test_util.h"

#include "platform/rtl/json.h"

#include <QDir>
#include <QPainter>
#include <QRegion>

#include <cerrno>
#include <tuple>

namespace {

class ScreenDiffTest : public SessionTempTest {};

// A form-like picture: a title bar, a panel and a row of words.
QImage Form(const QStringList& AWords, int AWidth = 480, int AHeight = 300)
{
    QImage img(AWidth, AHeight, QImage::Format_RGB32);
    img.fill(QColor(240, 240, 240));
    QPainter p(&img);
    p.fillRect(0, 0, AWidth, 24, QColor(30, 60, 120));
    p.fillRect(20, 40, AWidth - 40, AHeight - 60, Qt::white);
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPixelSize(14);
    p.setFont(f);
    int x = 30;
    for (const QString& w : AWords) {
        p.drawText(x, 80, w);
        x += p.fontMetrics().horizontalAdvance(w + QStringLiteral(" "));
    }
    return img;
}

// Bounding box of the pixels that differ (same sizes).
QRect DiffBounds(const QImage& A, const QImage& B)
{
    QRect r;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST(ScreenDiff, ComparesPicturesIntoAScoreAndMergedRectangles)
{
    const QImage form = Form({QStringLiteral("Name:"), QStringLiteral("Alice"), QStringLiteral("Smith")});
    ASSERT_FALSE(DiffBounds(form, Form({})).isEmpty()) << "text must be drawn";

    // Identical pictures, also in different formats.
    ZKScreenDiff::TScreenResult same = ZKScreenDiff::Compare(form, form.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(same.Score, 1.0);
    EXPECT_TRUE(same.Diffs.isEmpty());

    // One word changed: one rectangle around exactly the pixels that changed, a score just below 1.
    const QImage changed = Form({QStringLiteral("Name:"), QStringLiteral("Bobby"), QStringLiteral("Smith")});
    const ZKScreenDiff::TScreenResult word = ZKScreenDiff::Compare(form, changed);
    ASSERT_EQ(word.Diffs.size(), 1);
    EXPECT_EQ(word.Diffs.first(), DiffBounds(form, changed));
    EXPECT_LT(word.Score, 1.0);
    EXPECT_GT(word.Score, 0.99);

    // Two changes far apart: two rectangles, top one first.
    QImage two = form;
    two.setPixel(400, 250, qRgb(255, 0, 0));
    {
        QPainter p(&two);
        p.fillRect(40, 200, 10, 6, Qt::red);
    }
    const ZKScreenDiff::TScreenResult far = ZKScreenDiff::Compare(form, two);
    ASSERT_EQ(far.Diffs.size(), 2);
    EXPECT_EQ(far.Diffs.at(0), QRect(40, 200, 10, 6));
    EXPECT_EQ(far.Diffs.at(1), QRect(400, 250, 1, 1));
    EXPECT_DOUBLE_EQ(far.Score, 1.0 - 61.0 / (480.0 * 300.0));

    // Two dots closer than the merge distance are one area; farther apart, two.
    QImage near = form, apart = form;
    near.setPixel(100, 150, 0);
    near.setPixel(100 + ZKScreenDiff::DefaultMergeDistance + 1, 150, 0);
    apart.setPixel(100, 150, 0);
    apart.setPixel(100 + ZKScreenDiff::DefaultMergeDistance + 2, 150, 0);
    EXPECT_EQ(ZKScreenDiff::Compare(form, near).Diffs, QList<QRect>{QRect(100, 150, ZKScreenDiff::DefaultMergeDistance + 2, 1)});
    EXPECT_EQ(ZKScreenDiff::Compare(form, apart).Diffs.size(), 2);
}

TEST(ScreenDiff, PicturesOfDifferentSizesCompareOverTheirUnion)
{
    QImage small(100, 80, QImage::Format_RGB32), wider(120, 80, QImage::Format_RGB32), wide(120, 60, QImage::Format_RGB32);
    small.fill(Qt::white);
    wider.fill(Qt::white);
    wide.fill(Qt::white);
    // Same where both are: the strip only the wider picture has differs.
    const ZKScreenDiff::TScreenResult strip = ZKScreenDiff::Compare(small, wider);
    EXPECT_DOUBLE_EQ(strip.Score, 1.0 - (20.0 * 80) / (120.0 * 80));
    EXPECT_EQ(strip.Diffs, QList<QRect>{QRect(100, 0, 20, 80)});
    // Neither covers the other: the union is 120 x 80, and the L-shaped rest of it is one area.
    const ZKScreenDiff::TScreenResult r = ZKScreenDiff::Compare(small, wide);
    EXPECT_DOUBLE_EQ(r.Score, 1.0 - (120.0 * 80 - 100.0 * 60) / (120.0 * 80));
    EXPECT_EQ(r.Diffs, QList<QRect>{QRect(0, 0, 120, 80)});

    // Against no picture at all, everything differs.
    const ZKScreenDiff::TScreenResult none = ZKScreenDiff::Compare(QImage(), small);
    EXPECT_EQ(none.Score, 0.0);
    EXPECT_EQ(none.Diffs, QList<QRect>{QRect(0, 0, 100, 80)});
    EXPECT_EQ(ZKScreenDiff::Compare(QImage(), QImage()).Score, 1.0);
}

// A finished store with property changes: "word" changes one word, "same" changes nothing on
// its screens, "lost" refers to pictures that are not stored.
struct TStoreFixture {
    QString Path;
    TGUID Word, Same, Lost;
    QImage Before, After;
};

TStoreFixture MakeStore()
{
    TStoreFixture f;
    f.Before = Form({QStringLiteral("Caption:"), QStringLiteral("Hello")});
    f.After = Form({QStringLiteral("Caption:"), QStringLiteral("World")});
    TZKSSession session(QStringLiteral("app"));
    auto change = [&](const QString& AName, const QList<std::tuple<QString, QImage, QImage>>& AScreens, bool AStorePictures) {
        auto* step = new TZKSSessionStepInspector(AName, false);
        for (const auto& [screen, before, after] : AScreens) {
            auto* diff = new TZKSSessionScreenDiff(screen);
            diff->SetBeforeGuid(NewGUID());
            diff->SetAfterGuid(NewGUID());
            if (AStorePictures) {
                session.AddBitmap(std::make_unique<QImage>(before), diff->BeforeGuid());
                session.AddBitmap(std::make_unique<QImage>(after), diff->AfterGuid());
            }
            step->ScreenDiffs()->Add(diff);
        }
        session.StepAdd(step);
        return step->IDGUID();
    };
    // A screen name that needs escaping, and a second screen without changes.
    f.Word = change(QStringLiteral("word"), {{QStringLiteral("Fen\u00eatre \"1\""), f.Before, f.After}, {QStringLiteral("frmOther"), f.Before, f.Before}}, true);
    f.Same = change(QStringLiteral("same"), {{QStringLiteral("frmMain"), f.After, f.After}}, true);
    f.Lost = change(QStringLiteral("lost"), {{QStringLiteral("frmMain"), f.After, f.After}}, false);
    session.AddStep(QStringLiteral("a log line"), false);
    f.Path = TZKSupSessionStore::FinishedPath(session.SessionPath());
    return f;
}

// The file to append to, whose next write fails once (a full disk, say).
class TFailingFile : public TZKZipStoreFile {
public:
    using TZKZipStoreFile::TZKZipStoreFile;
    int FailWrites = 0;

protected:
    qint64 WriteAt(qint64 AOffset, const char* AData, qint64 ASize) override
    {
        if (FailWrites > 0) {
            --FailWrites;
            errno = ENOSPC;
            return -1;
        }
        return TZKZipStoreFile::WriteAt(AOffset, AData, ASize);
    }
};

TEST_F(ScreenDiffTest, AnalysisEntriesAreAppendedInTheFormatTheSessionReadsAndOnlyOnce)
{
    const TStoreFixture f = MakeStore();
    const ZKScreenDiff::TRunSummary s = ZKScreenDiff::AnalyzeFile(f.Path);
    EXPECT_TRUE(s.Error.isEmpty()) << s.Error.toStdString();
    EXPECT_EQ(s.Analysed, 2);
    EXPECT_EQ(s.Skipped, 0);
    EXPECT_EQ(s.Unusable, 1);
    EXPECT_FALSE(s.Problems.isEmpty());

    // Exactly the format: members in order, the store's escaping, the rectangles as computed.
    const ZKScreenDiff::TScreenResult expected = ZKScreenDiff::Compare(f.Before, f.After);
    ASSERT_EQ(expected.Diffs.size(), 1);
    const QRect r = expected.Diffs.first();
    const QByteArray raw = ZipEntry(f.Path, TZKSupSessionStore::ScreenDiffEntryName(f.Word));
    EXPECT_EQ(raw, QStringLiteral("[{\"ScreenName\":\"Fen\\u00EAtre \\u00221\\u0022\",\"Score\":%1,\"Diffs\":[{\"x\":%2,\"y\":%3,\"w\":%4,\"h\":%5}]},"
                                  "{\"ScreenName\":\"frmOther\",\"Score\":1,\"Diffs\":[]}]")
                       .arg(JSON::FormatNumber(expected.Score))
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .toUtf8());

    // Read back through the session, the values are the same.
    {
        TZKSSession session(f.Path, true);
        TZKStepDiffAnalysis* analysis = nullptr;
        ASSERT_TRUE(session.StepDiffAnalysis(f.Word, analysis));
        TZKSScreenDiffInfo* info = nullptr;
        ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("Fen\u00eatre \"1\""), info));
        EXPECT_NEAR(info->Score, expected.Score, 1e-12);
        ASSERT_NE(info->Diffs, nullptr);
        EXPECT_EQ(*info->Diffs, QList<QRectF>{QRectF(r)});
        ASSERT_TRUE(analysis->ScreenDiffInfo(QStringLiteral("frmOther"), info));
        EXPECT_EQ(info->Score, 1.0);
        ASSERT_TRUE(session.StepDiffAnalysis(f.Same, analysis));
        EXPECT_FALSE(session.StepDiffAnalysis(f.Lost, analysis));
    }

    // A second run adds nothing and leaves the file as it was.
    const QByteArray bytes = ReadFileBytes(f.Path);
    const ZKScreenDiff::TRunSummary again = ZKScreenDiff::AnalyzeFile(f.Path);
    EXPECT_EQ(again.Analysed, 0);
    EXPECT_EQ(again.Skipped, 2);
    EXPECT_EQ(ReadFileBytes(f.Path), bytes);
    const TCentralDirectory cd = ReadCentralDirectory(bytes);
    ASSERT_TRUE(cd.Valid);
    EXPECT_TRUE(cd.Comment.startsWith("{\"$type\":\"TZKSupSessionManifest\""));
}

TEST_F(ScreenDiffTest, ARunThatFailsHalfwayLeavesACompleteArchiveWithTheStepsSoFar)
{
    const TStoreFixture f = MakeStore();
    TFailingFile* file = nullptr;
    {
        ZKScreenDiff::TZKScreenDiffRun run(f.Path, [&](const QString& APath) {
            auto made = std::make_unique<TFailingFile>(APath, TZKZipStoreFile::zfAppend);
            file = made.get();
            return made;
        });
        ASSERT_EQ(run.StepCount(), 3);
        EXPECT_TRUE(run.Next());
        EXPECT_EQ(run.Summary().Analysed, 1);
        file->FailWrites = 1;
        EXPECT_FALSE(run.Next());
        EXPECT_TRUE(run.Summary().Error.contains(QStringLiteral("cannot write the analysis of step ") + GUIDToString(f.Same)))
            << run.Summary().Error.toStdString();
        EXPECT_FALSE(run.Next());
    }
    // A complete archive that the reader opens strictly, with the first analysis only.
    const TCentralDirectory cd = ReadCentralDirectory(ReadFileBytes(f.Path));
    ASSERT_TRUE(cd.Valid);
    {
        TZKSSession session(f.Path, true);
        TZKStepDiffAnalysis* analysis = nullptr;
        EXPECT_TRUE(session.StepDiffAnalysis(f.Word, analysis));
        EXPECT_FALSE(session.StepDiffAnalysis(f.Same, analysis));
        EXPECT_EQ(session.StepCount(), 4);
    }
    // The next run does the rest.
    const ZKScreenDiff::TRunSummary rest = ZKScreenDiff::AnalyzeFile(f.Path);
    EXPECT_EQ(rest.Analysed, 1);
    EXPECT_EQ(rest.Skipped, 1);
}

TEST_F(ScreenDiffTest, FilesThatCannotBeAnalysedAreRefusedWithTheReason)
{
    const auto refused = [](const QString& APath) {
        try {
            ZKScreenDiff::AnalyzeFile(APath);
        } catch (const std::exception& E) {
            return ExceptionMessage(E);
        }
        return QString();
    };
    EXPECT_EQ(refused(TempPath() + "/none.vamosess"), QStringLiteral("there is no such file"));
    const QString notZip = TempPath() + "/text.vamosess";
    WriteFileBytes(notZip, "not a zip");
    EXPECT_FALSE(refused(notZip).isEmpty());
    // A store being recorded is held by its host; an unfinished one must be recovered first.
    TZKSSession live(QStringLiteral("app"));
    EXPECT_TRUE(refused(live.SessionPath()).contains(QStringLiteral("in use"))) << refused(live.SessionPath()).toStdString();
    const QString unfinished = TempPath() + "/copy.vamoinsp";
    ASSERT_TRUE(QFile::copy(live.SessionPath(), unfinished));
    EXPECT_TRUE(refused(unfinished).contains(QStringLiteral("--recover")));
    EXPECT_EQ(ReadFileBytes(unfinished), ReadFileBytes(live.SessionPath()));
}

}  // namespace
