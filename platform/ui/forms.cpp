/*
 * Implements the application and screen singletons, forms, frames and data modules, plus helpers
 * that capture a window's pixels. Application() and Screen() are created on first use. Forms and
 * data modules add themselves to the screen's lists when constructed and remove themselves when
 * destroyed. A TFormWidget passes its window's events to the form's WidgetEvent, which fires the
 * form's events through RunHandler, so handler errors reach HandleException. A capture either
 * renders the window (PaintWindowToImage) or copies its backing store (CopyWindowPixels), the
 * latter only when PaintsOutsideBackingStore reports that every shown pixel is there.
 */
#include "platform/ui/forms.h"

#include "platform/ui/accessibility.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QHash>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <cstring>

REGISTER_CLASS(TApplication, "platform.ui.forms");
REGISTER_CLASS(TScreen, "platform.ui.forms");
REGISTER_CLASS(TCustomForm, "platform.ui.forms");
REGISTER_CLASS(TForm, "platform.ui.forms");
REGISTER_CLASS(TFrame, "platform.ui.forms");
REGISTER_CLASS(TDataModule, "platform.ui.forms");

void HandleUIException(const std::exception& E)
{
    Application()->HandleException(E);
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication()
{
    delete FErrorBox.data();
}

TApplication* Application()
{
    // Created on first call and never freed.
    static TApplication* app = new TApplication;
    return app;
}

void TApplication::FormCreated(TComponent* AComponent)
{
    // The first form created becomes the main form; later forms never replace it.
    if (auto* form = qobject_cast<TCustomForm*>(AComponent); form && !FMainForm)
        FMainForm = form;
}

void TApplication::Run()
{
    // Returns at once after Terminate, and after a previous Run has finished, because FTerminated
    // is set below.
    if (FTerminated)
        return;
    if (TCustomForm* form = MainForm()) {
        form->Show();
        form->Activate();
    }
    // Without a Qt application instance there is no event loop: Run only shows the main form and
    // returns.
    if (QCoreApplication::instance())
        QCoreApplication::exec();
    FTerminated = true;
}

void TApplication::Terminate()
{
    FTerminated = true;
    // FTerminated also stops a later Run, even when no event loop is running yet.
    QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TApplication::HandleException(const std::exception& E)
{
    // The message is always recorded and written to stderr, even when dialogs are off or the
    // program has no QApplication.
    FLastErrorMessage = ExceptionMessage(E);
    ++FErrorCount;
    std::fprintf(stderr, "%s\n", FLastErrorMessage.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!FShowErrorDialogs || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // One non-modal box is reused, so a later error replaces the text instead of opening another
    // box.
    if (!FErrorBox) {
        FErrorBox = new QMessageBox(QMessageBox::Critical, FTitle.isEmpty() ? QStringLiteral("Error") : FTitle,
                                    QString(), QMessageBox::Ok);
        FErrorBox->setModal(false);
        FErrorBox->setAccessibleName(QStringLiteral("Error"));
    }
    FErrorBox->setText(FLastErrorMessage);
    FErrorBox->show();
    FErrorBox->raise();
}

// ---------------------------------------------------------------- TScreen

TScreen* Screen()
{
    static TScreen* screen = new TScreen;
    return screen;
}

QList<TDisplay> TScreen::DisplayList() const
{
    // A provider replaces Qt's screen list completely.
    if (FDisplayProvider)
        return FDisplayProvider();
    QList<TDisplay> list;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* s = screens.at(i);
        TDisplay d;
        d.Index = i;
        d.Primary = s == primary;
        d.Bounds = s->geometry();
        d.WorkArea = s->availableGeometry();
        d.Scale = float(s->devicePixelRatio());
        // Physical coordinates are logical ones times the device pixel ratio. For example, Scale 2
        // with a 1280×800 screen at (1280,0) gives 2560×1600 at (2560,0).
        auto physical = [&](const QRect& r) {
            return QRect(qRound(r.x() * d.Scale), qRound(r.y() * d.Scale), qRound(r.width() * d.Scale),
                         qRound(r.height() * d.Scale));
        };
        d.PhysicalBounds = physical(d.Bounds);
        d.PhysicalWorkArea = physical(d.WorkArea);
        list.append(d);
    }
    // With no screens, one primary 1024×768 display is made up, so callers below can rely on
    // list.first().
    if (list.isEmpty()) {
        TDisplay d;
        d.Primary = true;
        d.Bounds = d.WorkArea = d.PhysicalBounds = d.PhysicalWorkArea = QRect(0, 0, 1024, 768);
        list.append(d);
    }
    return list;
}

TDisplay TScreen::Displays(int AIndex) const
{
    const QList<TDisplay> list = DisplayList();
    // Throws EListError for an index outside the list.
    if (AIndex < 0 || AIndex >= list.size())
        throw EListError(QStringLiteral("Display index out of bounds (%1)").arg(AIndex));
    return list.at(AIndex);
}

TDisplay TScreen::DisplayFromPoint(const QPoint& APoint) const
{
    const QList<TDisplay> list = DisplayList();
    // First display containing the point, else the primary one, else the first in the list.
    for (const TDisplay& d : list)
        if (d.Bounds.contains(APoint))
            return d;
    for (const TDisplay& d : list)
        if (d.Primary)
            return d;
    return list.first();
}

TDisplay TScreen::DisplayFromForm(const TCustomForm* AForm) const
{
    const QList<TDisplay> list = DisplayList();
    // A null form is treated as the point (0,0).
    if (!AForm)
        return DisplayFromPoint(QPoint());
    const QRect r = AForm->BoundsRect();
    // The display with the largest overlap wins, and the strict comparison keeps the earlier one
    // on a tie. For example, a form spanning x 900 to 1100 across two 1024-wide displays overlaps
    // 124 and 76 pixels, so the first wins. With no overlap, the form's centre decides.
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QRect common = list.at(i).Bounds.intersected(r);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best >= 0 ? list.at(best) : DisplayFromPoint(r.center());
}

float TScreen::Scale() const
{
    const QList<TDisplay> list = DisplayList();
    for (const TDisplay& d : list)
        if (d.Primary)
            return d.Scale;
    return list.first().Scale;
}

QSize TScreen::Size() const
{
    for (const TDisplay& d : DisplayList())
        if (d.Primary)
            return d.Bounds.size();
    return DisplayList().first().Bounds.size();
}

// ---------------------------------------------------------------- TCustomForm

// The window of a form: hands close, show, activation, state and size events to the form.
class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TCustomForm* AForm) : FForm(AForm) {}
    void Detach() { FForm = nullptr; }

protected:
    // Qt handles the event first, and the form sees it afterwards; Qt's result is returned
    // unchanged.
    bool event(QEvent* AEvent) override
    {
        const bool handled = QWidget::event(AEvent);
        if (FForm && !FForm->IsDestroying())
            FForm->WidgetEvent(AEvent);
        return handled;
    }
    void closeEvent(QCloseEvent* AEvent) override
    {
        // Ignored by default so that the form decides: Close ends the program for the main form
        // and only hides any other form.
        AEvent->ignore();
        if (FForm && !FForm->IsDestroying())
            RunHandler([this] { FForm->Close(); });
        // A window the form hid and that never ends the program takes the close: closing every
        // window (QApplication::closeAllWindows, a program's Quit) goes on to the next one.
        if (!isVisible() && !testAttribute(Qt::WA_QuitOnClose))
            AEvent->accept();
    }

private:
    QPointer<TCustomForm> FForm;
};

TCustomForm::TCustomForm(TComponent* AOwner)
    : TFmxObject(AOwner), FWidget(new TFormWidget(this)), FPadding(new TBounds(this))
{
    // Stays loading until FinishCreate ends loading.
    SetComponentStateFlag(csLoading, true);
    // The window is not deleted on close, because Close only hides it.
    FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
    FWidget->resize(640, 480);
    // Changing the padding places the children again.
    FPadding->OnChange = [this] { Realign(); };
    // Screen readers name the window by its caption (the window title); the component name
    // stays the widget's object name.
    Accessibility::SetRole(FWidget, QAccessible::Window);
    // Keeps the widget's object name equal to the component name.
    connect(this, &QObject::objectNameChanged, this, [this] {
        if (FWidget)
            FWidget->setObjectName(Name());
    });
    Screen()->FForms.append(this);
}

TCustomForm::~TCustomForm()
{
    // Freed without Free: the descendant is gone already, so no OnDestroy from here.
    FDestroyHandled = true;
    TFmxObject::BeforeDestruction();
    // removeOne does nothing when BeforeDestruction already removed the form.
    Screen()->FForms.removeOne(this);
    DeleteChildren();
    if (FWidget) {
        // Detached first so that events sent while the window is deleted never reach this
        // half-destroyed form.
        FWidget->Detach();
        delete FWidget.data();
    }
    FPadding->Free();
}

void TCustomForm::BeforeDestruction()
{
    // OnDestroy runs at most once, and its errors go to the application's error display.
    if (!FDestroyHandled) {
        FDestroyHandled = true;
        if (FOnDestroy.Assigned())
            RunHandler([this] { CallNotify(FOnDestroy, this); });
    }
    Screen()->FForms.removeOne(this);
    TFmxObject::BeforeDestruction();
}

void TCustomForm::FinishCreate()
{
    BeginLoading();
    EndLoading();
    // OnCreate runs after loading ends. Unlike the handlers fired from window events, its errors
    // reach the caller.
    if (FOnCreate.Assigned())
        CallNotify(FOnCreate, this);
}

QWidget* TCustomForm::Widget() const
{
    return FWidget.data();
}

QWidget* TCustomForm::ContentWidget() const
{
    return FWidget.data();
}

void TCustomForm::SetCaption(const QString& A)
{
    FCaption = A;
    if (FWidget)
        FWidget->setWindowTitle(A);
}

// Position is the window's (frame included); size is the client area's, so that a size set
// before the window manager adds its frame reads back unchanged.
int TCustomForm::Left() const
{
    return FWidget ? FWidget->pos().x() : 0;
}

void TCustomForm::SetLeft(int A)
{
    // Moves with the current Top so that only the left coordinate changes.
    if (FWidget)
        FWidget->move(A, Top());
}

int TCustomForm::Top() const
{
    return FWidget ? FWidget->pos().y() : 0;
}

void TCustomForm::SetTop(int A)
{
    if (FWidget)
        FWidget->move(Left(), A);
}

int TCustomForm::Width() const
{
    return ClientWidth();
}

void TCustomForm::SetWidth(int A)
{
    SetClientWidth(A);
}

int TCustomForm::Height() const
{
    return ClientHeight();
}

void TCustomForm::SetHeight(int A)
{
    SetClientHeight(A);
}

int TCustomForm::ClientWidth() const
{
    return FWidget ? FWidget->width() : 0;
}

void TCustomForm::SetClientWidth(int A)
{
    if (FWidget) {
        // Negative sizes become 0. The explicit Realign places the children at once, even when the
        // window is hidden and gets no Resize event yet.
        FWidget->resize(qMax(0, A), FWidget->height());
        Realign();
    }
}

int TCustomForm::ClientHeight() const
{
    return FWidget ? FWidget->height() : 0;
}

void TCustomForm::SetClientHeight(int A)
{
    if (FWidget) {
        FWidget->resize(FWidget->width(), qMax(0, A));
        Realign();
    }
}

// Position is set first, then size; each size call realigns.
void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    SetLeft(ALeft);
    SetTop(ATop);
    SetWidth(AWidth);
    SetHeight(AHeight);
}

bool TCustomForm::Visible() const
{
    // True only while Qt reports the window shown; false once the widget is gone.
    return FWidget && FWidget->isVisible();
}

void TCustomForm::SetVisible(bool A)
{
    if (A)
        Show();
    else
        Hide();
}

TWindowState TCustomForm::WindowState() const
{
    if (!FWidget)
        return Fmx::wsNormal;
    const Qt::WindowStates s = FWidget->windowState();
    // Minimized is checked first, so a window both minimized and maximized reads as minimized.
    // Full screen reads as maximized.
    if (s.testFlag(Qt::WindowMinimized))
        return Fmx::wsMinimized;
    if (s.testFlag(Qt::WindowMaximized) || s.testFlag(Qt::WindowFullScreen))
        return Fmx::wsMaximized;
    return Fmx::wsNormal;
}

void TCustomForm::SetWindowState(TWindowState A)
{
    if (!FWidget)
        return;
    // Only the minimized and maximized flags are cleared, so wsNormal leaves a full-screen window
    // full screen.
    Qt::WindowStates s = FWidget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (A == Fmx::wsMinimized)
        s |= Qt::WindowMinimized;
    else if (A == Fmx::wsMaximized)
        s |= Qt::WindowMaximized;
    FWidget->setWindowState(s);
}

TControl* TCustomForm::ActiveControl() const
{
    // Actual focus inside this form wins; the remembered control is returned only otherwise.
    if (TControl* focused = Focused())
        return focused;
    return FActiveControl.data();
}

void TCustomForm::SetActiveControl(TControl* A)
{
    FActiveControl = A;
    // A control of another form is only remembered, not focused. WindowActivate focuses it later
    // if it is still unfocused.
    if (A && A->Root() == this)
        A->SetFocus();
}

TControl* TCustomForm::Focused() const
{
    if (!FWidget)
        return nullptr;
    QWidget* focus = FWidget->focusWidget();
    // Falls back to the application's focus widget; either way the widget must lie in this window.
    if (!focus)
        focus = QApplication::focusWidget();
    if (!focus || focus->window() != FWidget.data())
        return nullptr;
    TControl* c = TControl::ControlOfWidget(focus);
    // The control must also belong to this form, not merely sit in its window.
    return c && c->Root() == this ? c : nullptr;
}

bool TCustomForm::Active() const
{
    return FWidget && FWidget->isActiveWindow();
}

void TCustomForm::Show()
{
    if (!FWidget)
        return;
    FWidget->show();
    // Places the children after showing, when the window has its final size.
    Realign();
}

void TCustomForm::Hide()
{
    if (FWidget)
        FWidget->hide();
}

void TCustomForm::Close()
{
    // Closing the main form ends the program instead of hiding it.
    if (Application()->MainForm() == this) {
        Application()->Terminate();
        return;
    }
    Hide();
}

void TCustomForm::BringToFront()
{
    if (!FWidget)
        return;
    // The offscreen platform has no stacking order (and says so on every call).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        FWidget->raise();
    FWidget->activateWindow();
}

void TCustomForm::Activate()
{
    if (FWidget)
        FWidget->activateWindow();
}

void TCustomForm::PaintTo(TBitmap* ABitmap, float AScale) const
{
    if (!ABitmap)
        return;
    // A scale of 0 or below means the scale of the display the form mostly covers.
    const float scale = AScale > 0 ? AScale : Screen()->DisplayFromForm(this).Scale;
    if (!FWidget) {
        ABitmap->SetSize(0, 0);
        return;
    }
    QImage image;
    PaintToImage(image, scale);
    ABitmap->SetImage(image);
    ABitmap->SetBitmapScale(scale);
}

void TCustomForm::PaintToImage(QImage& AImage, float AScale) const
{
    if (!FWidget) {
        AImage = QImage();
        return;
    }
    PaintWindowToImage(FWidget, AImage, AScale > 0 ? AScale : Screen()->DisplayFromForm(this).Scale, QWidget::DrawChildren);
}

void PaintWindowToImage(QWidget* AWindow, QImage& AImage, float AScale, QWidget::RenderFlags AFlags)
{
    const QSize logical = AWindow->size();
    // Device pixels are the logical size times the scale, rounded and at least 1. For example,
    // 640×480 at 1.5 gives 960×720.
    const QSize size(qMax(1, qRound(logical.width() * AScale)), qMax(1, qRound(logical.height() * AScale)));
    // Opaque (filled with the window colour first): no alpha channel to keep or encode.
    if (AImage.size() != size || AImage.format() != QImage::Format_RGB32 || !AImage.isDetached())
        AImage = QImage(size, QImage::Format_RGB32);
    // The pixel ratio lets the widget paint in logical coordinates. It is reset afterwards so the
    // result reads as plain pixels.
    AImage.setDevicePixelRatio(AScale);
    AImage.fill(AWindow->palette().color(QPalette::Window));
    {
        QPainter painter(&AImage);
        AWindow->render(&painter, QPoint(), QRegion(), AFlags);
    }
    AImage.setDevicePixelRatio(1);
}

namespace {

// Whether a class draws through the graphics pipeline; answered once per class.
bool DrawnThroughPipeline(const QMetaObject* AClass)
{
    // A function-level static, so the answers are shared by every call.
    static QHash<const QMetaObject*, bool> known;
    auto it = known.constFind(AClass);
    if (it != known.constEnd())
        return it.value();
    bool drawn = false;
    // Walks up the base classes by name, so subclasses of these Qt widgets count as well.
    for (const QMetaObject* m = AClass; m && !drawn; m = m->superClass()) {
        const char* name = m->className();
        drawn = std::strcmp(name, "QOpenGLWidget") == 0 || std::strcmp(name, "QQuickWidget") == 0
                || std::strcmp(name, "QRhiWidget") == 0;
    }
    known.insert(AClass, drawn);
    return drawn;
}

// Depth first; false once AVisit asked to stop.
bool VisitShown(const QObject* AParent, const std::function<bool(QWidget*)>& AVisit)
{
    for (QObject* o : AParent->children()) {
        if (!o->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(o);
        // Hidden widgets and separate windows are skipped together with everything inside them.
        if (w->isHidden() || w->isWindow())
            continue;
        // A stop request propagates back up through every level of the recursion.
        if (!AVisit(w) || !VisitShown(w, AVisit))
            return false;
    }
    return true;
}

}  // namespace

void ForEachShownWidget(const QWidget* ABase, const std::function<bool(QWidget*)>& AVisit)
{
    if (ABase)
        VisitShown(ABase, AVisit);
}

bool PaintsOutsideBackingStore(const QWidget* AWindow)
{
    // A hidden widget's pixels are nowhere; only what can show matters.
    bool outside = false;
    ForEachShownWidget(AWindow, [&outside](QWidget* c) {
        // The first child that meets any of these conditions ends the walk.
        outside = !c->updatesEnabled() || c->testAttribute(Qt::WA_NativeWindow) || c->testAttribute(Qt::WA_PaintOnScreen)
                  || DrawnThroughPipeline(c->metaObject());
        return !outside;
    });
    return outside;
}

bool CopyWindowPixels(QWidget* AWindow, QImage& AImage, float AScale)
{
    // Only a shown, mapped, non-minimized window with a non-zero size is copied.
    if (!AWindow || !AWindow->isWindow() || !AWindow->isVisible() || !AWindow->testAttribute(Qt::WA_Mapped)
        || AWindow->isMinimized() || !AWindow->updatesEnabled() || AWindow->width() <= 0 || AWindow->height() <= 0)
        return false;
    QWindow* handle = AWindow->windowHandle();
    // The store's pixel ratio must match the requested scale, or its pixel sizes would not match
    // the image.
    if (!handle || !handle->isExposed() || !qFuzzyCompare(qreal(AScale), handle->devicePixelRatio()))
        return false;
    // What a repaint would change is painted into the store first: a change made a moment ago
    // waits as an update request (a widget's own request reaches its window as one more).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    // Delivering the posted events can run code that hides the window.
    if (!AWindow->isVisible())
        return false;
    // Paints the window's pending dirty regions into the store now.
    QCoreApplication::sendPostedEvents(AWindow, QEvent::UpdateRequest);
    QBackingStore* store = AWindow->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // Only a store backed by a QImage can be read directly.
    if (!device || device->devType() != QInternal::Image)
        return false;
    // Pixels that reach the screen some other way are not in the store.
    if (PaintsOutsideBackingStore(AWindow))
        return false;
    const auto* pixels = static_cast<const QImage*>(device);
    const QSize size(qRound(AWindow->width() * AScale), qRound(AWindow->height() * AScale));
    // The store may be larger than the window; a smaller one cannot hold the whole window.
    if (pixels->width() < size.width() || pixels->height() < size.height())
        return false;
    if (AImage.size() != size || AImage.format() != QImage::Format_RGB32 || !AImage.isDetached())
        AImage = QImage(size, QImage::Format_RGB32);
    AImage.setDevicePixelRatio(1);
    if (pixels->format() == QImage::Format_RGB32) {
        // RGB32 rows are copied as they are, 4 bytes per pixel. Only the window's width is copied
        // from each row, because the store may be wider.
        const qsizetype rowBytes = qsizetype(size.width()) * 4;
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(AImage.scanLine(y), pixels->constScanLine(y), size_t(rowBytes));
    } else {
        // A window painted with an alpha channel: opaque over the window's colour, as painted.
        AImage.fill(AWindow->palette().color(QPalette::Window));
        QPainter painter(&AImage);
        painter.drawImage(QPoint(0, 0), *pixels, QRect(QPoint(0, 0), size));
    }
    return true;
}

bool TCustomForm::CopyShownToImage(QImage& AImage, float AScale) const
{
    if (!FWidget)
        return false;
    // Returns false without touching AImage whenever the pixels cannot be copied.
    const float scale = AScale > 0 ? AScale : Screen()->DisplayFromForm(this).Scale;
    return CopyWindowPixels(FWidget, AImage, scale);
}

TBitmap* TCustomForm::MakeScreenshot(float AScale) const
{
    // The caller owns the new bitmap.
    auto* bitmap = new TBitmap;
    PaintTo(bitmap, AScale);
    return bitmap;
}

void TCustomForm::Fire(const TNotifyEvent& AEvent)
{
    // Unassigned events are skipped, and handler errors go to the application's error display.
    if (AEvent.Assigned())
        RunHandler([&] { CallNotify(AEvent, this); });
}

void TCustomForm::WidgetEvent(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::WindowActivate:
        // Records this as the screen's active form. The remembered control gets focus back only
        // when nothing in the form has focus.
        Screen()->FActiveForm = this;
        if (FActiveControl && !Focused())
            FActiveControl->SetFocus();
        Fire(FOnActivate);
        break;
    case QEvent::WindowDeactivate:
        Fire(FOnDeactivate);
        break;
    case QEvent::Show:
        Fire(FOnShow);
        break;
    case QEvent::Hide:
        Fire(FOnHide);
        break;
    case QEvent::Resize:
        // Children are placed before OnResize, so the handler sees the new layout.
        Realign();
        Fire(FOnResize);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- TFrame

TFrame::TFrame(TComponent* AOwner) : TControl(AOwner)
{
    // Marked inline when it has an owner, with a default size of 320×240.
    SetInline(AOwner != nullptr);
    SetBounds(0, 0, 320, 240);
}

void TFrame::FinishCreate()
{
    // Skipped while the owner is loading, so the frame's loading does not end before its owner's.
    if (Owner() && Owner()->IsLoading())
        return;
    BeginLoading();
    EndLoading();
}

// ---------------------------------------------------------------- TDataModule

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner)
{
    // Loading until FinishCreate, and registered with the screen, like a form.
    SetComponentStateFlag(csLoading, true);
    Screen()->FDataModules.append(this);
}

TDataModule::~TDataModule()
{
    // Freed without BeforeDestruction: no OnDestroy runs from here.
    FDestroyHandled = true;
    Screen()->FDataModules.removeOne(this);
}

void TDataModule::BeforeDestruction()
{
    // OnDestroy runs at most once, and its errors go to the application's error display.
    if (!FDestroyHandled) {
        FDestroyHandled = true;
        if (FOnDestroy.Assigned())
            RunHandler([this] { CallNotify(FOnDestroy, this); });
    }
    Screen()->FDataModules.removeOne(this);
    TComponent::BeforeDestruction();
}

void TDataModule::FinishCreate()
{
    BeginLoading();
    EndLoading();
    // Runs after loading ends; its errors reach the caller.
    if (FOnCreate.Assigned())
        CallNotify(FOnCreate, this);
}
