#pragma once
// The difference analysis of a property-change step: per screen a similarity score and the
// rectangles where the before and after screenshots differ. Read from an "Analysis/ScreenDiff/"
// entry that an outside tool adds to a finished store:
//   [{"ScreenName":"Main","Score":0.98,"Diffs":[{"x":10,"y":20,"w":30,"h":40}]}, ...]

#include "inspector/session/sessionsteps.h"

#include <QList>
#include <QRectF>

#include <map>
#include <memory>

class TZKSScreenDiffInfo : public TZKSPersistent {
    Q_OBJECT
public:
    TZKSScreenDiffInfo() = default;

    QString ScreenName;
    // 1 when the screenshots are the same.
    double Score = 0;
    // Areas that differ, in pixels of the screenshots; absent when the analysis gives none.
    std::unique_ptr<QList<QRectF>> Diffs;
};

class TZKStepDiffAnalysis : public TZKSPersistent {
    Q_OBJECT
public:
    TZKStepDiffAnalysis() = default;
    ~TZKStepDiffAnalysis() override;

    // Reads the analysis array. Raises EJSONException when the entry does not follow the format
    // (members in the order ScreenName, Score, optional Diffs; rectangles x, y, w, h as integers)
    // or names a screen twice.
    void JsonLoad(QIODevice& AJsonStream);
    // True and the screen's entry when the analysis holds exactly that screen name.
    bool ScreenDiffInfo(const QString& AScreenName, TZKSScreenDiffInfo*& AScreenDiffInfo) const;
    int ScreenCount() const { return static_cast<int>(FScreenList.size()); }
    QStringList ScreenNames() const;

private:
    std::map<QString, std::unique_ptr<TZKSScreenDiffInfo>> FScreenList;
};
