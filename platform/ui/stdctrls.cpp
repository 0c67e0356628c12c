/*
 * Implements the basic controls, each wrapping one Qt widget: containers, labels and buttons, a
 * check box, single-line and multi-line edits, a splitter and a callout rectangle. Controls with
 * text own a TTextSettings whose OnChange reapplies font, colour and alignment to the widget, and
 * their destructors unhook that callback before freeing it. Controls keep their own copy of the
 * value (FText, FIsChecked, FLines) and sync it with the widget both ways, using signal blockers
 * or flags so a change made in code is not taken for a user one. User actions reach handlers
 * through RunHandler, while setters call CallNotify directly unless loading.
 */
#include "platform/ui/stdctrls.h"

#include "platform/ui/accessibility.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>

REGISTER_CLASS(TLayout, "platform.ui.layouts");
REGISTER_CLASS(TPanel, "platform.ui.stdctrls");
REGISTER_CLASS(TSplitter, "platform.ui.stdctrls");
REGISTER_CLASS(TTextControl, "platform.ui.controls");
REGISTER_CLASS(TLabel, "platform.ui.stdctrls");
REGISTER_CLASS(TCustomButton, "platform.ui.stdctrls");
REGISTER_CLASS(TButton, "platform.ui.stdctrls");
REGISTER_CLASS(TSpeedButton, "platform.ui.stdctrls");
REGISTER_CLASS(TCornerButton, "platform.ui.stdctrls");
REGISTER_CLASS(TCheckBox, "platform.ui.stdctrls");
REGISTER_CLASS(TEdit, "platform.ui.edit");
REGISTER_CLASS(TMemo, "platform.ui.memo");
REGISTER_CLASS(TCalloutRectangle, "platform.ui.objects");

namespace {

void ApplyFont(QWidget* AWidget, const TTextSettings* ASettings)
{
    if (!AWidget)
        return;
    // The settings font is applied over the application font. The colour goes to the three text
    // roles only when FontColor is set; otherwise the palette keeps its colours.
    AWidget->setFont(ASettings->Font()->ToQFont(QApplication::font()));
    QPalette pal = AWidget->palette();
    if (!ASettings->FontColor().isEmpty()) {
        pal.setColor(QPalette::WindowText, QColor(ASettings->FontColor()));
        pal.setColor(QPalette::ButtonText, QColor(ASettings->FontColor()));
        pal.setColor(QPalette::Text, QColor(ASettings->FontColor()));
    }
    AWidget->setPalette(pal);
}

}  // namespace

// ---------------------------------------------------------------- containers

TLayout::TLayout(TComponent* AOwner) : TControl(AOwner) {}

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner, new QFrame)
{
    auto* frame = W_<QFrame>();
    // A panel, not a "frame" (which screen readers take for a window).
    Accessibility::SetRole(frame, QAccessible::Pane);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    SetSize(120, 100);
}

// ---------------------------------------------------------------- text controls

TTextControl::TTextControl(TComponent* AOwner, QWidget* AWidget)
    : TControl(AOwner, AWidget), FTextSettings(new TTextSettings(this))
{
    // Font changes are reapplied at once. Subclasses extend ApplyTextSettings with alignment and
    // wrapping.
    FTextSettings->OnChange = [this] { ApplyTextSettings(); };
}

TTextControl::~TTextControl()
{
    // The callback is unhooked first, so freeing the settings cannot call back into a control
    // being destroyed.
    FTextSettings->OnChange = nullptr;
    FTextSettings->Free();
}

void TTextControl::SetText(const QString& A)
{
    // Equal text returns early, so ApplyText and the accessible name update only on real changes.
    if (FText == A)
        return;
    FText = A;
    ApplyText();
    UpdateAccessibleName();
}

void TTextControl::ApplyText() {}

void TTextControl::UpdateAccessibleName()
{
    TControl::UpdateAccessibleName();
    if (QWidget* w = Widget())
        w->setAccessibleName(FText.isEmpty() ? Name() : QString());
}

void TTextControl::ApplyTextSettings()
{
    ApplyFont(Widget(), FTextSettings);
}

TLabel::TLabel(TComponent* AOwner) : TTextControl(AOwner, new QLabel)
{
    SetHitTest(false);
    SetSize(120, 17);
    ApplyTextSettings();
}

QLabel* TLabel::Label() const
{
    return W_<QLabel>();
}

void TLabel::SetAutoSize(bool A)
{
    FAutoSize = A;
    // Reapplying the text does the resize at once when AutoSize turns on. Turning it off keeps the
    // current size.
    ApplyText();
}

void TLabel::ApplyText()
{
    if (QLabel* l = Label()) {
        l->setText(FText);
        if (FAutoSize) {
            // The size hint is read after the text is set, so the label fits the new text.
            const QSize hint = l->sizeHint();
            SetSize(hint.width(), hint.height());
        }
    }
}

void TLabel::ApplyTextSettings()
{
    TTextControl::ApplyTextSettings();
    if (QLabel* l = Label()) {
        l->setAlignment(TextSettings()->QtAlignment());
        l->setWordWrap(TextSettings()->WordWrap());
    }
}

// ---------------------------------------------------------------- buttons

TCustomButton::TCustomButton(TComponent* AOwner, QAbstractButton* AButton) : TTextControl(AOwner, AButton)
{
    SetSize(80, 22);
    TextSettings()->SetHorzAlign(TTextAlign::Center);
    // Clicks reach Click through RunHandler and are ignored once the control is being destroyed.
    connect(AButton, &QAbstractButton::clicked, this, [this] {
        if (!IsDestroying())
            RunHandler([this] { Click(); });
    });
    ApplyTextSettings();
}

QAbstractButton* TCustomButton::Button() const
{
    return W_<QAbstractButton>();
}

void TCustomButton::ApplyText()
{
    if (QAbstractButton* b = Button())
        b->setText(QString(FText).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void TCustomButton::ApplyTextSettings()
{
    TTextControl::ApplyTextSettings();
}

void TCustomButton::SetStaysPressed(bool A)
{
    FStaysPressed = A;
    // StaysPressed maps onto a checkable Qt button, and IsPressed reads its checked state.
    if (QAbstractButton* b = Button())
        b->setCheckable(A);
}

bool TCustomButton::IsPressed() const
{
    QAbstractButton* b = Button();
    return b && b->isChecked();
}

void TCustomButton::SetIsPressed(bool A)
{
    // This has no effect unless StaysPressed made the button checkable.
    if (QAbstractButton* b = Button(); b && b->isCheckable())
        b->setChecked(A);
}

TButton::TButton(TComponent* AOwner) : TCustomButton(AOwner, new QPushButton) {}

bool TButton::Default() const
{
    auto* b = W_<QPushButton>();
    return b && b->isDefault();
}

void TButton::SetDefault(bool A)
{
    if (auto* b = W_<QPushButton>())
        b->setDefault(A);
}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TCustomButton(AOwner, new QToolButton)
{
    W_<QToolButton>()->setAutoRaise(false);
}

TCornerButton::TCornerButton(TComponent* AOwner) : TCustomButton(AOwner, new QPushButton)
{
    // The style sheet is built from the initial field values and rebuilt by each setter below.
    ApplyShape();
}

void TCornerButton::SetXRadius(float A)
{
    FXRadius = A;
    ApplyShape();
}

void TCornerButton::SetYRadius(float A)
{
    FYRadius = A;
    ApplyShape();
}

void TCornerButton::SetCorners(TCorners A)
{
    FCorners = A;
    ApplyShape();
}

void TCornerButton::SetSides(TSides A)
{
    FSides = A;
    ApplyShape();
}

void TCornerButton::ApplyShape()
{
    QWidget* w = Widget();
    if (!w)
        return;
    auto radius = [this](Fmx::TCorner c) {
        // A corner in FCorners gets an elliptical radius: radii 3 and 4 give "3px 4px". Other
        // corners are square.
        return FCorners.testFlag(c) ? QStringLiteral("%1px %2px").arg(double(FXRadius)).arg(double(FYRadius))
                                    : QStringLiteral("0px");
    };
    auto side = [this](Fmx::TSide s) {
        // Sides not in FSides get no border.
        return FSides.testFlag(s) ? QStringLiteral("1px solid #8a8a8a") : QStringLiteral("none");
    };
    // The whole style sheet is replaced each time, so any other style sheet on this widget is
    // overwritten.
    w->setStyleSheet(QStringLiteral("QPushButton { background: #f4f4f4; border-top: %1; border-left: %2; "
                                    "border-bottom: %3; border-right: %4; border-top-left-radius: %5; "
                                    "border-top-right-radius: %6; border-bottom-left-radius: %7; "
                                    "border-bottom-right-radius: %8; padding: 2px 6px; }"
                                    "QPushButton:pressed { background: #dcdcdc; }"
                                    "QPushButton:disabled { color: #9a9a9a; }")
                         .arg(side(Fmx::Top), side(Fmx::Left), side(Fmx::Bottom), side(Fmx::Right),
                              radius(Fmx::TopLeft), radius(Fmx::TopRight), radius(Fmx::BottomLeft),
                              radius(Fmx::BottomRight)));
}

// ---------------------------------------------------------------- check box

TCheckBox::TCheckBox(TComponent* AOwner) : TTextControl(AOwner, new QCheckBox)
{
    SetSize(120, 19);
    connect(Box(), &QCheckBox::toggled, this, [this](bool AChecked) {
        // A toggle matching FIsChecked is skipped. Any other toggle goes through SetIsChecked,
        // which stores it and fires OnChange.
        if (IsDestroying() || AChecked == FIsChecked)
            return;
        RunHandler([&] { SetIsChecked(AChecked); });
    });
    ApplyTextSettings();
}

QCheckBox* TCheckBox::Box() const
{
    return W_<QCheckBox>();
}

void TCheckBox::SetIsChecked(bool A)
{
    if (FIsChecked == A)
        return;
    FIsChecked = A;
    // The widget is updated only when it differs, with its signals blocked so the toggled handler
    // does not run again.
    if (QCheckBox* b = Box(); b && b->isChecked() != A) {
        const QSignalBlocker block(b);
        b->setChecked(A);
    }
    // OnChange fires for changes from code and from the user alike, but not while loading.
    if (!IsLoading())
        CallNotify(FOnChange, this);
}

void TCheckBox::ApplyText()
{
    if (QCheckBox* b = Box())
        b->setText(QString(FText).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void TCheckBox::ApplyTextSettings()
{
    TTextControl::ApplyTextSettings();
}

// ---------------------------------------------------------------- edit

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner, new QLineEdit), FTextSettings(new TTextSettings(this))
{
    SetSize(100, 22);
    SetCanFocus(true);
    FTextSettings->OnChange = [this] { ApplyTextSettings(); };
    QLineEdit* line = Line();
    // Every change that does not come from SetText (typing, pasting, undo) is the user's.
    connect(line, &QLineEdit::textChanged, this, [this](const QString& AText) {
        if (IsDestroying())
            return;
        // FText follows every keystroke, and OnChangeTracking fires for each change.
        FText = AText;
        if (FOnChangeTracking.Assigned())
            RunHandler([this] { CallNotify(FOnChangeTracking, this); });
    });
    connect(line, &QLineEdit::editingFinished, this, [this] {
        // OnChange fires at the end of editing only if the text differs from the last committed
        // value. Typing "a" and deleting it again fires nothing.
        if (IsDestroying() || FText == FCommitted)
            return;
        FCommitted = FText;
        if (FOnChange.Assigned())
            RunHandler([this] { CallNotify(FOnChange, this); });
    });
    ApplyTextSettings();
}

TEdit::~TEdit()
{
    FTextSettings->OnChange = nullptr;
    FTextSettings->Free();
}

QLineEdit* TEdit::Line() const
{
    return W_<QLineEdit>();
}

QString TEdit::Text() const
{
    return FText;
}

void TEdit::SetText(const QString& A)
{
    if (FText == A)
        return;
    FText = A;
    // Committing here keeps the next editingFinished from reporting this text again as a user
    // change.
    FCommitted = A;
    if (QLineEdit* l = Line()) {
        // Signals are blocked, so neither textChanged nor OnChangeTracking sees this change. The
        // cursor goes back to the start so the beginning of long text shows.
        const QSignalBlocker block(l);
        l->setText(A);
        l->setCursorPosition(0);
    }
    if (!IsLoading())
        CallNotify(FOnChange, this);
}

void TEdit::SetTextPrompt(const QString& A)
{
    FTextPrompt = A;
    if (QLineEdit* l = Line())
        l->setPlaceholderText(A);
}

void TEdit::SetReadOnly(bool A)
{
    FReadOnly = A;
    if (QLineEdit* l = Line())
        l->setReadOnly(A);
}

void TEdit::SetMaxLength(int A)
{
    FMaxLength = qMax(0, A);
    if (QLineEdit* l = Line())
        l->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
}

void TEdit::SetPassword(bool A)
{
    FPassword = A;
    if (QLineEdit* l = Line())
        l->setEchoMode(A ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::ApplyTextSettings()
{
    ApplyFont(Widget(), FTextSettings);
    if (QLineEdit* l = Line())
        l->setAlignment(FTextSettings->QtAlignment());
}

// ---------------------------------------------------------------- memo

TMemo::TMemo(TComponent* AOwner)
    : TControl(AOwner, new QPlainTextEdit), FLines(new TStrings(this)), FTextSettings(new TTextSettings(this))
{
    SetSize(100, 100);
    SetCanFocus(true);
    // Lines and editor sync both ways, and FSyncing stops each direction from echoing back.
    FLines->OnChange = [this] { LinesChanged(); };
    FTextSettings->OnChange = [this] { ApplyTextSettings(); };
    QPlainTextEdit* editor = Editor();
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        if (IsDestroying() || FSyncing)
            return;
        QPlainTextEdit* e = Editor();
        FSyncing = true;
        // Updating FLines fires its OnChange, but LinesChanged returns at once because FSyncing is
        // set. A user edit therefore raises OnChangeTracking, not OnChange.
        FLines->SetText(e->toPlainText());
        FSyncing = false;
        // Records that the text was changed in the widget itself.
        FEditedByUser = true;
        if (FOnChangeTracking.Assigned())
            RunHandler([this] { CallNotify(FOnChangeTracking, this); });
    });
    editor->installEventFilter(this);
    ApplyTextSettings();
}

TMemo::~TMemo()
{
    FLines->OnChange = nullptr;
    FTextSettings->OnChange = nullptr;
    FLines->Free();
    FTextSettings->Free();
}

QPlainTextEdit* TMemo::Editor() const
{
    return W_<QPlainTextEdit>();
}

void TMemo::LinesChanged()
{
    if (FSyncing)
        return;
    if (QPlainTextEdit* e = Editor()) {
        FSyncing = true;
        // Lines are joined with "\n" and replace the editor's whole text.
        e->setPlainText(FLines->List().join(QLatin1Char('\n')));
        FSyncing = false;
    }
    // OnChange fires for changes made through Lines, except while loading or being destroyed.
    if (!IsLoading() && !IsDestroying() && FOnChange.Assigned())
        CallNotify(FOnChange, this);
}

void TMemo::SetReadOnly(bool A)
{
    FReadOnly = A;
    if (QPlainTextEdit* e = Editor())
        e->setReadOnly(A);
}

void TMemo::SetWordWrap(bool A)
{
    FWordWrap = A;
    if (QPlainTextEdit* e = Editor())
        e->setLineWrapMode(A ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::ApplyTextSettings()
{
    ApplyFont(Widget(), FTextSettings);
}

int TMemo::SelStart() const
{
    QPlainTextEdit* e = Editor();
    // Positions are character offsets into the plain text. With no editor the result is 0.
    return e ? e->textCursor().selectionStart() : 0;
}

int TMemo::SelLength() const
{
    QPlainTextEdit* e = Editor();
    if (!e)
        return 0;
    const QTextCursor c = e->textCursor();
    // End minus start, so 0 when nothing is selected.
    return c.selectionEnd() - c.selectionStart();
}

QString TMemo::SelText() const
{
    QPlainTextEdit* e = Editor();
    if (!e)
        return QString();
    // Qt writes line breaks inside a selection as paragraph separators.
    QString s = e->textCursor().selectedText();
    s.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    // Line separators are turned into "\n" as well.
    s.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    return s;
}

void TMemo::SetSelection(int AStart, int ALength)
{
    QPlainTextEdit* e = Editor();
    if (!e)
        return;
    const int size = int(e->toPlainText().size());
    // Both ends are clamped into the text. With 10 characters, SetSelection(8, 5) selects 8..10
    // and SetSelection(-3, 2) selects 0..2. The anchor sits at start and the cursor at end.
    const int start = qBound(0, AStart, size);
    const int end = qBound(start, start + qMax(0, ALength), size);
    QTextCursor c = e->textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    e->setTextCursor(c);
}

// ---------------------------------------------------------------- splitter

namespace {

class TSplitterWidget : public QWidget {
public:
    // Set by the splitter's constructor. The guarded pointer notices when the splitter is deleted.
    QPointer<TSplitter> Control;

protected:
    void mousePressEvent(QMouseEvent* AEvent) override
    {
        // Global y is used, so the splitter moving under the mouse does not disturb the deltas.
        FLast = AEvent->globalPosition().y();
        // Only a left-button press starts a drag; any release ends it.
        FDragging = AEvent->button() == Qt::LeftButton;
    }
    void mouseMoveEvent(QMouseEvent* AEvent) override
    {
        if (!FDragging || !Control || Control->IsDestroying())
            return;
        const float y = float(AEvent->globalPosition().y());
        Control->DragBy(y - FLast);
        // Tracking the last position makes each move send only its own increment.
        FLast = y;
    }
    void mouseReleaseEvent(QMouseEvent*) override { FDragging = false; }

private:
    float FLast = 0;
    bool FDragging = false;
};

}  // namespace

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner, new TSplitterWidget)
{
    // The widget needs its control so it can forward drags.
    static_cast<TSplitterWidget*>(Widget())->Control = this;
    Widget()->setCursor(Qt::SplitVCursor);
    SetSize(100, 6);
}

TControl* TSplitter::SizedControl() const
{
    TFmxObject* parent = Parent();
    if (!parent)
        return nullptr;
    const QList<TControl*> controls = parent->Controls();
    const int at = int(controls.indexOf(const_cast<TSplitter*>(this)));
    // Walks back from the splitter's own place among its siblings to the nearest visible control
    // with the same Align. That control is the one it resizes.
    for (int i = at - 1; i >= 0; --i)
        if (controls.at(i)->Align() == Align() && controls.at(i)->Visible())
            return controls.at(i);
    return nullptr;
}

void TSplitter::DragBy(float ADelta)
{
    TControl* c = SizedControl();
    if (!c)
        return;
    // A bottom-aligned control grows when dragged up, so the delta is inverted.
    const float delta = Align() == TAlignLayout::Bottom ? -ADelta : ADelta;
    float height = qMax(FMinSize, c->Height() + delta);
    // Growing stops where the rest of the parent would be less than the minimum.
    if (auto* parent = qobject_cast<TControl*>(Parent()); parent && delta > 0)
        height = qMin(height, qMax(c->Height(), parent->Height() - FMinSize - Height()));
    c->SetHeight(height);
}

// ---------------------------------------------------------------- callout rectangle

namespace {

// Paints the callout shape of its control.
class TCalloutWidget : public QWidget {
public:
    QPointer<TCalloutRectangle> Control;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Nothing is painted once the control is gone or being destroyed.
        if (!Control || Control->IsDestroying())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        p.setBrush(QColor(Control->FillColor()));
        // The fill comes from FillColor and the outline from Shape, drawn with a fixed 1-pixel
        // pen.
        p.drawPath(Control->Shape());
    }
};

}  // namespace

TCalloutRectangle::TCalloutRectangle(TComponent* AOwner)
    : TControl(AOwner, new TCalloutWidget), FCalloutPadding(new TBounds(this))
{
    // The widget needs its control to read the shape and colour when painting.
    static_cast<TCalloutWidget*>(Widget())->Control = this;
    SetSize(100, 100);
}

TCalloutRectangle::~TCalloutRectangle()
{
    FCalloutPadding->Free();
}

QPainterPath TCalloutRectangle::Shape() const
{
    // The rectangle is inset by half a pixel so the 1-pixel outline stays inside the widget.
    QRectF r(0.5, 0.5, Width() - 1, Height() - 1);
    const qreal len = FCalloutLength, half = FCalloutWidth / 2;
    QPointF tip, a, b;
    switch (FCalloutPosition) {
    case TCalloutPosition::Top:
        // The body gives up len on the callout side, and the tip sits len beyond it, offset from
        // that side's centre by FCalloutOffset. Example: 100 by 100, Top, length 10, width 20,
        // offset 0 gives body top 10.5, tip (50, 0.5) and base points (40, 10.5) and (60, 10.5).
        r.setTop(r.top() + len);
        tip = QPointF(r.center().x() + FCalloutOffset, r.top() - len);
        a = QPointF(tip.x() - half, r.top());
        b = QPointF(tip.x() + half, r.top());
        break;
    case TCalloutPosition::Bottom:
        r.setBottom(r.bottom() - len);
        tip = QPointF(r.center().x() + FCalloutOffset, r.bottom() + len);
        a = QPointF(tip.x() - half, r.bottom());
        b = QPointF(tip.x() + half, r.bottom());
        break;
    case TCalloutPosition::Left:
        r.setLeft(r.left() + len);
        tip = QPointF(r.left() - len, r.center().y() + FCalloutOffset);
        a = QPointF(r.left(), tip.y() - half);
        b = QPointF(r.left(), tip.y() + half);
        break;
    case TCalloutPosition::Right:
        r.setRight(r.right() - len);
        tip = QPointF(r.right() + len, r.center().y() + FCalloutOffset);
        a = QPointF(r.right(), tip.y() - half);
        b = QPointF(r.right(), tip.y() + half);
        break;
    }
    QPainterPath body;
    body.addRoundedRect(r, FXRadius, FYRadius);
    QPainterPath pointer;
    pointer.moveTo(a);
    pointer.lineTo(tip);
    pointer.lineTo(b);
    pointer.closeSubpath();
    // Uniting the paths gives one outline, with no line drawn where the pointer meets the body.
    return body.united(pointer);
}

TBounds* TCalloutRectangle::PaddingBounds() const
{
    const TBounds* p = Padding();
    const float len = FCalloutLength;
    // Padding grows by the callout length on the callout side only. Top with length 10 and top
    // padding 5 gives 15.
    FCalloutPadding->SetAll(p->Left() + (FCalloutPosition == TCalloutPosition::Left ? len : 0),
                            p->Top() + (FCalloutPosition == TCalloutPosition::Top ? len : 0),
                            p->Right() + (FCalloutPosition == TCalloutPosition::Right ? len : 0),
                            p->Bottom() + (FCalloutPosition == TCalloutPosition::Bottom ? len : 0));
    // The same FCalloutPadding object is refilled on each call, so callers see the values from the
    // latest call.
    return FCalloutPadding;
}

void TCalloutRectangle::Changed()
{
    if (QWidget* w = Widget())
        w->update();
    // The widget is repainted for the new shape and realigned, since the callout settings change
    // PaddingBounds.
    Realign();
}

void TCalloutRectangle::SetCalloutWidth(float A)
{
    FCalloutWidth = qMax(0.f, A);
    Changed();
}

void TCalloutRectangle::SetCalloutLength(float A)
{
    FCalloutLength = qMax(0.f, A);
    Changed();
}

void TCalloutRectangle::SetCalloutOffset(float A)
{
    FCalloutOffset = A;
    Changed();
}

void TCalloutRectangle::SetCalloutPosition(TCalloutPosition A)
{
    FCalloutPosition = A;
    Changed();
}

void TCalloutRectangle::SetXRadius(float A)
{
    FXRadius = qMax(0.f, A);
    Changed();
}

void TCalloutRectangle::SetYRadius(float A)
{
    FYRadius = qMax(0.f, A);
    Changed();
}

void TCalloutRectangle::SetFillColor(const QString& A)
{
    // A name Qt cannot parse raises an error and leaves the colour unchanged.
    if (!QColor::isValidColorName(A))
        throw EConvertError(QStringLiteral("'%1' is not a valid colour").arg(A));
    FFillColor = A;
    Changed();
}
