#pragma once
// The small HTML of the kit's texts (FONT with color and face, B, I, U, BR and entities):
// rendering with QTextDocument, a plain-text form for accessibility, sorting and search, and an
// item delegate that draws HTML cells of Qt item views.

#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;

namespace TMSFNCHTML {
// True when the text holds markup or entities (otherwise it is drawn as plain text).
bool IsHTML(const QString& AText);
// The visible text: tags removed, BR as a line break, entities decoded.
QString ToPlainText(const QString& AText);
// Draws the text into a rectangle, vertically centred, clipped. Plain texts are drawn as they
// stand (no whitespace collapsing).
void Draw(QPainter* APainter, const QRectF& ARect, const QString& AText, const QFont& AFont,
          const QColor& ATextColor, Qt::Alignment AAlign = Qt::AlignLeft | Qt::AlignVCenter, bool AWordWrap = false);
// Size the text needs; with AWidth > 0 the text wraps at that width.
QSizeF Measure(const QString& AText, const QFont& AFont, qreal AWidth = -1);
}

// Item role that carries the raw HTML of a cell; Qt::DisplayRole carries the plain text.
constexpr int HTMLTextRole = Qt::UserRole + 100;

// Draws cells whose HTMLTextRole holds markup; other cells as the standard delegate does.
class TTMSFNCHTMLDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
};
