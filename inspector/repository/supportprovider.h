#pragma once
// The toolkit's window onto the host process: its forms, data modules and application object,
// the form and data-module roots, and a snapshot of the displays with the forms on each.

#include "inspector/repository/supporttypes.h"
#include "platform/ui/forms.h"

#include <QImage>

#include <memory>

class TZKSRepoForm;
class TZKSRepoDataModule;
class TZKSQtMirror;

// JSON persistence of an object's published settings (these classes publish none, so their
// JSON is {"$type":"<class>"}).
class TZKSJSONPersistable : public TObject {
    Q_OBJECT
public:
    QString ToJSON() const;
    QString ToJSON(const QStringList& AExcludedProperties) const;
    void FromJSON(const QString& AValue);
    QString JSON() const { return ToJSON(); }
    void SetJSON(const QString& AValue) { FromJSON(AValue); }
    void Log() const;
    void SaveToJSONFile(const QString& AFileName) const;
    void LoadFromJSONFile(const QString& AFileName);
    void SaveToJSONStream(QIODevice* AStream) const;
    void LoadFromJSONStream(QIODevice* AStream);
};

class TZKSProvider : public TZKSJSONPersistable {
    Q_OBJECT
public:
    // The inspector window's component name.
    static const QString InspectorFormName;
    // True exactly for the inspector window's name (case-sensitive).
    static bool FilterForm(const QString& AFormName);

    TApplication* AppComp() const;
    QString ExecutablePath() const;
    QString ApplicationName() const;
    QString WorkingDirectory() const;

    // The caller owns the lists and the roots in them.
    QList<TZKSRepoForm*> ListForms() const;
    QList<TZKSRepoDataModule*> ListDataModules() const;
    // The same a step at a time, with the same log lines: the screen's forms, whether a form is
    // listed (the inspector's own window is not), the end of the form list; the application's
    // data modules and the end of their list.
    QList<TCustomForm*> BeginListForms() const;
    static bool FormListed(TCustomForm* AForm);
    void EndListForms() const;
    QList<TDataModule*> BeginListDataModules() const;
    void EndListDataModules() const;
    QList<TComponent*> ListRootComps() const;
};

// Lists what a component owns into a dictionary, each frame's components after the frame when
// asked, a slice at a time. The components wait as weak references, so one the host frees
// between two slices is left out.
class TZKSOwnedLister {
public:
    TZKSOwnedLister(TComponent* AOwner, TZKSRepoHashes& AList, bool ADescendFrames);
    // Lists until everything is listed (true) or ADeadline has passed (false).
    bool ListSome(const QDeadlineTimer& ADeadline);

private:
    struct TLevel {
        QList<TWeakRef<TComponent>> Owned;
        qsizetype Next = 0;
        bool InFrame = false;
    };
    void Push(TComponent* AOwner, bool AInFrame);

    TZKSRepoHashes& FList;
    bool FDescendFrames;
    QList<TLevel> FLevels;
};

// A form root: a platform form, or a plain Qt window (through its mirror).
class TZKSRepoForm : public TZKSRepoRoot {
    Q_OBJECT
public:
    explicit TZKSRepoForm(TCustomForm* AForm);
    TZKSRepoForm(TCustomForm* AForm, TZKSBuildInSlices);
    explicit TZKSRepoForm(TZKSQtMirror* AWindow);
    TZKSRepoForm(TZKSQtMirror* AWindow, TZKSBuildInSlices);
    bool BuildSome(const QDeadlineTimer& ADeadline) override;
    QString GetDisplayName() const override;
    // The platform form; nullptr for a plain window.
    TCustomForm* Form() const;
    // The plain window's mirror; nullptr for a platform form.
    TZKSQtMirror* WindowMirror() const;
    // The top-level widget pictured: the form's window or the plain window.
    QWidget* Window() const;

    bool HasActive() const;
    int ActiveHash() const;  // raises "No active control"
    bool HasFocused() const;
    int FocusedHash() const;  // raises "NO object in focus"
    // A new image of the form at the screen's scale (smaller for a form too large for a session
    // reader's picture bounds); raises "Error saving Bitmap to png" when no image can be made.
    QImage ScreenShot() const;
    // The same painted into APicture, reusing its pixels when nothing else shares them.
    void ScreenShotInto(QImage& APicture) const;

protected:
    void TreeComps() override;

private:
    void StartListing();
    std::unique_ptr<TZKSOwnedLister> FLister;
};

// A non-visual root: a data module, or the holder of a plain Qt program's SQL connections.
class TZKSRepoDataModule : public TZKSRepoRoot {
    Q_OBJECT
public:
    explicit TZKSRepoDataModule(TComponent* ADataModule);
    TZKSRepoDataModule(TComponent* ADataModule, TZKSBuildInSlices);
    QString GetDisplayName() const override;
    bool BuildSome(const QDeadlineTimer& ADeadline) override;

protected:
    void TreeComps() override;

private:
    std::unique_ptr<TZKSOwnedLister> FLister;
};

void ListOwnedComponents(TComponent* AComponent, TZKSRepoHashes& ACompList);
// The scale a form of AWidth x AHeight is painted at for the session: AScale, or less where the
// picture would exceed the session reader's bounds.
float ScreenShotScale(int AWidth, int AHeight, float AScale);
void ListOwnedComponentsAndFrames(TComponent* AComponent, TZKSRepoHashes& ACompList);

class TZKSDisplayInfo : public TZKSJSONPersistable {
    Q_OBJECT
public:
    explicit TZKSDisplayInfo(const TDisplay& AMonitor) : FMonitor(AMonitor) {}
    const TDisplay& Monitor() const { return FMonitor; }
    bool Primary() const { return FMonitor.Primary; }
    int Width() const { return FMonitor.Bounds.width(); }
    int Height() const { return FMonitor.Bounds.height(); }
    int DisplayNum() const { return FMonitor.Index; }

private:
    TDisplay FMonitor;
};

class TZKSFormInfo : public TZKSJSONPersistable {
    Q_OBJECT
public:
    explicit TZKSFormInfo(TCustomForm* AForm) : FForm(AForm) {}
    ~TZKSFormInfo() override;
    void AssignMonitor(const TDisplay& AMonitor);

    int Width() const;
    int Height() const;
    int ClientWidth() const;
    int ClientHeight() const;
    TZKSDisplayInfo* DisplayInfo() const { return FDisplayInfo; }
    TCustomForm* Form() const { return FForm.data(); }
    QString FormName() const;

private:
    QPointer<TCustomForm> FForm;
    TZKSDisplayInfo* FDisplayInfo = nullptr;
};

class TZKSScreenInfo : public TZKSJSONPersistable {
    Q_OBJECT
public:
    TZKSScreenInfo();
    ~TZKSScreenInfo() override;
    void LoadInfo();
    // Appends, in form order, the forms on the display with the same number; returns how many.
    int FormsByDisplay(const TZKSDisplayInfo* ADisplayInfo, QList<TZKSFormInfo*>& ADisplayList) const;
    // Display index to information, in index order.
    const QMap<int, TZKSDisplayInfo*>& DisplayInfo() const { return FDisplayInfo; }
    const QList<TZKSFormInfo*>& FormInfo() const { return FFormInfo; }

private:
    void LoadDisplays();
    void LoadForms();
    QMap<int, TZKSDisplayInfo*> FDisplayInfo;
    QList<TZKSFormInfo*> FFormInfo;
};
