#pragma once
// The application object, the screen with its forms and displays, forms, frames and data
// modules.

#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

#include <QPointer>
#include <QRect>

#include <functional>

class TCustomForm;
class TDataModule;
#include <QMessageBox>

// ---------------------------------------------------------------- application

// Owns the forms and data modules of the process and runs the message loop (QApplication's).
class TApplication : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TCustomForm* MainForm READ MainForm)
public:
    explicit TApplication(TComponent* AOwner = nullptr);
    ~TApplication() override;

    QString Title() const { return FTitle; }
    void SetTitle(const QString& A) { FTitle = A; }
    TCustomForm* MainForm() const { return FMainForm.data(); }
    void SetMainForm(TCustomForm* AForm) { FMainForm = AForm; }

    // Creates a form or data module owned by the application; the first form becomes the
    // main form.
    template <class T> void CreateForm(T*& AReference)
    {
        AReference = new T(this);
        FormCreated(AReference);
    }

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // Ends the message loop (the main form closing does this).
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Runs events that are waiting.
    void ProcessMessages();

    // The default error display: writes the message to standard error and shows it in a
    // message box that does not block. The last message is kept.
    void HandleException(const std::exception& E);
    QString LastErrorMessage() const { return FLastErrorMessage; }
    int ErrorCount() const { return FErrorCount; }
    // Message boxes can be switched off (tests); the message is still written and kept.
    void SetShowErrorDialogs(bool A) { FShowErrorDialogs = A; }
    bool ShowErrorDialogs() const { return FShowErrorDialogs; }
    QMessageBox* LastErrorBox() const { return FErrorBox.data(); }

private:
    void FormCreated(TComponent* AComponent);

    QString FTitle;
    QPointer<TCustomForm> FMainForm;
    bool FTerminated = false;
    bool FShowErrorDialogs = true;
    QString FLastErrorMessage;
    int FErrorCount = 0;
    QPointer<QMessageBox> FErrorBox;
};

// The process's application object (made on first use).
TApplication* Application();

// ---------------------------------------------------------------- screen and displays

// One display. Bounds and work area are logical (device-independent) pixels; the physical
// ones are device pixels.
struct TDisplay {
    int Index = 0;
    bool Primary = false;
    QRect Bounds;
    QRect WorkArea;
    QRect PhysicalBounds;
    QRect PhysicalWorkArea;
    float Scale = 1;
};

// The forms of the process in creation order, its data modules and the displays.
class TScreen : public TComponent {
    Q_OBJECT
public:
    explicit TScreen(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    int FormCount() const { return FForms.size(); }
    TCustomForm* Forms(int AIndex) const { return FForms.at(AIndex); }
    const QList<TCustomForm*>& FormList() const { return FForms; }
    int DataModuleCount() const { return FDataModules.size(); }
    TDataModule* DataModules(int AIndex) const { return FDataModules.at(AIndex); }
    TCustomForm* ActiveForm() const { return FActiveForm.data(); }

    int DisplayCount() const { return DisplayList().size(); }
    TDisplay Displays(int AIndex) const;
    QList<TDisplay> DisplayList() const;
    // The display that shows most of the form (the primary one for a form on none).
    TDisplay DisplayFromForm(const TCustomForm* AForm) const;
    TDisplay DisplayFromPoint(const QPoint& APoint) const;
    // Scale of the primary display.
    float Scale() const;
    QSize Size() const;

    // Replaces the list of displays (tests fake several displays); an empty function goes back
    // to the real ones.
    void SetDisplayProvider(std::function<QList<TDisplay>()> AProvider) { FDisplayProvider = std::move(AProvider); }

private:
    friend class TCustomForm;
    friend class TDataModule;
    QList<TCustomForm*> FForms;
    QList<TDataModule*> FDataModules;
    QPointer<TCustomForm> FActiveForm;
    std::function<QList<TDisplay>()> FDisplayProvider;
};

TScreen* Screen();

// ---------------------------------------------------------------- forms

class TFormWidget;

// A top-level widget painted again into AImage (RGB32 filled with the window's colour, the
// window's size times AScale), reusing AImage's pixels when nothing else shares them.
void PaintWindowToImage(QWidget* AWindow, QImage& AImage, float AScale, QWidget::RenderFlags AFlags);
// A top-level widget's pixels as last painted (its backing store) into AImage (RGB32, the
// window's size times AScale), when that is exactly what painting it again would give (see
// TCustomForm::CopyShownToImage); false, AImage untouched, when it cannot be.
bool CopyWindowPixels(QWidget* AWindow, QImage& AImage, float AScale);
// Whether some of a window's pixels reach the screen other than through its backing store, or
// are held back: a widget with updates disabled, a native or on-screen one, one drawn through
// the graphics pipeline (OpenGL, Quick, RHI widgets).
bool PaintsOutsideBackingStore(const QWidget* AWindow);
// Visits, in tree order (each widget before its children), the widgets inside ABase that can
// show: a hidden widget's subtree and other windows are left out. AVisit returns false to stop.
void ForEachShownWidget(const QWidget* ABase, const std::function<bool(QWidget*)>& AVisit);

// A top-level window with the alignment layout for its children.
class TCustomForm : public TFmxObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(Fmx::TWindowState WindowState READ WindowState WRITE SetWindowState)
    Q_PROPERTY(TBounds* Padding READ Padding)
    Q_PROPERTY(TControl* ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(TNotifyEvent OnCreate READ OnCreate WRITE SetOnCreate)
    Q_PROPERTY(TNotifyEvent OnDestroy READ OnDestroy WRITE SetOnDestroy)
    Q_PROPERTY(TNotifyEvent OnActivate READ OnActivate WRITE SetOnActivate)
    Q_PROPERTY(TNotifyEvent OnDeactivate READ OnDeactivate WRITE SetOnDeactivate)
    Q_PROPERTY(TNotifyEvent OnShow READ OnShow WRITE SetOnShow)
    Q_PROPERTY(TNotifyEvent OnHide READ OnHide WRITE SetOnHide)
    Q_PROPERTY(TNotifyEvent OnResize READ OnResize WRITE SetOnResize)
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    QWidget* Widget() const;
    QWidget* ContentWidget() const override;
    TBounds* PaddingBounds() const override { return FPadding; }

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& A);
    int Left() const;
    void SetLeft(int A);
    int Top() const;
    void SetTop(int A);
    int Width() const;
    void SetWidth(int A);
    int Height() const;
    void SetHeight(int A);
    int ClientWidth() const;
    void SetClientWidth(int A);
    int ClientHeight() const;
    void SetClientHeight(int A);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    QRect BoundsRect() const { return QRect(Left(), Top(), Width(), Height()); }
    bool Visible() const;
    void SetVisible(bool A);
    TWindowState WindowState() const;
    void SetWindowState(TWindowState A);
    TBounds* Padding() const { return FPadding; }

    // The control that has (or gets) the focus when the form is active.
    TControl* ActiveControl() const;
    void SetActiveControl(TControl* A);
    // The control that holds the keyboard focus now, if it is on this form.
    TControl* Focused() const;
    bool Active() const;

    void Show();
    void Hide();
    // Closing hides the form; closing the main form ends the application.
    void Close();
    void BringToFront();
    void Activate();

    // Paints the form onto a new bitmap at the given scale (the screen's scale when 0). The
    // caller owns the bitmap.
    TBitmap* MakeScreenshot(float AScale = 0) const;
    void PaintTo(TBitmap* ABitmap, float AScale = 0) const;
    // The same into AImage, whose pixels are painted over in place when no other image shares
    // them and its size and format fit (a caller taking many pictures spares the allocation and
    // first touch of a fresh buffer each time); a null image for a form without a widget.
    void PaintToImage(QImage& AImage, float AScale = 0) const;
    // The same from what the window has painted already (its backing store) when that is
    // exactly what painting it again would give: a shown, exposed window, updates enabled, no
    // native or GPU-drawn children, pictured at the window's own device pixel ratio; waiting
    // repaints are delivered first. False (AImage untouched) when it cannot be: paint it then.
    bool CopyShownToImage(QImage& AImage, float AScale = 0) const;

    TNotifyEvent OnCreate() const { return FOnCreate; }
    void SetOnCreate(const TNotifyEvent& A) { FOnCreate = A; }
    TNotifyEvent OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(const TNotifyEvent& A) { FOnDestroy = A; }
    TNotifyEvent OnActivate() const { return FOnActivate; }
    void SetOnActivate(const TNotifyEvent& A) { FOnActivate = A; }
    TNotifyEvent OnDeactivate() const { return FOnDeactivate; }
    void SetOnDeactivate(const TNotifyEvent& A) { FOnDeactivate = A; }
    TNotifyEvent OnShow() const { return FOnShow; }
    void SetOnShow(const TNotifyEvent& A) { FOnShow = A; }
    TNotifyEvent OnHide() const { return FOnHide; }
    void SetOnHide(const TNotifyEvent& A) { FOnHide = A; }
    TNotifyEvent OnResize() const { return FOnResize; }
    void SetOnResize(const TNotifyEvent& A) { FOnResize = A; }

    void BeforeDestruction() override;

protected:
    // The last step of a form's constructor: Loaded on every component, then OnCreate.
    void FinishCreate();

private:
    friend class TFormWidget;
    void WidgetEvent(QEvent* AEvent);
    void Fire(const TNotifyEvent& AEvent);

    QPointer<TFormWidget> FWidget;
    TBounds* FPadding;
    QString FCaption;
    QPointer<TControl> FActiveControl;
    bool FDestroyHandled = false;
    TNotifyEvent FOnCreate, FOnDestroy, FOnActivate, FOnDeactivate, FOnShow, FOnHide, FOnResize;
};

class TForm : public TCustomForm {
    Q_OBJECT
public:
    explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// A control that groups controls; a frame instance owns the controls it was built with.
class TFrame : public TControl {
    Q_OBJECT
public:
    explicit TFrame(TComponent* AOwner);

protected:
    // First and last steps of a frame's constructor: the frame counts as loading while it is
    // built; at the end Loaded runs on its components, unless its owner is being built and
    // does that itself.
    void BeginCreate() { SetComponentStateFlag(csLoading, true); }
    void FinishCreate();
};

// A non-visual container of components.
class TDataModule : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(TNotifyEvent OnCreate READ OnCreate WRITE SetOnCreate)
    Q_PROPERTY(TNotifyEvent OnDestroy READ OnDestroy WRITE SetOnDestroy)
public:
    explicit TDataModule(TComponent* AOwner);
    ~TDataModule() override;

    // Size of the design surface.
    int Width() const { return FWidth; }
    void SetWidth(int A) { FWidth = A; }
    int Height() const { return FHeight; }
    void SetHeight(int A) { FHeight = A; }
    TNotifyEvent OnCreate() const { return FOnCreate; }
    void SetOnCreate(const TNotifyEvent& A) { FOnCreate = A; }
    TNotifyEvent OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(const TNotifyEvent& A) { FOnDestroy = A; }

    void BeforeDestruction() override;

protected:
    void FinishCreate();

private:
    int FWidth = 640;
    int FHeight = 480;
    bool FDestroyHandled = false;
    TNotifyEvent FOnCreate, FOnDestroy;
};
