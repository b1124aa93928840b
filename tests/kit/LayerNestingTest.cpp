#include "KitControlsSupport.h"

#include "kit/GlassButton.h"
#include "kit/GlassPopover.h"
#include "kit/GlassView.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <mutex>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Gathers what Qt says about painters refused on a device for as long as it lives; other
// messages go on to the handler before it.
class RefusedPainters {
public:
    RefusedPainters()
    {
        std::lock_guard lock(mutex());
        seen().clear();
        m_previous = qInstallMessageHandler(&RefusedPainters::handle);
        previous() = m_previous;
    }
    ~RefusedPainters() { qInstallMessageHandler(m_previous); }

    QStringList messages() const
    {
        std::lock_guard lock(mutex());
        return seen();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QStringLiteral("QPainter::begin"))
            || text.contains(QStringLiteral("Painter not active"))) {
            std::lock_guard lock(mutex());
            seen() << text;
            return;
        }
        if (previous())
            previous()(type, context, text);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& seen()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    QtMessageHandler m_previous = nullptr;
};

// The colour at a point of a picture, as on an opaque screen.
QColor shownAt(const QImage& picture, QPoint point)
{
    return picture.convertToFormat(QImage::Format_ARGB32).pixelColor(point);
}

} // namespace

// A button inside a glass panel that is itself drawn through a layer (its pop-in, its shadow)
// gets a layer of its own when pressed. Qt paints such nested layers only when the outer one
// hands its painter on; the button must show on every frame of its press, both in a picture of
// the panel and in what the window puts on screen.
TEST(LayerNesting, APressedButtonInsideALayeredGlassPanelPaintsEveryFrame)
{
    AppearanceScope scope(false, /*still=*/false);
    OMTestClock clock;
    OMMotion::setClock(&clock);
    {
        GlassPopover panel(14);
        auto* column = new QVBoxLayout(panel.glass());
        column->setContentsMargins(20, 20, 20, 20);
        auto* done = new GlassButton(QStringLiteral("Done"), true, [] {});
        column->addWidget(done);
        panel.present(QRect(40, 40, 300, 120));
        clock.advance(2); // the pop-in is over; the glass keeps its layer
        ASSERT_NE(OMMotion::layer(panel.glass()), nullptr);

        // Off the centred label, inside the rounded fill.
        const QPoint inButton = done->mapTo(&panel, QPoint(14, done->height() / 2));
        const QColor fill = over(OM::accent().resolve(done), Qt::white);
        const auto windowPicture = [&] { return paintedWindow(&panel); };

        RefusedPainters refused;
        // A press springs the button to a slightly smaller size; look at it half way and at
        // the end of both the press and the release.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(done->rect().center()),
            done->mapToGlobal(QPointF(done->rect().center())), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(done, &press);
        ASSERT_NE(OMMotion::layer(done), nullptr);
        for (const double step : {0.03, 0.05, 0.6}) {
            clock.advance(step);
            EXPECT_TRUE(near(shownAt(panel.grab().toImage(), inButton), fill, 12))
                << "a picture of the panel, pressed, " << step << " s on";
            const QImage shown = windowPicture();
            ASSERT_FALSE(shown.isNull());
            EXPECT_TRUE(near(shownAt(shown, inButton), fill, 12))
                << "the panel's window, pressed, " << step << " s on";
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(done->rect().center()),
            done->mapToGlobal(QPointF(done->rect().center())), Qt::LeftButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(done, &release);
        clock.advance(0.05);
        EXPECT_TRUE(near(shownAt(windowPicture(), inButton), fill, 12)) << "released";

        // Shown again, the glass pops in through a picture of itself: the button, which keeps
        // its layer, is in that picture on every frame and at the end.
        panel.hide();
        panel.present(QRect(40, 40, 300, 120));
        for (const double step : {0.05, 0.1, 2.0}) {
            clock.advance(step);
            panel.grab();
            windowPicture();
        }
        EXPECT_TRUE(near(shownAt(panel.grab().toImage(), inButton), fill, 12)) << "shown again";
        EXPECT_TRUE(near(shownAt(windowPicture(), inButton), fill, 12)) << "shown again";
        EXPECT_EQ(refused.messages(), QStringList());
    }
    OMMotion::setClock(nullptr);
}
