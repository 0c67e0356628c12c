/*
 * Lists the host's forms and data modules for the inspector, leaving out the inspector's own
 * window, and builds their roots. Each root fills its hash dictionary through a TZKSOwnedLister,
 * which walks the ownership tree depth-first with an explicit stack of levels so the walk can stop
 * at a deadline and resume later. A root is either built whole by TreeComps or a slice at a time
 * by repeated BuildSome calls; in both cases TreeChildObjects runs once, after the last component
 * is listed. Form roots also paint screenshots, scaled to stay within the session reader's limits.
 * TZKSScreenInfo takes a one-time snapshot of the displays and of the listed forms on each.
 */
#include "inspector/repository/supportprovider.h"

#include "inspector/core/logger.h"
#include "inspector/core/slicedeadline.h"
#include "inspector/repository/qtobjects.h"
#include "inspector/session/sessionlimits.h"
#include "platform/rtl/persistence.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <cmath>
#include <QDir>
#include <QFileInfo>


REGISTER_CLASS(TZKSJSONPersistable, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSProvider, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSRepoForm, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSRepoDataModule, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSScreenInfo, "FMX.ZK.SupportProvider");

// FilterForm compares against this name case-sensitively, so any host form that happens to carry
// the same name is also left out of every listing.
const QString TZKSProvider::InspectorFormName = QStringLiteral("ZKKestrinToolForm");

// ---------------------------------------------------------------- JSON persistence

QString TZKSJSONPersistable::ToJSON() const
{
    return ObjectJSON::Write(this);
}

QString TZKSJSONPersistable::ToJSON(const QStringList& AExcludedProperties) const
{
    TJSONWriteOptions o;
    o.Exclude = AExcludedProperties;
    return ObjectJSON::Write(this, o);
}

void TZKSJSONPersistable::FromJSON(const QString& AValue)
{
    ObjectJSON::Read(AValue, this);
}

void TZKSJSONPersistable::Log() const
{
    GlobalLogger().Debug(ToJSON());
}

void TZKSJSONPersistable::SaveToJSONFile(const QString& AFileName) const
{
    SettingsPersistence::SaveSettingsToFile(this, AFileName);
}

void TZKSJSONPersistable::LoadFromJSONFile(const QString& AFileName)
{
    SettingsPersistence::LoadSettingsFromFile(this, AFileName);
}

void TZKSJSONPersistable::SaveToJSONStream(QIODevice* AStream) const
{
    // The JSON is written as UTF-8, and LoadFromJSONStream reads back everything from the stream's
    // current position to its end.
    AStream->write(ToJSON().toUtf8());
}

void TZKSJSONPersistable::LoadFromJSONStream(QIODevice* AStream)
{
    FromJSON(QString::fromUtf8(AStream->readAll()));
}

// ---------------------------------------------------------------- provider

bool TZKSProvider::FilterForm(const QString& AFormName)
{
    return AFormName == InspectorFormName;
}

TApplication* TZKSProvider::AppComp() const
{
    return Application();
}

QString TZKSProvider::ExecutablePath() const
{
    // The program file the system started, not argv[0]: a program started through PATH or by a
    // relative name from another folder has an argv[0] that names no file from here.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // This fallback covers two cases: no application instance exists, or the path came back empty.
    // canonicalFilePath gives an empty string when the link cannot be resolved, so the result may
    // still be empty.
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

QString TZKSProvider::ApplicationName() const
{
    // completeBaseName drops only the last suffix: "/opt/app/tool.bin.x" gives "tool.bin".
    return QFileInfo(ExecutablePath()).completeBaseName();
}

QString TZKSProvider::WorkingDirectory() const
{
    // The file need not exist: this takes the folder part of "<current>/pid.txt", which is just
    // the absolute current directory.
    return QFileInfo(QDir::current().absoluteFilePath(QStringLiteral("pid.txt"))).absolutePath();
}

QList<TZKSRepoForm*> TZKSProvider::ListForms() const
{
    // Each listed form gets a fully built root (the non-slice constructor), so this call lists
    // every component of every form before it returns.
    QList<TZKSRepoForm*> list;
    for (TCustomForm* f : BeginListForms())
        if (FormListed(f))
            list.append(new TZKSRepoForm(f));
    EndListForms();
    return list;
}

QList<TCustomForm*> TZKSProvider::BeginListForms() const
{
    GlobalLogger().Debug(QStringLiteral("Provider::ListForms: Creating forms list"));
    TScreen* screen = Screen();
    GlobalLogger().Debug(QStringLiteral("Provider::ListForms: Screen form count = ")
                         + QString::number(screen->FormCount()));
    QList<TCustomForm*> forms;
    forms.reserve(screen->FormCount());
    // The list is a snapshot of the screen's forms at this moment; a form that opens or closes
    // afterwards is not reflected in it.
    for (int i = 0; i < screen->FormCount(); ++i)
        forms.append(screen->Forms(i));
    return forms;
}

bool TZKSProvider::FormListed(TCustomForm* AForm)
{
    // FilterForm answers true for a form to leave out, so a form is listed exactly when the filter
    // does not match it.
    if (!FilterForm(AForm->Name()))
        return true;
    GlobalLogger().Debug(QStringLiteral("Form filtered =") + AForm->Name());
    return false;
}

void TZKSProvider::EndListForms() const
{
    GlobalLogger().Debug(QStringLiteral("Forms Loaded"));
}

QList<TZKSRepoDataModule*> TZKSProvider::ListDataModules() const
{
    QList<TZKSRepoDataModule*> list;
    for (TDataModule* dm : BeginListDataModules())
        list.append(new TZKSRepoDataModule(dm));
    EndListDataModules();
    return list;
}

QList<TDataModule*> TZKSProvider::BeginListDataModules() const
{
    GlobalLogger().Debug(QStringLiteral("Provider::ListDataModules: Creating DataModule list"));
    QList<TDataModule*> list;
    // Only components owned by the application object are considered, and a data module already
    // being destroyed is skipped.
    if (TApplication* app = AppComp())
        for (TComponent* c : app->ComponentList())
            if (auto* dm = qobject_cast<TDataModule*>(c); dm && !dm->IsDestroying())
                list.append(dm);
    return list;
}

void TZKSProvider::EndListDataModules() const
{
    GlobalLogger().Debug(QStringLiteral("DataModules loaded"));
}

QList<TComponent*> TZKSProvider::ListRootComps() const
{
    QList<TComponent*> list;
    if (TApplication* app = AppComp())
        for (TComponent* c : app->ComponentList())
            if (qobject_cast<TDataModule*>(c))
                list.append(c);
    TScreen* screen = Screen();
    for (int i = 0; i < screen->FormCount(); ++i) {
        TCustomForm* f = screen->Forms(i);
        if (FormListed(f))
            list.append(f);
    }
    return list;
}

// ---------------------------------------------------------------- component listing

namespace {

bool Listable(TComponent* C)
{
    // A weak reference to a freed component yields null here, so a component the host frees
    // between slices is skipped.
    return C && !C->IsDestroying();
}

void AddItem(TComponent* C, TZKSRepoHashes& AList)
{
    // The item is keyed by its AppCompHash. If Add raises, the item is freed before the exception
    // is passed on, so it does not leak.
    auto* item = new TZKSupportRepoItem(C);
    try {
        AList.Add(item->AppCompHash(), item);
    } catch (...) {
        item->Free();
        throw;
    }
}

}  // namespace

TZKSOwnedLister::TZKSOwnedLister(TComponent* AOwner, TZKSRepoHashes& AList, bool ADescendFrames)
    : FList(AList), FDescendFrames(ADescendFrames)
{
    // A null owner pushes no level, so the first ListSome returns true at once and lists nothing.
    if (AOwner)
        Push(AOwner, false);
}

void TZKSOwnedLister::Push(TComponent* AOwner, bool AInFrame)
{
    // A plain object's children are mirrored as the listing reaches them.
    if (auto* mirror = qobject_cast<TZKSQtMirror*>(AOwner))
        TZKSQtMirrors::SyncChildren(mirror);
    // Mirror children are synced before the owned list is read, so they appear in it.
    const QList<TComponent*> owned = AOwner->ComponentList();
    FList.Reserve(FList.Count() + owned.size());
    TLevel level;
    level.InFrame = AInFrame;
    level.Owned.reserve(owned.size());
    // Components are held as weak references, so one freed before its turn is seen as null and
    // skipped rather than dereferenced.
    for (TComponent* c : owned)
        level.Owned.append(TWeakRef<TComponent>(c));
    FLevels.append(std::move(level));
}

bool TZKSOwnedLister::ListSome(const QDeadlineTimer& ADeadline)
{
    TZKSliceDeadline deadline(ADeadline);
    // The stack is worked from its last level, so a frame pushed mid-level is finished before its
    // parent's remaining siblings. Example: an owner holding [A, frame F, B], where F owns [x, y],
    // lists A, F, x, y, B.
    while (!FLevels.isEmpty()) {
        TLevel& level = FLevels.last();
        // Exhausted levels are dropped before the deadline is checked, so a call that finds
        // nothing left returns true even after its deadline.
        if (level.Next >= level.Owned.size()) {
            FLevels.removeLast();
            continue;
        }
        if (deadline.Expired())
            return false;
        // Both values are read through the level reference before AddItem or Push runs. Push
        // appends to FLevels, which can move its storage and leave `level` dangling, so it is not
        // touched again after this point.
        const bool inFrame = level.InFrame;
        // Next advances before the component is listed, so a component whose listing raises is not
        // tried again on the next slice.
        TComponent* c = level.Owned.at(level.Next++).data();
        if (!Listable(c))
            continue;
        try {
            AddItem(c, FList);
            // Frames are entered only when FDescendFrames is set, and their components are marked
            // as in a frame. Mirrors are always entered and keep the parent level's InFrame flag.
            if (FDescendFrames && qobject_cast<TFrame*>(c)) {
                GlobalLogger().Debug(QStringLiteral("Expanding Frame: ") + c->Name() + QStringLiteral(" comp count = ")
                                     + QString::number(c->ComponentCount()));
                Push(c, true);  // the frame's components come next
            } else if (IsQtMirror(c)) {
                Push(c, inFrame);  // a plain object's children come next
            }
        } catch (const std::exception& e) {
            const QString prefix = !FDescendFrames ? QString()
                                   : inFrame       ? QStringLiteral("Frame List Exception ")
                                                   : QStringLiteral("Component List Exception ");
            GlobalLogger().Debug(prefix + ExceptionMessage(e));
        }
    }
    return true;
}

void ListOwnedComponents(TComponent* AComponent, TZKSRepoHashes& ACompList)
{
    // The infinite deadline makes the single ListSome call list everything.
    TZKSOwnedLister(AComponent, ACompList, false).ListSome(QDeadlineTimer(QDeadlineTimer::Forever));
}

void ListOwnedComponentsAndFrames(TComponent* AComponent, TZKSRepoHashes& ACompList)
{
    TZKSOwnedLister(AComponent, ACompList, true).ListSome(QDeadlineTimer(QDeadlineTimer::Forever));
}

// ---------------------------------------------------------------- roots

TZKSRepoForm::TZKSRepoForm(TCustomForm* AForm) : TZKSRepoRoot(AForm)
{
    InitRoot();
}

TZKSRepoForm::TZKSRepoForm(TCustomForm* AForm, TZKSBuildInSlices) : TZKSRepoRoot(AForm)
{
    // The sliced constructors pass false to InitRoot and start the lister; the work itself is left
    // to later BuildSome calls.
    InitRoot(false);
    StartListing();
}

TZKSRepoForm::TZKSRepoForm(TZKSQtMirror* AWindow) : TZKSRepoRoot(AWindow)
{
    InitRoot();
}

TZKSRepoForm::TZKSRepoForm(TZKSQtMirror* AWindow, TZKSBuildInSlices) : TZKSRepoRoot(AWindow)
{
    InitRoot(false);
    StartListing();
}

TZKSQtMirror* TZKSRepoForm::WindowMirror() const
{
    return qobject_cast<TZKSQtMirror*>(AppComponent());
}

QWidget* TZKSRepoForm::Window() const
{
    if (TCustomForm* f = Form())
        return f->Widget() ? f->Widget()->window() : nullptr;
    TZKSQtMirror* m = WindowMirror();
    return m ? m->TargetWidget() : nullptr;
}

QString TZKSRepoForm::GetDisplayName() const
{
    TComponent* c = AppComponent();
    return c ? c->Name() : QString();
}

TCustomForm* TZKSRepoForm::Form() const
{
    return qobject_cast<TCustomForm*>(AppComponent());
}

void TZKSRepoForm::TreeComps()
{
    StartListing();
    BuildSome(QDeadlineTimer(QDeadlineTimer::Forever));
}

void TZKSRepoForm::StartListing()
{
    GlobalLogger().Debug(QStringLiteral("RepoForm::TreeComps: starting the tree process"));
    FLister = std::make_unique<TZKSOwnedLister>(AppComponent(), FHashes, true);
}

bool TZKSRepoForm::BuildSome(const QDeadlineTimer& ADeadline)
{
    // No lister means the listing is finished or was never started; either way there is nothing
    // left to build.
    if (!FLister)
        return true;
    if (!FLister->ListSome(ADeadline))
        return false;
    // The lister is dropped before TreeChildObjects runs, so later calls return true without
    // treeing the root a second time.
    FLister.reset();
    GlobalLogger().Debug(QStringLiteral("RepoForm::TreeComps: Hashes loaded with count= ")
                         + QString::number(FHashes.Count()));
    TreeChildObjects(1);
    return true;
}

namespace {

// A plain window's active widget (the one that has or last had the focus within it) and the
// focused one (only while the window is active), as their mirrors.
TZKSQtMirror* PlainActive(QWidget* AWindow)
{
    // focusWidget keeps the widget that last had focus even while the window is inactive. The
    // window itself counts as no active control.
    QWidget* w = AWindow ? AWindow->focusWidget() : nullptr;
    return w && w != AWindow ? TZKSQtMirrors::NearestMirror(w) : nullptr;
}

TZKSQtMirror* PlainFocused(QWidget* AWindow)
{
    QWidget* w = QApplication::focusWidget();
    // Only the application's current focus widget counts, and only when it lies inside this
    // window; so this yields null whenever the window is inactive.
    return AWindow && w && w != AWindow && w->window() == AWindow ? TZKSQtMirrors::NearestMirror(w) : nullptr;
}

}  // namespace

bool TZKSRepoForm::HasActive() const
{
    if (TCustomForm* f = Form())
        return f->ActiveControl();
    return WindowMirror() && PlainActive(Window());
}

int TZKSRepoForm::ActiveHash() const
{
    if (TCustomForm* f = Form(); f && f->ActiveControl())
        return f->ActiveControl()->HashCode();
    // This branch serves plain windows only. A platform form with no active control falls through
    // to the raise.
    if (TZKSQtMirror* m = !Form() && WindowMirror() ? PlainActive(Window()) : nullptr)
        return m->HashCode();
    throw Exception(QStringLiteral("No active control"));
}

bool TZKSRepoForm::HasFocused() const
{
    if (TCustomForm* f = Form())
        return f->Focused();
    return WindowMirror() && PlainFocused(Window());
}

int TZKSRepoForm::FocusedHash() const
{
    if (TCustomForm* f = Form(); f && f->Focused())
        return f->Focused()->HashCode();
    if (TZKSQtMirror* m = !Form() && WindowMirror() ? PlainFocused(Window()) : nullptr)
        return m->HashCode();
    throw Exception(QStringLiteral("NO object in focus"));
}

QImage TZKSRepoForm::ScreenShot() const
{
    QImage image;
    ScreenShotInto(image);
    return image;
}

float ScreenShotScale(int AWidth, int AHeight, float AScale)
{
    // A picture stays within what a session reader decodes: a form made larger than that (a width
    // of 30000 typed into a property) is painted scaled down, not into gigabytes of the host's memory.
    const TZKSReadLimits limits;
    // Sizes of zero or less are treated as 1 to avoid dividing by zero, and a non-positive AScale
    // means 1.
    const double w = qMax(1, AWidth);
    const double h = qMax(1, AHeight);
    double scale = AScale > 0 ? AScale : 1.0;
    // This caps the longer side below MaxPictureSide: a 30000-wide form gets scale (MaxPictureSide
    // - 1) / 30000.
    scale = qMin(scale, (limits.MaxPictureSide - 1) / qMax(w, h));
    const double pixels = static_cast<double>(limits.MaxPicturePixels) * 0.999;
    // This step replaces the scale, and since it only runs when the current scale is too large,
    // the result is always smaller. The area is held to 0.999 of the bound. For example, were the
    // bound 4,000,000, a 2000 x 1000 form at scale 2 would need 8,000,000 pixels, so its scale
    // becomes sqrt(3,996,000 / 2,000,000) ≈ 1.41.
    if (w * h * scale * scale > pixels)
        scale = std::sqrt(pixels / (w * h));
    return static_cast<float>(scale);
}

void TZKSRepoForm::ScreenShotInto(QImage& APicture) const
{
    TCustomForm* f = Form();
    QWidget* w = Window();
    // A platform form is scaled by its client size, a plain window by its widget size; with
    // neither, the scale is 1.
    const float scale = f ? ScreenShotScale(f->ClientWidth(), f->ClientHeight(), Screen()->Scale())
                      : w ? ScreenShotScale(w->width(), w->height(), Screen()->Scale())
                          : 1.0f;
    // A shown window's picture is what it has painted already; the rest is painted now.
    if (w && CopyWindowPixels(w, APicture, scale))
        return;
    if (f)
        f->PaintToImage(APicture, scale);
    else if (w && w->width() > 0 && w->height() > 0)
        PaintWindowToImage(w, APicture, scale, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    else
        APicture = QImage();
    // Any null or zero-sized picture raises, including a plain window that has no size.
    if (APicture.isNull() || APicture.width() == 0 || APicture.height() == 0)
        throw Exception(QStringLiteral("Error saving Bitmap to png"));
}

TZKSRepoDataModule::TZKSRepoDataModule(TComponent* ADataModule) : TZKSRepoRoot(ADataModule)
{
    InitRoot();
}

TZKSRepoDataModule::TZKSRepoDataModule(TComponent* ADataModule, TZKSBuildInSlices) : TZKSRepoRoot(ADataModule)
{
    InitRoot(false);
    // Unlike StartListing, this writes no log line, and it does not descend into frames.
    FLister = std::make_unique<TZKSOwnedLister>(AppComponent(), FHashes, false);
}

QString TZKSRepoDataModule::GetDisplayName() const
{
    TComponent* c = AppComponent();
    return c ? c->Name() : QString();
}

void TZKSRepoDataModule::TreeComps()
{
    FLister = std::make_unique<TZKSOwnedLister>(AppComponent(), FHashes, false);
    BuildSome(QDeadlineTimer(QDeadlineTimer::Forever));
}

bool TZKSRepoDataModule::BuildSome(const QDeadlineTimer& ADeadline)
{
    if (!FLister)
        return true;
    if (!FLister->ListSome(ADeadline))
        return false;
    FLister.reset();
    // Data modules tree their children with 0, while forms use 1.
    TreeChildObjects(0);
    return true;
}

// ---------------------------------------------------------------- screen information

TZKSFormInfo::~TZKSFormInfo()
{
    if (FDisplayInfo)
        FDisplayInfo->Free();
}

void TZKSFormInfo::AssignMonitor(const TDisplay& AMonitor)
{
    // The form info owns its display info, so the previous one is freed before it is replaced.
    if (FDisplayInfo)
        FDisplayInfo->Free();
    FDisplayInfo = new TZKSDisplayInfo(AMonitor);
}

int TZKSFormInfo::Width() const
{
    // FForm is a QPointer, so once the host frees the form, the sizes read 0 and the name reads
    // empty.
    return FForm ? FForm->Width() : 0;
}

int TZKSFormInfo::Height() const
{
    return FForm ? FForm->Height() : 0;
}

int TZKSFormInfo::ClientWidth() const
{
    return FForm ? FForm->ClientWidth() : 0;
}

int TZKSFormInfo::ClientHeight() const
{
    return FForm ? FForm->ClientHeight() : 0;
}

QString TZKSFormInfo::FormName() const
{
    // The name and the class are joined with a colon, for example "MainForm:TMainForm".
    return FForm ? FForm->Name() + u':' + FForm->ClassName() : QString();
}

TZKSScreenInfo::TZKSScreenInfo()
{
    LoadInfo();
}

TZKSScreenInfo::~TZKSScreenInfo()
{
    for (TZKSDisplayInfo* d : std::as_const(FDisplayInfo))
        d->Free();
    for (TZKSFormInfo* f : std::as_const(FFormInfo))
        f->Free();
}

void TZKSScreenInfo::LoadInfo()
{
    LoadDisplays();
    LoadForms();
}

void TZKSScreenInfo::LoadDisplays()
{
    TScreen* screen = Screen();
    const QList<TDisplay> displays = screen->DisplayList();
    // Displays are keyed by their position in the screen's list, while FormsByDisplay matches
    // displays by their own Index.
    for (int i = 0; i < displays.size(); ++i)
        FDisplayInfo.insert(i, new TZKSDisplayInfo(displays.at(i)));
}

void TZKSScreenInfo::LoadForms()
{
    TScreen* screen = Screen();
    for (int i = 0; i < screen->FormCount(); ++i) {
        TCustomForm* f = screen->Forms(i);
        if (!TZKSProvider::FormListed(f))
            continue;
        auto* info = new TZKSFormInfo(f);
        // Each form gets its own copy of its display's information, separate from the map's
        // entries. That is why FormsByDisplay compares display numbers rather than pointers.
        info->AssignMonitor(screen->DisplayFromForm(f));
        FFormInfo.append(info);
    }
}

int TZKSScreenInfo::FormsByDisplay(const TZKSDisplayInfo* ADisplayInfo, QList<TZKSFormInfo*>& ADisplayList) const
{
    int n = 0;
    for (TZKSFormInfo* f : FFormInfo)
        if (f->DisplayInfo() && ADisplayInfo && f->DisplayInfo()->DisplayNum() == ADisplayInfo->DisplayNum()) {
            ADisplayList.append(f);
            ++n;
        }
    return n;
}
