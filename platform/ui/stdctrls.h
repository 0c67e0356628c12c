#pragma once
// Standard controls: layouts, panels, labels, buttons, check boxes, edits, memos and the
// callout rectangle.

#include "platform/ui/controls.h"

#include <QPainterPath>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QCheckBox;
class QAbstractButton;

// A container without a look of its own.
class TLayout : public TControl {
    Q_OBJECT
public:
    explicit TLayout(TComponent* AOwner);
};

// A container with a visible frame and background.
class TPanel : public TControl {
    Q_OBJECT
public:
    explicit TPanel(TComponent* AOwner);
};

// A control that shows a text with its own text settings.
class TTextControl : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TTextSettings* TextSettings READ TextSettings)
public:
    TTextControl(TComponent* AOwner, QWidget* AWidget);
    ~TTextControl() override;

    QString Text() const { return FText; }
    void SetText(const QString& A);
    TTextSettings* TextSettings() const { return FTextSettings; }

protected:
    // Shows the text and the text settings on the widget.
    virtual void ApplyText();
    virtual void ApplyTextSettings();
    // Named by the text it shows; by its component name while the text is empty.
    void UpdateAccessibleName() override;
    QString FText;

private:
    TTextSettings* FTextSettings;
};

class TLabel : public TTextControl {
    Q_OBJECT
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
public:
    explicit TLabel(TComponent* AOwner);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool A);

protected:
    void ApplyText() override;
    void ApplyTextSettings() override;

private:
    QLabel* Label() const;
    bool FAutoSize = false;
};

// Base of the buttons: a text, a click from the widget, and IsPressed for toggles.
class TCustomButton : public TTextControl {
    Q_OBJECT
    Q_PROPERTY(bool StaysPressed READ StaysPressed WRITE SetStaysPressed)
    Q_PROPERTY(bool IsPressed READ IsPressed WRITE SetIsPressed)
public:
    TCustomButton(TComponent* AOwner, QAbstractButton* AButton);
    bool StaysPressed() const { return FStaysPressed; }
    void SetStaysPressed(bool A);
    bool IsPressed() const;
    void SetIsPressed(bool A);

protected:
    bool ClicksFromWidget() const override { return true; }
    void ApplyText() override;
    void ApplyTextSettings() override;
    QAbstractButton* Button() const;

private:
    bool FStaysPressed = false;
};

class TButton : public TCustomButton {
    Q_OBJECT
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
public:
    explicit TButton(TComponent* AOwner);
    bool Default() const;
    void SetDefault(bool A);
};

class TSpeedButton : public TCustomButton {
    Q_OBJECT
public:
    explicit TSpeedButton(TComponent* AOwner);
};

// A button with rounded corners on chosen corners and borders on chosen sides.
class TCornerButton : public TCustomButton {
    Q_OBJECT
    Q_PROPERTY(float XRadius READ XRadius WRITE SetXRadius)
    Q_PROPERTY(float YRadius READ YRadius WRITE SetYRadius)
    Q_PROPERTY(Fmx::TCorners Corners READ Corners WRITE SetCorners)
    Q_PROPERTY(Fmx::TSides Sides READ Sides WRITE SetSides)
public:
    explicit TCornerButton(TComponent* AOwner);
    float XRadius() const { return FXRadius; }
    void SetXRadius(float A);
    float YRadius() const { return FYRadius; }
    void SetYRadius(float A);
    TCorners Corners() const { return FCorners; }
    void SetCorners(TCorners A);
    TSides Sides() const { return FSides; }
    void SetSides(TSides A);

private:
    void ApplyShape();
    float FXRadius = 3;
    float FYRadius = 3;
    TCorners FCorners = TCorners(Fmx::TopLeft | Fmx::TopRight | Fmx::BottomLeft | Fmx::BottomRight);
    TSides FSides = TSides(Fmx::Top | Fmx::Left | Fmx::Bottom | Fmx::Right);
};

class TCheckBox : public TTextControl {
    Q_OBJECT
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TCheckBox(TComponent* AOwner);
    bool IsChecked() const { return FIsChecked; }
    // Runs OnChange when the state changes; handler errors reach the caller.
    void SetIsChecked(bool A);
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& A) { FOnChange = A; }

protected:
    bool ClicksFromWidget() const override { return true; }
    void ApplyText() override;
    void ApplyTextSettings() override;

private:
    QCheckBox* Box() const;
    bool FIsChecked = false;
    TNotifyEvent FOnChange;
};

// One line of text input with a prompt shown while it is empty.
class TEdit : public TControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString TextPrompt READ TextPrompt WRITE SetTextPrompt)
    Q_PROPERTY(TTextSettings* TextSettings READ TextSettings)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(bool Password READ Password WRITE SetPassword)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange)
    Q_PROPERTY(TNotifyEvent OnChangeTracking READ OnChangeTracking WRITE SetOnChangeTracking)
public:
    explicit TEdit(TComponent* AOwner);
    ~TEdit() override;
    QString Text() const;
    void SetText(const QString& A);
    QString TextPrompt() const { return FTextPrompt; }
    void SetTextPrompt(const QString& A);
    TTextSettings* TextSettings() const { return FTextSettings; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool A);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int A);
    bool Password() const { return FPassword; }
    void SetPassword(bool A);
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& A) { FOnChange = A; }
    TNotifyEvent OnChangeTracking() const { return FOnChangeTracking; }
    void SetOnChangeTracking(const TNotifyEvent& A) { FOnChangeTracking = A; }

private:
    QLineEdit* Line() const;
    void ApplyTextSettings();
    QString FText;
    QString FCommitted;
    QString FTextPrompt;
    TTextSettings* FTextSettings;
    bool FReadOnly = false;
    int FMaxLength = 0;
    bool FPassword = false;
    TNotifyEvent FOnChange, FOnChangeTracking;
};

// Multi-line text; Lines is the text as a string list.
class TMemo : public TControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Lines READ Lines)
    Q_PROPERTY(TTextSettings* TextSettings READ TextSettings)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(TNotifyEvent OnChange READ OnChange WRITE SetOnChange)
    Q_PROPERTY(TNotifyEvent OnChangeTracking READ OnChangeTracking WRITE SetOnChangeTracking)
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    TStrings* Lines() const { return FLines; }
    QString Text() const { return FLines->List().join(QLatin1Char('\n')); }
    TTextSettings* TextSettings() const { return FTextSettings; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool A);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool A);
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& A) { FOnChange = A; }
    TNotifyEvent OnChangeTracking() const { return FOnChangeTracking; }
    void SetOnChangeTracking(const TNotifyEvent& A) { FOnChangeTracking = A; }

    // The selection, in characters of Text() (lines end with one '\n').
    int SelStart() const;
    int SelLength() const;
    QString SelText() const;
    // Selects ALength characters from AStart (clipped to the text).
    void SetSelection(int AStart, int ALength);

private:
    QPlainTextEdit* Editor() const;
    void LinesChanged();
    void ApplyTextSettings();
    TStrings* FLines;
    TTextSettings* FTextSettings;
    bool FReadOnly = false;
    bool FWordWrap = false;
    bool FSyncing = false;
    bool FEditedByUser = false;
    TNotifyEvent FOnChange, FOnChangeTracking;
};

// A bar between a control aligned to the top (or bottom) and the rest: dragging it changes the
// height of the nearest sibling placed before it with the same alignment.
class TSplitter : public TControl {
    Q_OBJECT
    Q_PROPERTY(float MinSize READ MinSize WRITE SetMinSize)
public:
    explicit TSplitter(TComponent* AOwner);
    float MinSize() const { return FMinSize; }
    void SetMinSize(float A) { FMinSize = A; }
    // The control the bar resizes, if any.
    TControl* SizedControl() const;
    // Moves the bar by ADelta pixels as a drag does.
    void DragBy(float ADelta);

private:
    float FMinSize = 20;
};

// A rounded rectangle with a pointer (callout) on one side; a container.
class TCalloutRectangle : public TControl {
    Q_OBJECT
    Q_PROPERTY(float CalloutWidth READ CalloutWidth WRITE SetCalloutWidth)
    Q_PROPERTY(float CalloutLength READ CalloutLength WRITE SetCalloutLength)
    Q_PROPERTY(float CalloutOffset READ CalloutOffset WRITE SetCalloutOffset)
    Q_PROPERTY(Fmx::TCalloutPosition CalloutPosition READ CalloutPosition WRITE SetCalloutPosition)
    Q_PROPERTY(float XRadius READ XRadius WRITE SetXRadius)
    Q_PROPERTY(float YRadius READ YRadius WRITE SetYRadius)
    Q_PROPERTY(QString FillColor READ FillColor WRITE SetFillColor)
public:
    explicit TCalloutRectangle(TComponent* AOwner);
    ~TCalloutRectangle() override;
    float CalloutWidth() const { return FCalloutWidth; }
    void SetCalloutWidth(float A);
    float CalloutLength() const { return FCalloutLength; }
    void SetCalloutLength(float A);
    float CalloutOffset() const { return FCalloutOffset; }
    void SetCalloutOffset(float A);
    TCalloutPosition CalloutPosition() const { return FCalloutPosition; }
    void SetCalloutPosition(TCalloutPosition A);
    float XRadius() const { return FXRadius; }
    void SetXRadius(float A);
    float YRadius() const { return FYRadius; }
    void SetYRadius(float A);
    QString FillColor() const { return FFillColor; }
    void SetFillColor(const QString& A);
    // The outline in widget coordinates.
    QPainterPath Shape() const;
    TBounds* PaddingBounds() const override;

private:
    void Changed();
    float FCalloutWidth = 23;
    float FCalloutLength = 11;
    float FCalloutOffset = 0;
    TCalloutPosition FCalloutPosition = TCalloutPosition::Top;
    float FXRadius = 0;
    float FYRadius = 0;
    QString FFillColor = QStringLiteral("#FFE0E0E0");
    TBounds* FCalloutPadding;
};
