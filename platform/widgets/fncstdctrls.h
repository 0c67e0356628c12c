/*
 * Declares controls derived from TTMSFNCCustomControl, each exposing its settings as Qt properties
 * and its Qt widget through an accessor (Combo, Box, Line, Button, List, Editor). Controls that
 * hold items keep them in a TCollection or TStrings they own and mirror to the widget, with a
 * private FSyncing flag that breaks the loop between the two sides. Events are stored as the kit's
 * event types and set through their On… setters; the header comments state which setters raise
 * them and which do not.
 */
#pragma once
// The kit's smaller controls: HTML text, image, checked list box, combo box, check box, edit
// (text or numeric), button, list box and memo.

#include "platform/widgets/fnccustomcontrol.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// Shows a text in the kit's HTML.
class TTMSFNCHTMLText : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TTMSFNCTextAlign HorizontalTextAlign READ HorizontalTextAlign WRITE SetHorizontalTextAlign)
    Q_PROPERTY(TTMSFNCTextAlign VerticalTextAlign READ VerticalTextAlign WRITE SetVerticalTextAlign)
    Q_PROPERTY(bool WordWrapping READ WordWrapping WRITE SetWordWrapping)
public:
    // Leading means left or top, trailing right or bottom.
    enum TTMSFNCTextAlign { gtaLeading, gtaCenter, gtaTrailing };
    Q_ENUM(TTMSFNCTextAlign)
    explicit TTMSFNCHTMLText(TComponent* AOwner);
    QString Text() const { return FText; }
    void SetText(const QString& A);
    // The text with the kit's HTML removed.
    QString PlainText() const;
    TTMSFNCTextAlign HorizontalTextAlign() const { return FHAlign; }
    void SetHorizontalTextAlign(TTMSFNCTextAlign A);
    TTMSFNCTextAlign VerticalTextAlign() const { return FVAlign; }
    void SetVerticalTextAlign(TTMSFNCTextAlign A);
    bool WordWrapping() const { return FWordWrap; }
    void SetWordWrapping(bool A);
    QStringList AppearanceProperties() const override;

protected:
    bool NamedByText() const override { return true; }

private:
    void Apply();
    QString FText;
    // Defaults: left, vertically centred, wrapped.
    TTMSFNCTextAlign FHAlign = gtaLeading;
    TTMSFNCTextAlign FVAlign = gtaCenter;
    bool FWordWrap = true;
};

// Shows a bitmap on a background of a colour and opacity; centred or at the top left, scaled
// down to fit when asked, or sizing the control to the bitmap (AutoSize).
class TTMSFNCImage : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(bool Center READ Center WRITE SetCenter)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool Fit READ Fit WRITE SetFit)
    Q_PROPERTY(unsigned int FillColor READ FillColor WRITE SetFillColor)
    Q_PROPERTY(float FillOpacity READ FillOpacity WRITE SetFillOpacity)
public:
    explicit TTMSFNCImage(TComponent* AOwner);
    ~TTMSFNCImage() override;
    // The image's own bitmap; drawing on it (BeginScene ... EndScene) shows on the image.
    TTMSFNCBitmap* Bitmap() const { return FBitmap; }
    // Copies the source (nullptr clears).
    void SetBitmap(const TBitmap* ASource);
    bool Center() const { return FCenter; }
    void SetCenter(bool A);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool A);
    bool Fit() const { return FFit; }
    void SetFit(bool A);
    // Centred across but at the top (pictures side by side start on one line).
    bool TopAligned() const { return FTopAligned; }
    void SetTopAligned(bool A);
    // ARGB; 0 (transparent) for no background.
    unsigned int FillColor() const { return FFillColor; }
    void SetFillColor(unsigned int A);
    float FillOpacity() const { return FFillOpacity; }
    void SetFillOpacity(float A);
    // Where the bitmap is drawn, in widget coordinates.
    QRectF ImageRect() const;
    // Also called by the bitmap's change callback and by the layout setters.
    void BitmapChanged();
    QStringList AppearanceProperties() const override;

private:
    // The paint widget reads the private fields directly.
    friend class TImageWidget;
    TTMSFNCBitmap* FBitmap;
    bool FCenter = false;
    bool FAutoSize = false;
    bool FFit = false;
    bool FTopAligned = false;
    // The fill is drawn only when both the colour's alpha and FillOpacity are above zero.
    unsigned int FFillColor = 0;
    // Kept within 0..1 by SetFillOpacity.
    float FFillOpacity = 1;
};

class TTMSFNCCheckedListBoxItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString DataString READ DataString WRITE SetDataString)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    QString Text() const { return FText; }
    void SetText(const QString& A);
    // Stored only; unlike SetText and SetChecked it does not call Changed.
    QString DataString() const { return FDataString; }
    void SetDataString(const QString& A) { FDataString = A; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool A);
    // Held by a QPointer, so it reads as nullptr once the object is destroyed.
    TObject* DataObject() const { return FDataObject.data(); }
    void SetDataObject(TObject* A) { FDataObject = A; }

private:
    QString FText;
    QString FDataString;
    bool FChecked = false;
    QPointer<TObject> FDataObject;
};

class TTMSFNCCheckedListBox : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TCollection* Items READ Items)
    Q_PROPERTY(QString HeaderText READ HeaderText WRITE SetHeaderText)
    Q_PROPERTY(bool HeaderVisible READ HeaderVisible WRITE SetHeaderVisible)
public:
    explicit TTMSFNCCheckedListBox(TComponent* AOwner);
    ~TTMSFNCCheckedListBox() override;
    TCollection* Items() const { return FItems; }
    // Rows in the widget match this count after each rebuild.
    int ItemCount() const { return FItems->Count(); }
    TTMSFNCCheckedListBoxItem* Item(int AIndex) const { return FItems->ItemAs<TTMSFNCCheckedListBoxItem>(AIndex); }
    TTMSFNCCheckedListBoxItem* AddItem(const QString& AText = QString());
    void ClearItems() { FItems->Clear(); }
    // Forwards to the collection's update bracket.
    void BeginUpdate() { FItems->BeginUpdate(); }
    void EndUpdate() { FItems->EndUpdate(); }
    QString HeaderText() const { return FHeaderText; }
    void SetHeaderText(const QString& A);
    bool HeaderVisible() const { return FHeaderVisible; }
    void SetHeaderVisible(bool A);
    // The widget itself; its rows are rewritten from the items on each rebuild.
    QListWidget* List() const { return FList; }
    QStringList AppearanceProperties() const override;

private:
    void Rebuild();
    TCollection* FItems;
    QLabel* FHeader;
    QListWidget* FList;
    QString FHeaderText;
    bool FHeaderVisible = true;
    // Set while the items and the rows are being copied into each other.
    bool FSyncing = false;
};

DECLARE_EVENT_TYPE(TTMSFNCItemSelectedEvent)   // (TObject* Sender, int AItemIndex)
DECLARE_EVENT_TYPE(TTMSFNCCheckChangedEvent)   // (TObject* Sender, bool AChecked)

class TTMSFNCComboBox : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TTMSFNCComboBoxStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(TStrings* Items READ Items)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(TTMSFNCItemSelectedEvent OnItemSelected READ OnItemSelected WRITE SetOnItemSelected)
public:
    // csDropDown can be typed in; csDropDownList cannot.
    enum TTMSFNCComboBoxStyle { csDropDown, csDropDownList };
    Q_ENUM(TTMSFNCComboBoxStyle)
    explicit TTMSFNCComboBox(TComponent* AOwner);
    ~TTMSFNCComboBox() override;
    TTMSFNCComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TTMSFNCComboBoxStyle A);
    TStrings* Items() const { return FItems; }
    int ItemIndex() const;
    // Programmatic: no selection event.
    void SetItemIndex(int A);
    // The widget's current text, including typed text when the style is csDropDown.
    QString Text() const;
    TTMSFNCItemSelectedEvent OnItemSelected() const { return FOnItemSelected; }
    void SetOnItemSelected(const TTMSFNCItemSelectedEvent& A) { FOnItemSelected = A; }
    // Selects an item as the user does (with the event).
    void SelectByUser(int AIndex);
    QComboBox* Combo() const;

private:
    void ItemsChanged();
    TStrings* FItems;
    TTMSFNCComboBoxStyle FStyle = csDropDownList;
    // Set while the combo is refilled or its index set from code.
    bool FSyncing = false;
    TTMSFNCItemSelectedEvent FOnItemSelected;
};

class TTMSFNCCheckBox : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(TTMSFNCCheckChangedEvent OnCheckChanged READ OnCheckChanged WRITE SetOnCheckChanged)
public:
    explicit TTMSFNCCheckBox(TComponent* AOwner);
    QString Text() const { return FText; }
    void SetText(const QString& A);
    // Read from the widget.
    bool Checked() const;
    // Runs the change event when the state changes.
    void SetChecked(bool A);
    TTMSFNCCheckChangedEvent OnCheckChanged() const { return FOnCheckChanged; }
    void SetOnCheckChanged(const TTMSFNCCheckChangedEvent& A) { FOnCheckChanged = A; }
    QCheckBox* Box() const;

protected:
    bool ClicksFromWidget() const override { return true; }
    bool NamedByText() const override { return true; }

private:
    QString FText;
    TTMSFNCCheckChangedEvent FOnCheckChanged;
};

// One line of text; EditType etNumeric accepts an optional sign and digits only.
class TTMSFNCEdit : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TTMSFNCEditType EditType READ EditType WRITE SetEditType)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    enum TTMSFNCEditType { etString, etNumeric };
    Q_ENUM(TTMSFNCEditType)
    explicit TTMSFNCEdit(TComponent* AOwner);
    // Read from the widget.
    QString Text() const;
    // A numeric edit ignores text that is not an optional sign followed by digits.
    void SetText(const QString& A);
    // The numeric value; ADefault when the text is no integer.
    int IntValue(int ADefault = 0) const;
    TTMSFNCEditType EditType() const { return FEditType; }
    void SetEditType(TTMSFNCEditType A);
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& A) { FOnChange = A; }
    QLineEdit* Line() const;

private:
    // etString accepts any text.
    TTMSFNCEditType FEditType = etString;
    TNotifyEvent FOnChange;
};

class TTMSFNCButton : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit TTMSFNCButton(TComponent* AOwner);
    QString Text() const { return FText; }
    void SetText(const QString& A);
    QPushButton* Button() const;

protected:
    bool ClicksFromWidget() const override { return true; }
    bool NamedByText() const override { return true; }

private:
    QString FText;
};

class TTMSFNCListBox : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(TTMSFNCItemSelectedEvent OnItemSelected READ OnItemSelected WRITE SetOnItemSelected)
public:
    explicit TTMSFNCListBox(TComponent* AOwner);
    ~TTMSFNCListBox() override;
    TStrings* Items() const { return FItems; }
    int ItemIndex() const;
    // An index out of range clears the current row; no selection event is raised.
    void SetItemIndex(int A);
    TTMSFNCItemSelectedEvent OnItemSelected() const { return FOnItemSelected; }
    void SetOnItemSelected(const TTMSFNCItemSelectedEvent& A) { FOnItemSelected = A; }
    // A view over a model that reads the lines in place.
    QListView* List() const;

private:
    // Read in place by the view's model.
    TStrings* FItems;
    // Set by SetItemIndex so that the view's row change raises no event.
    bool FSyncing = false;
    TTMSFNCItemSelectedEvent FOnItemSelected;
};

class TTMSFNCMemo : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Lines READ Lines)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    explicit TTMSFNCMemo(TComponent* AOwner);
    ~TTMSFNCMemo() override;
    TStrings* Lines() const { return FLines; }
    // The lines joined by line breaks.
    QString Text() const;
    // Replaces the lines; the editor follows through the lines' change callback.
    void SetText(const QString& A);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool A);
    QPlainTextEdit* Editor() const;

private:
    TStrings* FLines;
    bool FReadOnly = false;
    // Set while text is copied between the lines and the editor.
    bool FSyncing = false;
};
