#include "app/AppDelegate.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "library/CaptureStore.h"
#include "library/Clipboard.h"
#include "library/MarkStore.h"
#include "library/RecentPanel.h"
#include "library/ThumbnailView.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/X11Desktop.h"
#include "support/DelegateFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

QPoint centreOf(const QWidget* view)
{
    return view->mapToGlobal(view->rect().center());
}

// Types plain text on the keyboard, as a person would.
void type(const QString& text)
{
    X11Desktop* desktop = X11Desktop::instance();
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            desktop->pressKey(0x27, Qt::ShiftModifier); // Shift and the apostrophe key
        else
            desktop->pressKey(c.unicode(), {});
        test::spinEventLoop(8ms);
    }
}

void pressReturn()
{
    X11Desktop::instance()->pressKey(0xff0d, {});
    test::spinEventLoop(100ms);
}

// A picture with a colour on each half, so that where it shows tells which picture it is.
QImage twoColours(QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), left);
    return image;
}

bool near(QRgb a, QColor b, int tolerance = 10)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The program, started as main() starts it, with its library in a folder of the test's.
class OpeningPicturesX11 : public test::ProgramFixture {
protected:
    void TearDown() override
    {
        delegate.reset();
        if (clipboardOwner.state() != QProcess::NotRunning) {
            clipboardOwner.kill();
            clipboardOwner.waitForFinished(3000);
        }
        ProgramFixture::TearDown();
    }

    // Runs a command of the program's menu as a user does: a right click on the camera button
    // opens the menu, a click on the entry runs it.
    void runFromMenu(const QString& entry)
    {
        FloatingButton* camera = delegate->buttonPanel()->cameraButton();
        test::x11::click(centreOf(camera), 3);
        QMenu* menu = delegate->appMenu();
        ASSERT_TRUE(test::waitUntil([menu] { return menu->isVisible(); }));
        test::spinEventLoop(150ms);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry)
                chosen = action;
        }
        ASSERT_NE(chosen, nullptr) << entry.toStdString();
        test::x11::click(menu->mapToGlobal(menu->actionGeometry(chosen).center()));
    }

    // The pages of the open editor, in order.
    QList<CanvasView*> pages() const
    {
        CaptureEditor* editor = delegate->editor();
        if (!editor || !editor->window() || !editor->window()->isVisible())
            return {};
        return editor->window()->findChildren<CanvasView*>();
    }

    // What the screen shows of the open editor's page now, saved for a person to look at.
    QImage shownPage(const QString& name) const
    {
        CanvasView* canvas = pages().value(0);
        if (!canvas)
            return {};
        // The docked editor fades in.
        test::waitUntil([this] { return delegate->editor()->window()->windowOpacity() == 1.0; });
        test::spinEventLoop(400ms);
        delegate->editor()->window()->grab().save(
            test::outputDir("app") + "/" + name + (compositing() ? "-composited" : "") + ".png");
        return test::x11::screenArea(QRect(canvas->mapToGlobal(QPoint()), canvas->size()));
    }

    static bool compositing() { return Compositor::shared().isRunning(); }

    QProcess clipboardOwner;
};

} // namespace

// Another program copies a picture; "Paste Image" opens it in the editor, and the editor shows
// it.
TEST_F(OpeningPicturesX11, APictureCopiedByAnotherProgramPastesIntoTheEditor)
{
    const QColor left(20, 160, 90), right(230, 120, 20);
    const QString file = folder.filePath("copied.png");
    ASSERT_TRUE(twoColours({640, 400}, left, right).save(file));
    clipboardOwner.start(test::binaryDir() + "/peer-clipboard", {"put", file, "image/png"});
    ASSERT_TRUE(clipboardOwner.waitForReadyRead(10000));
    ASSERT_TRUE(clipboardOwner.readAll().startsWith("ready"));

    runFromMenu(QStringLiteral("Paste Image"));
    ASSERT_TRUE(test::waitUntil([this] { return pages().size() == 1; }, 10s));
    const QImage picture = pages()[0]->markup().image();
    EXPECT_EQ(picture.size(), QSize(640, 400));
    EXPECT_TRUE(near(picture.pixel(100, 200), left, 0));
    EXPECT_TRUE(near(picture.pixel(540, 200), right, 0));

    const QImage shown = shownPage(QStringLiteral("pasted-picture"));
    ASSERT_FALSE(shown.isNull());
    const QPoint middle(shown.width() / 2, shown.height() / 2);
    EXPECT_TRUE(near(shown.pixel(middle - QPoint(shown.width() / 8, 0)), left));
    EXPECT_TRUE(near(shown.pixel(middle + QPoint(shown.width() / 8, 0)), right));
}

// Three files chosen in the open dialog, typed in as a person types them, open as three pages
// in the order chosen.
TEST_F(OpeningPicturesX11, ThreeChosenFilesOpenAsThreePages)
{
    // A folder whose name types without capitals.
    const QString chosenFolder = QDir::tempPath()
        + QStringLiteral("/ombrel-open-%1").arg(QCoreApplication::applicationPid());
    QDir(chosenFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(chosenFolder));
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(50, 70, 210)};
    const QString names[] = {"first.png", "second.png", "third.png"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(twoColours({300 + 20 * i, 200}, colours[i], colours[i])
                        .save(chosenFolder + "/" + names[i]));

    // The dialog runs its own loop; the person at the keyboard acts from inside it.
    bool typed = false;
    QTimer person;
    person.setInterval(100);
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (typed || !dialog || !dialog->isVisible())
            return;
        typed = true;
        person.stop();
        test::spinEventLoop(300ms);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        test::x11::click(centreOf(name));
        type(chosenFolder + "/");
        pressReturn();
        test::spinEventLoop(300ms);
        type(QStringLiteral("\"first.png\" \"second.png\" \"third.png\""));
        pressReturn();
    });
    person.start();
    runFromMenu(QStringLiteral("Open Files…"));
    ASSERT_TRUE(test::waitUntil([this] { return pages().size() == 3; }, 15s));
    EXPECT_TRUE(typed);
    const QList<CanvasView*> shown = pages();
    const int order[] = {0, 1, 2};
    for (int page = 0; page < 3; ++page) {
        const QImage picture = shown[page]->markup().image();
        EXPECT_EQ(picture.width(), 300 + 20 * order[page]) << page;
        EXPECT_TRUE(near(picture.pixel(10, 10), colours[order[page]], 0)) << page;
    }
    // The chosen files stay where they are.
    for (const QString& name : names)
        EXPECT_TRUE(QFile::exists(chosenFolder + "/" + name));
    shownPage(QStringLiteral("three-chosen-files"));
    QDir(chosenFolder).removeRecursively();
}

// A picture kept in the library with its marks, opened from the Recent panel, comes back as the
// unmarked picture with its marks on it, ready to change.
TEST_F(OpeningPicturesX11, ALibraryPictureReopensWithItsMarks)
{
    const QColor left(60, 90, 200), right(240, 240, 240);
    Markup markup(twoColours({800, 500}, left, right));
    Markup::Box box;
    box.rect = QRectF(80, 60, 240, 120);
    box.note = QStringLiteral("Sign in here");
    markup.boxes.push_back(box);
    markup.comment = QStringLiteral("Reopened from the library");
    const QString picture = CaptureStore::newFileURL(false);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(picture).absolutePath()));
    ASSERT_TRUE(markup.flattened().save(picture));
    MarkStore::save(markup, picture);
    CaptureStore::noteChange();

    test::x11::click(centreOf(delegate->buttonPanel()->recentButton()));
    ThumbnailView* tile = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<RecentPanel*>(top);
                if (!panel || !panel->isVisible())
                    continue;
                for (ThumbnailView* view : panel->findChildren<ThumbnailView*>()) {
                    if (view->path() == picture && view->isVisible())
                        tile = view;
                }
            }
            return tile != nullptr;
        },
        10s));
    test::spinEventLoop(300ms);
    test::x11::click(centreOf(tile));

    ASSERT_TRUE(test::waitUntil([this] { return pages().size() == 1; }, 10s));
    const Markup& reopened = pages()[0]->markup();
    EXPECT_EQ(reopened.image().size(), QSize(800, 500));
    // The unmarked picture: no badge or border painted into it.
    EXPECT_TRUE(near(reopened.image().pixel(80, 60), left, 0));
    ASSERT_EQ(reopened.boxes.size(), 1u);
    EXPECT_EQ(reopened.boxes[0].rect, QRectF(80, 60, 240, 120));
    EXPECT_EQ(reopened.boxes[0].note, "Sign in here");
    EXPECT_EQ(reopened.comment, "Reopened from the library");
    shownPage(QStringLiteral("reopened-with-marks"));
}

// What the program copies stays on the desktop's clipboard for other programs after the editor
// that copied it has closed: the program, not the window, owns it. A single JPEG goes on as a
// JPEG, never offered as PNG.
TEST_F(OpeningPicturesX11, WhatTheProgramCopiedStaysOnTheClipboardAfterTheEditorCloses)
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(120, 40, 160));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    ASSERT_TRUE(Clipboard::put(png));
    runFromMenu(QStringLiteral("Paste Image"));
    ASSERT_TRUE(test::waitUntil([this] { return pages().size() == 1; }, 10s));
    EXPECT_EQ(pages()[0]->markup().image().size(), QSize(320, 200));

    const QString jpeg = folder.filePath("photo.jpg");
    ASSERT_TRUE(picture.save(jpeg, "JPEG"));
    ASSERT_TRUE(Clipboard::put(QStringList {jpeg}));
    delegate->editor()->window()->close();
    ASSERT_TRUE(test::waitUntil([this] { return delegate->editor() == nullptr; }, 10s));

    // Another program pastes.
    auto paste = [&](const QString& type) {
        const QString into = folder.filePath("pasted-" + QString(type).replace('/', '-'));
        QProcess reader;
        reader.start(test::binaryDir() + "/peer-clipboard", {"get", type, into});
        if (!test::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 10s))
            return std::optional<QByteArray>();
        QFile file(into);
        if (reader.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(file.readAll());
    };
    QFile original(jpeg);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(paste(QStringLiteral("image/jpeg")), original.readAll());
    EXPECT_EQ(paste(QStringLiteral("image/png")), std::nullopt);
}
