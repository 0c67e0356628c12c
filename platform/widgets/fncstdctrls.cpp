/*
 * Wraps Qt widgets as the kit's controls. Each constructor hands a new Qt widget to
 * TTMSFNCCustomControl, fetches it back through W_<T>() or Widget(), gives it a default size and
 * ties its signals to the control's events through RunHandler. Data the kit keeps on its own side
 * (a TCollection in the checked list box, TStrings in the combo box, list box and memo) is copied
 * or read into the widget when it changes; the checked list box and the memo also write user edits
 * back. An FSyncing flag, set with QScopedValueRollback for the length of a copy, stops a change
 * from echoing back. Destructors clear the data's callbacks before freeing it, so freeing cannot
 * call back into the control.
 */
#include "platform/widgets/fncstdctrls.h"

#include "platform/ui/accessibility.h"

#include "platform/widgets/fnchtml.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QVBoxLayout>

// Each class is registered under a dotted name; the checked list box, its item and the list box
// share one name.
REGISTER_CLASS(TTMSFNCHTMLText, "platform.widgets.htmltext");
REGISTER_CLASS(TTMSFNCImage, "platform.widgets.image");
REGISTER_CLASS(TTMSFNCCheckedListBoxItem, "platform.widgets.listbox");
REGISTER_CLASS(TTMSFNCCheckedListBox, "platform.widgets.listbox");
REGISTER_CLASS(TTMSFNCComboBox, "platform.widgets.combobox");
REGISTER_CLASS(TTMSFNCCheckBox, "platform.widgets.checkbox");
REGISTER_CLASS(TTMSFNCEdit, "platform.widgets.edit");
REGISTER_CLASS(TTMSFNCButton, "platform.widgets.button");
REGISTER_CLASS(TTMSFNCListBox, "platform.widgets.listbox");
REGISTER_CLASS(TTMSFNCMemo, "platform.widgets.memo");
REGISTER_EVENT_TYPE(TTMSFNCItemSelectedEvent);
REGISTER_EVENT_TYPE(TTMSFNCCheckChangedEvent);

// ---------------------------------------------------------------- HTML text

TTMSFNCHTMLText::TTMSFNCHTMLText(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QLabel)
{
    // The label does not open links itself, and its text can be selected with the mouse only.
    auto* l = W_<QLabel>();
    l->setOpenExternalLinks(false);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetSize(200, 40);
    // Apply runs once here so the label already has the default alignment (leading across, centred
    // down) and word wrap before any text is set.
    Apply();
}

QString TTMSFNCHTMLText::PlainText() const
{
    // Strips the kit's HTML from the stored text; Apply uses the result as the accessible name.
    return TMSFNCHTML::ToPlainText(FText);
}

void TTMSFNCHTMLText::SetText(const QString& A)
{
    // Like the other setters, this stores the value and lets Apply push the whole state to the
    // label again.
    FText = A;
    Apply();
}

void TTMSFNCHTMLText::SetHorizontalTextAlign(TTMSFNCTextAlign A)
{
    FHAlign = A;
    Apply();
}

void TTMSFNCHTMLText::SetVerticalTextAlign(TTMSFNCTextAlign A)
{
    FVAlign = A;
    Apply();
}

void TTMSFNCHTMLText::SetWordWrapping(bool A)
{
    FWordWrap = A;
    Apply();
}

QStringList TTMSFNCHTMLText::AppearanceProperties() const
{
    return TTMSFNCCustomControl::AppearanceProperties() << QStringLiteral("HorizontalTextAlign")
                                                        << QStringLiteral("VerticalTextAlign")
                                                        << QStringLiteral("WordWrapping");
}

void TTMSFNCHTMLText::Apply()
{
    auto* l = W_<QLabel>();
    // W_ can return nullptr, and Apply then does nothing.
    if (!l)
        return;
    const bool html = TMSFNCHTML::IsHTML(FText);
    // Rich text is used only when the text holds HTML; otherwise Qt::PlainText shows characters
    // such as < as they are.
    l->setTextFormat(html ? Qt::RichText : Qt::PlainText);
    l->setText(FText);
    l->setWordWrap(FWordWrap);
    // Leading maps to left/top, trailing to right/bottom, centre to the centre of either axis; the
    // defaults (leading, centre) give AlignLeft | AlignVCenter.
    Qt::Alignment a = FHAlign == gtaCenter ? Qt::AlignHCenter : FHAlign == gtaTrailing ? Qt::AlignRight : Qt::AlignLeft;
    a |= FVAlign == gtaCenter ? Qt::AlignVCenter : FVAlign == gtaTrailing ? Qt::AlignBottom : Qt::AlignTop;
    l->setAlignment(a);
    // The accessible name carries the text without markup.
    l->setAccessibleName(PlainText());
}

// ---------------------------------------------------------------- image

class TImageWidget : public QWidget {
public:
    // A QPointer, so a paint that arrives after the image object is gone finds null and draws
    // nothing.
    QPointer<TTMSFNCImage> Image;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!Image || Image->IsDestroying())
            return;
        QPainter p(this);
        // The background is drawn only when both the colour's alpha and the opacity are above
        // zero.
        if (qAlpha(Image->FFillColor) > 0 && Image->FFillOpacity > 0) {
            p.setOpacity(qBound(0.f, Image->FFillOpacity, 1.f));
            p.fillRect(rect(), QColor::fromRgba(Image->FFillColor));
            // Opacity is reset so that the bitmap and the focus frame are drawn fully opaque.
            p.setOpacity(1);
        }
        if (!Image->FBitmap->IsEmpty()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The bitmap is drawn into ImageRect, scaled smoothly when Fit has shrunk it.
            p.drawImage(Image->ImageRect(), Image->FBitmap->Image());
        }
        // The focus frame is drawn 1 pixel inside the edge while the widget has focus.
        if (hasFocus()) {
            QStyleOptionFocusRect fr;
            fr.initFrom(this);
            fr.rect = rect().adjusted(1, 1, -1, -1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
        }
    }
};

TTMSFNCImage::TTMSFNCImage(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new TImageWidget), FBitmap(new TTMSFNCBitmap)
{
    // Links the widget back so that paintEvent can read the image's fields.
    static_cast<TImageWidget*>(Widget())->Image = this;
    Accessibility::SetRole(Widget(), QAccessible::Graphic);
    Widget()->setAccessibleName(QStringLiteral("Image"));
    // Reached with Tab, so that its menu opens from the keyboard too.
    Widget()->setFocusPolicy(Qt::TabFocus);
    // Every change of the bitmap goes through BitmapChanged for AutoSize, the accessible
    // description and a repaint.
    FBitmap->OnChange = [this] { BitmapChanged(); };
    WatchContextMenu(Widget());
    SetSize(100, 100);
}

TTMSFNCImage::~TTMSFNCImage()
{
    // The callback is cleared first so that freeing the bitmap cannot call BitmapChanged on an
    // image being destroyed.
    FBitmap->OnChange = nullptr;
    FBitmap->Free();
}

void TTMSFNCImage::SetBitmap(const TBitmap* ASource)
{
    if (ASource)
        FBitmap->Assign(const_cast<TBitmap*>(ASource));
    else {
        // The null branch clears the image and calls BitmapChanged itself.
        FBitmap->SetImage(QImage());
        BitmapChanged();
    }
}

void TTMSFNCImage::BitmapChanged()
{
    // Skipped while the image is being destroyed.
    if (IsDestroying())
        return;
    // AutoSize resizes the control to the bitmap's pixel size; an empty bitmap leaves the size as
    // it is.
    if (FAutoSize && !FBitmap->IsEmpty())
        SetSize(FBitmap->Width(), FBitmap->Height());
    if (QWidget* w = Widget()) {
        // For example, a 640 by 480 bitmap gives "640 x 480"; an empty one gives an empty
        // description.
        w->setAccessibleDescription(FBitmap->IsEmpty() ? QString()
                                                       : QStringLiteral("%1 x %2").arg(FBitmap->Width()).arg(FBitmap->Height()));
        w->update();
    }
}

// For a 400 x 200 bitmap in a 100 x 100 widget with Fit and Center, the size becomes 100 x 50 and
// the origin (0, 25); with TopAligned it is (0, 0). Fit only shrinks, so smaller bitmaps keep
// their size. Without Fit a larger centred bitmap gets a negative offset, e.g. x = -150 for 400
// across 100, and the widget clips it.
QRectF TTMSFNCImage::ImageRect() const
{
    const QWidget* w = Widget();
    // An empty rect when there is no widget or nothing to draw.
    if (!w || FBitmap->IsEmpty())
        return {};
    const QSizeF area = w->size();
    QSizeF size(FBitmap->Width(), FBitmap->Height());
    if (FFit && (size.width() > area.width() || size.height() > area.height()))
        size.scale(area, Qt::KeepAspectRatio);
    // Without Center the bitmap sits at the top left; TopAligned matters only when centred.
    if (!FCenter)
        return QRectF(QPointF(0, 0), size);
    return QRectF(QPointF((area.width() - size.width()) / 2, FTopAligned ? 0 : (area.height() - size.height()) / 2),
                  size);
}

void TTMSFNCImage::SetTopAligned(bool A)
{
    FTopAligned = A;
    // Layout setters go through BitmapChanged so that AutoSize and the repaint follow the new
    // setting.
    BitmapChanged();
}

void TTMSFNCImage::SetCenter(bool A)
{
    FCenter = A;
    BitmapChanged();
}

void TTMSFNCImage::SetAutoSize(bool A)
{
    FAutoSize = A;
    BitmapChanged();
}

void TTMSFNCImage::SetFit(bool A)
{
    FFit = A;
    BitmapChanged();
}

void TTMSFNCImage::SetFillColor(unsigned int A)
{
    // The fill only needs a repaint, not a resize.
    FFillColor = A;
    if (Widget())
        Widget()->update();
}

void TTMSFNCImage::SetFillOpacity(float A)
{
    // Clamped to 0..1, so 1.5 is stored as 1.
    FFillOpacity = qBound(0.f, A, 1.f);
    if (Widget())
        Widget()->update();
}

QStringList TTMSFNCImage::AppearanceProperties() const
{
    return TTMSFNCCustomControl::AppearanceProperties() << QStringLiteral("Center") << QStringLiteral("AutoSize")
                                                        << QStringLiteral("Fit") << QStringLiteral("FillColor")
                                                        << QStringLiteral("FillOpacity");
}

// ---------------------------------------------------------------- checked list box

void TTMSFNCCheckedListBoxItem::SetText(const QString& A)
{
    FText = A;
    // Changed() is the item's notification; the checked list box sets its collection's OnUpdate to
    // rebuild the rows.
    Changed();
}

void TTMSFNCCheckedListBoxItem::SetChecked(bool A)
{
    FChecked = A;
    Changed();
}

TTMSFNCCheckedListBox::TTMSFNCCheckedListBox(TComponent* AOwner)
    : TTMSFNCCustomControl(AOwner, new QWidget), FItems(new TCollection(&TTMSFNCCheckedListBoxItem::staticMetaObject, this))
{
    auto* lay = new QVBoxLayout(Widget());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    FHeader = new QLabel;
    FHeader->setTextFormat(Qt::PlainText);
    FHeader->setContentsMargins(4, 2, 4, 2);
    QFont bold = FHeader->font();
    bold.setBold(true);
    FHeader->setFont(bold);
    FList = new QListWidget;
    FList->setUniformItemSizes(true);
    lay->addWidget(FHeader);
    // The header sits above the list; the stretch factor 1 lets the list take the remaining
    // height.
    lay->addWidget(FList, 1);
    // Any update of the collection is mirrored to the widget rows by Rebuild.
    FItems->OnUpdate = [this](TCollectionItem*) { Rebuild(); };
    // A user's check toggle is written back to the item. FSyncing stays set during the write, so
    // the Rebuild that the write may start returns early; the itemChanged signals that Rebuild's
    // own setCheckState raises are ignored the same way.
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* AItem) {
        if (FSyncing || IsDestroying())
            return;
        const int row = FList->row(AItem);
        // Guards against rows that have no item.
        if (row >= 0 && row < FItems->Count()) {
            const QScopedValueRollback guard(FSyncing, true);
            Item(row)->SetChecked(AItem->checkState() == Qt::Checked);
        }
    });
    SetSize(200, 150);
    // Starts with an empty header: hidden, and the list named "Items" for accessibility.
    SetHeaderText(QString());
}

TTMSFNCCheckedListBox::~TTMSFNCCheckedListBox()
{
    // The callback is cleared first so that freeing the items does not rebuild the dying list.
    FItems->OnUpdate = nullptr;
    FItems->Free();
}

TTMSFNCCheckedListBoxItem* TTMSFNCCheckedListBox::AddItem(const QString& AText)
{
    FItems->BeginUpdate();
    auto* item = FItems->AddAs<TTMSFNCCheckedListBoxItem>();
    item->SetText(AText);
    FItems->EndUpdate();
    return item;
}

void TTMSFNCCheckedListBox::SetHeaderText(const QString& A)
{
    FHeaderText = A;
    FHeader->setText(A);
    // The header shows only when HeaderVisible is set and the text is not empty; the list's
    // accessible name falls back to "Items".
    FHeader->setVisible(FHeaderVisible && !A.isEmpty());
    FList->setAccessibleName(A.isEmpty() ? QStringLiteral("Items") : A);
}

void TTMSFNCCheckedListBox::SetHeaderVisible(bool A)
{
    FHeaderVisible = A;
    // Reapplies the stored text so the visibility rule in SetHeaderText is evaluated again.
    SetHeaderText(FHeaderText);
}

QStringList TTMSFNCCheckedListBox::AppearanceProperties() const
{
    return TTMSFNCCustomControl::AppearanceProperties() << QStringLiteral("HeaderVisible");
}

// Reuses the existing rows: surplus rows are removed from the end, missing ones are appended, then
// every row gets its flags, text and check state again. With 5 rows and 3 items, rows 4 and 3 are
// deleted and rows 0 to 2 are rewritten.
void TTMSFNCCheckedListBox::Rebuild()
{
    if (FSyncing || IsDestroying())
        return;
    const QScopedValueRollback guard(FSyncing, true);
    while (FList->count() > FItems->Count())
        delete FList->takeItem(FList->count() - 1);
    while (FList->count() < FItems->Count())
        FList->addItem(QString());
    for (int i = 0; i < FItems->Count(); ++i) {
        QListWidgetItem* w = FList->item(i);
        TTMSFNCCheckedListBoxItem* item = Item(i);
        w->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // HTML captions are shown as plain text.
        w->setText(TMSFNCHTML::ToPlainText(item->Text()));
        w->setCheckState(item->Checked() ? Qt::Checked : Qt::Unchecked);
    }
}

// ---------------------------------------------------------------- combo box

TTMSFNCComboBox::TTMSFNCComboBox(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QComboBox), FItems(new TStrings(this))
{
    // Any change of the items refills the combo through ItemsChanged.
    FItems->OnChange = [this] { ItemsChanged(); };
    // Defaults to a drop-down list that cannot be typed in.
    SetStyle(csDropDownList);
    // activated comes from user choices; SelectByUser raises the same event directly.
    connect(Combo(), &QComboBox::activated, this, [this](int AIndex) {
        if (!FSyncing && !IsDestroying() && FOnItemSelected.Assigned())
            RunHandler([&] { CallMethod(FOnItemSelected, Q_ARG(TObject*, this), Q_ARG(int, AIndex)); });
    });
    SetSize(150, 26);
}

TTMSFNCComboBox::~TTMSFNCComboBox()
{
    FItems->OnChange = nullptr;
    FItems->Free();
}

QComboBox* TTMSFNCComboBox::Combo() const
{
    return W_<QComboBox>();
}

void TTMSFNCComboBox::SetStyle(TTMSFNCComboBoxStyle A)
{
    FStyle = A;
    Combo()->setEditable(A == csDropDown);
}

void TTMSFNCComboBox::ItemsChanged()
{
    const QScopedValueRollback guard(FSyncing, true);
    // The index is read before clear(), which resets it. If the list shrinks below it, for example
    // from index 4 to 3 items, no item is selected (-1).
    const int keep = Combo()->currentIndex();
    Combo()->clear();
    Combo()->addItems(FItems->List());
    Combo()->setCurrentIndex(keep < FItems->Count() ? keep : -1);
}

int TTMSFNCComboBox::ItemIndex() const
{
    return Combo()->currentIndex();
}

void TTMSFNCComboBox::SetItemIndex(int A)
{
    const QScopedValueRollback guard(FSyncing, true);
    // An index out of range clears the selection (-1) instead of being passed on.
    Combo()->setCurrentIndex(A >= 0 && A < FItems->Count() ? A : -1);
}

QString TTMSFNCComboBox::Text() const
{
    return Combo()->currentText();
}

void TTMSFNCComboBox::SelectByUser(int AIndex)
{
    // Out-of-range indices are ignored, with no event.
    if (AIndex < 0 || AIndex >= FItems->Count())
        return;
    SetItemIndex(AIndex);
    if (FOnItemSelected.Assigned())
        CallMethod(FOnItemSelected, Q_ARG(TObject*, this), Q_ARG(int, AIndex));
}

// ---------------------------------------------------------------- check box

TTMSFNCCheckBox::TTMSFNCCheckBox(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QCheckBox)
{
    // toggled also fires for SetChecked, so a programmatic change of state runs the event too.
    connect(Box(), &QCheckBox::toggled, this, [this](bool AChecked) {
        if (!IsDestroying() && FOnCheckChanged.Assigned())
            RunHandler([&] { CallMethod(FOnCheckChanged, Q_ARG(TObject*, this), Q_ARG(bool, AChecked)); });
    });
    SetSize(120, 22);
}

QCheckBox* TTMSFNCCheckBox::Box() const
{
    return W_<QCheckBox>();
}

void TTMSFNCCheckBox::SetText(const QString& A)
{
    FText = A;
    // An & is doubled so that it shows as itself and not as a mnemonic; FText keeps the text as
    // given.
    Box()->setText(QString(A).replace(u'&', QLatin1String("&&")));
}

bool TTMSFNCCheckBox::Checked() const
{
    // The state lives only in the widget.
    return Box()->isChecked();
}

void TTMSFNCCheckBox::SetChecked(bool A)
{
    Box()->setChecked(A);
}

// ---------------------------------------------------------------- edit

TTMSFNCEdit::TTMSFNCEdit(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QLineEdit)
{
    // textChanged also fires for SetText, so programmatic changes run OnChange too.
    connect(Line(), &QLineEdit::textChanged, this, [this] {
        if (!IsDestroying() && FOnChange.Assigned())
            RunHandler([&] { CallNotify(FOnChange, this); });
    });
    SetSize(100, 24);
}

QLineEdit* TTMSFNCEdit::Line() const
{
    return W_<QLineEdit>();
}

QString TTMSFNCEdit::Text() const
{
    return Line()->text();
}

void TTMSFNCEdit::SetText(const QString& A)
{
    // A numeric edit takes only an optional sign and digits; "" and "-" pass, and "12a" is
    // dropped, leaving the old text.
    if (FEditType == etNumeric) {
        static const QRegularExpression numeric(QStringLiteral("^[+-]?\\d*$"));
        if (!numeric.match(A).hasMatch())
            return;  // a numeric edit keeps its value
    }
    Line()->setText(A);
}

int TTMSFNCEdit::IntValue(int ADefault) const
{
    bool ok = false;
    // Surrounding spaces are ignored; text that does not convert, such as "" or "-", gives
    // ADefault.
    const int v = Text().trimmed().toInt(&ok);
    return ok ? v : ADefault;
}

void TTMSFNCEdit::SetEditType(TTMSFNCEditType A)
{
    FEditType = A;
    if (A == etNumeric) {
        // At most 9 digits can be typed, so any accepted value fits an int (up to 999999999). The
        // line edit parents the validator.
        Line()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?\\d{0,9}")), Line()));
        Line()->setInputMethodHints(Qt::ImhDigitsOnly);
    } else {
        // Back to plain text: no validator and no digit-only hint.
        Line()->setValidator(nullptr);
        Line()->setInputMethodHints(Qt::ImhNone);
    }
}

// ---------------------------------------------------------------- button

TTMSFNCButton::TTMSFNCButton(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QPushButton)
{
    connect(Button(), &QPushButton::clicked, this, [this] {
        // The click runs only when HitTest() holds.
        if (!IsDestroying() && HitTest())
            RunHandler([this] { Click(); });
    });
    SetSize(80, 26);
}

QPushButton* TTMSFNCButton::Button() const
{
    return W_<QPushButton>();
}

void TTMSFNCButton::SetText(const QString& A)
{
    FText = A;
    // The accessible name keeps the single &.
    Button()->setText(QString(A).replace(u'&', QLatin1String("&&")));
    Button()->setAccessibleName(A);
}

// ---------------------------------------------------------------- list box

namespace {

// The lines of a list box as an item model that reads them in place: a change of the lines is
// passed on as the rows it touches, so that adding a few lines to a long list costs the few.
class TStringsModel : public QAbstractListModel {
public:
    TStringsModel(TStrings* ALines, QObject* AParent) : QAbstractListModel(AParent), FLines(ALines) {}

    // A flat list: a valid parent or detached lines give no rows.
    int rowCount(const QModelIndex& AParent) const override { return AParent.isValid() || !FLines ? 0 : FLines->Count(); }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        // The row is checked against the current count, so a stale index yields no data.
        if (!FLines || !AIndex.isValid() || AIndex.row() >= FLines->Count())
            return {};
        // Display, accessible text and tool tip all show the same line.
        if (ARole == Qt::DisplayRole || ARole == Qt::AccessibleTextRole || ARole == Qt::ToolTipRole)
            return FLines->List().at(AIndex.row());
        return {};
    }

    // Each change arrives twice, first with ABefore true and then false; Insert, Remove and Reset
    // map to Qt's begin/end pairs, which must match, and Data is signalled only afterwards. An
    // Insert with AFirst 10 and ALast 12 tells the view that rows 10 to 12 are new.
    void RowsChange(TStrings::TRowsChange AKind, int AFirst, int ALast, bool ABefore)
    {
        switch (AKind) {
        case TStrings::TRowsChange::Insert:
            if (ABefore)
                beginInsertRows(QModelIndex(), AFirst, ALast);
            else
                endInsertRows();
            break;
        case TStrings::TRowsChange::Remove:
            if (ABefore)
                beginRemoveRows(QModelIndex(), AFirst, ALast);
            else
                endRemoveRows();
            break;
        case TStrings::TRowsChange::Data:
            if (!ABefore)
                Q_EMIT dataChanged(index(AFirst), index(ALast));
            break;
        case TStrings::TRowsChange::Reset:
            if (ABefore)
                beginResetModel();
            else
                endResetModel();
            break;
        }
    }

    // After Detach the model reports no rows and reads nothing from the lines.
    void Detach() { FLines = nullptr; }

private:
    TStrings* FLines;
};

}  // namespace

TTMSFNCListBox::TTMSFNCListBox(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QListView), FItems(new TStrings(this))
{
    // Parented to the view, which therefore deletes it.
    auto* model = new TStringsModel(FItems, List());
    // The QPointer makes the callback do nothing once the model is gone.
    FItems->OnRowsChange = [model = QPointer<TStringsModel>(model)](TStrings::TRowsChange AKind, int AFirst, int ALast,
                                                                    bool ABefore) {
        if (model)
            model->RowsChange(AKind, AFirst, ALast, ABefore);
    };
    // setModel creates the selection model, so the connection below has to come after it.
    List()->setModel(model);
    List()->setUniformItemSizes(true);
    // Rows cannot be edited in place.
    List()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // currentRowChanged also fires for SetItemIndex, which sets FSyncing so that no selection
    // event is raised.
    connect(List()->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& ACurrent) {
        if (!FSyncing && !IsDestroying() && ACurrent.isValid() && FOnItemSelected.Assigned())
            RunHandler([&] { CallMethod(FOnItemSelected, Q_ARG(TObject*, this), Q_ARG(int, ACurrent.row())); });
    });
    SetSize(150, 150);
}

TTMSFNCListBox::~TTMSFNCListBox()
{
    // Order matters: the callback is cleared and the model detached before the lines are freed, so
    // neither notifications nor data() reach freed lines. The cast relies on the model being the
    // one set in the constructor.
    FItems->OnRowsChange = nullptr;
    if (auto* model = static_cast<TStringsModel*>(List() ? List()->model() : nullptr))
        model->Detach();
    FItems->Free();
}

QListView* TTMSFNCListBox::List() const
{
    return W_<QListView>();
}

int TTMSFNCListBox::ItemIndex() const
{
    // -1 when no row is current.
    return List()->currentIndex().row();
}

void TTMSFNCListBox::SetItemIndex(int A)
{
    const QScopedValueRollback guard(FSyncing, true);
    // An index out of range clears the current row.
    List()->setCurrentIndex(A >= 0 && A < FItems->Count() ? List()->model()->index(A, 0) : QModelIndex());
}

// ---------------------------------------------------------------- memo

TTMSFNCMemo::TTMSFNCMemo(TComponent* AOwner) : TTMSFNCCustomControl(AOwner, new QPlainTextEdit), FLines(new TStrings(this))
{
    // Lines to editor; FSyncing keeps the editor's textChanged from writing the same text back.
    FLines->OnChange = [this] {
        if (FSyncing)
            return;
        const QScopedValueRollback guard(FSyncing, true);
        // Lines are joined with single '\n' breaks.
        Editor()->setPlainText(FLines->List().join(u'\n'));
    };
    // Editor to lines: each user edit replaces all lines through SetText, and FSyncing stops
    // OnChange from resetting the editor while the user types.
    connect(Editor(), &QPlainTextEdit::textChanged, this, [this] {
        if (FSyncing || IsDestroying())
            return;
        const QScopedValueRollback guard(FSyncing, true);
        FLines->SetText(Editor()->toPlainText());
    });
    SetSize(200, 100);
}

TTMSFNCMemo::~TTMSFNCMemo()
{
    FLines->OnChange = nullptr;
    FLines->Free();
}

QPlainTextEdit* TTMSFNCMemo::Editor() const
{
    return W_<QPlainTextEdit>();
}

QString TTMSFNCMemo::Text() const
{
    // Read from the lines, not from the editor.
    return FLines->Text();
}

void TTMSFNCMemo::SetText(const QString& A)
{
    FLines->SetText(A);
}

void TTMSFNCMemo::SetReadOnly(bool A)
{
    FReadOnly = A;
    // Stored and applied to the editor.
    Editor()->setReadOnly(A);
}
