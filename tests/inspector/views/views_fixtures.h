#pragma once
// Helpers of the log view tests: a private TMPDIR for session stores, a window that owns the
// views' controls, and waiting on the event loop.

#include "common/kestrin_test.h"

#include "inspector/core/logger.h"
#include "inspector/core/zklayout.h"
#include "inspector/session/session.h"
#include "platform/ui/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

inline void WaitMs(int AMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A solid image of a size and colour.
inline std::unique_ptr<QImage> SolidImage(int AWidth, int AHeight, QRgb AColor)
{
    auto image = std::make_unique<QImage>(AWidth, AHeight, QImage::Format_ARGB32);
    image->fill(AColor);
    return image;
}

class ViewsTest : public ::testing::Test {
protected:
    QTemporaryDir FTemp;
    QByteArray FOldTmp = qgetenv("TMPDIR");
    TForm* Window = nullptr;
    TZKLayout* Area = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        qputenv("TMPDIR", FTemp.path().toUtf8());
        Window = new TForm(Application());
        Window->SetName("frmLogViewsHost");
        Window->SetBounds(0, 0, 900, 600);
        Area = new TZKLayout(Window);
        Area->SetParent(Window);
        Area->SetAlignment(caClient);
    }
    void TearDown() override
    {
        if (Window)
            Window->Free();
        GlobalLogger().SetLogReceiver(nullptr);
        qputenv("TMPDIR", FOldTmp);
    }
    // Lines waiting in the log are forgotten.
    static void ForgetLog()
    {
        GlobalLoggerImpl()->Deliver();
        GlobalLogger().LogQueue();
    }
};
