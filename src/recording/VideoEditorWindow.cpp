/*
 * Builds and runs the editor window for one video: the picture with its overlay, the scrubber, the
 * tools and the output buttons. Pending changes live in m_edit and don't touch the file; setEdit
 * alters them, and refreshEdit then passes them to the overlay, the player and the buttons. The
 * player reports back through callbacks set in build, which must therefore run before load opens a
 * movie. Comparing m_edit with m_saved tells whether there is something to save, both for the Save
 * Version button and on closing. Transcription runs as a coroutine and returns through a weak
 * pointer, since the window may close first.
 */
#include "recording/VideoEditorWindow.h"

#include "kit/ActionButton.h"
#include "kit/AppLogo.h"
#include "kit/GlassView.h"
#include "kit/OM.h"
#include "kit/OMAppHeader.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"
#include "kit/Toast.h"
#include "recording/RecordingClock.h"
#include "recording/SpeechReader.h"
#include "recording/VideoOverlayView.h"
#include "recording/VideoPlayer.h"
#include "sending/ChatSender.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace ombrel {

namespace videoeditorwindow {

// The open windows, in the order they were made. The list doesn't own them: the constructor adds a
// window, and closeEvent or the destructor takes it out.
std::vector<VideoEditorWindow*>& editors()
{
    static std::vector<VideoEditorWindow*> list;
    return list;
}

// The slider counts milliseconds: exact enough to reach every picture of a movie.
constexpr double sliderScale = 1000.0;

// An unknown symbol gives an empty icon, so the button shows its title alone. The colour is
// resolved for the widget the icon is drawn on.
QIcon symbolIcon(const QString& name, const QWidget* widget)
{
    const auto image = OMSymbol::image(name, 15);
    if (!image)
        return {};
    return QIcon(QPixmap::fromImage(image->image(OM::text().resolve(widget), 2)));
}

QPushButton* toolButton(
    const QString& title, const QString& symbol, const QString& tip, bool toggle, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setIcon(symbolIcon(symbol, parent));
    button->setToolTip(tip);
    button->setAccessibleName(title);
    button->setCheckable(toggle);
    // A click on a tool leaves the keyboard focus where it was, even in a field being typed in.
    // Commands that need the typing finished therefore call endTyping themselves.
    button->setFocusPolicy(Qt::NoFocus);
    // A QIcon can't tell which symbol it came from, so the name is kept beside it; setSymbol
    // changes both together.
    button->setProperty("symbol", symbol);
    return button;
}

void setSymbol(QPushButton* button, const QString& symbol)
{
    button->setIcon(symbolIcon(symbol, button));
    button->setProperty("symbol", symbol);
}

QString baseName(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

} // namespace videoeditorwindow

// The words on the video are measured at 72 dots an inch (a point is a point of the view); a
// field typing them over the video shows them the same size whatever the screen's resolution.
QFont VideoEditorWindow::onScreen(QFont font, const QWidget* field)
{
    // A 24 point font on a 96 dpi screen becomes 18 points, which is 24 pixels there, the same as
    // 24 points at 72 dpi. The lower bound of 1 avoids dividing by zero.
    font.setPointSizeF(font.pointSizeF() * 72.0 / std::max(1, field->logicalDpiY()));
    return font;
}

namespace videoeditorwindow {

// Asks the desktop's file manager, over the session bus, to show the file selected in its folder.
void standardReveal(const QString& path)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList {QUrl::fromLocalFile(path).toString()} << QString();
    // Sent without waiting, so a slow or absent file manager can't hold up the window. The reply
    // is dropped, and a failure goes unreported.
    QDBusConnection::sessionBus().asyncCall(call);
}

// The path and both callbacks are copies held by the coroutine, as transcribe returns while the
// speech is still being read.
QCoro::Task<> readWords(QString video, std::function<void(const QString&)> update,
    std::function<void(SpeechReader::Result)> done)
{
    auto result = co_await SpeechReader::words(QUrl::fromLocalFile(video), update);
    done(result);
}

} // namespace videoeditorwindow

using namespace videoeditorwindow;

const std::vector<VideoEditorWindow*>& VideoEditorWindow::openEditors()
{
    return editors();
}

// Keeps to one window per file: a video already being edited is brought forward instead of opened
// twice.
VideoEditorWindow* VideoEditorWindow::open(const QString& path)
{
    // Both sides are made absolute, so a relative and a full path to a file match. Symbolic links
    // are not resolved, so a link and its target count as two files.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (VideoEditorWindow* editor : editors()) {
        if (QFileInfo(editor->file()).absoluteFilePath() == wanted) {
            editor->show();
            editor->raise();
            editor->activateWindow();
            return editor;
        }
    }
    // Nobody has to keep or delete the returned window: WA_DeleteOnClose disposes of it.
    auto* editor = new VideoEditorWindow(wanted);
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

VideoEditorWindow::VideoEditorWindow(const QString& path)
    : QWidget(nullptr, Qt::Window)
    , m_file(path)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("VideoEditorWindow"));
    resize(980, 720);
    setMinimumSize(680, 500);
    setWindowTitle(baseName(path));
    OMWindow::style(this);
    // Shared by the editors and filled only when empty, so a function put there earlier is kept.
    if (!reveal)
        reveal = standardReveal;
    // The question is a replaceable function, so resetEdits doesn't depend on a message box.
    // Cancel, or closing the box with Escape, returns false.
    confirmReset = [this] {
        QMessageBox box(QMessageBox::Warning, tr("Reset all your changes?"),
            tr("Reset all your changes?"), QMessageBox::NoButton, this);
        box.setInformativeText(tr("This removes the crop, mute, text and captions."));
        auto* reset = box.addButton(tr("Reset"), QMessageBox::DestructiveRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        return box.clickedButton() == reset;
    };
    askToSaveOnClose = [this] {
        QMessageBox box(QMessageBox::Question, windowTitle(),
            tr("Save your changes as a new version?"), QMessageBox::NoButton, this);
        box.setInformativeText(tr("Your original video stays as it is either way."));
        auto* save = box.addButton(tr("Save Version"), QMessageBox::AcceptRole);
        auto* drop = box.addButton(tr("Don't Save"), QMessageBox::DestructiveRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        // The answers closeEvent works with: 0 saves, 1 closes without saving, 2 stays open.
        // Dismissing the box falls under 2, so it never discards changes.
        return box.clickedButton() == save ? 0 : box.clickedButton() == drop ? 1 : 2;
    };
    editors().push_back(this);
    // Needed before build, which hands the player to the picture widget and sets its callbacks.
    m_player = new VideoPlayer(this);
    build();
    // Installed on the application, so the shortcuts work whichever of the window's widgets has
    // the focus. eventFilter then has to sort out keys meant for other windows.
    qApp->installEventFilter(this);
    // Comes last: the movie's length and first picture arrive through callbacks that build has
    // set.
    load(path);
}

VideoEditorWindow::~VideoEditorWindow()
{
    // closeEvent has normally done both already. They are repeated for a window deleted without
    // being closed, and doing them twice has no effect.
    qApp->removeEventFilter(this);
    std::erase(editors(), this);
}

// Used for painting the picture and for placing the overlay, so crops, text and captions line up
// with the pixels shown.
QRectF VideoEditorWindow::fittedVideoRect(const QSizeF& picture, const QRectF& bounds)
{
    return VideoPlayer::fitted(picture, bounds);
}

QString VideoEditorWindow::status() const
{
    return m_statusLabel->text();
}

QString VideoEditorWindow::timeText() const
{
    return m_timeLabel->text();
}

// Searches by the title now on the button, in the current language, and returns null when none
// matches. After a reset, for example, that button is found as "Undo Reset", not "Reset".
QPushButton* VideoEditorWindow::button(const QString& title) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == title)
            return b;
    return nullptr;
}

void VideoEditorWindow::build()
{
    auto* glass = new GlassView(0, this);
    glass->setObjectName(QStringLiteral("videoEditorContent"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(glass);

    auto* page = new QVBoxLayout(glass);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new QWidget(glass);
    // One less than the toolbar's height, because the hairline below supplies the last pixel.
    header->setFixedHeight(int(OMWindow::toolbarHeight) - 1);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(84, 0, 16, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(AppLogo::header(20, header));
    auto* videoWord = new QLabel(tr("Video"), header);
    videoWord->setFont(OMType::label());
    QPalette wordColours = videoWord->palette();
    wordColours.setColor(QPalette::WindowText, OM::text3().resolve(this));
    videoWord->setPalette(wordColours);
    headerRow->addWidget(videoWord);
    headerRow->addStretch(1);
    page->addWidget(header);
    auto* hairline = new QFrame(glass);
    hairline->setFrameShape(QFrame::HLine);
    hairline->setFixedHeight(1);
    page->addWidget(hairline);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    page->addLayout(column, 1);

    // The picture: the player paints the current frame, the overlay lies on it.
    class Screen : public QWidget {
    public:
        // Borrows the player; both belong to the window.
        Screen(VideoPlayer* player, QWidget* parent)
            : QWidget(parent)
            , m_player(player)
        {
            // Promises Qt that paintEvent covers every pixel, so nothing is erased beforehand and
            // playback doesn't flicker. The fill with the window colour keeps that promise in the
            // corners outside the rounded shape.
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.fillRect(rect(), palette().window());
            QPainterPath clip;
            clip.addRoundedRect(QRectF(rect()), 8, 8);
            // Black shows wherever the picture doesn't reach, and over the whole area until there
            // is a first frame.
            painter.fillPath(clip, Qt::black);
            painter.setClipPath(clip);
            const QImage& picture = m_player->picture();
            if (!picture.isNull())
                painter.drawImage(fittedVideoRect(picture.size(), QRectF(rect())), picture);
        }

    private:
        VideoPlayer* m_player;
    };
    m_holder = new Screen(m_player, glass);
    m_holder->setObjectName(QStringLiteral("videoPicture"));
    m_holder->setMinimumHeight(200);
    m_holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_overlay = new VideoOverlayView(m_holder);
    m_overlay->setEdit(m_edit);
    column->addWidget(m_holder, 1);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(10);
    m_playButton = new ActionButton(
        QStringLiteral("play.fill"), tr("Play or pause"), std::nullopt, 28,
        [this] { playOrPause(); }, glass);
    m_playButton->setAccessibleName(tr("Play or pause"));
    controls->addWidget(m_playButton);
    m_scrubber = new QSlider(Qt::Horizontal, glass);
    m_scrubber->setRange(0, 10);
    m_scrubber->setToolTip(tr("Drag to any moment in the video"));
    m_scrubber->setAccessibleName(tr("Drag to any moment in the video"));
    m_scrubber->setTracking(true);
    m_scrubber->setFocusPolicy(Qt::NoFocus);
    // valueChanged also fires when code moves the handle. Only a drag by the user may seek, or
    // playback would keep pausing itself through scrubTo.
    connect(m_scrubber, &QSlider::valueChanged, this, [this](int value) {
        if (m_scrubber->isSliderDown())
            scrubTo(value / sliderScale);
    });
    // Covers moves without a drag, such as a click in the groove. The signal comes before value is
    // updated, so the new place is read from sliderPosition: 1500 seeks to 1.5 seconds.
    connect(m_scrubber, &QSlider::actionTriggered, this, [this](int) {
        if (!m_scrubber->isSliderDown())
            scrubTo(m_scrubber->sliderPosition() / sliderScale);
    });
    controls->addWidget(m_scrubber, 1);
    m_timeLabel = new QLabel(QStringLiteral("00:00 / 00:00"), glass);
    m_timeLabel->setFont(OMType::number(12, OMType::Weight::medium));
    m_timeLabel->setAccessibleName(tr("Time"));
    controls->addWidget(m_timeLabel);
    column->addLayout(controls);

    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    m_cropButton = toolButton(tr("Crop"), QStringLiteral("crop"),
        tr("Drag on the video around the part to keep"), true, glass);
    // clicked reports presses only, unlike toggled. Code can therefore set the button's checked
    // state, as applyCrop does, without running the command again. The checked state has already
    // flipped when the command reads it.
    connect(m_cropButton, &QPushButton::clicked, this, [this] { toggleCrop(); });
    m_muteButton = toolButton(tr("Mute"), QStringLiteral("speaker.slash"),
        tr("Remove the sound from the saved version"), true, glass);
    connect(m_muteButton, &QPushButton::clicked, this, [this] { toggleMute(); });
    m_textButton = toolButton(tr("Add Text"), QStringLiteral("text.bubble"),
        tr("Pause on a frame, then click where the text should go"), true, glass);
    connect(m_textButton, &QPushButton::clicked, this, [this] { toggleAddText(); });
    m_transcribeButton = toolButton(tr("Transcribe"), QStringLiteral("waveform"),
        tr("Turn everything you said into captions, using this computer's own speech "
           "recognition"),
        false, glass);
    connect(m_transcribeButton, &QPushButton::clicked, this, [this] { transcribe(); });
    m_languageAnchor = new ActionButton(
        QStringLiteral("globe"), tr("Choose the language Transcribe listens for"), std::nullopt, 28,
        [this] {
            QMenu* menu = languageMenu();
            // The menu is built afresh for each press, so its ticks are current, and it is deleted
            // when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_languageAnchor->mapToGlobal(QPoint(0, m_languageAnchor->height() + 4)));
        },
        glass);
    m_languageAnchor->setAccessibleName(tr("Choose the language Transcribe listens for"));
    m_captionButton = toolButton(tr("Caption Design"), QStringLiteral("captions.bubble"),
        tr("Choose how your captions look: design, position, font, size, colour and background"),
        false, glass);
    m_captionButton->setEnabled(false);
    connect(m_captionButton, &QPushButton::clicked, this, [this] {
        QMenu* menu = captionMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_captionButton->mapToGlobal(QPoint(0, m_captionButton->height() + 4)));
    });
    m_organiseButton = toolButton(tr("Organise Steps"), QStringLiteral("list.number"),
        tr("Puts your text in time order, numbers the steps, and lines them up"), false, glass);
    connect(m_organiseButton, &QPushButton::clicked, this, [this] { organiseSteps(); });
    m_resetButton = toolButton(tr("Reset"), QStringLiteral("arrow.uturn.backward"),
        tr("Clear the crop, mute, text and captions"), false, glass);
    connect(m_resetButton, &QPushButton::clicked, this, [this] { resetEdits(); });
    for (QWidget* w : {static_cast<QWidget*>(m_cropButton), static_cast<QWidget*>(m_muteButton),
             static_cast<QWidget*>(m_textButton), static_cast<QWidget*>(m_transcribeButton)})
        tools->addWidget(w);
    // Pulls the globe up to Transcribe, which it belongs to: a spacer of 2 - 8 = -6 added to the
    // usual gap of 8 leaves 2.
    tools->addSpacing(2 - tools->spacing());
    for (QWidget* w :
        {static_cast<QWidget*>(m_languageAnchor), static_cast<QWidget*>(m_captionButton),
            static_cast<QWidget*>(m_organiseButton), static_cast<QWidget*>(m_resetButton)})
        tools->addWidget(w);
    m_workingOrb = new OMOrbLoader(16, OMOrbLoader::Mode::spin, glass);
    m_workingOrb->setToolTip(tr("Working"));
    m_workingOrb->setAccessibleName(tr("Working"));
    m_workingOrb->hide();
    tools->addWidget(m_workingOrb);
    m_statusLabel = new QLabel(tr("Play, then pause on a frame to add text."), glass);
    m_statusLabel->setObjectName(QStringLiteral("videoStatus"));
    m_statusLabel->setFont(OMType::label());
    m_statusLabel->setWordWrap(true);
    // Ignoring the text's own width keeps a long status from widening the window; it wraps in the
    // room left over.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusLabel->setAccessibleName(tr("Status"));
    tools->addWidget(m_statusLabel, 1);
    column->addLayout(tools);

    m_notesScroll = new QScrollArea(glass);
    m_notesScroll->setFrameShape(QFrame::NoFrame);
    m_notesScroll->setWidgetResizable(true);
    m_notesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_notesScroll->setAccessibleName(tr("Text on the video"));
    // Has no parent here because setWidget below hands it to the scroll area, which then owns it.
    m_notesBox = new QWidget();
    m_notesStack = new QVBoxLayout(m_notesBox);
    m_notesStack->setContentsMargins(0, 0, 0, 0);
    m_notesStack->setSpacing(5);
    m_notesStack->setAlignment(Qt::AlignTop);
    m_notesScroll->setWidget(m_notesBox);
    // With no height and hidden, the list takes no room from the picture at the start.
    m_notesScroll->setFixedHeight(0);
    m_notesScroll->hide();
    column->addWidget(m_notesScroll);

    auto* outputs = new QHBoxLayout();
    outputs->setSpacing(8);
    outputs->addStretch(1);
    m_saveButton = toolButton(tr("Save Version"), QStringLiteral("square.and.arrow.down"),
        tr("Save your changes as the next version. The original stays as it is."), false, glass);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveVersion(); });
    m_gifButton = toolButton(tr("Save as GIF"), QStringLiteral("photo.stack"),
        tr("Save this video, with your changes, as a looping GIF to drop into a chat, doc or "
           "issue"),
        false, glass);
    connect(m_gifButton, &QPushButton::clicked, this, [this] { saveAsGif(); });
    m_shareButton = toolButton(tr("Share"), QStringLiteral("square.and.arrow.up"),
        tr("Email, a chat, Bluetooth, or save to a drive"), false, glass);
    connect(m_shareButton, &QPushButton::clicked, this, [this] { shareVideo(); });
    m_copyButton = toolButton(tr("Copy"), QStringLiteral("doc.on.doc"),
        tr("Copy this video, with your changes, so you can paste it anywhere"), false, glass);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyVideo(); });
    // Whether the tip says "and sends it" is read once, while the window is built.
    m_sendButton = toolButton(tr("Send to Chat"), QString(),
        tr("Click into your chat's message box first, then press this (or Ctrl+Return). It "
           "pastes this video")
            + (ChatSender::pressesEnter() ? tr(" and sends it.") : QStringLiteral(".")),
        false, glass);
    m_sendButton->setDefault(true);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { sendVideo(); });
    for (QPushButton* b : {m_saveButton, m_gifButton, m_shareButton, m_copyButton, m_sendButton})
        outputs->addWidget(b);
    column->addLayout(outputs);

    // Makes the fields that lie over the video. They are children of the overlay, so the boxes it
    // works out can be used as their geometry directly.
    auto floatingField = [this](const QString& tip) {
        auto* field = new QLineEdit(m_overlay);
        field->hide();
        field->setFrame(false);
        field->setToolTip(tip);
        field->setAccessibleName(tip);
        field->installEventFilter(this);
        return field;
    };
    m_typingField = floatingField(tr("Type your text. Press Return when you're done."));
    // textEdited fires for typing but not for setText, so filling the field from code doesn't
    // write back into the edit. The field's "note" property says which note the words go to.
    connect(m_typingField, &QLineEdit::textEdited, this, [this](const QString& text) {
        setNote(m_typingField->property("note").toInt(), text);
        layOutTypingField();
    });
    m_captionField = floatingField(tr("Change the words. Press Return when you're done."));
    m_captionField->setAlignment(Qt::AlignCenter);
    connect(m_captionField, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto index = m_overlay->editingCaption();
        // Checked at each keystroke, because a transcription that ends while the field is open
        // replaces the captions and may leave fewer of them.
        if (!index || *index >= int(m_edit.captions.size()))
            return;
        setEdit([&](VideoEdit& e) { e.captions[size_t(*index)].text = text; });
        layOutCaptionField();
    });

    QPointer<VideoEditorWindow> self(this);
    m_overlay->onCrop = [self](const QRectF& crop) {
        if (self)
            self->applyCrop(crop);
    };
    m_overlay->onPlaceText = [self](const QPointF& point) {
        if (self)
            self->placeText(point);
    };
    m_overlay->onMoveNote = [self](int index, const QPointF& point) {
        if (self)
            self->moveNote(index, point);
    };
    m_overlay->onEditCaption = [self](int index) {
        if (self)
            self->editCaption(index);
    };

    m_player->onLoaded = [this](double duration, bool) {
        m_duration = duration;
        // Rounded up so that the end can be reached: 12.3456 seconds gives 12346. The floor of
        // 0.01 seconds keeps a range of at least 10 steps when the length is reported as 0.
        m_scrubber->setMaximum(int(std::ceil(std::max(duration, 0.01) * sliderScale)));
        refreshTime();
        fitVideo();
        refreshSoundTools();
    };
    // Repaints for each new picture. The overlay's time is set here only when the video stands
    // still and nobody is dragging; during playback onTick does it, and during a drag seek does.
    m_player->onPicture = [this] {
        m_holder->update();
        if (!m_scrubber->isSliderDown() && !m_player->rate())
            m_overlay->setCurrentTime(m_player->currentTime());
    };
    m_player->onTick = [this] { refreshTime(); };
    m_player->onRate = [this] {
        const bool paused = m_player->rate() == 0;
        // Queued, so the overlay and the time are updated after the player has finished its own
        // rate change. The paused state is read now and carried along, and the call is dropped if
        // the window is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, paused] {
                m_overlay->setPaused(paused);
                refreshTime();
            },
            Qt::QueuedConnection);
    };
    m_overlay->setPaused(true);
    // Brings the mute button, the overlay and Save Version in line with the edit before the window
    // is first shown.
    refreshEdit();
}

// Switches the window to another file, at the start and after a save. It leaves m_edit alone, so a
// caller that wants a fresh edit must set it first.
void VideoEditorWindow::load(const QString& path)
{
    m_file = path;
    setWindowTitle(baseName(path));
    // The old length no longer holds; the new one comes with onLoaded.
    m_duration = 0;
    m_player->open(path);
    // The sound setting belongs to the edit, so it is applied again to the movie just opened.
    m_player->setMuted(m_edit.isMuted);
}

void VideoEditorWindow::refreshSoundTools()
{
    // Known only once the movie is read; until then both are offered.
    const bool silent = m_player->isLoaded() && m_player->facts().soundCodec.isEmpty();
    m_muteButton->setEnabled(!silent);
    m_muteButton->setToolTip(silent ? tr("This video has no sound to remove.")
                                    : tr("Remove the sound from the saved version"));
    // Two separate reasons to be off. Asking for both here means a movie that finishes loading
    // can't turn the button back on while a transcription runs.
    m_transcribeButton->setEnabled(!silent && !m_transcribing);
    m_transcribeButton->setToolTip(silent
            ? tr("This video has no sound to turn into captions.")
            : tr("Turn everything you said into captions, using this computer's own speech "
                 "recognition"));
}

// Brings the overlay, scrubber, time label and play button in line with the player. It runs on
// ticks, on loading and on rate changes, so it has to be cheap and repeatable.
void VideoEditorWindow::refreshTime()
{
    const double t = m_player->currentTime();
    // A time that isn't a number would spoil the slider's value and the label, so they keep what
    // they last showed.
    if (!std::isfinite(t))
        return;
    m_overlay->setCurrentTime(t);
    // An empty rectangle, or one filling the whole holder, may date from before the picture's size
    // was known, so the fit is worked out again.
    if (m_overlay->videoRect().isEmpty() || m_overlay->videoRect() == QRectF(m_holder->rect()))
        fitVideo();
    // During a drag the handle belongs to the user; setting it here would pull it from under the
    // pointer.
    if (!m_scrubber->isSliderDown()) {
        // Keeps this move from being announced as a change of value. The time is rounded to the
        // nearest step, so 1.2346 seconds becomes 1235.
        const QSignalBlocker quiet(m_scrubber);
        m_scrubber->setValue(int(std::lround(t * sliderScale)));
    }
    m_timeLabel->setText(RecordingClock::formatTime(t) + QStringLiteral(" / ")
        + RecordingClock::formatTime(m_duration));
    m_playButton->setSymbol(
        m_player->rate() > 0 ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
}

// Lays the overlay over the whole holder and tells it which part the video fills. The open typing
// fields follow, since their places and font sizes come from the overlay.
void VideoEditorWindow::fitVideo()
{
    m_overlay->setGeometry(m_holder->rect());
    m_overlay->setVideoRect(fittedVideoRect(m_player->pictureSize(), QRectF(m_holder->rect())));
    layOutTypingField();
    layOutCaptionField();
}

void VideoEditorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Qt would otherwise lay the children out later, and fitVideo would measure the holder at its
    // old size.
    if (layout())
        layout()->activate();
    fitVideo();
}

void VideoEditorWindow::playOrPause()
{
    if (m_player->rate() > 0) {
        m_player->pause();
    } else {
        // Within 0.05 seconds of the end counts as finished, so pressing play starts again from
        // the beginning. In a 10 second video that is from 9.95 on.
        if (m_player->currentTime() >= m_duration - 0.05)
            m_player->seek(0);
        m_player->play();
    }
    refreshTime();
}

void VideoEditorWindow::seek(double seconds)
{
    m_player->seek(seconds);
    // Reads the time back from the player instead of trusting the request, so the overlay shows
    // what belongs to the player's actual position.
    m_overlay->setCurrentTime(m_player->currentTime());
}

void VideoEditorWindow::scrubTo(double seconds)
{
    // Paused first, so the video stays on the chosen moment instead of running on from it.
    m_player->pause();
    seek(seconds);
}

// Handles keys in a fixed order: ending the typing, sending, then play or pause. Returning true
// swallows the key; whatever isn't handled goes on to its widget.
bool VideoEditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Return and Escape both end typing on the video, keeping what was typed; Ctrl+Return still
    // sends, below.
    const bool plainReturn = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((watched == m_typingField || watched == m_captionField)
        && (key->key() == Qt::Key_Escape || plainReturn)) {
        // Ends the typing but not the window's other work, and swallows the key so that it
        // triggers nothing else.
        endTyping();
        return true;
    }
    // The filter sees keys for the whole application. Those for other windows pass through, and so
    // do all keys while a modal dialog is open.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || QApplication::activeModalWidget())
        return QWidget::eventFilter(watched, event);
    // Only the window's own widgets see each key once: skip the window object's forwardings.
    if (watched != QApplication::focusWidget() && QApplication::focusWidget() && watched != this)
        return QWidget::eventFilter(watched, event);
    // Enter on the number pad carries the keypad modifier; masking it out makes both Enter keys
    // behave alike.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && modifiers == Qt::ControlModifier) {
        sendVideo();
        return true;
    }
    // Past this point keys are playback shortcuts, and in a text field a space has to remain a
    // space. Sending is tested above so that Ctrl+Return works while typing too.
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        return QWidget::eventFilter(watched, event);
    if (key->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
        // Holding the key down would flip between play and pause, so repeats do nothing. They are
        // still swallowed.
        if (!key->isAutoRepeat())
            playOrPause();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VideoEditorWindow::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
    // The working orb is driven by the wording: it shows while the status contains the ellipsis
    // character. A message for running work needs a real "…", not three dots, and a final message
    // must not contain one, or the orb keeps turning.
    m_workingOrb->setVisible(text.contains(QChar(0x2026)));
    emit statusChanged(text);
}

// The usual way to change the edit. Changing m_edit directly means calling refreshEdit afterwards,
// or the overlay, player and buttons fall behind.
void VideoEditorWindow::setEdit(const std::function<void(VideoEdit&)>& change)
{
    change(m_edit);
    refreshEdit();
}

void VideoEditorWindow::refreshEdit()
{
    // A refresh withdraws the offer to undo a reset, so bringing back the older edit can't
    // overwrite changes made since.
    if (m_beforeReset) {
        m_beforeReset.reset();
        m_resetButton->setText(tr("Reset"));
        m_resetButton->setAccessibleName(tr("Reset"));
    }
    m_overlay->setEdit(m_edit);
    m_player->setMuted(m_edit.isMuted);
    m_muteButton->setChecked(m_edit.isMuted);
    setSymbol(m_muteButton,
        m_edit.isMuted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.slash"));
    // Off while a version renders, and off when nothing differs from what was last saved.
    m_saveButton->setEnabled(m_saving == 0 ? m_edit != m_saved : false);
}

// Captions

void VideoEditorWindow::transcribe()
{
    setStatus(tr("Listening to your whole video…"));
    // Set before the refresh, which reads it to switch the button off, so a second run can't start
    // over this one.
    m_transcribing = true;
    refreshSoundTools();
    QPointer<VideoEditorWindow> self(this);
    readWords(
        m_file,
        [self](const QString& update) {
            if (self)
                self->setStatus(update);
        },
        [self](SpeechReader::Result result) {
            if (!self)
                return;
            // Cleared before looking at the result, so a failure also gives the button back.
            self->m_transcribing = false;
            self->refreshSoundTools();
            if (result.failure) {
                // An unsupported language isn't worth a warning or a retry, so its description
                // goes in the status alone.
                if (result.failure->code == SpeechReader::unsupportedCode) {
                    // Only English can be read on this computer: say so, as dictation does.
                    self->setStatus(result.failure->description);
                    return;
                }
                self->setStatus(tr("Couldn't transcribe. Please try again. (")
                    + result.failure->description + QStringLiteral(")"));
                Toast::warn(tr("Couldn't transcribe. Please try again."), self);
                return;
            }
            const auto captions = VideoEdit::captionsFrom(result.words);
            if (captions.empty()) {
                self->setStatus(tr("No speech found in this video."));
                return;
            }
            // Replaces the whole set of captions, including any changed by hand, but leaves their
            // design as it is.
            self->setEdit([&](VideoEdit& e) { e.captions = captions; });
            self->rebuildNotes();
            self->setStatus(QString::number(captions.size())
                + tr(" captions added. Pause and click one to change it."));
        });
}

QMenu* VideoEditorWindow::languageMenu()
{
    auto* menu = new QMenu(this);
    // A heading rather than a choice, hence disabled.
    menu->addAction(tr("Transcribe Language"))->setEnabled(false);
    const auto current = SpeechReader::language();
    QPointer<VideoEditorWindow> self(this);
    for (const auto& row : SpeechReader::languages()) {
        QAction* a = menu->addAction(row.name);
        a->setCheckable(true);
        a->setChecked(row.code == current);
        // The row is captured by value because the menu outlives this loop. The language is a
        // setting of the reader, not of this window, so it is stored even if the window has gone.
        connect(a, &QAction::triggered, menu, [self, row] {
            SpeechReader::setLanguage(row.code);
            if (self)
                self->setStatus(tr("Transcribe will listen for ") + row.name + QStringLiteral("."));
        });
    }
    return menu;
}

// Applies one choice from the caption menu. With custom set, the result no longer matches a named
// look, so it is marked "Custom" and no preset claims the tick.
void VideoEditorWindow::captionStyleChanged(
    const std::function<void(CaptionStyle&)>& change, bool custom)
{
    setEdit([&](VideoEdit& e) {
        change(e.captionStyle);
        if (custom)
            e.captionStyle.look = QStringLiteral("Custom");
    });
    // Remembered for the whole program: an edit started after a reset or a save takes this design.
    CaptionStyle::last = m_edit.captionStyle;
    // An open caption field has to take on the new font, colours and place as well.
    layOutCaptionField();
}

QMenu* VideoEditorWindow::captionMenu()
{
    auto* menu = new QMenu(this);
    // A copy for setting the ticks. The choices themselves act on the edit as it is when they are
    // clicked.
    const CaptionStyle style = m_edit.captionStyle;
    QPointer<VideoEditorWindow> self(this);
    // Turns a change to the style into a handler that a menu action can keep; it does nothing once
    // the window has gone.
    auto choose = [self](std::function<void(CaptionStyle&)> change, bool custom) {
        return [self, change, custom] {
            if (self)
                self->captionStyleChanged(change, custom);
        };
    };
    for (const CaptionStyle& preset : CaptionStyle::looks()) {
        QAction* a = menu->addAction(preset.look);
        a->setCheckable(true);
        a->setChecked(preset.look == style.look);
        connect(a, &QAction::triggered, menu,
            choose(
                [preset](CaptionStyle& s) {
                    // A look sets the text style and the bar's width but not the position, so
                    // captions moved elsewhere stay there.
                    s.look = preset.look;
                    s.fullWidth = preset.fullWidth;
                    s.text = preset.text;
                },
                false));
    }
    menu->addSeparator();
    // Builds one submenu of names. When current is empty, or isn't among the names, nothing is
    // ticked.
    auto submenu = [&](const QString& title, const std::vector<QString>& names,
                       const std::optional<QString>& current,
                       std::function<void(CaptionStyle&, const QString&)> set, bool custom) {
        QMenu* sub = menu->addMenu(title);
        for (const QString& name : names) {
            QAction* a = sub->addAction(name);
            a->setCheckable(true);
            a->setChecked(current == name);
            connect(a, &QAction::triggered, menu,
                choose([set, name](CaptionStyle& s) { set(s, name); }, custom));
        }
    };
    submenu(
        tr("Position"), CaptionStyle::positions(), style.position,
        [](CaptionStyle& s, const QString& n) { s.position = n; }, false);
    submenu(
        tr("Font"), VideoTextStyle::fonts(), style.text.font,
        [](CaptionStyle& s, const QString& n) { s.text.font = n; }, true);
    std::vector<QString> sizeNames;
    std::optional<QString> sizeNow;
    for (const auto& [name, value] : VideoTextStyle::sizes()) {
        sizeNames.push_back(name);
        // Ticks the first name whose value equals the style's size exactly; a size outside the
        // table leaves the submenu without a tick.
        if (!sizeNow && value == style.text.size)
            sizeNow = name;
    }
    submenu(
        tr("Size"), sizeNames, sizeNow,
        [](CaptionStyle& s, const QString& n) {
            // The name is looked up again on the click, and 1.0 stands if the table doesn't have
            // it.
            s.text.size = 1.0;
            for (const auto& [name, value] : VideoTextStyle::sizes())
                if (name == n)
                    s.text.size = value;
        },
        true);
    std::vector<QString> colourNames, backNames;
    for (const auto& entry : VideoTextStyle::colors())
        colourNames.push_back(entry.first);
    for (const auto& entry : VideoTextStyle::backgrounds())
        backNames.push_back(entry.first);
    submenu(
        tr("Text Colour"), colourNames, style.text.color,
        [](CaptionStyle& s, const QString& n) { s.text.color = n; }, true);
    submenu(
        tr("Background"), backNames, style.text.background,
        [](CaptionStyle& s, const QString& n) { s.text.background = n; }, true);
    submenu(
        tr("Background Shape"), {tr("Full Bar"), tr("Fits the Words")},
        style.fullWidth ? tr("Full Bar") : tr("Fits the Words"),
        [](CaptionStyle& s, const QString& n) { s.fullWidth = n == QStringLiteral("Full Bar"); },
        true);
    menu->addSeparator();
    connect(menu->addAction(tr("Remove Captions")), &QAction::triggered, menu, [self] {
        if (!self)
            return;
        // The field may be open on one of the captions about to go, so it is closed before they
        // are cleared.
        self->endTyping();
        self->setEdit([](VideoEdit& e) { e.captions.clear(); });
        self->rebuildNotes();
    });
    return menu;
}

// Opens the field over one caption. The index comes from the overlay's click and is checked
// against the captions there are now.
void VideoEditorWindow::editCaption(int index)
{
    if (index < 0 || index >= int(m_edit.captions.size()))
        return;
    // Finishes any earlier typing before the field is given to another caption.
    endTyping();
    // Otherwise playback would run past the caption while its words are being changed.
    m_player->pause();
    m_overlay->setEditingCaption(index);
    m_captionField->setText(m_edit.captions[size_t(index)].text);
    layOutCaptionField();
    m_captionField->show();
    m_captionField->setFocus();
    setStatus(tr("Change the words, then press Return."));
}

void VideoEditorWindow::layOutCaptionField()
{
    // Does nothing when no caption is being edited, so fitVideo and the style changes can call it
    // without checking.
    const auto index = m_overlay->editingCaption();
    if (!index || *index < 0 || *index >= int(m_edit.captions.size()))
        return;
    const auto layout = m_overlay->captionLayout(*index);
    m_captionField->setFont(onScreen(layout.words.attributes.font, m_captionField));
    // A style without a background still gets one here, black at alpha 140 of 255, to keep the
    // typed words readable over the picture.
    const QColor back = m_edit.captionStyle.text.backgroundColor().value_or(QColor(0, 0, 0, 140));
    // The colours are written with their alpha, as #AARRGGBB, so a see-through background stays
    // see-through in the field.
    m_captionField->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background: %2; }")
            .arg(layout.words.attributes.color.name(QColor::HexArgb), back.name(QColor::HexArgb)));
    // Two pixels taller at the top and bottom, then rounded outwards to whole pixels. A box from
    // 100.4 to 130.4 becomes 98.4 to 132.4 and is laid out from 98 to 133.
    m_captionField->setGeometry(layout.box.adjusted(0, -2, 0, 2).toAlignedRect());
}

void VideoEditorWindow::closeEvent(QCloseEvent* event)
{
    // Comes first, so that the question below is decided with the typing finished.
    endTyping();
    if (m_edit != m_saved && m_edit.hasChanges()) {
        // With no question installed, the window closes without saving.
        const int answer = askToSaveOnClose ? askToSaveOnClose() : 1;
        if (answer != 1) {
            if (answer == 0)
                saveVersion();
            // Saving keeps the window open as well: the render only begins here, and its result or
            // error is shown in this window. The user closes it again afterwards.
            event->ignore();
            return;
        }
    }
    m_player->pause();
    // Deletion after a close is deferred, so the window leaves the filter and the list right away.
    // Otherwise open could find it and hand back a window about to disappear.
    qApp->removeEventFilter(this);
    std::erase(editors(), this);
    event->accept();
}

} // namespace ombrel
