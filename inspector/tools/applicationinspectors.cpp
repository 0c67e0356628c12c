/*
 * Adds three inspector tools to the application object's inspector and implements the tool
 * instances they open. DoTransform builds each tool and moves it to the front of the tool list,
 * and each tool's InitToolUI creates its matching instance. "App Comps" reads the component tree
 * into text rows through a stack of frames, one slice per timer turn, and adds the rows to its
 * tree a slice behind; a generation counter makes stale turns return. "App Info" fills one section
 * per session item once. "Screen Info" rebuilds its forms and displays tree on each reload and can
 * export it as a session step.
 */
#include "inspector/tools/applicationinspectors.h"

#include "inspector/core/logger.h"
#include "inspector/repository/supportprovider.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionsteps.h"
#include "inspector/tools/tooltrees.h"
#include "platform/ui/forms.h"
#include "platform/widgets/fnccustomcontrol.h"
#include "platform/widgets/fnctreeview.h"
#include "platform/widgets/fncutils.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <memory>

REGISTER_CLASS(TZKVAMOTxTApplication, "FMX.ZKVAMO.TI.Application");
KESTRIN_REGISTER_TRANSFORM(1, TZKVAMOTxTApplication);

namespace {

// A single-precision value as written (1.1, not 1.10000002384186).
QString SingleText(double AValue) { return FloatToStr(QString::number(AValue, 'g', 7).toDouble()); }

// Left, right, top, bottom of a rectangle; right and bottom lie just outside it.
void AddRectRows(TTMSFNCTreeView* ATree, TTMSFNCTreeViewNode* AParent, const QRect& ARect)
{
    ToolTreeRow(ATree, AParent, QStringLiteral("Left"), QString::number(ARect.x()));
    // With x = 10 and width = 100 the last column of the rectangle is 109, so Right reads 110;
    // Bottom follows the same rule.
    ToolTreeRow(ATree, AParent, QStringLiteral("Right"), QString::number(ARect.x() + ARect.width()));
    ToolTreeRow(ATree, AParent, QStringLiteral("Top"), QString::number(ARect.y()));
    ToolTreeRow(ATree, AParent, QStringLiteral("Bottom"), QString::number(ARect.y() + ARect.height()));
}

// Gives only the size, e.g. "w=800 / h=600" for an 800 by 600 rectangle; the position is left to
// AddRectRows.
QString SizeText(const QRect& ARect)
{
    return QStringLiteral("w=") + QString::number(ARect.width()) + QStringLiteral(" / h=")
           + QString::number(ARect.height());
}

// Widens the first column (from AMin up to AMax) so that the texts of plain rows are not cut;
// header rows span the whole row and need no room there.
void FitFirstColumn(TTMSFNCTreeView* ATree, float AMin, float AMax)
{
    QTreeView* view = ATree->View();
    // Without a view nothing can be measured, and with fewer than two columns the first is not
    // resized.
    if (!view || ATree->Columns()->Count() < 2)
        return;
    const QFontMetrics metrics(view->font());
    int needed = 0;
    // Each plain row needs its level's indentation plus its first-column text: with Level() 0, an
    // indentation of 20 and a 100-pixel text that is 120, and 144 once the margins are added.
    for (TTMSFNCTreeViewNode* n : ATree->AllNodes())
        if (!n->Extended())
            needed = qMax(needed, (n->Level() + 1) * view->indentation() + metrics.horizontalAdvance(n->PlainText(0)));
    // Room for the cell's margins.
    needed += 24;
    // Clamped into [AMin, AMax]: the 144 above with 200 and 300 gives 200, and a need of 350 would
    // give 300.
    ATree->Columns()->Items(0)->SetWidth(qBound(AMin, float(needed), AMax));
}

}  // namespace

// ---------------------------------------------------------------- transform and tools

TZKVAMOTxTApplication::TZKVAMOTxTApplication() : TZKVAMOPluginTransform(&TApplication::staticMetaObject) {}

void TZKVAMOTxTApplication::DoTransform()
{
    // Each tool goes to the front, so the last one added ends first.
    const std::function<TZKSInspectToolBase*()> makers[] = {
        [this] { return new TZKVAMOInspAppCompList(FRepoComponent); },
        [this] { return new TZKVAMOInspScreenInfo(FRepoComponent); },
        [this] { return new TZKVAMOInspInfoList(FRepoComponent); },
    };
    for (const auto& make : makers) {
        // A tool whose construction or adding throws is only logged at debug level, and the
        // remaining makers still run.
        try {
            const int index = FRepoComponent->ToolAdd(make());
            // ToolAdd returns where the tool landed; moving it to index 0 is what puts these tools
            // ahead of the ones already there.
            FRepoComponent->Tools().move(index, 0);
        } catch (const std::exception& E) {
            GlobalLogger().Debug(ExceptionMessage(E));
        }
    }
}

// Each tool opens its own instance type for the given view: this one the component list, the two
// below the info list and the screen list.
TZKVAMOPluginToolInstance* TZKVAMOInspAppCompList::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstAppCompList>(this, AInspectorCVInfo);
}

TZKVAMOPluginToolInstance* TZKVAMOInspInfoList::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstAppInfoList>(this, AInspectorCVInfo);
}

TZKVAMOPluginToolInstance* TZKVAMOInspScreenInfo::InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo)
{
    return TZKCVToolInstance::Create<TZKVAMOToolInstAppScreenList>(this, AInspectorCVInfo);
}

// ---------------------------------------------------------------- "App Comps"

void TZKVAMOToolInstAppCompList::InitToolInstance()
{
    // A reload bumps the load generation, so a slice still queued from the earlier load returns
    // without touching the tree.
    ToolBar()->NewButton(QStringLiteral("Reload"), [this] { LoadList(); });
    FTV = NewToolTree(FOwner, ToolArea(), DisplayName());
    ToolTreeColumn(FTV, QStringLiteral("Component name"), 200);
    ToolTreeColumn(FTV, QStringLiteral("Class Name"), 170);
    ToolTreeColumn(FTV, QStringLiteral("Hash Code"), 100);
    ToolTreeColumn(FTV, QStringLiteral("Parent Hash Code"));
    FTV->SetColumnSizing(true);
    FAppObj = ToolInfo() ? ToolInfo()->AppComponent() : nullptr;
    LoadList();
}

void TZKVAMOToolInstAppCompList::LoadList()
{
    // Rows are read as texts, not components (a component freed while the list fills leaves its
    // row as read), a slice of components per turn, and added to the tree a slice behind.
    TZKSProvider provider;
    // All read and add state is reset before anything is read, so indices in FRows and FNodes
    // again start at 0 and agree with each other.
    FRows.clear();
    FNodes.clear();
    FNextRow = 0;
    FReadStack.clear();
    ++FLoadGeneration;
    // The roots' frame has Row -1, which makes ReadSome write their rows with no parent; the root
    // list is taken once here and held as weak references.
    TReadFrame roots{-1, {}};
    for (TComponent* root : provider.ListRootComps())
        roots.Children.emplace_back(root);
    FReadStack.push_back(std::move(roots));
    // The first slice is read and added before returning, so the tree shows rows at once; the rest
    // follows on timer turns scheduled by AddRows.
    ReadSome(ReadSlice);
    // Cleared only now, right before the first nodes go in, so FNodes index i is again the node of
    // FRows row i.
    FTV->ClearNodes();
    AddRows(SliceRows);
    // Narrow enough that the last column keeps room for "Parent Hash Code" at the default size.
    FitFirstColumn(FTV, 200, 300);
}

// Only components still present count toward ACount, so a slice of 4000 reads up to 4000 live
// components however many freed entries it passes; each read child adds one row, with its texts or
// an error message.
void TZKVAMOToolInstAppCompList::ReadSome(int ACount)
{
    // Depth first, each component's owned components after its own row, as they were listed
    // when its row was read; one freed before its turn has no row.
    for (int read = 0; read < ACount && !FReadStack.empty();) {
        TReadFrame& frame = FReadStack.back();
        // An exhausted frame is popped, which resumes its parent's frame at that frame's Next;
        // this is what makes the order depth first.
        if (frame.Next >= frame.Children.size()) {
            FReadStack.pop_back();
            continue;
        }
        const int parentRow = frame.Row;
        // Next is advanced before the component is used, so an entry that is null or throws is not
        // visited again.
        TComponent* comp = frame.Children[frame.Next++].data();
        if (!comp)
            continue;
        ++read;
        // A root row has three texts and no parent hash, and always gets a frame, which is popped
        // on the next step when the root owns nothing.
        if (parentRow < 0) {
            FRows.push_back({-1, {comp->Name(), comp->ClassName(), QString::number(comp->HashCode())}});
            PushChildren(comp);
            continue;
        }
        try {
            // The row is written once every text is known: a failure leaves only its message.
            QStringList texts{comp->Name(), comp->ClassName(), QString::number(comp->HashCode())};
            // The parent hash comes from the parent component when there is one, otherwise from
            // the owner, and is empty when neither exists.
            TComponent* parent = comp->HasParent() ? comp->GetParentComponent() : nullptr;
            if (!parent)
                parent = comp->Owner();
            texts.append(parent ? QString::number(parent->HashCode()) : QString());
            FRows.push_back({parentRow, std::move(texts)});
            if (comp->ComponentCount() > 0)
                PushChildren(comp);
        } catch (const std::exception& E) {
            // The failed row keeps its place under its parent with the message as its only text;
            // no frame is pushed, so that component's owned components get no rows.
            FRows.push_back({parentRow, {ExceptionMessage(E)}});
        }
    }
}

void TZKVAMOToolInstAppCompList::PushChildren(TComponent* AComponent)
{
    // The frame's Row is the index of the row just pushed for AComponent: with 5 rows it is 4, so
    // this must be called right after that push_back.
    TReadFrame frame{static_cast<int>(FRows.size()) - 1, {}};
    const int count = AComponent->ComponentCount();
    frame.Children.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        frame.Children.emplace_back(AComponent->Components(i));
    FReadStack.push_back(std::move(frame));
}

// A parent row always comes before its children in FRows, so FNodes already holds the parent's
// node when a child is added.
void TZKVAMOToolInstAppCompList::AddRows(qsizetype ACount)
{
    {
        const TToolTreeUpdate update(FTV);
        // With 5000 rows, FNextRow at 2000 and ACount 2000, rows 2000 to 3999 are added; with 2500
        // rows the end is 2500.
        const size_t end = qMin(FRows.size(), FNextRow + static_cast<size_t>(ACount));
        for (; FNextRow < end; ++FNextRow) {
            const TRow& row = FRows[FNextRow];
            TTMSFNCTreeViewNode* n = FTV->AddNode(row.Parent < 0 ? nullptr : FNodes[static_cast<size_t>(row.Parent)]);
            n->SetTexts(row.Texts);
            // Only top-level rows start expanded.
            if (row.Parent < 0)
                n->SetExpanded(true);
            FNodes.push_back(n);
        }
    }
    // Once everything is read and added the buffers are freed while the nodes stay with the tree.
    // Loading stays true while frames remain even if every read row is already in the tree, so the
    // next turn reads more.
    if (!Loading()) {
        FRows.clear();
        FNodes.clear();
        FNextRow = 0;
        return;
    }
    // A timer, not a posted call, so that painting and other timers run between the slices; a
    // reload meanwhile drops the rest of this one.
    QTimer::singleShot(1, this, [this, generation = FLoadGeneration, tree = QPointer<TTMSFNCTreeView>(FTV)] {
        // The generation and tree were captured when the turn was queued; because this instance is
        // the timer's context object, the call is also dropped if the instance is destroyed first.
        if (generation != FLoadGeneration || !tree || tree->IsDestroying())
            return;
        // Each turn reads 4000 components but adds 2000 rows: after the first turn 4000 rows are
        // read and 2000 shown, after the second 8000 and 4000, until reading ends and later turns
        // only add.
        ReadSome(ReadSlice);
        AddRows(SliceRows);
    });
}

// ---------------------------------------------------------------- "App Info"

void TZKVAMOToolInstAppInfoList::InitToolInstance()
{
    FTV = NewToolTree(FOwner, ToolArea(), DisplayName());
    ToolTreeColumn(FTV, QStringLiteral("Property"), 240);
    ToolTreeColumn(FTV, QStringLiteral("Value"));
    // Copying takes the cells' text only.
    FTV->SetClipboardMode(TTMSFNCTreeView::tcmTextOnly);
    FTV->SetColumnSizing(true);
    ToolBar()->HelpLinkSet(KestrinHelpLink(QStringLiteral("/kestrin/inspectors/application-info.html")));
    {
        // The five sections go in inside one update scope, in the order shown.
        const TToolTreeUpdate update(FTV);
        AddProcessSection();
        AddBuildSection();
        AddPathSection();
        AddOSSection();
        AddTimeSection();
    }
    // Fitted after all sections exist, so every plain row is measured.
    FitFirstColumn(FTV, 240, 480);
}

namespace {

// The section's header; nullptr (and the "- not in session" header) when the view has no live
// repository and the item was not both saved and reloaded.
TTMSFNCTreeViewNode* SectionHeader(TZKVAMOToolInstAppInfoList* ATool, TTMSFNCTreeView* ATree,
                                   const TZKSSessionInfoBase* AItem, const QString& AHeader, const QString& ANotIn)
{
    // With no live repository, an item that was saved but not reloaded gets only its "- not in
    // session" header and no rows; with a live repository any non-null item gets its section.
    const bool live = ATool->RepositoryAssigned();
    if (!AItem || (!live && !(AItem->Saved() && AItem->Reloaded()))) {
        // The header is still added, so each section shows in the tree whether or not it has data.
        ToolTreeHeader(ATree, nullptr, ANotIn);
        return nullptr;
    }
    TTMSFNCTreeViewNode* h = ToolTreeHeader(ATree, nullptr, AHeader);
    h->SetExpanded(true);
    return h;
}

void AddLines(TTMSFNCTreeView* ATree, TTMSFNCTreeViewNode* AParent, const QString& AHeader, const TStrings* ALines)
{
    // The header goes in even when ALines is null, followed by one row per line.
    TTMSFNCTreeViewNode* h = ToolTreeHeader(ATree, AParent, AHeader);
    if (ALines)
        for (const QString& line : ALines->List())
            ToolTreeRow(ATree, h, line);
    h->SetExpanded(true);
}

}  // namespace

void TZKVAMOToolInstAppInfoList::AddProcessSection()
{
    // info is non-null only when Session() is, so the Session() calls below run on a session.
    TZKSSessionAppInfo* info = Session() ? Session()->AppInfo() : nullptr;
    TTMSFNCTreeViewNode* h = SectionHeader(this, FTV, info, QStringLiteral("Process Image Info"),
                                           QStringLiteral("Process Image Info - not in session"));
    if (!h)
        return;
    ToolTreeRow(FTV, h, QStringLiteral("Application Name"), Session()->ApplicationName());
    // The main form is read from the running application, so this row exists only with a live
    // repository.
    if (RepositoryAssigned()) {
        // The application component from the tool info is used when it is a TApplication;
        // otherwise the global Application().
        auto* app = qobject_cast<TApplication*>(ToolInfo() ? ToolInfo()->AppComponent() : nullptr);
        if (!app)
            app = Application();
        TCustomForm* main = app->MainForm();
        ToolTreeRow(FTV, h, QStringLiteral("Main Form"),
                    main ? main->Name() + QStringLiteral(" : ") + main->ClassName() : QStringLiteral("not assigned"));
    }
    ToolTreeRow(FTV, h, QStringLiteral("Working Directory"), info->WorkDir());
    ToolTreeRow(FTV, h, QStringLiteral("Executable name"), info->AppPath());
}

void TZKVAMOToolInstAppInfoList::AddBuildSection()
{
    TZKSSessionAppBuildInfo* info = Session() ? Session()->BuildInfo() : nullptr;
    TTMSFNCTreeViewNode* h = SectionHeader(this, FTV, info, QStringLiteral("Build Information"),
                                           QStringLiteral("Build Information - not in session"));
    if (!h)
        return;
    ToolTreeRow(FTV, h, QStringLiteral("Compiler Version"), info->FCompilerVer);
    AddLines(FTV, h, QStringLiteral("Compile Defines"), info->CompileDefined());
    AddLines(FTV, h, QStringLiteral("Compile Options"), info->CompileOptions());
    AddLines(FTV, h, QStringLiteral("System Defines"), info->SysDefined());
}

void TZKVAMOToolInstAppInfoList::AddPathSection()
{
    TZKSSessionAppPathInfo* info = Session() ? Session()->PathInfo() : nullptr;
    TTMSFNCTreeViewNode* h = SectionHeader(this, FTV, info, QStringLiteral("Path Information - using TPath"),
                                           QStringLiteral("Path Information - not in session"));
    if (!h)
        return;
    // Label and field pairs, shown in this order, each label being the TPath function name as
    // text.
    const std::pair<const char*, const QString*> rows[] = {
        {"GetHomePath", &info->FHomePath},
        {"GetTempPath", &info->FTempPath},
        {"GetCachePath", &info->FCachePath},
        {"GetDocumentsPath", &info->FDocumentsPath},
        {"GetDownloadsPath", &info->FDownloadsPath},
        {"GetLibraryPath", &info->FLibraryPath},
        {"GetSharedDocumentsPath", &info->FSharedDocumentsPath},
        {"GetSharedDownloadsPath", &info->FSharedDownloadsPath},
        {"GetPublicPath", &info->FPublicPath},
    };
    for (const auto& [name, value] : rows)
        ToolTreeRow(FTV, h, QString::fromLatin1(name), *value);
}

void TZKVAMOToolInstAppInfoList::AddOSSection()
{
    TZKSSessionAppOSInfo* info = Session() ? Session()->OSInfo() : nullptr;
    TTMSFNCTreeViewNode* h = SectionHeader(this, FTV, info, QStringLiteral("OS Information"),
                                           QStringLiteral("OS Information - not in session"));
    if (!h)
        return;
    ToolTreeRow(FTV, h, QStringLiteral("Architecture"), info->FArchitecture);
    ToolTreeRow(FTV, h, QStringLiteral("Platform"), info->FPlatform);
    ToolTreeRow(FTV, h, QStringLiteral("Name"), info->FName);
    // Three numbers joined with dots, e.g. 10, 0 and 19045 give "10.0.19045"; the service pack row
    // below joins two, e.g. "1.0".
    ToolTreeRow(
        FTV, h, QStringLiteral("Build Info"),
        QString::number(info->FMajor) + u'.' + QString::number(info->FMinor) + u'.' + QString::number(info->FBuild));
    ToolTreeRow(FTV, h, QStringLiteral("Service Pack"),
                QString::number(info->FServicePackMajor) + u'.' + QString::number(info->FServicePackMinor));
}

void TZKVAMOToolInstAppInfoList::AddTimeSection()
{
    TZKSSessionAppTimeInfo* info = Session() ? Session()->TimeInfo() : nullptr;
    TTMSFNCTreeViewNode* h = SectionHeader(this, FTV, info, QStringLiteral("Time Information"),
                                           QStringLiteral("Time Information - not in session"));
    if (!h)
        return;
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone Abbr"), info->FAbbreviation);
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone DisplayName"), info->FDisplayName);
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone ID"), info->FID);
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone UTC Offset"), info->FUtcOffset);
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone ISO 8601 true"), info->FISO8601True);
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone ISO 8601 false"), info->FISO8601False);
    ToolTreeRow(FTV, h, QStringLiteral("TimeZone HasDST"), BoolToStr(info->FHasDst));
    // The four flags go under their own header within the time section.
    TTMSFNCTreeViewNode* e = ToolTreeHeader(FTV, h, QStringLiteral("TLocalTimeType - enum"));
    ToolTreeRow(FTV, e, QStringLiteral("TimeZone IsStandard"), BoolToStr(info->FIsStandard));
    ToolTreeRow(FTV, e, QStringLiteral("TimeZone IsDaylight"), BoolToStr(info->FIsDaylight));
    ToolTreeRow(FTV, e, QStringLiteral("TimeZone IsAmbiguous"), BoolToStr(info->FIsAmbiguous));
    ToolTreeRow(FTV, e, QStringLiteral("TimeZone IsInvalid"), BoolToStr(info->FIsInvalid));
}

// ---------------------------------------------------------------- "Screen Info"

void TZKVAMOToolInstAppScreenList::InitToolInstance()
{
    // Reload rebuilds the tree from fresh screen data; Export records the tree as it is shown.
    ToolBar()->NewButton(QStringLiteral("Reload"), [this] { LoadTree(); });
    ToolBar()->NewButton(QStringLiteral("Export"), [this] { ExportTree(); });
    FTV = NewToolTree(FOwner, ToolArea(), DisplayName());
    ToolTreeColumn(FTV, QStringLiteral("Property"), 240);
    ToolTreeColumn(FTV, QStringLiteral("Value"));
    FTV->SetClipboardMode(TTMSFNCTreeView::tcmTextOnly);
    FTV->SetColumnSizing(true);
    LoadTree();
}

void TZKVAMOToolInstAppScreenList::LoadTree()
{
    // A new screen snapshot per load, freed at return; the form and display pointers taken from it
    // are used only inside this method.
    const auto info = std::make_unique<TZKSScreenInfo>();
    FTV->ClearNodes();
    {
        const TToolTreeUpdate update(FTV);
        TTMSFNCTreeViewNode* forms = ToolTreeHeader(FTV, nullptr, QStringLiteral("Forms"));
        // Every form gets a "Display Info" header, which stays empty when the form has no display
        // info.
        for (TZKSFormInfo* form : info->FormInfo()) {
            TTMSFNCTreeViewNode* display = ToolTreeHeader(FTV, AddFormRow(forms, form), QStringLiteral("Display Info"));
            if (form->DisplayInfo())
                AddDisplayRow(display, form->DisplayInfo());
        }
        forms->SetExpanded(true);

        TTMSFNCTreeViewNode* displays = ToolTreeHeader(FTV, nullptr, QStringLiteral("Displays"));
        for (const TZKSDisplayInfo* display : info->DisplayInfo()) {
            TTMSFNCTreeViewNode* displayRow = AddDisplayRow(displays, display);
            QList<TZKSFormInfo*> onDisplay;
            // FormsByDisplay fills onDisplay with the forms on this display and returns their
            // number, shown in the header, e.g. "Forms on display(2)".
            const int count = info->FormsByDisplay(display, onDisplay);
            TTMSFNCTreeViewNode* h =
                ToolTreeHeader(FTV, displayRow, QStringLiteral("Forms on display(") + QString::number(count) + u')');
            for (TZKSFormInfo* form : onDisplay)
                ToolTreeRow(FTV, h, form->FormName());
        }
        displays->SetExpanded(true);
    }
    FitFirstColumn(FTV, 240, 480);
}

TTMSFNCTreeViewNode* TZKVAMOToolInstAppScreenList::AddFormRow(TTMSFNCTreeViewNode* AParent, TZKSFormInfo* AFormInfo)
{
    // With no form the bounds are an empty QRect, shown as w=0 / h=0 with every side 0.
    TCustomForm* form = AFormInfo->Form();
    const QRect bounds = form ? form->BoundsRect() : QRect();
    TTMSFNCTreeViewNode* row =
        ToolTreeRow(FTV, AParent, QStringLiteral("Form = ") + AFormInfo->FormName(), SizeText(bounds));
    // SingleText shows a scale of 1.25 as 1.25 rather than as a long double expansion.
    ToolTreeRow(FTV, row, QStringLiteral("DPI Scale"), SingleText(TTMSFNCUtils::GetDPIScale(form, -1)));
    ToolTreeRow(FTV, row, QStringLiteral("High DPI Scale"), BoolToStr(TTMSFNCUtils::IsHighDPIScale(form, -1)));
    AddRectRows(FTV, ToolTreeHeader(FTV, row, QStringLiteral("Bounds")), bounds);
    return row;
}

TTMSFNCTreeViewNode* TZKVAMOToolInstAppScreenList::AddDisplayRow(TTMSFNCTreeViewNode* AParent, const TZKSDisplayInfo* ADisplayInfo)
{
    // The row's label is the display number and its value the physical size; physical bounds and
    // work area follow under their own headers.
    const TDisplay& d = ADisplayInfo->Monitor();
    TTMSFNCTreeViewNode* row =
        ToolTreeRow(FTV, AParent, QStringLiteral("Display Num = ") + QString::number(ADisplayInfo->DisplayNum()),
                    SizeText(d.PhysicalBounds));
    ToolTreeRow(FTV, row, QStringLiteral("Primary"), BoolToStr(ADisplayInfo->Primary()));
    ToolTreeRow(FTV, row, QStringLiteral("Scale"), SingleText(d.Scale));
    AddRectRows(FTV, ToolTreeHeader(FTV, row, QStringLiteral("Physical Bounds")), d.PhysicalBounds);
    AddRectRows(FTV, ToolTreeHeader(FTV, row, QStringLiteral("Physical Workarea")), d.PhysicalWorkArea);
    return row;
}

// Without a session there is nowhere to record the export, so only a status message is shown.
void TZKVAMOToolInstAppScreenList::ExportTree()
{
    if (!Session()) {
        StatusMessageSet(QStringLiteral("No session to export to"));
        return;
    }
    // The tree's settings go into an in-memory buffer, rewound so the session reads them from the
    // start.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TTMSFNCPersistence::SaveSettingsToStream(FTV, &buf);
    buf.seek(0);
    auto step = std::make_unique<TZKSSessionStepInfoTree>(QStringLiteral("Export Display / Screen Info "),
                                                          QStringLiteral("json"));
    // The stream is added with the step's header before the step itself; release hands the step to
    // StepAdd, as the unique_ptr would otherwise delete it on return.
    Session()->AddInfoStream(buf, step->InfoStreamHeader());
    Session()->StepAdd(step.release());
    StatusMessageSet(QStringLiteral("Screen information exported to the session"));
}
