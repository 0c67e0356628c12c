#pragma once
// Tool bar with text buttons, status bar with panels, splitter, and the task dialog.

#include "platform/widgets/fnccustomcontrol.h"

class QDialog;
class QLabel;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

class TTMSFNCToolBarButton : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit TTMSFNCToolBarButton(TComponent* AOwner);
    QString Text() const { return FText; }
    void SetText(const QString& A);
    QToolButton* Button() const;

protected:
    bool ClicksFromWidget() const override { return true; }
    bool NamedByText() const override { return true; }

private:
    QString FText;
};

// A row of controls, left to right in the order added; a spacer pushes the rest to the right.
class TTMSFNCToolBar : public TTMSFNCCustomControl {
    Q_OBJECT
public:
    explicit TTMSFNCToolBar(TComponent* AOwner);
    // Appends a text button of the given width (owned by the tool bar's owner).
    TTMSFNCToolBarButton* AddButton(const QString& AText, float AWidth = 80);
    void AddSeparator();
    // Everything added after the spacer sits at the right edge.
    void AddSpacer();
    QList<TTMSFNCToolBarButton*> Buttons() const;
    QToolBar* Bar() const;

protected:
    void DoAddObject(TFmxObject* AChild) override;
    void DoRemoveObject(TFmxObject* AChild) override;
    void DoRealign() override {}
};

class TTMSFNCStatusBarPanel : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(float Width READ Width WRITE SetWidth)
public:
    QString Text() const { return FText; }
    void SetText(const QString& A);
    // 0: the panel takes the remaining room.
    float Width() const { return FWidth; }
    void SetWidth(float A);

private:
    QString FText;
    float FWidth = 0;
};

class TTMSFNCStatusBar : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(TCollection* Panels READ Panels)
public:
    explicit TTMSFNCStatusBar(TComponent* AOwner);
    ~TTMSFNCStatusBar() override;
    TCollection* Panels() const { return FPanels; }
    TTMSFNCStatusBarPanel* AddPanel();
    TTMSFNCStatusBarPanel* Panel(int AIndex) const { return FPanels->ItemAs<TTMSFNCStatusBarPanel>(AIndex); }
    // The text shown in a panel (as screen readers read it).
    QString PanelDisplayText(int AIndex) const;
    QStatusBar* Bar() const;
    QStringList AppearanceProperties() const override;

private:
    void Rebuild();
    TCollection* FPanels;
    QList<QLabel*> FLabels;
};

// A divider that resizes the control aligned before it on the same side when dragged.
class TTMSFNCSplitter : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(float MinSize READ MinSize WRITE SetMinSize)
public:
    explicit TTMSFNCSplitter(TComponent* AOwner);
    float MinSize() const { return FMinSize; }
    void SetMinSize(float A) { FMinSize = A; }
    // The control the splitter resizes (the nearest earlier sibling with the same alignment).
    TControl* Target() const;
    // Moves the divider by a distance in pixels, as a drag does.
    void MoveBy(float ADelta);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    float FMinSize = 30;
    QPointF FDragStart;
    bool FDragging = false;
};

// A modal dialog with a title, an instruction, an optional content text, a custom input control
// and OK / Cancel. Execute returns the modal result (mrOk or mrCancel).
class TTMSFNCTaskDialog : public TTMSFNCCustomControl {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Instruction READ Instruction WRITE SetInstruction)
    Q_PROPERTY(QString Content READ Content WRITE SetContent)
public:
    enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
    Q_ENUM(TModalResult)

    explicit TTMSFNCTaskDialog(TComponent* AOwner);
    ~TTMSFNCTaskDialog() override;

    QString Title() const { return FTitle; }
    void SetTitle(const QString& A) { FTitle = A; }
    QString Instruction() const { return FInstruction; }
    void SetInstruction(const QString& A) { FInstruction = A; }
    QString Content() const { return FContent; }
    void SetContent(const QString& A) { FContent = A; }
    // The OK button's caption ("OK" when empty) and whether Cancel is the default button (for a
    // question whose safe answer is no).
    QString OkCaption() const { return FOkCaption; }
    void SetOkCaption(const QString& A) { FOkCaption = A; }
    bool CancelIsDefault() const { return FCancelDefault; }
    void SetCancelIsDefault(bool A) { FCancelDefault = A; }
    // The control shown between the texts and the buttons (not owned), at its own height.
    TControl* CustomInputControl() const { return FCustom.data(); }
    void SetCustomInputControl(TControl* A) { FCustom = A; }

    // Shows the dialog modally; the result also goes to AResult when given.
    int Execute(const std::function<void(int)>& AResult = {});
    int ModalResult() const { return FModalResult; }
    QDialog* Dialog() const;
    bool IsShowing() const { return FShowing; }

    // Answers every dialog instead of the user (headless runs and tests): called with the
    // dialog built and shown, returns the modal result. Pass an empty function to clear.
    static void SetAnswerHook(std::function<int(TTMSFNCTaskDialog*)> AHook);

    QWidget* ContentWidget() const override;

private:
    void Build();
    QString FTitle;
    QString FInstruction;
    QString FContent;
    QString FOkCaption;
    bool FCancelDefault = false;
    QPointer<TControl> FCustom;
    int FModalResult = mrNone;
    bool FShowing = false;
    QLabel* FInstructionLabel = nullptr;
    QLabel* FContentLabel = nullptr;
    QWidget* FHost = nullptr;
    class QDialogButtonBox* FButtons = nullptr;
};
