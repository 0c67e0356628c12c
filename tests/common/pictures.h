#pragma once
// Pictures of widgets as the user sees them. Every run checks them (a real picture of at least
// the expected size, not a blank area); when KESTRIN_VIEW_SHOTS names a folder they are also
// saved there for a person to look at (scripts/shots takes them under Xvfb).

#include "common/kestrin_test.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QWidget>

inline QImage CheckPicture(QWidget* AWidget, const QString& AName, QSize AMinSize = QSize(40, 20))
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QImage picture = AWidget ? AWidget->grab().toImage() : QImage();
    EXPECT_FALSE(picture.isNull()) << AName.toStdString();
    EXPECT_GE(picture.width(), AMinSize.width()) << AName.toStdString();
    EXPECT_GE(picture.height(), AMinSize.height()) << AName.toStdString();
    // Text, lines and fills give many colours; an empty or unpainted area gives one or two.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height() && colours.size() < 3; y += 2)
        for (int x = 0; x < picture.width() && colours.size() < 3; x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << AName.toStdString() << " looks blank";
    const QString dir = qEnvironmentVariable("KESTRIN_VIEW_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(picture.save(QDir(dir).filePath(AName + QStringLiteral(".png"))));
    }
    return picture;
}
