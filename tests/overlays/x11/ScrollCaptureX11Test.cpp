#include "app/AppDelegate.h"
#include "kit/CaptureEffect.h"
#include "kit/GlassButton.h"
#include "kit/OM.h"
#include "kit/OMSegmented.h"
#include "overlays/CaptureOutline.h"
#include "overlays/ScrollCaptureSession.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "support/CaptureFakes.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// The long-page peer on the test's desktop: a fixed bar over a scroll area showing a page that
// it also writes out as a picture.
class LongPagePeer {
public:
    bool start(QPoint at)
    {
        m_process.start(test::binaryDir() + "/peer-longpage",
            {"--page", pagePath(), "--height", "2400", "--at",
                QStringLiteral("%1,%2").arg(at.x()).arg(at.y())});
        if (!m_process.waitForStarted(5000))
            return false;
        if (!test::waitUntil([this] { return m_process.canReadLine(); }, 10s))
            return false;
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        const QJsonArray frame = line["window"].toArray();
        window = QRect(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
        bar = line["bar"].toInt();
        page = QImage(pagePath()).convertToFormat(QImage::Format_RGB32);
        return !page.isNull();
    }
    ~LongPagePeer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    qint64 pid() const { return m_process.processId(); }
    QString pagePath() const { return m_folder.filePath("page.png"); }

    QRect window;
    int bar = 0;
    QImage page;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

void clickAt(QPoint at)
{
    test::x11::pointerTo(at);
    test::x11::fake(XCB_BUTTON_PRESS, 1, at);
    test::x11::fake(XCB_BUTTON_RELEASE, 1, at);
}

// The outline and the panel as the screen shows them.
void saveScreen(const QRect& area, const QString& name)
{
    test::spinEventLoop(400ms);
    test::x11::screenArea(area).save(test::outputDir("overlays") + "/" + name + ".png");
}

// How many rows of `picture` from `from` differ from the page's rows.
int rowsUnlike(const QImage& picture, int from, const QImage& page)
{
    const QImage rows = picture.convertToFormat(QImage::Format_RGB32);
    int unlike = 0;
    for (int y = 0; y < page.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(rows.constScanLine(from + y));
        const auto* b = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) {
                ++unlike;
                break;
            }
        }
    }
    return unlike;
}

class ScrollCaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        delegate = std::make_unique<AppDelegate>(recorded.services());
    }
    void TearDown() override
    {
        delegate.reset();
        Defaults::standard().clear();
        OM::apply(OM::Look::system);
    }

    // Starts a long-page capture of the peer, as the menu command does.
    ScrollCaptureSession* begin(const LongPagePeer& peer)
    {
        ChatSender::App app;
        app.processID = qint32(peer.pid());
        app.name = QStringLiteral("Pages");
        recorded.chatTarget = app;
        delegate->startScrollCapture();
        ScrollCaptureSession* session = delegate->scrollCapture();
        if (!session || !test::waitUntil([&] { return session->isVisible(); }))
            return nullptr;
        return session;
    }

    // Ticks "Scroll for me" and presses Start with the mouse; pictures the coaching under the
    // name `picture` and answers the captured picture.
    std::optional<QImage> scrollForMe(ScrollCaptureSession* session, const QString& picture)
    {
        QCheckBox* box = session->autoScroll();
        clickAt(box->mapToGlobal(QPoint(8, box->height() / 2)));
        if (!test::waitUntil([&] { return session->scrollsForYou(); }, 3s))
            return std::nullopt;
        GlassButton* go = session->goButton();
        clickAt(go->mapToGlobal(go->rect().center()));
        if (test::waitUntil(
                [&] { return session->status() == "Scrolling for you. It stops at the bottom."; },
                10s)) {
            const QRect outline = session->outline()->frameGeometry();
            test::x11::screenArea(
                outline.united(session->frameGeometry()).adjusted(-10, -10, 10, 10))
                .save(test::outputDir("overlays") + "/" + picture + ".png");
        }
        if (!test::waitUntil([&] { return !recorded.made.empty(); }, 60s))
            return std::nullopt;
        return recorded.made.back().image;
    }

    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ScrollCaptureX11Test, ScrollForMeCapturesATallScrollAreaIntoOnePicture)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        // A new program each time, with no editor open yet.
        delegate = std::make_unique<AppDelegate>(recorded.services());
        recorded.made.clear();
        LongPagePeer peer;
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        ScrollCaptureSession* session = begin(peer);
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(session->autoScrollEnabled());
        EXPECT_EQ(session->outline()->board()->labelText(), "Pages");

        const QString suffix = composited ? "-composited" : "";
        const QRect outline = session->outline()->frameGeometry();
        saveScreen(outline.united(session->frameGeometry()).adjusted(-10, -10, 10, 10),
            "long-page-setup" + suffix);
        EXPECT_EQ(test::x11::paintFaults(session), QString());

        const auto picture = scrollForMe(session, "long-page-coaching" + suffix);
        ASSERT_TRUE(picture);
        picture->save(test::outputDir("overlays") + "/long-page-result" + suffix + ".png");
        // The fixed bar once, then the whole page, row for row.
        EXPECT_EQ(picture->width(), peer.window.width());
        ASSERT_EQ(picture->height(), peer.bar + peer.page.height());
        EXPECT_EQ(QColor(picture->pixel(300, peer.bar / 2)), QColor(40, 70, 160));
        EXPECT_EQ(rowsUnlike(*picture, peer.bar, peer.page), 0);
        EXPECT_EQ(delegate->scrollCapture(), nullptr);
    }
}

TEST_F(ScrollCaptureX11Test, ChoosingAPartDimsTheRestAndCancelHandsNothingOver)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        LongPagePeer peer;
        ASSERT_TRUE(peer.start(QPoint(160, 80)));
        ScrollCaptureSession* session = begin(peer);
        ASSERT_NE(session, nullptr);
        CaptureOutline* outline = session->outline();
        const QString suffix = composited ? "-composited" : "";

        // "Choose a part", then a box dragged over the page below the bar.
        auto* choose = session->choice()->buttons().at(1);
        clickAt(choose->mapToGlobal(choose->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return outline->board()->choosing(); }, 3s));
        const QRect area = outline->frameGeometry().adjusted(-10, -10, 10, 10);
        saveScreen(area, "long-page-choosing" + suffix);

        const QPoint from = peer.window.topLeft() + QPoint(40, peer.bar + 30);
        const QPoint to = from + QPoint(400, 300);
        test::x11::pointerTo(from);
        test::x11::fake(XCB_BUTTON_PRESS, 1, from);
        for (int i = 1; i <= 10; ++i)
            test::x11::pointerTo(from + (to - from) * i / 10);
        test::x11::fake(XCB_BUTTON_RELEASE, 1, to);
        ASSERT_TRUE(test::waitUntil([&] { return session->part().has_value(); }, 3s));
        EXPECT_EQ(*session->part(), QRectF(40, peer.bar + 30, 400, 300));
        EXPECT_EQ(outline->board()->labelText(), "This part of Pages");
        saveScreen(area, "long-page-part" + suffix);

        GlassButton* cancel = session->cancelButton();
        clickAt(cancel->mapToGlobal(cancel->rect().center()));
        ASSERT_TRUE(test::waitUntil([&] { return delegate->scrollCapture() == nullptr; }, 3s));
        EXPECT_TRUE(recorded.made.empty());
    }
}

} // namespace
} // namespace ombrel
