/*
 * Builds tool bar, status bar, splitter and task dialog controls, each wrapping one Qt widget
 * created in its constructor. The tool bar places its child controls' widgets into a QToolBar in
 * the order they are parented. The status bar mirrors its panel collection as one QLabel per
 * panel, rebuilt on each update. The splitter turns drags on its widget into size changes of a
 * sibling. Execute runs the task dialog modally or hands it to a shared answer hook.
 */
#include "platform/widgets/fncbars.h"

#include "platform/widgets/fnchtml.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

REGISTER_CLASS(TTMSFNCToolBarButton, "platform.widgets.toolbar");
REGISTER_CLASS(TTMSFNCToolBar, "platform.widgets.toolbar");
REGISTER_CLASS(TTMSFNCStatusBarPanel, "platform.widgets.statusbar");
REGISTER_CLASS(TTMSFNCStatusBar, "platform.widgets.statusbar");
REGISTER_CLASS(TTMSFNCSplitter, "platform.widgets.splitter");
REGISTER_CLASS(TTMSFNCTaskDialog, "platform.widgets.taskdialog");

// ---------------------------------------------------------------- tool bar

TTMSFNCToolBarButton::TTMSFNCToolBarButton(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QToolButton)
{
    Button()->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Button()->setAutoRaise(true);
    SetSize(80, 26);
    // A click from the Qt button reaches Click only while the control is alive and hit-testable,
    // and it runs inside RunHandler rather than directly.
    connect(Button(), &QToolButton::clicked, this, [this] {
        if (!IsDestroying() && HitTest())
            RunHandler([this] { Click(); });
    });
}

QToolButton* TTMSFNCToolBarButton::Button() const
{
    return W_<QToolButton>();
}

void TTMSFNCToolBarButton::SetText(const QString& A)
{
    FText = A;
    if (QToolButton* b = Button()) {
        // Doubling each ampersand shows it literally rather than as a mnemonic: "Save & Exit" is
        // set as "Save && Exit". The accessible name keeps the raw text.
        b->setText(QString(A).replace(u'&', QLatin1String("&&")));
        b->setAccessibleName(A);
    }
}

TTMSFNCToolBar::TTMSFNCToolBar(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QToolBar)
{
    Bar()->setMovable(false);
    Bar()->setFloatable(false);
    Bar()->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Bar()->setAccessibleName(QStringLiteral("Tool bar"));
    SetAlign(TAlignLayout::Top);
    SetSize(300, 32);
}

QToolBar* TTMSFNCToolBar::Bar() const
{
    return W_<QToolBar>();
}

TTMSFNCToolBarButton* TTMSFNCToolBar::AddButton(const QString& AText, float AWidth)
{
    // The tool bar's owner, not the tool bar, owns the button; the tool bar is only its parent.
    auto* b = new TTMSFNCToolBarButton(Owner());
    b->SetText(AText);
    b->SetWidth(AWidth);
    // At least the given width; a longer text widens the button rather than being cut.
    if (b->Widget())
        b->Widget()->setMinimumWidth(qRound(AWidth));
    b->SetParent(this);
    return b;
}

void TTMSFNCToolBar::AddSeparator()
{
    Bar()->addSeparator();
}

void TTMSFNCToolBar::AddSpacer()
{
    auto* spacer = new QWidget;
    // An expanding horizontal policy lets the spacer take all spare width, pushing later widgets
    // to the right. It is a bare widget, so Buttons never lists it.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Bar()->addWidget(spacer);
}

QList<TTMSFNCToolBarButton*> TTMSFNCToolBar::Buttons() const
{
    QList<TTMSFNCToolBarButton*> list;
    for (TFmxObject* c : ChildList())
        if (auto* b = qobject_cast<TTMSFNCToolBarButton*>(c))
            list.append(b);
    return list;
}

void TTMSFNCToolBar::DoAddObject(TFmxObject* AChild)
{
    auto* control = qobject_cast<TControl*>(AChild);
    // Non-controls and controls without a widget go through the base handling; only widget-backed
    // controls are placed on the bar.
    if (!control || !control->Widget()) {
        TTMSFNCCustomControl::DoAddObject(AChild);
        return;
    }
    // A positive width becomes a minimum, so a control set to 80 stays at least 80 pixels but can
    // grow for longer content.
    if (control->Width() > 0)
        control->Widget()->setMinimumWidth(qRound(control->Width()));
    Bar()->addWidget(control->Widget());
    control->Widget()->setVisible(control->Visible());
}

void TTMSFNCToolBar::DoRemoveObject(TFmxObject* AChild)
{
    auto* control = qobject_cast<TControl*>(AChild);
    // The bar holds the widget through an action, so the action whose widget matches is removed.
    // This step is skipped while the bar itself is being destroyed.
    if (control && control->Widget() && !IsDestroying()) {
        for (QAction* a : Bar()->actions())
            if (Bar()->widgetForAction(a) == control->Widget()) {
                Bar()->removeAction(a);
                break;
            }
    }
    TTMSFNCCustomControl::DoRemoveObject(AChild);
}

// ---------------------------------------------------------------- status bar

void TTMSFNCStatusBarPanel::SetText(const QString& A)
{
    FText = A;
    Changed();
}

void TTMSFNCStatusBarPanel::SetWidth(float A)
{
    // Negative widths clamp to 0, which means the panel fills the remaining room: SetWidth(-5)
    // stores 0.
    FWidth = qMax(0.f, A);
    Changed();
}

TTMSFNCStatusBar::TTMSFNCStatusBar(TComponent* AOwner)
    : TTMSFNCCustomControl(AOwner, new QStatusBar), FPanels(new TCollection(&TTMSFNCStatusBarPanel::staticMetaObject, this))
{
    Bar()->setSizeGripEnabled(false);
    Bar()->setAccessibleName(QStringLiteral("Status bar"));
    // Each collection update rebuilds all labels from the panels.
    FPanels->OnUpdate = [this](TCollectionItem*) { Rebuild(); };
    SetAlign(TAlignLayout::Bottom);
    SetSize(300, 22);
}

TTMSFNCStatusBar::~TTMSFNCStatusBar()
{
    // The hook is cleared first so that freeing the panels cannot call Rebuild on a bar that is
    // being destroyed.
    FPanels->OnUpdate = nullptr;
    FPanels->Free();
}

QStatusBar* TTMSFNCStatusBar::Bar() const
{
    return W_<QStatusBar>();
}

QStringList TTMSFNCStatusBar::AppearanceProperties() const
{
    return TTMSFNCCustomControl::AppearanceProperties();
}

TTMSFNCStatusBarPanel* TTMSFNCStatusBar::AddPanel()
{
    return FPanels->AddAs<TTMSFNCStatusBarPanel>();
}

QString TTMSFNCStatusBar::PanelDisplayText(int AIndex) const
{
    // Reads the label, so it returns what the bar shows after the last Rebuild. An index outside
    // the labels gives an empty string.
    return AIndex >= 0 && AIndex < FLabels.size() ? FLabels.at(AIndex)->text() : QString();
}

void TTMSFNCStatusBar::Rebuild()
{
    QStatusBar* bar = Bar();
    if (!bar || IsDestroying())
        return;
    // Labels are trimmed and added at the end until there is one per panel: 3 labels and 1 panel
    // delete the last 2.
    while (FLabels.size() > FPanels->Count()) {
        QLabel* l = FLabels.takeLast();
        bar->removeWidget(l);
        delete l;
    }
    while (FLabels.size() < FPanels->Count()) {
        auto* l = new QLabel;
        l->setTextFormat(Qt::PlainText);  // messages may hold any characters
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        FLabels.append(l);
        bar->addWidget(l);
    }
    for (int i = 0; i < FLabels.size(); ++i) {
        TTMSFNCStatusBarPanel* p = Panel(i);
        QLabel* l = FLabels.at(i);
        l->setText(p->Text());
        l->setAccessibleName(p->Text());
        // A set width fixes the label to that width; width 0 clears both limits so the label can
        // stretch.
        if (p->Width() > 0) {
            l->setFixedWidth(qRound(p->Width()));
        } else {
            l->setMinimumWidth(0);
            l->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        // Re-adding each label in index order keeps panel order and applies the new stretch: 1 for
        // fill panels, 0 for fixed ones. Removing a label hides it, hence the show below.
        bar->removeWidget(l);
        bar->addWidget(l, p->Width() > 0 ? 0 : 1);
        l->show();
    }
}

// ---------------------------------------------------------------- splitter

TTMSFNCSplitter::TTMSFNCSplitter(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QWidget)
{
    Widget()->setAccessibleName(QStringLiteral("Splitter"));
    Widget()->setMouseTracking(true);
    SetAlign(TAlignLayout::Left);
    SetSize(5, 5);
}

TControl* TTMSFNCSplitter::Target() const
{
    TFmxObject* p = Parent();
    if (!p)
        return nullptr;
    const QList<TControl*> controls = p->Controls();
    // If the splitter is not among its parent's controls, the index is -1 and there is no target.
    // With [Panel (Left), Splitter (Left)], the panel is found.
    const int me = controls.indexOf(const_cast<TTMSFNCSplitter*>(this));
    for (int i = me - 1; i >= 0; --i)
        if (controls.at(i)->Visible() && controls.at(i)->Align() == Align())
            return controls.at(i);
    return nullptr;
}

void TTMSFNCSplitter::MoveBy(float ADelta)
{
    TControl* t = Target();
    if (!t)
        return;
    // Left and top targets grow with a positive delta; right and bottom targets shrink with it.
    // All sizes clamp at MinSize, so a left width of 40 moved by -20 gives 30. Other alignments do
    // nothing.
    switch (Align()) {
    case TAlignLayout::Left:
        t->SetWidth(qMax(FMinSize, t->Width() + ADelta));
        break;
    case TAlignLayout::Right:
        t->SetWidth(qMax(FMinSize, t->Width() - ADelta));
        break;
    case TAlignLayout::Top:
        t->SetHeight(qMax(FMinSize, t->Height() + ADelta));
        break;
    case TAlignLayout::Bottom:
        t->SetHeight(qMax(FMinSize, t->Height() - ADelta));
        break;
    default:
        break;
    }
}

bool TTMSFNCSplitter::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == Widget() && !IsDestroying()) {
        const bool horizontal = Align() == TAlignLayout::Left || Align() == TAlignLayout::Right;
        switch (AEvent->type()) {
        case QEvent::Enter:
            Widget()->setCursor(horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
            break;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(AEvent);
            if (me->button() == Qt::LeftButton) {
                FDragging = true;
                FDragStart = me->globalPosition();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(AEvent);
            if (FDragging) {
                const QPointF d = me->globalPosition() - FDragStart;
                // The start is reset after each move, so each move applies only the distance since
                // the last one: moves of +3 then +2 resize by 3, then by 2.
                FDragStart = me->globalPosition();
                MoveBy(float(horizontal ? d.x() : d.y()));
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            FDragging = false;
            break;
        default:
            break;
        }
    }
    return TTMSFNCCustomControl::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------- task dialog

namespace {
// One hook is shared by every task dialog, held in a function-local static that exists from first
// use.
std::function<int(TTMSFNCTaskDialog*)>& AnswerHook()
{
    static std::function<int(TTMSFNCTaskDialog*)> hook;
    return hook;
}
}  // namespace

void TTMSFNCTaskDialog::SetAnswerHook(std::function<int(TTMSFNCTaskDialog*)> AHook)
{
    AnswerHook() = std::move(AHook);
}

TTMSFNCTaskDialog::TTMSFNCTaskDialog(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QDialog)
{
    Build();
}

TTMSFNCTaskDialog::~TTMSFNCTaskDialog()
{
    // The custom control is not ours: take its widget out before the dialog goes.
    if (TControl* c = FCustom.data(); c && c->Parent() == this)
        c->SetParent(nullptr);
}

QDialog* TTMSFNCTaskDialog::Dialog() const
{
    return W_<QDialog>();
}

QWidget* TTMSFNCTaskDialog::ContentWidget() const
{
    return FHost;
}

void TTMSFNCTaskDialog::Build()
{
    QDialog* d = Dialog();
    d->setModal(true);
    // Laid out top to bottom: instruction, content, the input host with stretch 1 so it takes
    // extra height, then the buttons.
    auto* lay = new QVBoxLayout(d);
    FInstructionLabel = new QLabel(d);
    QFont f = FInstructionLabel->font();
    f.setBold(true);
    // The instruction is bold and 1.2 times the default point size, so 10 pt becomes 12 pt.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    FInstructionLabel->setFont(f);
    FInstructionLabel->setTextFormat(Qt::PlainText);
    FInstructionLabel->setWordWrap(true);
    FContentLabel = new QLabel(d);
    FContentLabel->setTextFormat(Qt::PlainText);
    FContentLabel->setWordWrap(true);
    FHost = new QWidget(d);
    FHost->setAccessibleName(QStringLiteral("Input"));
    Watch(FHost);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    FButtons = buttons;
    lay->addWidget(FInstructionLabel);
    lay->addWidget(FContentLabel);
    lay->addWidget(FHost, 1);
    lay->addWidget(buttons);
    // OK and Cancel close the dialog through accept and reject, which Execute maps to mrOk and
    // mrCancel.
    connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
}

int TTMSFNCTaskDialog::Execute(const std::function<void(int)>& AResult)
{
    QDialog* d = Dialog();
    // A dialog already showing returns mrNone at once, so Execute cannot run over itself.
    if (!d || FShowing)
        return mrNone;
    d->setWindowTitle(FTitle);
    d->setAccessibleName(FTitle);
    FInstructionLabel->setText(FInstruction);
    FInstructionLabel->setVisible(!FInstruction.isEmpty());
    FContentLabel->setText(FContent);
    FContentLabel->setVisible(!FContent.isEmpty());
    TControl* custom = FCustom.data();
    int hostHeight = 0;
    if (custom) {
        // The host's minimum height is the control's height rounded, so 57.6 gives 58. The control
        // fills the host by Client alignment.
        hostHeight = qRound(custom->Height());
        if (custom->Parent() != this)
            custom->SetParent(this);
        custom->SetAlign(TAlignLayout::Client);
        custom->SetVisible(true);
    }
    if (QPushButton* ok = FButtons->button(QDialogButtonBox::Ok)) {
        if (!FOkCaption.isEmpty())
            ok->setText(FOkCaption);
        // Exactly one of OK and Cancel is the default, so Enter answers OK unless CancelIsDefault
        // is set; then Cancel is also focused.
        ok->setAutoDefault(!FCancelDefault);
        ok->setDefault(!FCancelDefault);
    }
    if (QPushButton* cancel = FButtons->button(QDialogButtonBox::Cancel)) {
        cancel->setAutoDefault(FCancelDefault);
        cancel->setDefault(FCancelDefault);
        if (FCancelDefault)
            cancel->setFocus();
    }
    FHost->setMinimumHeight(hostHeight);
    FHost->setVisible(custom != nullptr);
    d->adjustSize();
    d->resize(qMax(d->width(), 420), d->height());
    FShowing = true;
    int result = mrCancel;
    // With a hook set, the dialog is shown without a modal loop and laid out by Realign before the
    // hook runs. The hook's return value becomes the result.
    if (AnswerHook()) {
        d->show();
        Realign();
        try {
            result = AnswerHook()(this);
        } catch (...) {
            d->hide();
            FShowing = false;
            throw;
        }
        d->hide();
    } else {
        result = d->exec() == QDialog::Accepted ? mrOk : mrCancel;
    }
    FShowing = false;
    // Stored for ModalResult before the callback runs, so AResult and ModalResult agree.
    FModalResult = result;
    if (AResult)
        AResult(result);
    return result;
}
