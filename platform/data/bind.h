#pragma once
// Live bindings of data sets: a bind source over a data set, the list that holds links, the
// link that makes a string grid show a data set, and the navigator.

#include "platform/data/db.h"
#include "platform/ui/controls.h"

#include <functional>

class TStringGrid;
class TBindingsList;
class QToolButton;

// A data set made available to bindings through its own data source.
class TBindSourceDB : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
public:
    explicit TBindSourceDB(TComponent* AOwner);
    ~TBindSourceDB() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* ADataSet);
    // The data source between the bind source and its data set (not a component of the owner).
    TDataSource* DataSource() const { return FDataSource; }

private:
    TDataSource* FDataSource;
};

// Holds binding links; a link's parent component is its list.
class TBindingsList : public TComponent {
    Q_OBJECT
public:
    explicit TBindingsList(TComponent* AOwner) : TComponent(AOwner) {}
    ~TBindingsList() override;
    int Count() const;
    TComponent* Items(int AIndex) const;
    void AddLink(TComponent* ALink);
    void RemoveLink(TComponent* ALink);

private:
    QList<QPointer<TComponent>> FLinks;
};

class TLinkGridToDataSourceColumn : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString MemberName READ MemberName WRITE SetMemberName)
    Q_PROPERTY(QString Header READ Header WRITE SetHeader)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
public:
    QString MemberName() const { return FMemberName; }
    void SetMemberName(const QString& A) { FMemberName = A; Changed(); }
    QString Header() const { return FHeader; }
    void SetHeader(const QString& A) { FHeader = A; Changed(); }
    int Width() const { return FWidth; }
    void SetWidth(int A) { FWidth = A; Changed(); }
    QString DisplayName() const override { return FMemberName; }

private:
    QString FMemberName, FHeader;
    int FWidth = -1;
};

// Makes a string grid show the records of a bind source's data set: one column per visible
// field (or per listed column), one row per record, the grid's current row following the data
// set's cursor and moving it when the user picks another row. Edited cells are written to the
// record.
class TLinkGridToDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Category READ Category WRITE SetCategory)
    Q_PROPERTY(TBindSourceDB* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(TComponent* GridControl READ GridControl WRITE SetGridControl)
    Q_PROPERTY(TCollection* Columns READ Columns)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
public:
    explicit TLinkGridToDataSource(TComponent* AOwner);
    ~TLinkGridToDataSource() override;

    QString Category() const { return FCategory; }
    void SetCategory(const QString& A) { FCategory = A; }
    TBindSourceDB* DataSource() const { return Source(); }
    void SetDataSource(TBindSourceDB* ASource);
    // The grid (a TStringGrid).
    TComponent* GridControl() const;
    void SetGridControl(TComponent* AGrid);
    TCollection* Columns() const { return FColumns; }
    bool Active() const { return FActive; }
    void SetActive(bool A);

    TBindingsList* BindingsList() const { return FList.data(); }
    void SetBindingsList(TBindingsList* AList);
    bool HasParent() const override { return !FList.isNull(); }
    TComponent* GetParentComponent() const override { return FList.data(); }

    // Fills the grid again from the data set.
    void Refresh();
    void Loaded() override;

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    void Connect();
    void Disconnect();
    void DataChanged();
    QList<TField*> ShownFields(TDataSet* ADataSet) const;

    TStringGrid* Grid() const;
    TBindSourceDB* Source() const;

    QString FCategory;
    // Held as components: a half-destroyed one is compared, never cast.
    QPointer<TComponent> FSource;
    QPointer<TComponent> FGrid;
    QPointer<TBindingsList> FList;
    TCollection* FColumns;
    bool FActive = true;
    bool FConnected = false;
    bool FSyncing = false;
    QPointer<TDataSource> FListenedSource;
    QList<int> FListenerIds;
    int FShownVersion = -1;
    QPointer<TDataSet> FShownDataSet;
};

// Buttons that move through a data set and edit it.
class TBindNavigator : public TControl {
    Q_OBJECT
public:
    enum TNavigateButton { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
    Q_ENUM(TNavigateButton)

private:
    Q_PROPERTY(TBindSourceDB* DataSource READ DataSource WRITE SetDataSource)

public:
    explicit TBindNavigator(TComponent* AOwner);
    ~TBindNavigator() override;

    TBindSourceDB* DataSource() const { return static_cast<TBindSourceDB*>(FSource.data()); }
    void SetDataSource(TBindSourceDB* ASource);
    // Runs a button's action; errors go to the caller.
    void BtnClick(TNavigateButton AButton);
    // Around every button's action, for code that confirms or records them: BeforeAction may
    // refuse the action (false); AfterAction hears how it ended (an empty error when it worked).
    std::function<bool(TNavigateButton)> BeforeAction;
    std::function<void(TNavigateButton, const QString& AError)> AfterAction;
    bool ButtonEnabled(TNavigateButton AButton) const;
    QToolButton* Button(TNavigateButton AButton) const { return FButtons.value(AButton); }

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    void UpdateButtons();
    void Unlisten();
    void RunAction(TDataSet* ADataSet, TNavigateButton AButton);

    QPointer<TComponent> FSource;
    QPointer<TDataSource> FListenedSource;
    QList<int> FListenerIds;
    QList<QToolButton*> FButtons;
};
