#include "inspector/repository/supportprovider.h"

#include "inspector/core/logger.h"
#include "inspector/session/sessionlimits.h"
#include "platform/rtl/persistence.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

#include <QCoreApplication>
#include <cmath>
#include <QDir>
#include <QFileInfo>


REGISTER_CLASS(TZKSJSONPersistable, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSProvider, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSRepoForm, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSRepoDataModule, "FMX.ZK.SupportProvider");
REGISTER_CLASS(TZKSScreenInfo, "FMX.ZK.SupportProvider");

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
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

QString TZKSProvider::ApplicationName() const
{
    return QFileInfo(ExecutablePath()).completeBaseName();
}

QString TZKSProvider::WorkingDirectory() const
{
    return QFileInfo(QDir::current().absoluteFilePath(QStringLiteral("pid.txt"))).absolutePath();
}

QList<TZKSRepoForm*> TZKSProvider::ListForms() const
{
    GlobalLogger().Debug(QStringLiteral("Provider::ListForms: Creating forms list"));
    TScreen* screen = Screen();
    GlobalLogger().Debug(QStringLiteral("Provider::ListForms: Screen form count = ")
                         + QString::number(screen->FormCount()));
    QList<TZKSRepoForm*> list;
    for (int i = 0; i < screen->FormCount(); ++i) {
        TCustomForm* f = screen->Forms(i);
        if (FilterForm(f->Name())) {
            GlobalLogger().Debug(QStringLiteral("Form filtered =") + f->Name());
            continue;
        }
        list.append(new TZKSRepoForm(f));
    }
    GlobalLogger().Debug(QStringLiteral("Forms Loaded"));
    return list;
}

QList<TZKSRepoDataModule*> TZKSProvider::ListDataModules() const
{
    GlobalLogger().Debug(QStringLiteral("Provider::ListDataModules: Creating DataModule list"));
    QList<TZKSRepoDataModule*> list;
    if (TApplication* app = AppComp())
        for (TComponent* c : app->ComponentList())
            if (auto* dm = qobject_cast<TDataModule*>(c); dm && !dm->IsDestroying())
                list.append(new TZKSRepoDataModule(dm));
    GlobalLogger().Debug(QStringLiteral("DataModules loaded"));
    return list;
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
        if (FilterForm(f->Name())) {
            GlobalLogger().Debug(QStringLiteral("Form filtered =") + f->Name());
            continue;
        }
        list.append(f);
    }
    return list;
}

// ---------------------------------------------------------------- component listing

namespace {

bool Listable(TComponent* C)
{
    return C && !C->IsDestroying();
}

void AddItem(TComponent* C, TZKSRepoHashes& AList)
{
    auto* item = new TZKSupportRepoItem(C);
    try {
        AList.Add(item->AppCompHash(), item);
    } catch (...) {
        item->Free();
        throw;
    }
}

}  // namespace

void ListOwnedComponents(TComponent* AComponent, TZKSRepoHashes& ACompList)
{
    const QList<TComponent*> owned = AComponent->ComponentList();
    ACompList.Reserve(ACompList.Count() + owned.size());
    for (TComponent* c : owned) {
        if (!Listable(c))
            continue;
        try {
            AddItem(c, ACompList);
        } catch (const std::exception& e) {
            GlobalLogger().Debug(ExceptionMessage(e));
        }
    }
}

namespace {

// Lists what AOwner owns and descends into frames; a failure on one component is logged with
// AErrorPrefix and the next one is listed.
void ListOwnedDescendingFrames(TComponent* ARoot, TComponent* AOwner, TZKSRepoHashes& ACompList,
                               const QString& AErrorPrefix)
{
    const QList<TComponent*> owned = AOwner->ComponentList();
    ACompList.Reserve(ACompList.Count() + owned.size());
    for (TComponent* c : owned) {
        if (!Listable(c))
            continue;
        try {
            AddItem(c, ACompList);
            if (qobject_cast<TFrame*>(c))
                ExpandFrame(ARoot, c, ACompList);
        } catch (const std::exception& e) {
            GlobalLogger().Debug(AErrorPrefix + ExceptionMessage(e));
        }
    }
}

}  // namespace

void ListOwnedComponentsAndFrames(TComponent* AComponent, TZKSRepoHashes& ACompList)
{
    ListOwnedDescendingFrames(AComponent, AComponent, ACompList, QStringLiteral("Component List Exception "));
}

void ExpandFrame(TComponent* ARoot, TComponent* AFrame, TZKSRepoHashes& ACompList)
{
    GlobalLogger().Debug(QStringLiteral("Expanding Frame: ") + AFrame->Name() + QStringLiteral(" comp count = ")
                         + QString::number(AFrame->ComponentCount()));
    ListOwnedDescendingFrames(ARoot, AFrame, ACompList, QStringLiteral("Frame List Exception "));
}

// ---------------------------------------------------------------- roots

TZKSRepoForm::TZKSRepoForm(TCustomForm* AForm) : TZKSRepoRoot(AForm)
{
    InitRoot();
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
    GlobalLogger().Debug(QStringLiteral("RepoForm::TreeComps: starting the tree process"));
    if (TComponent* c = AppComponent())
        ListOwnedComponentsAndFrames(c, FHashes);
    GlobalLogger().Debug(QStringLiteral("RepoForm::TreeComps: Hashes loaded with count= ")
                         + QString::number(FHashes.Count()));
    TreeChildObjects(1);
}

bool TZKSRepoForm::HasActive() const
{
    TCustomForm* f = Form();
    return f && f->ActiveControl();
}

int TZKSRepoForm::ActiveHash() const
{
    TCustomForm* f = Form();
    if (!f || !f->ActiveControl())
        throw Exception(QStringLiteral("No active control"));
    return f->ActiveControl()->HashCode();
}

bool TZKSRepoForm::HasFocused() const
{
    TCustomForm* f = Form();
    return f && f->Focused();
}

int TZKSRepoForm::FocusedHash() const
{
    TCustomForm* f = Form();
    if (!f || !f->Focused())
        throw Exception(QStringLiteral("NO object in focus"));
    return f->Focused()->HashCode();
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
    const double w = qMax(1, AWidth);
    const double h = qMax(1, AHeight);
    double scale = AScale > 0 ? AScale : 1.0;
    scale = qMin(scale, (limits.MaxPictureSide - 1) / qMax(w, h));
    const double pixels = static_cast<double>(limits.MaxPicturePixels) * 0.999;
    if (w * h * scale * scale > pixels)
        scale = std::sqrt(pixels / (w * h));
    return static_cast<float>(scale);
}

void TZKSRepoForm::ScreenShotInto(QImage& APicture) const
{
    if (TCustomForm* f = Form())
        f->PaintToImage(APicture, ScreenShotScale(f->ClientWidth(), f->ClientHeight(), Screen()->Scale()));
    else
        APicture = QImage();
    if (APicture.isNull() || APicture.width() == 0 || APicture.height() == 0)
        throw Exception(QStringLiteral("Error saving Bitmap to png"));
}

TZKSRepoDataModule::TZKSRepoDataModule(TDataModule* ADataModule) : TZKSRepoRoot(ADataModule)
{
    InitRoot();
}

QString TZKSRepoDataModule::GetDisplayName() const
{
    TComponent* c = AppComponent();
    return c ? c->Name() : QString();
}

void TZKSRepoDataModule::TreeComps()
{
    if (TComponent* c = AppComponent())
        ListOwnedComponents(c, FHashes);
    TreeChildObjects(0);
}

// ---------------------------------------------------------------- screen information

TZKSFormInfo::~TZKSFormInfo()
{
    if (FDisplayInfo)
        FDisplayInfo->Free();
}

void TZKSFormInfo::AssignMonitor(const TDisplay& AMonitor)
{
    if (FDisplayInfo)
        FDisplayInfo->Free();
    FDisplayInfo = new TZKSDisplayInfo(AMonitor);
}

int TZKSFormInfo::Width() const
{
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
    for (int i = 0; i < displays.size(); ++i)
        FDisplayInfo.insert(i, new TZKSDisplayInfo(displays.at(i)));
}

void TZKSScreenInfo::LoadForms()
{
    TScreen* screen = Screen();
    for (int i = 0; i < screen->FormCount(); ++i) {
        TCustomForm* f = screen->Forms(i);
        if (TZKSProvider::FilterForm(f->Name())) {
            GlobalLogger().Debug(QStringLiteral("Form filtered =") + f->Name());
            continue;
        }
        auto* info = new TZKSFormInfo(f);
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
