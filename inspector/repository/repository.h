#pragma once
// The model of the live host application: one root per form and data module, the application
// reference, the transform lookup, the provider and the support session.

#include "inspector/repository/supportprovider.h"
#include "inspector/repository/transformregistry.h"

#include <memory>

class TZKSSession;
class TZKSFormWatch;

class TZKSRepository : public TObject {
    Q_OBJECT
public:
    // Raises "Could not create repository" on any failure (after logging the cause). AHolder
    // stands in for the process-wide plugin holder (tests).
    // With ADeferStartScreenShots the construction leaves out the "Session Started" screenshot
    // of every form; the owner takes them with AddStartScreenShots (a window that loads in steps
    // does so in a step of its own).
    explicit TZKSRepository(IKestrinPlugins* AHolder = nullptr, bool ADeferStartScreenShots = false);
    // With ADeferModel the construction only begins the model: LoadModelSome builds it a slice
    // at a time, so that a host of many components is never held up for long. The repository
    // has no roots until LoadModelSome has returned true.
    TZKSRepository(IKestrinPlugins* AHolder, bool ADeferStartScreenShots, bool ADeferModel);
    ~TZKSRepository() override;

    // Builds the model begun by a deferred construction until ADeadline has passed; true once
    // it is complete (at once when nothing is being built). Raises "Could not create
    // repository" on any failure, after logging the cause; the repository is then to be freed.
    bool LoadModelSome(const QDeadlineTimer& ADeadline);

    TZKSSession* Session() const { return FSession; }
    TZKSAppReference* AppRef() const { return FAppRef; }
    // In the dictionary's order: form roots, then data-module roots, as listed.
    QList<TZKSRepoRoot*> Roots() const;
    int RootCount() const { return FRootOrder.size(); }
    TZKSRepoRoot* RootByName(const QString& AName) const { return FRoots.value(AName, nullptr); }
    TZKVAMOTransformClasses* TransformClasses() const { return FTransformClasses; }
    TZKSProvider* Provider() const { return FSupportProvider; }

    // Rebuilds the whole model; every reference handed out before (but the application's) is freed.
    void ReloadRepository();
    // Rebuilds one root; the old one, when the repository holds it, is freed once the new one has
    // taken its place. Raises "Unknown repo root on reload" and changes nothing when the root's
    // component is gone.
    TZKSRepoRoot* ReloadRepoRoot(TZKSRepoRoot* ARepoRoot);
    // Roots for what the program made since the model was built (forms, plain Qt windows, data
    // modules, SQL connections), listed, transformed and held after the others; the new roots,
    // in that order. Roots already held stay as they are.
    QList<TZKSRepoRoot*> AddNewRoots();
    // The "Session Started" screenshot of every form, left out of a deferred construction.
    void AddStartScreenShots();
    // Display names of the form roots (caller owns the list).
    QStringList ScreenList() const;
    // Screenshot of a form root into the session under a new GUID. Raises "Form not found" for a
    // name that is not a form root's key (a data module's name included).
    // A screenshot whose pixels equal the form's previous screenshot's (by a 256-bit fingerprint
    // of the pixels) is stored as a copy of that one: a form that did not change between two
    // pictures is encoded once, and its pixels are not kept twice. A form that cannot have
    // changed its look since its previous screenshot (no repaint or update request of its window
    // since, shown, updates enabled throughout) is not even painted again.
    TGUID ScreenShot(const QString& AFormName);
    // Whether a component shows on its form: a control shown within its form, of some size, not
    // clipped away by its parents (a hidden tab page, scrolled out). Forms, non-visual components
    // and components without a widget answer true: their form's picture is all there is.
    static bool ShownOnForm(const TComponent* AComponent);
    // A picture of one control alone, into the session under a new GUID: rendered even where it
    // is not shown on its form. Raises for a component that is not a control or has no size.
    TGUID ComponentShot(TComponent* AComponent);

private:
    void Cleanup();
    void SetAppInfo();
    void ReloadModel();
    // The model a step at a time: BeginModelLoad drops the roots (and a load in progress) and
    // takes the list of forms; ContinueModelLoad builds until the deadline, true when done.
    void BeginModelLoad();
    bool ContinueModelLoad(const QDeadlineTimer& ADeadline);
    void ClearRoots();
    // The root for a form (when listed), a plain window's mirror, a data module or the SQL
    // connections' holder; nullptr for anything else.
    TZKSRepoRoot* NewRoot(TComponent* AComponent, bool AInSlices) const;
    void AddRoot(TZKSRepoRoot* ARoot);
    // AName, or AName + "~" + n when a root holds that key already.
    QString FreeRootKey(const QString& AName) const;
    // The key a root is held under; false when it is not held.
    bool FindRootKey(const TZKSRepoRoot* ARoot, QString& AKey) const;
    void TransformRoot(TZKSRepoRoot* ARoot);
    void TransformRepoItem(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot);
    // The item's own transforms: an individual transform's failure is logged and its children
    // still follow; any other is logged and raised.
    void TransformItem(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot);
    bool ApplyTransforms(TZKSupportRepoCompRef* AItem, TZKSRepoRoot* ARoot);
    void AddFormScreenShots(const QString& AStepMessage);
    // Paints the form held under AKey and stores the picture under AGuid, as a copy of the
    // form's previous screenshot when the pixels are the same.
    void StoreScreenShot(const QString& AKey, TZKSRepoForm* AForm, const TGUID& AGuid);

    struct TShotPrint {
        QSize Size;
        int Format = 0;
        quint64 Lanes[4] = {0, 0, 0, 0};
        bool operator==(const TShotPrint& AOther) const;
    };
    struct TLastShot {
        TShotPrint Print;
        TGUID Guid;
        // Watches the form's window since the picture was painted (owned by the repository).
        QPointer<TZKSFormWatch> Watch;
        // The privacy marks the picture was masked under.
        quint64 Marks = 0;
    };
    static TShotPrint PrintOf(const QImage& APicture);

    struct TModelLoad;
    // The transform pass of a model load, until none is left (true) or ADeadline has passed.
    bool TransformSome(TModelLoad& ALoad, const QDeadlineTimer& ADeadline);
    std::unique_ptr<TModelLoad> FLoad;
    TZKSSession* FSession = nullptr;
    QHash<QString, TZKSRepoRoot*> FRoots;
    QStringList FRootOrder;
    TZKSProvider* FSupportProvider = nullptr;
    TZKVAMOTransformClasses* FTransformClasses = nullptr;
    TZKSAppReference* FAppRef = nullptr;
    bool FDeferStartScreenShots = false;
    // The last screenshot of each form, by root key.
    QHash<QString, TLastShot> FLastShots;
    // The layout (where its components are pictured) the session holds last for each form.
    QHash<QString, QByteArray> FLastLayouts;
    // Painted into again while no one else holds its pixels.
    QImage FShotBuffer;
};
