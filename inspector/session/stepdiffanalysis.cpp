/*
 * Reads a screen difference analysis from JSON into a map of per-screen entries keyed by screen
 * name and answers lookups on it. JsonLoad parses the whole stream and passes each array element
 * to ReadScreenDiffInfo. That function checks members by position with Member and turns each Diffs
 * element into a rectangle with ReadDiffRect. Any departure from the format ends in Bad, which
 * raises EJSONException.
 */
#include "inspector/session/stepdiffanalysis.h"

#include "platform/rtl/json.h"

#include <cmath>

namespace {

[[noreturn]] void Bad(const QString& AWhat)
{
    throw EJSONException(QStringLiteral("Invalid screen difference analysis: %1").arg(AWhat));
}

// The member at AIndex must carry AName; its value is returned.
const TJSONValue& Member(const TJSONValue& AObject, int AIndex, const char* AName)
{
    // Members are matched by position, not looked up by name, so {"Score":..,"ScreenName":..} is
    // refused although both are present; an index past the last member is refused the same way.
    const auto& members = AObject.Members();
    if (AIndex >= members.size() || members.at(AIndex).first != QLatin1String(AName))
        Bad(QStringLiteral("\"%1\" expected").arg(QLatin1String(AName)));
    return members.at(AIndex).second;
}

int Integer(const TJSONValue& AValue, const char* AName)
{
    bool ok = false;
    // A value that is not a number leaves ok false, so strings and booleans are refused just like
    // numbers outside the int range.
    const qint64 v = AValue.IsNumber() ? AValue.AsInt64(&ok) : 0;
    if (!ok || v < INT_MIN || v > INT_MAX)
        Bad(QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(AName)));
    return static_cast<int>(v);
}

QRectF ReadDiffRect(const TJSONValue& AValue)
{
    if (!AValue.IsObject() || AValue.Members().size() != 4)
        Bad(QStringLiteral("a rectangle needs exactly \"x\", \"y\", \"w\", \"h\""));
    const double x = Integer(Member(AValue, 0, "x"), "x");
    const double y = Integer(Member(AValue, 1, "y"), "y");
    const double w = Integer(Member(AValue, 2, "w"), "w");
    const double h = Integer(Member(AValue, 3, "h"), "h");
    // The rectangle from (x, y) to (x + w, y + h).
    return QRectF(QPointF(x, y), QPointF(x + w, y + h));
}

std::unique_ptr<TZKSScreenDiffInfo> ReadScreenDiffInfo(const TJSONValue& AValue)
{
    if (!AValue.IsObject())
        Bad(QStringLiteral("a screen object expected"));
    auto info = std::make_unique<TZKSScreenDiffInfo>();
    const TJSONValue& name = Member(AValue, 0, "ScreenName");
    if (!name.IsString())
        Bad(QStringLiteral("\"ScreenName\" must be a string"));
    info->ScreenName = name.AsString();
    const TJSONValue& score = Member(AValue, 1, "Score");
    if (!score.IsNumber())
        Bad(QStringLiteral("\"Score\" must be a number"));
    info->Score = score.AsDouble();
    // Diffs stays null when the object has only two members; an empty array gives an empty,
    // non-null list.
    const int count = static_cast<int>(AValue.Members().size());
    if (count > 2) {
        const TJSONValue& diffs = Member(AValue, 2, "Diffs");
        if (!diffs.IsArray() || count > 3)
            Bad(QStringLiteral("\"Diffs\" must be the last member, an array"));
        info->Diffs = std::make_unique<QList<QRectF>>();
        for (const TJSONValue& r : diffs.Items())
            info->Diffs->append(ReadDiffRect(r));
    }
    return info;
}

}  // namespace

TZKStepDiffAnalysis::~TZKStepDiffAnalysis() = default;

void TZKStepDiffAnalysis::JsonLoad(QIODevice& AJsonStream)
{
    const TJSONValue doc = JSON::Parse(AJsonStream.readAll());
    if (!doc.IsArray())
        Bad(QStringLiteral("an array expected"));
    for (const TJSONValue& e : doc.Items()) {
        std::unique_ptr<TZKSScreenDiffInfo> info = ReadScreenDiffInfo(e);
        const QString name = info->ScreenName;
        // A repeated name raises rather than replacing the entry of the screen read first.
        if (FScreenList.count(name))
            Bad(QStringLiteral("screen \"%1\" appears twice").arg(name));
        FScreenList.emplace(name, std::move(info));
    }
}

bool TZKStepDiffAnalysis::ScreenDiffInfo(const QString& AScreenName, TZKSScreenDiffInfo*& AScreenDiffInfo) const
{
    auto it = FScreenList.find(AScreenName);
    if (it == FScreenList.end())
        return false;
    // The pointer stays owned by the analysis; AScreenDiffInfo is left untouched when the name is
    // absent.
    AScreenDiffInfo = it->second.get();
    return true;
}

QStringList TZKStepDiffAnalysis::ScreenNames() const
{
    QStringList names;
    // std::map keeps its keys sorted, so the names come out in QString order, not in the order of
    // the entry.
    for (const auto& [name, info] : FScreenList)
        names.append(name);
    return names;
}

REGISTER_CLASS(TZKSScreenDiffInfo, "FMX.ZK.Session");
REGISTER_CLASS(TZKStepDiffAnalysis, "FMX.ZK.Session");
