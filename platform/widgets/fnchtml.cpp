/*
 * Draws, measures and strips the kit's small HTML, and paints item-view cells that hold it. IsHTML
 * picks the path for each text. Plain text goes straight to QPainter or QFontMetricsF. Markup goes
 * through SetupDocument into a QTextDocument, which Draw places by alignment and Measure sizes.
 * ToPlainText removes tags and decodes entities through DecodeEntity. The delegate reads
 * HTMLTextRole, hands non-HTML cells to the standard delegate, and paints HTML cells over the
 * standard background.
 */
#include "platform/widgets/fnchtml.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QtMath>

namespace {

// Takes an entity name without '&' and ';' and returns its character, or an empty string when it
// is unknown. For example "#65" and "#x41" both give "A". Code 0 and anything above 0x10FFFF give
// empty. ToPlainText keeps the '&' as text on an empty result.
QString DecodeEntity(const QString& AName)
{
    if (AName.startsWith(u'#')) {
        bool ok = false;
        const uint code = AName.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? AName.mid(2).toUInt(&ok, 16)
                                                                                     : AName.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return {};
    }
    const QString n = AName.toLower();
    if (n == QLatin1String("amp"))
        return QStringLiteral("&");
    if (n == QLatin1String("lt"))
        return QStringLiteral("<");
    if (n == QLatin1String("gt"))
        return QStringLiteral(">");
    if (n == QLatin1String("quot"))
        return QStringLiteral("\"");
    if (n == QLatin1String("apos"))
        return QStringLiteral("'");
    if (n == QLatin1String("nbsp"))
        return QStringLiteral(" ");
    return {};
}

// A '<' that starts no tag ("<-- Check to Export") is text: escape it for the document.
QString EscapeLoneBrackets(const QString& AText)
{
    QString out;
    out.reserve(AText.size() + 8);
    const int n = AText.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = AText.at(i);
        // Uses the same tag-start test as IsHTML and ToPlainText: a letter or '/' must follow. So
        // "<-", "< 3" and a trailing '<' become "&lt;".
        if (c == u'<' && !(i + 1 < n && (AText.at(i + 1).isLetter() || AText.at(i + 1) == u'/')))
            out += QLatin1String("&lt;");
        else
            out += c;
    }
    return out;
}

// A zero margin makes the document size the size of the text alone. The colour comes from the
// default style sheet, which FONT colours override. A width of -1 leaves lines unwrapped.
void SetupDocument(QTextDocument& ADoc, const QString& AText, const QFont& AFont, const QColor& AColor, qreal AWidth)
{
    ADoc.setDocumentMargin(0);
    ADoc.setDefaultFont(AFont);
    ADoc.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(AColor.name()));
    // A line break in the text is a line break on screen too (HTML would fold it into a blank).
    QString html = EscapeLoneBrackets(AText);
    // "\r\n" is replaced first so that it gives one <br>, not two.
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(u'\n', QLatin1String("<br>"));
    html.replace(u'\r', QLatin1String("<br>"));
    ADoc.setHtml(QStringLiteral("<body>") + html + QStringLiteral("</body>"));
    ADoc.setTextWidth(AWidth);
}

// The text without the colours of its FONT tags: a selected row reads in the highlighted text
// colour, as plain rows do, instead of dark colours on the highlight.
QString WithoutFontColors(const QString& AText)
{
    // Static, so it is built only once. Group 1 is the FONT tag up to the colour attribute.
    // Replacing the match with group 1 drops the attribute and its quoted or bare value.
    static const QRegularExpression color(
        QStringLiteral(R"((<font\b[^>]*?)\s+color\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return QString(AText).replace(color, QStringLiteral("\\1"));
}

}  // namespace

// Returns true at the first '<' followed by a letter or '/'. It also returns true at an '&'
// followed by a letter or '#' when a ';' comes later. For example "a & b;" gives false. The loop
// ends one short of the end because it tests character pairs.
bool TMSFNCHTML::IsHTML(const QString& AText)
{
    const int n = AText.size();
    for (int i = 0; i + 1 < n; ++i) {
        const QChar c = AText.at(i), next = AText.at(i + 1);
        if (c == u'<' && (next.isLetter() || next == u'/'))
            return true;
        if (c == u'&' && (next.isLetter() || next == u'#') && AText.indexOf(u';', i + 2) > 0)
            return true;
    }
    return false;
}

// Text that is not HTML comes back unchanged, with no entity decoding. In a tag the name is the
// run of letters and digits after an optional '/'. BR becomes a newline and other tags are
// dropped.
QString TMSFNCHTML::ToPlainText(const QString& AText)
{
    if (!IsHTML(AText))
        return AText;
    QString out;
    out.reserve(AText.size());
    const int n = AText.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = AText.at(i);
        if (c == u'<' && i + 1 < n && (AText.at(i + 1).isLetter() || AText.at(i + 1) == u'/')) {
            const int end = AText.indexOf(u'>', i + 1);
            if (end < 0) {  // a lone '<' is text
                out += c;
                continue;
            }
            QStringView tag = QStringView(AText).mid(i + 1, end - i - 1).trimmed();
            if (tag.startsWith(u'/'))
                tag = tag.mid(1);
            qsizetype len = 0;
            while (len < tag.size() && tag.at(len).isLetterOrNumber())
                ++len;
            const QStringView tagName = tag.left(len);
            if (tagName.compare(QLatin1String("BR"), Qt::CaseInsensitive) == 0)
                out += u'\n';
            else if (tagName.isEmpty()) {  // not a tag ("a < b > c")
                out += c;
                continue;
            }
            i = end;
        } else if (c == u'&') {
            const int semi = AText.indexOf(u';', i + 1);
            // A ';' counts only up to 10 characters after the '&', so a far-off ';' cannot swallow
            // text. "&amp;" has a distance of 4.
            if (semi > i && semi - i <= 10) {
                const QString decoded = DecodeEntity(AText.mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    out += decoded;
                    i = semi;
                    continue;
                }
            }
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

void TMSFNCHTML::Draw(QPainter* APainter, const QRectF& ARect, const QString& AText, const QFont& AFont,
                      const QColor& ATextColor, Qt::Alignment AAlign, bool AWordWrap)
{
    if (AText.isEmpty() || ARect.isEmpty())
        return;
    // save/restore confine the clip and the translate to this call.
    APainter->save();
    APainter->setClipRect(ARect, Qt::IntersectClip);
    if (!IsHTML(AText)) {
        APainter->setFont(AFont);
        APainter->setPen(ATextColor);
        APainter->drawText(ARect, int(AAlign) | (AWordWrap ? Qt::TextWordWrap : 0), AText);
        APainter->restore();
        return;
    }
    QTextDocument doc;
    SetupDocument(doc, AText, AFont, ATextColor, AWordWrap ? ARect.width() : -1);
    // The document takes its ideal width, so size().width() is the real text width. Centring needs
    // it: a 40-wide text in a 100-wide rectangle moves 30 to the right.
    if (!AWordWrap)
        doc.setTextWidth(doc.idealWidth());
    const QSizeF size = doc.size();
    qreal x = ARect.left(), y = ARect.top();
    if (AAlign & Qt::AlignHCenter)
        x += (ARect.width() - size.width()) / 2;
    else if (AAlign & Qt::AlignRight)
        x += ARect.width() - size.width();
    if (AAlign & Qt::AlignVCenter)
        y += (ARect.height() - size.height()) / 2;
    else if (AAlign & Qt::AlignBottom)
        y += ARect.height() - size.height();
    APainter->translate(x, y);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The layout paints unstyled text with the palette's Text colour.
    ctx.palette.setColor(QPalette::Text, ATextColor);
    doc.documentLayout()->draw(APainter, ctx);
    APainter->restore();
}

QSizeF TMSFNCHTML::Measure(const QString& AText, const QFont& AFont, qreal AWidth)
{
    if (!IsHTML(AText)) {
        const QFontMetricsF fm(AFont);
        if (AWidth > 0)
            return fm.boundingRect(QRectF(0, 0, AWidth, 1e6), Qt::TextWordWrap, AText).size();
        return fm.size(0, AText);
    }
    QTextDocument doc;
    SetupDocument(doc, AText, AFont, Qt::black, AWidth);
    if (AWidth <= 0)
        doc.setTextWidth(doc.idealWidth());
    return doc.size();
}

void TTMSFNCHTMLDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    const QString html = AIndex.data(HTMLTextRole).toString();
    if (!TMSFNCHTML::IsHTML(html)) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    QStyleOptionViewItem opt = AOption;
    initStyleOption(&opt, AIndex);
    // With no text, the style draws the background, selection, focus and icon but not the caption.
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, w);
    // The same text rectangle the standard delegate would use (after check box and icon).
    opt.text = QStringLiteral("x");
    // Insets the text 3 pixels on each side.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(3, 0, -3, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor color = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // Selected rows use the highlighted-text colour, so FONT colours are stripped from them.
    TMSFNCHTML::Draw(APainter, textRect, selected ? WithoutFontColors(html) : html, opt.font, color,
                     Qt::AlignLeft | Qt::AlignVCenter);
}

// Only HTML with a BR or a raw line break changes the height. The new height is the larger of font
// height plus 4 and the measured height rounded up plus 4; a measured 33.2 gives 38.
QSize TTMSFNCHTMLDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    QSize s = QStyledItemDelegate::sizeHint(AOption, AIndex);
    const QString html = AIndex.data(HTMLTextRole).toString();
    if (TMSFNCHTML::IsHTML(html) &&
        (html.contains(QLatin1String("<BR"), Qt::CaseInsensitive) || html.contains(u'\n') || html.contains(u'\r'))) {
        // The rendered lines decide: the plain text's own line count may differ (a "\r\n").
        const QSizeF m = TMSFNCHTML::Measure(html, AOption.font);
        s.setHeight(qMax(AOption.fontMetrics.height() + 4, qCeil(m.height()) + 4));
    }
    return s;
}
