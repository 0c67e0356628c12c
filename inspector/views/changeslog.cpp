/*
 * Shows a session's property changes in a five-column tree and copies them to the clipboard as
 * text and JSON. AssignSession stores the session and calls Refresh. Refresh recomputes FChanges
 * with PropertyChanges and rebuilds every row. CopyToClipboard refreshes first, so what is copied
 * matches the session at that moment, not the last display. ClearLog empties the cached list and
 * the tree without touching the session.
 */
#include "inspector/views/changeslog.h"

#include "inspector/core/zklayout.h"
#include "inspector/session/session.h"
#include "inspector/tools/tooltrees.h"
#include "platform/widgets/fnchtml.h"
#include "platform/widgets/fncstdctrls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

TZKCVChangesLog::TZKCVChangesLog(TControl* APageContainer, TComponent* AOwner) : TZKCVLogToolBase(APageContainer, AOwner)
{
    InitLogUI();
}

void TZKCVChangesLog::InitLogUI()
{
    TComponent* owner = FOwner.data();
    FlytMenu = new TZKLayout(owner);
    FlytMenu->SetParent(FPageContainer.data());
    FlytMenu->SetAlignment(caTop);
    FlytMenu->SetHeight(30);
    FbtnCopy = new TTMSFNCButton(owner);
    FbtnCopy->SetParent(FlytMenu.data());
    FbtnCopy->SetAlign(TAlignLayout::Left);
    FbtnCopy->SetWidth(80);
    FbtnCopy->Margins()->SetTop(3);
    FbtnCopy->Margins()->SetBottom(3);
    FbtnCopy->Margins()->SetLeft(4);
    FbtnCopy->SetText(QStringLiteral("Copy"));
    // The click handler holds a guarded pointer, so a click after the log is destroyed does
    // nothing.
    QPointer<TZKCVChangesLog> self(this);
    FbtnCopy->OnClickProc = [self] {
        if (self)
            self->CopyToClipboard();
    };
    FTree = NewToolTree(owner, FPageContainer.data(), QStringLiteral("Changes"));
    ToolTreeColumn(FTree, QStringLiteral("Component"), 220);
    ToolTreeColumn(FTree, QStringLiteral("Property"), 160);
    ToolTreeColumn(FTree, QStringLiteral("First value"), 140);
    ToolTreeColumn(FTree, QStringLiteral("Last value"), 140);
    // The state column keeps the tree's default width.
    ToolTreeColumn(FTree, QStringLiteral("State"));
    FTree->SetColumnSizing(true);
}

void TZKCVChangesLog::AssignSession(TZKSSession* ASession)
{
    FSession = ASession;
    Refresh();
}

void TZKCVChangesLog::ClearLog(TObject*)
{
    FChanges.clear();
    if (FTree)
        FTree->ClearNodes();
}

void TZKCVChangesLog::Refresh()
{
    // Nothing is rebuilt while the tree is gone or being destroyed.
    if (!FTree || FTree->IsDestroying())
        return;
    // Without a session the list and tree end up empty.
    FChanges = FSession ? PropertyChanges(*FSession) : QList<TZKSPropertyChange>();
    // EndUpdate runs when the scope ends, even if a row raises.
    const TToolTreeUpdate update(FTree);
    FTree->ClearNodes();
    // The tree shows markup: a text from the host that looks like markup is escaped.
    const auto shown = [](const QString& AText) {
        return TMSFNCHTML::IsHTML(AText) ? AText.toHtmlEscaped() : AText;
    };
    for (const TZKSPropertyChange& c : FChanges) {
        TTMSFNCTreeViewNode* n = FTree->AddNode(nullptr);
        n->SetText(0, shown(c.PathText()));
        n->SetText(1, shown(c.PropertyName));
        n->SetText(2, shown(c.FirstValue));
        n->SetText(3, shown(c.LastValue));
        // A reverted change shows "reverted" whatever its count; otherwise three edits read
        // "changed 3 time(s)".
        n->SetText(4, c.Reverted ? QStringLiteral("reverted")
                                 : QStringLiteral("changed %1 time(s)").arg(c.Changes));
    }
}

void TZKCVChangesLog::CopyToClipboard()
{
    Refresh();
    // The clipboard takes ownership of the mime data, so it is not freed here.
    auto* data = new QMimeData;
    data->setText(PropertyChangesText(FChanges));
    // The same changes also go out as UTF-8 JSON under application/json.
    data->setData(QStringLiteral("application/json"), PropertyChangesJSON(FChanges).toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}
