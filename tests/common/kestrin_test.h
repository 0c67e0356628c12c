/*
 * Lets gtest and gmock print QString, QByteArray and QStringList values in failure messages as
 * quoted text, and lets a QString be streamed after an assertion's <<.
 */
#pragma once
// Include this instead of gtest directly: readable Qt values in failure messages.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& AText, std::ostream* AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QByteArray& AText, std::ostream* AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QStringList& AList, std::ostream* AOut)
{
    *AOut << '[';
    for (int i = 0; i < AList.size(); ++i)
        *AOut << (i ? ", " : "") << '"' << AList.at(i).toStdString() << '"';
    *AOut << ']';
}

inline std::ostream& operator<<(std::ostream& AOut, const QString& AText)
{
    return AOut << AText.toStdString();
}
