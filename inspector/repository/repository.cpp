#include "inspector/repository/repository.h"

#include "inspector/core/logger.h"
#include "inspector/core/slicedeadline.h"
#include "inspector/repository/qtobjects.h"
#include "inspector/session/session.h"
#include "inspector/session/sessionprivacy.h"
#include "inspector/session/sessionredaction.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QSet>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>

REGISTER_CLASS(TZKSRepository, "FMX.ZKVAMO.Repository");

// Whether a form's window may look different from its last picture. Every change of a widget's
// look asks for a repaint (update), which reaches the top-level widget as an update request; the
// watch sees those, the repaints and the window's exposures. A change goes unseen only where
// updates are not asked for or held back (a hidden or unexposed window, updates disabled) or take
// another road (native child windows, widgets painted on screen or through the graphics
// pipeline): there the form is always painted again.
class TZKSFormWatch : public QObject {
public:
    TZKSFormWatch(QWidget* AWindow, QObject* AOwner) : QObject(AOwner), FWindow(AWindow)
    {
        AWindow->installEventFilter(this);
        WatchHandle();
    }
    QWidget* Window() const { return FWindow.data(); }
    // Pictures painted while this is set are the watch's own (their paint events are not news).
    bool Painting = false;
    // Delivers the window's waiting update request first (so that a change made a moment ago is
    // seen, and is not taken for news after the next picture), then answers whether nothing
    // that could change the look has happened since the last Pictured.
    bool Unchanged()
    {
        QWidget* w = FWindow.data();
        // An unexposed window keeps its widgets' changes to itself until it is exposed again.
        if (!w || !w->isVisible() || !w->testAttribute(Qt::WA_Mapped))
            return false;
        // A repaint asked for during a paint waits as a widget's own posted event, which then
        // asks the window; both are delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        if (!FWindow)
            return false;
        QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
        if (FChanged || !FWindow || !w->updatesEnabled())
            return false;
        return !PaintsOutsideBackingStore(w);
    }
    void Pictured() { FChanged = false; }

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        if (Painting || !FWindow)
            return false;
        if (AObject == FWindow) {
            switch (AEvent->type()) {
            case QEvent::Show:
                WatchHandle();  // a window made when shown
                FChanged = true;
                break;
            case QEvent::UpdateRequest:
            case QEvent::Paint:
            case QEvent::Hide:
            case QEvent::Resize:
                FChanged = true;
                break;
            default:
                break;
            }
        } else if (AObject == FHandle) {
            if (AEvent->type() == QEvent::Expose || AEvent->type() == QEvent::UpdateRequest)
                FChanged = true;
        }
        return false;
    }

private:
    void WatchHandle()
    {
        QWindow* handle = FWindow ? FWindow->windowHandle() : nullptr;
        if (handle && handle != FHandle) {
            handle->installEventFilter(this);
            FHandle = handle;
        }
    }

    QPointer<QWidget> FWindow;
    QPointer<QWindow> FHandle;
    bool FChanged = true;
};

// A model being built: the forms, then the data modules, still to list (weak: the host may free
// one between two slices), the root being built and the roots built but not yet held.
struct TZKSRepository::TModelLoad {
    enum class TStage { Forms, DataModules, Transform };
    TStage Stage = TStage::Forms;
    QList<TWeakRef<TComponent>> Pending;
    qsizetype Next = 0;
    TZKSRepoRoot* Current = nullptr;
    QList<TZKSRepoRoot*> Built;
    // The transform pass, depth first: the items still to transform, from Next on, with their
    // root.
    struct TTransformFrame {
        QList<TZKSupportRepoCompRef*> Items;
        qsizetype Next = 0;
        TZKSRepoRoot* Root = nullptr;
    };
    QList<TTransformFrame> Transforms;

    ~TModelLoad()
    {
        if (Current)
            Current->Free();
        for (TZKSRepoRoot* r : std::as_const(Built))
            r->Free();
    }
    template <class T>
    void SetPending(const QList<T*>& AComponents)
    {
        Pending.clear();
        Next = 0;
        for (T* c : AComponents)
            Pending.append(TWeakRef<TComponent>(c));
    }
};

TZKSRepository::TZKSRepository(IKestrinPlugins* AHolder, bool ADeferStartScreenShots)
    : TZKSRepository(AHolder, ADeferStartScreenShots, false)
{
}

TZKSRepository::TZKSRepository(IKestrinPlugins* AHolder, bool ADeferStartScreenShots, bool ADeferModel)
    : FDeferStartScreenShots(ADeferStartScreenShots)
{
    TZKSQtMirrors::Acquire();
    try {
        FSupportProvider = new TZKSProvider;
        GlobalLogger().Debug(QStringLiteral("Provider Created successfully"));
        FAppRef = new TZKSAppReference(FSupportProvider->AppComp());
        FTransformClasses = new TZKVAMOTransformClasses(AHolder);
        GlobalLogger().Debug(QStringLiteral("Transforms Created successfully"));
        FSession = new TZKSSession(FSupportProvider->ApplicationName());
        FAppRef->SetAppName(FSession->ApplicationName());
        SetAppInfo();
        GlobalLogger().Debug(QStringLiteral("Application Name set to ") + FSession->ApplicationName());
        if (ADeferModel) {
            BeginModelLoad();
        } else {
            ReloadModel();
            FDeferStartScreenShots = false;  // later reloads take their screenshots at once
            GlobalLogger().Debug(QStringLiteral("Model loaded successfully"));
        }
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Repository failed: ") + ExceptionMessage(e));
        // A constructor that throws runs no destructor: release the parts that exist.
        Cleanup();
        TZKSQtMirrors::Release();
        throw Exception(QStringLiteral("Could not create repository"));
    }
}

TZKSRepository::~TZKSRepository()
{
    Cleanup();
    TZKSQtMirrors::Release();
}

bool TZKSRepository::LoadModelSome(const QDeadlineTimer& ADeadline)
{
    if (!FLoad)
        return true;
    try {
        if (!ContinueModelLoad(ADeadline))
            return false;
    } catch (const std::exception& e) {
        GlobalLogger().Debug(QStringLiteral("Repository failed: ") + ExceptionMessage(e));
        throw Exception(QStringLiteral("Could not create repository"));
    }
    FDeferStartScreenShots = false;
    GlobalLogger().Debug(QStringLiteral("Model loaded successfully"));
    return true;
}

void TZKSRepository::Cleanup()
{
    FLoad.reset();
    if (FSession)
        FSession->Free();
    FSession = nullptr;
    if (FAppRef)
        FAppRef->Free();
    FAppRef = nullptr;
    if (FTransformClasses)
        FTransformClasses->Free();
    FTransformClasses = nullptr;
    if (FSupportProvider)
        FSupportProvider->Free();
    FSupportProvider = nullptr;
    ClearRoots();
}

QList<TZKSRepoRoot*> TZKSRepository::Roots() const
{
    QList<TZKSRepoRoot*> roots;
    roots.reserve(FRootOrder.size());
    for (const QString& k : FRootOrder)
        roots.append(FRoots.value(k));
    return roots;
}

void TZKSRepository::ClearRoots()
{
    const QList<TZKSRepoRoot*> roots = Roots();
    FRoots.clear();
    FRootOrder.clear();
    for (TZKSRepoRoot* r : roots)
        r->Free();
}

QString TZKSRepository::FreeRootKey(const QString& AName) const
{
    if (!FRoots.contains(AName))
        return AName;
    for (int n = 2;; ++n) {
        const QString key = AName + QLatin1Char('~') + QString::number(n);
        if (!FRoots.contains(key))
            return key;
    }
}

bool TZKSRepository::FindRootKey(const TZKSRepoRoot* ARoot, QString& AKey) const
{
    for (auto it = FRoots.cbegin(); it != FRoots.cend(); ++it)
        if (it.value() == ARoot) {
            AKey = it.key();
            return true;
        }
    return false;
}

void TZKSRepository::AddRoot(TZKSRepoRoot* ARoot)
{
    // Two forms may share a name (or have none): the later one gets a key of its own instead of
    // ending the load, so that every form stays inspectable.
    const QString name = ARoot->DisplayName();
    const QString key = FreeRootKey(name);
    if (key != name)
        GlobalLogger().Debug(QStringLiteral("Duplicate root name \"") + name + QStringLiteral("\" kept under the key \"") + key
                             + QLatin1Char('"'));
    FRoots.insert(key, ARoot);
    FRootOrder.append(key);
}

void TZKSRepository::SetAppInfo()
{
    FSession->AppInfo()->SetAppPath(FSupportProvider->ExecutablePath());
    FSession->AppInfo()->SetWorkDir(FSupportProvider->WorkingDirectory());
    FSession->SaveAppInfo();
}

void TZKSRepository::ReloadModel()
{
    BeginModelLoad();
    ContinueModelLoad(QDeadlineTimer(QDeadlineTimer::Forever));
}

void TZKSRepository::BeginModelLoad()
{
    FLoad.reset();
    ClearRoots();
    GlobalLogger().Debug(QStringLiteral("Repo::ReloadModel, Dictionary ready "));
    auto load = std::make_unique<TModelLoad>();
    load->SetPending(FSupportProvider->BeginListForms());
    // The program's plain Qt windows follow its forms.
    for (TZKSQtMirror* m : TZKSQtMirrors::SyncWindows())
        load->Pending.append(TWeakRef<TComponent>(m));
    FLoad = std::move(load);
}

bool TZKSRepository::ContinueModelLoad(const QDeadlineTimer& ADeadline)
{
    using TStage = TModelLoad::TStage;
    try {
        TModelLoad& load = *FLoad;
        for (;;) {
            if (load.Current) {
                if (!load.Current->BuildSome(ADeadline))
                    return false;
                // A root whose component the host freed while it was being built is left out.
                TZKSRepoRoot* root = std::exchange(load.Current, nullptr);
                if (root->AppComponent())
                    load.Built.append(root);
                else
                    root->Free();
                continue;
            }
            if (load.Next < load.Pending.size()) {
                TComponent* c = load.Pending.at(load.Next++).data();
                if (c && !c->IsDestroying())
                    load.Current = NewRoot(c, true);
                continue;
            }
            if (load.Stage == TStage::Forms) {
                FSupportProvider->EndListForms();
                GlobalLogger().Debug(QStringLiteral("Repo::ReloadModel, Form list count = ") + QString::number(load.Built.size()));
                for (TZKSRepoRoot* root : std::exchange(load.Built, {}))
                    AddRoot(root);
                GlobalLogger().Debug(QStringLiteral("Repo::ReloadModel, Dictionary ready "));
                load.SetPending(FSupportProvider->BeginListDataModules());
                // A plain Qt program's SQL connections follow its data modules.
                if (TComponent* sql = TZKSQtMirrors::SyncSqlConnections())
                    load.Pending.append(TWeakRef<TComponent>(sql));
                load.Stage = TStage::DataModules;
                continue;
            }
            if (load.Stage == TStage::DataModules) {
                FSupportProvider->EndListDataModules();
                for (TZKSRepoRoot* root : std::exchange(load.Built, {}))
                    AddRoot(root);
                FRoots.squeeze();
                GlobalLogger().Debug(QStringLiteral("Repo::ReloadModel: Ready for transform "));
                load.Stage = TStage::Transform;
                // The application first, with the first root (with no root at all it is still
                // transformed, without one), then each root.
                const QList<TZKSRepoRoot*> roots = Roots();
                for (qsizetype i = roots.size() - 1; i >= 0; --i)
                    load.Transforms.append({{roots.at(i)}, 0, roots.at(i)});
                load.Transforms.append({{FAppRef}, 0, roots.isEmpty() ? nullptr : roots.first()});
                // The transform pass takes a slice of its own.
                if (ADeadline.hasExpired())
                    return false;
            }
            break;
        }
        if (!TransformSome(load, ADeadline))
            return false;
    } catch (...) {
        FLoad.reset();
        throw;
    }
    FLoad.reset();
    FSession->AddStep(QStringLiteral("Repository Loaded and Transformed"), true);
    if (!FDeferStartScreenShots)
        AddStartScreenShots();
    return true;
}

void TZKSRepository::AddStartScreenShots()
{
    AddFormScreenShots(QStringLiteral("Session Started"));
}

void TZKSRepository::ReloadRepository()
{
    ReloadModel();
}

bool TZKSRepository::TransformSome(TModelLoad& ALoad, const QDeadlineTimer& ADeadline)
{
    // TransformRepoItem on the application and each root, a slice at a time: a failure other
    // than an individual transform's ends the whole pass.
    QList<TModelLoad::TTransformFrame>& stack = ALoad.Transforms;
    TZKSliceDeadline deadline(ADeadline);
    try {
        while (!stack.isEmpty()) {
            TModelLoad::TTransformFrame& frame = stack.last();
            if (frame.Next >= frame.Items.size()) {
                stack.removeLast();
                continue;
            }
            if (deadline.Expired())
                return false;
            TZKSupportRepoCompRef* item = frame.Items.at(frame.Next++);
            if (!item)
                continue;
            if (frame.Next < frame.Items.size() && frame.Items.at(frame.Next))
                frame.Items.at(frame.Next)->Prefetch();
            TZKSRepoRoot* root = frame.Root;
            TransformItem(item, root);
            QList<TZKSupportRepoCompRef*> children = item->Items();
            if (!children.isEmpty())
                stack.append({std::move(children), 0, root});
        }
    } catch (const std::exception&) {
        stack.clear();
        GlobalLogger().Debug(QStringLiteral("Transform Repo Failed"));
    }
    return true;
}

void TZKSRepository::TransformRoot(TZKSRepoRoot* ARoot)
{
    TransformRepoItem(ARoot, ARoot);
}

void TZKSRepository::TransformItem(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot)
{
    try {
        ApplyTransforms(AItem, ARoot);
    } catch (const ETransformIndividualFailed&) {
        GlobalLogger().Debug(QStringLiteral("Individual trans failed, moving to children"));
    } catch (const std::exception&) {
        GlobalLogger().Debug(QStringLiteral("Transform Failed : general Exception"));
        throw Exception(QStringLiteral("Transform Failed for Item"));
    }
}

void TZKSRepository::TransformRepoItem(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot)
{
    TransformItem(AItem, ARoot);
    const QList<TZKSupportRepoCompRef*> children = AItem->Items();
    for (qsizetype i = 0; i < children.size(); ++i) {
        TZKSupportRepoCompRef* child = children.at(i);
        if (!child)
            continue;
        if (i + 1 < children.size() && children.at(i + 1))
            children.at(i + 1)->Prefetch();
        try {
            TransformRepoItem(child, ARoot);
        } catch (const std::exception&) {
            throw Exception(QStringLiteral("Failed to Recurse Children"));
        }
    }
}

bool TZKSRepository::ApplyTransforms(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot)
{
    FTransformClasses->ApplyTransforms(AItem, ARoot);
    return true;
}

TZKSRepoRoot* TZKSRepository::ReloadRepoRoot(TZKSRepoRoot* ARepoRoot)
{
    TComponent* c = qobject_cast<TZKSRepoForm*>(ARepoRoot) || qobject_cast<TZKSRepoDataModule*>(ARepoRoot)
                         ? ARepoRoot->AppComponent()
                         : nullptr;
    // A plain window's name, and the program's SQL connections, as they are now.
    if (IsQtMirror(c))
        TZKSQtMirrors::SyncWindows();
    else if (TZKSQtMirrors::IsSqlHolder(c) && !TZKSQtMirrors::SyncSqlConnections())
        c = nullptr;
    TZKSRepoRoot* fresh = c ? NewRoot(c, false) : nullptr;
    if (!fresh)
        throw Exception(QStringLiteral("Unknown repo root on reload"));
    // The new root takes the old one's place before the old one is freed, so that the
    // dictionary never holds a freed root, whatever fails.
    QString oldKey;
    const bool held = FindRootKey(ARepoRoot, oldKey);
    int pos = FRootOrder.size();
    if (held) {
        pos = FRootOrder.indexOf(oldKey);
        FRoots.remove(oldKey);
        FRootOrder.removeAt(pos);
    }
    const QString newKey = FreeRootKey(fresh->DisplayName());
    FRoots.insert(newKey, fresh);
    FRootOrder.insert(qBound(0, pos, int(FRootOrder.size())), newKey);
    FRoots.squeeze();
    if (held)
        ARepoRoot->Free();
    TransformRoot(fresh);
    return fresh;
}

TZKSRepoRoot* TZKSRepository::NewRoot(TComponent* AComponent, bool AInSlices) const
{
    if (auto* form = qobject_cast<TCustomForm*>(AComponent)) {
        if (!FSupportProvider->FormListed(form))
            return nullptr;
        return AInSlices ? new TZKSRepoForm(form, TZKSBuildInSlices{}) : new TZKSRepoForm(form);
    }
    if (auto* window = qobject_cast<TZKSQtMirror*>(AComponent))
        return AInSlices ? new TZKSRepoForm(window, TZKSBuildInSlices{}) : new TZKSRepoForm(window);
    if (qobject_cast<TDataModule*>(AComponent) || TZKSQtMirrors::IsSqlHolder(AComponent))
        return AInSlices ? new TZKSRepoDataModule(AComponent, TZKSBuildInSlices{}) : new TZKSRepoDataModule(AComponent);
    return nullptr;
}

QList<TZKSRepoRoot*> TZKSRepository::AddNewRoots()
{
    if (FLoad)
        return {};
    QSet<const TComponent*> held;
    for (TZKSRepoRoot* r : Roots())
        if (TComponent* c = r->AppComponent())
            held.insert(c);
    QList<TZKSRepoRoot*> added;
    auto consider = [&](TComponent* AComponent) {
        if (!AComponent || AComponent->IsDestroying() || held.contains(AComponent))
            return;
        TZKSRepoRoot* root = NewRoot(AComponent, false);
        if (!root)
            return;
        AddRoot(root);
        TransformRoot(root);
        added.append(root);
        GlobalLogger().Debug(QStringLiteral("Repo::AddNewRoots: added ") + root->DisplayName());
    };
    for (TCustomForm* f : FSupportProvider->BeginListForms())
        consider(f);
    for (TZKSQtMirror* m : TZKSQtMirrors::SyncWindows())
        consider(m);
    for (TDataModule* dm : FSupportProvider->BeginListDataModules())
        consider(dm);
    consider(TZKSQtMirrors::SyncSqlConnections());
    FRoots.squeeze();
    return added;
}

QStringList TZKSRepository::ScreenList() const
{
    QStringList list;
    for (TZKSRepoRoot* r : Roots())
        if (qobject_cast<TZKSRepoForm*>(r))
            list.append(r->AppCompDisplayName());
    return list;
}

TGUID TZKSRepository::ScreenShot(const QString& AFormName)
{
    auto* form = qobject_cast<TZKSRepoForm*>(FRoots.value(AFormName, nullptr));
    if (!form)
        throw Exception(QStringLiteral("Form not found"));
    const TGUID guid = NewGUID();
    StoreScreenShot(AFormName, form, guid);
    return guid;
}

bool TZKSRepository::TShotPrint::operator==(const TShotPrint& AOther) const
{
    return Size == AOther.Size && Format == AOther.Format && std::equal(std::begin(Lanes), std::end(Lanes), std::begin(AOther.Lanes));
}

TZKSRepository::TShotPrint TZKSRepository::PrintOf(const QImage& APicture)
{
    // Four independent lanes of the xxHash64 round over the rows' pixel bytes (padding left
    // out). The round is a bijection of the lane for a given word, so pictures that differ in a
    // single word always differ here; any other difference goes unseen with a chance of 2^-256.
    constexpr quint64 P1 = 0x9E3779B185EBCA87ULL;
    constexpr quint64 P2 = 0xC2B2AE3D27D4EB4FULL;
    auto round = [](quint64 AAcc, quint64 AWord) {
        AAcc += AWord * P2;
        AAcc = (AAcc << 31) | (AAcc >> 33);
        return AAcc * P1;
    };
    TShotPrint print;
    print.Size = APicture.size();
    print.Format = APicture.format();
    quint64 lanes[4] = {P1 + P2, P2, 0, 0 - P1};
    const qsizetype rowBytes = (static_cast<qsizetype>(APicture.width()) * APicture.depth() + 7) / 8;
    for (int y = 0; y < APicture.height(); ++y) {
        const uchar* row = APicture.constScanLine(y);
        qsizetype i = 0;
        for (; i + 32 <= rowBytes; i += 32)
            for (int k = 0; k < 4; ++k) {
                quint64 word;
                std::memcpy(&word, row + i + 8 * k, 8);
                lanes[k] = round(lanes[k], word);
            }
        for (; i < rowBytes; ++i)
            lanes[i & 3] = round(lanes[i & 3], row[i] | 0x100ULL);
        lanes[y & 3] = round(lanes[y & 3], ~0ULL);  // row end
    }
    std::copy(std::begin(lanes), std::end(lanes), std::begin(print.Lanes));
    return print;
}

void TZKSRepository::StoreScreenShot(const QString& AKey, TZKSRepoForm* AForm, const TGUID& AGuid)
{
    TCustomForm* form = AForm->Form();
    QWidget* window = AForm->Window();
    auto last = FLastShots.constFind(AKey);
    TZKSFormWatch* watch = last != FLastShots.constEnd() ? last->Watch.data() : nullptr;
    if (watch && watch->Window() != window) {
        delete watch;
        watch = nullptr;
    }
    if (!watch && window)
        watch = new TZKSFormWatch(window, this);
    // A form seen not to have changed since its last picture is not painted again.
    if (watch && watch->Unchanged() && last != FLastShots.constEnd() && last->Watch == watch
        && last->Marks == ZKPrivacy::MarksGeneration()
        && FSession->AddBitmapSameAs(AGuid, last->Guid))
        return;
    try {
        if (watch)
            watch->Painting = true;
        AForm->ScreenShotInto(FShotBuffer);
        if (watch)
            watch->Painting = false;
    } catch (...) {
        if (watch)
            watch->Painting = false;
        throw;
    }
    if (!form && window)
        ZKPrivacy::MaskPicture(FShotBuffer, window);
    if (form) {
        // Private components' areas never reach the session in the clear.
        ZKPrivacy::MaskPicture(FShotBuffer, form->Widget());
        // Where the form's components are, for a redacted copy to fill them by path: stored
        // with the first picture and again whenever it has changed since.
        QByteArray layout = ZKRedaction::FormLayoutRecord(form, AForm->DisplayName());
        QByteArray& last = FLastLayouts[AKey];
        if (layout != last) {
            last = layout;
            QBuffer stream(&layout);
            stream.open(QIODevice::ReadOnly);
            TZKSSessionInfoStreamHeader header;
            header.SetInfoStreamExtension(QStringLiteral("json"));
            try {
                FSession->AddInfoStream(stream, &header);
            } catch (const std::exception& E) {
                GlobalLogger().Debug(QStringLiteral("Layout of ") + AKey + QStringLiteral(" not stored: ") + ExceptionMessage(E));
            }
        }
    }
    const TLastShot shot{PrintOf(FShotBuffer), AGuid, watch, ZKPrivacy::MarksGeneration()};
    // A copy hands the pixels on only when the store has to encode them after all: the buffer
    // is then painted into again.
    if (last != FLastShots.constEnd() && last->Print == shot.Print)
        FSession->AddBitmapCopy(std::make_unique<QImage>(FShotBuffer), AGuid, last->Guid);
    else
        FSession->AddBitmap(std::make_unique<QImage>(FShotBuffer), AGuid);
    FLastShots.insert(AKey, shot);
    // Only now: the picture the watch vouches for is the one kept as the form's last.
    if (watch)
        watch->Pictured();
}

bool TZKSRepository::ShownOnForm(const TComponent* AComponent)
{
    auto* control = qobject_cast<const TControl*>(AComponent);
    QWidget* w = control ? control->Widget() : IsQtMirror(AComponent) ? InspectedWidget(AComponent) : nullptr;
    if (!w || qobject_cast<const TCustomForm*>(AComponent))
        return true;
    QWidget* window = w->window();
    if (w == window)
        return true;
    if (!w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0)
        return false;
    // What is left of it inside every parent, up to the form.
    QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        area &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    area &= window->rect();
    return !area.isEmpty();
}

TGUID TZKSRepository::ComponentShot(TComponent* AComponent)
{
    auto* control = qobject_cast<TControl*>(AComponent);
    QWidget* w = control ? control->Widget() : IsQtMirror(AComponent) ? InspectedWidget(AComponent) : nullptr;
    if (!w)
        throw Exception(QStringLiteral("Not a control"));
    if (w->width() <= 0 || w->height() <= 0)
        throw Exception(QStringLiteral("The control has no size"));
    const float scale = ScreenShotScale(w->width(), w->height(), 1.0f);
    // render() paints a widget that is not shown as well (a page behind another, a hidden parent).
    QImage picture(QSize(qMax(1, qRound(w->width() * scale)), qMax(1, qRound(w->height() * scale))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.scale(scale, scale);
        w->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    ZKPrivacy::MaskPicture(picture, w);
    const TGUID guid = NewGUID();
    FSession->AddBitmap(std::make_unique<QImage>(std::move(picture)), guid);
    return guid;
}

void TZKSRepository::AddFormScreenShots(const QString& AStepMessage)
{
    for (const QString& key : std::as_const(FRootOrder)) {
        auto* form = qobject_cast<TZKSRepoForm*>(FRoots.value(key, nullptr));
        if (!form)
            continue;
        auto* step = new TZKSSessionScreenShot(form->DisplayName(), AStepMessage, true);
        try {
            StoreScreenShot(key, form, step->BitmapGuid());
        } catch (...) {
            step->Free();
            throw;
        }
        FSession->StepAdd(step);
    }
}
