#pragma once
// Base of the rich control kit: general-purpose data properties, an undo manager, settings
// persistence as JSON and product information; plus the kit's bitmap.

#include "platform/ui/controls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/graphics.h"

class QIODevice;
class TTMSFNCCustomControl;

DECLARE_EXCEPTION(ETMSFNCException, Exception)

// The kit's image: a bitmap that can be drawn on (BeginScene ... EndScene around drawing).
class TTMSFNCBitmap : public TBitmap {
    Q_OBJECT
public:
    TTMSFNCBitmap();
    TTMSFNCBitmap(int AWidth, int AHeight);
    explicit TTMSFNCBitmap(const QImage& AImage);
    ~TTMSFNCBitmap() override;

    // Drawing; EndScene tells OnChange.
    bool BeginScene();
    void EndScene();
    bool InScene() const { return FPainter != nullptr; }
    // ARGB colour of outlines.
    void SetStrokeColor(unsigned int AColor) { FStrokeColor = AColor; }
    unsigned int StrokeColor() const { return FStrokeColor; }
    void SetStrokeThickness(float A) { FStrokeThickness = A; }
    // Outline of a rectangle in bitmap pixels, square corners.
    void DrawRect(const QRectF& ARect);
    void Assign(TPersistent* ASource) override;
    std::function<void()> OnChange;

private:
    QPainter* FPainter = nullptr;
    unsigned int FStrokeColor = 0xFF000000;
    float FStrokeThickness = 1;
};

// One stored state of an undo manager: the action that changed the control and the control's
// settings before (undo) or after (redo) it.
struct TTMSFNCUndoState {
    QString ActionName;
    QString Settings;
};

// Records the control's settings before each action, so that actions can be undone and redone.
// States form one list in stack order; the states before the cursor can be undone, the ones
// after it redone. A new state drops every redo state; beyond Capacity the oldest state goes.
class TTMSFNCUndoManager : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(int Capacity READ Capacity WRITE SetCapacity)
public:
    explicit TTMSFNCUndoManager(TTMSFNCCustomControl* AControl) : FControl(AControl) {}

    int Capacity() const { return FCapacity; }
    void SetCapacity(int A);
    // Stores the control's current settings under the action about to happen.
    void PushState(const QString& AActionName);
    bool CanUndo() const { return FIndex > 0; }
    bool CanRedo() const { return FIndex < FStates.size(); }
    QString NextUndoAction() const { return CanUndo() ? FStates.at(FIndex - 1).ActionName : QString(); }
    QString NextRedoAction() const { return CanRedo() ? FStates.at(FIndex).ActionName : QString(); }
    void Undo();
    void Redo();
    void ClearUndoStack();
    int StateCount() const { return FStates.size(); }
    QString StateActionName(int AIndex) const { return FStates.at(AIndex).ActionName; }
    TPersistent* GetOwner() const override;

private:
    void Swap(int AIndex);
    TTMSFNCCustomControl* FControl;
    QList<TTMSFNCUndoState> FStates;
    int FIndex = 0;
    int FCapacity = 20;
};

// The kit's settings persistence for any object: its published properties as JSON.
class TTMSFNCPersistence {
public:
    static void SaveSettingsToStream(const TObject* AObject, QIODevice* AStream, bool AAppearanceOnly = false);
    static void LoadSettingsFromStream(TObject* AObject, QIODevice* AStream);
    static void SaveSettingsToFile(const TObject* AObject, const QString& AFileName, bool AAppearanceOnly = false);
    static void LoadSettingsFromFile(TObject* AObject, const QString& AFileName);
    static QString SaveSettingsToText(const TObject* AObject, bool AAppearanceOnly = false);
    static void LoadSettingsFromText(TObject* AObject, const QString& AText);
};

// Base of every control of the kit.
//
// Settings persistence writes the published properties except identity and placement ("Name",
// "Position", "Size", "TagObject"), so that a file saved from one control loads into another of
// the same class. "Appearance only" writes the subset named by AppearanceProperties(): the
// look and size of the control, never its content (nodes, columns, items, texts).
class TTMSFNCCustomControl : public TControl {
    Q_OBJECT
public:
    TTMSFNCCustomControl(TComponent* AOwner, QWidget* AWidget);
    ~TTMSFNCCustomControl() override;

    // General-purpose data, never written to settings.
    QString DataString() const { return FDataString; }
    void SetDataString(const QString& A) { FDataString = A; }
    qint64 DataInteger() const { return FDataInteger; }
    void SetDataInteger(qint64 A) { FDataInteger = A; }
    bool DataBoolean() const { return FDataBoolean; }
    void SetDataBoolean(bool A) { FDataBoolean = A; }
    void* DataPointer() const { return FDataPointer; }
    void SetDataPointer(void* A) { FDataPointer = A; }
    // A reference the control does not own; reads nil once the object is gone.
    TObject* DataObject() const { return FDataObject.data(); }
    void SetDataObject(TObject* A) { FDataObject = A; }

    // nullptr for controls without undo support.
    TTMSFNCUndoManager* UndoManager() const { return FUndoManager; }

    // Persistence interface.
    virtual bool SupportsPersistence() const { return true; }
    void SaveSettingsToFile(const QString& AFileName, bool AAppearanceOnly = false) const;
    void LoadSettingsFromFile(const QString& AFileName);
    void SaveSettingsToStream(QIODevice* AStream, bool AAppearanceOnly = false) const;
    void LoadSettingsFromStream(QIODevice* AStream);
    QString SaveSettingsToText(bool AAppearanceOnly = false) const;
    void LoadSettingsFromText(const QString& AText);
    // Names of the published properties that "appearance only" writes.
    virtual QStringList AppearanceProperties() const;
    // Runs before settings are read and after they were read (controls rebuild their view).
    virtual void BeginSettingsLoad() {}
    virtual void EndSettingsLoad() {}

    // Product-information interface.
    virtual bool SupportsProductInfo() const { return true; }
    QString GetVersion() const;
    QString GetDocURL() const;
    QString GetTipsURL() const;
    // Where the kit's documentation lives (a setting of the installation).
    static QString DocumentationSite();
    static void SetDocumentationSite(const QString& AURL);

    // A pop-up menu shown on a right click (not owned).
    TPopupMenu* PopupMenu() const { return FPopupMenu.data(); }
    void SetPopupMenu(TPopupMenu* AMenu) { FPopupMenu = AMenu; }

protected:
    void CreateUndoManager();
    // Shows the pop-up menu at a global position; false when none is set or a before-popup
    // handler refused.
    virtual bool ShowPopupMenu(const QPoint& AGlobalPos);
    // Asks before the menu shows; true to show it.
    virtual bool DoBeforePopup() { return true; }
    // Where the menu opens when the keyboard asks for it (Menu key, Shift+F10): global position.
    virtual QPoint PopupKeyPosition() const;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // Widgets whose context-menu requests open the pop-up menu.
    void WatchContextMenu(QWidget* AWidget);

private:
    QString FDataString;
    qint64 FDataInteger = 0;
    bool FDataBoolean = false;
    void* FDataPointer = nullptr;
    QPointer<TObject> FDataObject;
    TTMSFNCUndoManager* FUndoManager = nullptr;
    QPointer<TPopupMenu> FPopupMenu;
    QList<QPointer<QWidget>> FContextWidgets;
    // When the keyboard last opened the menu: the platform's own context-menu event for the same
    // Menu key press must not open it a second time.
    qint64 FKeyPopupTime = -1;
};

// Events shared by the kit.
DECLARE_EVENT_TYPE(TTMSFNCBeforePopupEvent)  // (TObject* Sender, bool* AAllow)
