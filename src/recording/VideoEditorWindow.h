#pragma once
#include "recording/VideoEdit.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace ombrel {

class ActionButton;
class OMOrbLoader;
class VideoOverlayView;
class VideoPlayer;

// The window in which the user edits one video: it plays the movie with a scrubber and a time
// readout, shows the pending edit over the picture, offers crop, mute, text notes, captions,
// step numbering and reset, and the outputs (a new version, a GIF, share, copy, send to a
// chat). Every change goes into one pending `VideoEdit` in memory; nothing is written until a
// version is saved or an output needs the changes. One window per file. Main thread only.
class VideoEditorWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the editor of `path`: brings its window to the front when one is open.
    static VideoEditorWindow* open(const QString& path);
    // The editors open now, oldest first.
    static const std::vector<VideoEditorWindow*>& openEditors();

    explicit VideoEditorWindow(const QString& path);
    ~VideoEditorWindow() override;

    QString file() const { return m_file; }
    const VideoEdit& edit() const { return m_edit; }
    const VideoEdit& saved() const { return m_saved; }
    double duration() const { return m_duration; }
    QString status() const;
    QString timeText() const;
    VideoOverlayView* overlay() const { return m_overlay; }
    VideoPlayer* player() const { return m_player; }

    // Where a picture of `picture` size lies in `bounds`, fitted whole and centred.
    static QRectF fittedVideoRect(const QSizeF& picture, const QRectF& bounds);
    // The notes list's height for `count` notes: 34 points a row, 5 between, at most 150.
    static int notesListHeight(int count);
    // `font` of words on the video (measured at 72 dots an inch) for `field` over the video,
    // so its words show as large as the overlay draws them.
    static QFont onScreen(QFont font, const QWidget* field);
    // "Making your GIF… 42%" for a progress of 0.425.
    static QString gifProgressText(double fraction);
    // The edit after undoing step numbering: the notes as they were before, with notes added
    // since appended; crop, mute, captions and their look as they are now.
    static VideoEdit undoneSteps(
        const VideoEdit& before, const VideoEdit& organised, const VideoEdit& now);

    // Commands, as the buttons and keys call them.
    void playOrPause();
    void seek(double seconds);
    void scrubTo(double seconds);
    void toggleCrop();
    void applyCrop(const QRectF& crop);
    void toggleMute();
    void toggleAddText();
    void placeText(const QPointF& point);
    void moveNote(int index, const QPointF& point);
    void setNote(int index, const QString& text);
    void removeNote(int index);
    void endTyping();
    void jumpToNote(int index);
    void organiseSteps();
    void resetEdits();
    void saveVersion();
    void saveAsGif();
    void shareVideo();
    void copyVideo();
    void sendVideo();
    void transcribe();
    void editCaption(int index);
    QMenu* captionMenu(); // made anew from the current style; the caller owns it
    QMenu* languageMenu();
    QMenu* noteStyleMenu(int index);

    // Whether the Save Version button is enabled, the Reset button's title and the like, for
    // the program's own checks.
    QPushButton* button(const QString& title) const;

    // Replaceable questions, for tests: Reset confirmation (true to reset), and the question
    // on closing with changes (0 save, 1 don't save, 2 cancel).
    std::function<bool()> confirmReset;
    std::function<int()> askToSaveOnClose;
    // Shows a saved GIF in the file manager.
    static inline std::function<void(const QString&)> reveal;

signals:
    // Every status message, as it is shown.
    void statusChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void load(const QString& path);
    void refreshTime();
    // Mute and Transcribe are offered only for a movie with sound, and say why otherwise.
    void refreshSoundTools();
    void fitVideo();
    void setEdit(const std::function<void(VideoEdit&)>& change);
    void refreshEdit();
    void setStatus(const QString& text);
    void rebuildNotes();
    void layOutTypingField();
    void layOutCaptionField();
    void saveChanges(std::function<void(const QString&)> then);
    void captionStyleChanged(const std::function<void(CaptionStyle&)>& change, bool custom);
    void withChanges(std::function<void(const QString&)> action);

    QString m_file;
    VideoPlayer* m_player = nullptr;
    QWidget* m_holder = nullptr;
    VideoOverlayView* m_overlay = nullptr;
    VideoEdit m_edit;
    VideoEdit m_saved;
    QSlider* m_scrubber = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    OMOrbLoader* m_workingOrb = nullptr;
    QScrollArea* m_notesScroll = nullptr;
    QWidget* m_notesBox = nullptr;
    QVBoxLayout* m_notesStack = nullptr;
    std::vector<QLineEdit*> m_noteFields;
    double m_duration = 0;
    ActionButton* m_playButton = nullptr;
    QPushButton* m_cropButton = nullptr;
    QPushButton* m_muteButton = nullptr;
    QPushButton* m_textButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_organiseButton = nullptr;
    QPushButton* m_transcribeButton = nullptr;
    QPushButton* m_captionButton = nullptr;
    ActionButton* m_languageAnchor = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_gifButton = nullptr;
    QPushButton* m_shareButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    QLineEdit* m_typingField = nullptr;
    QLineEdit* m_captionField = nullptr;
    std::optional<VideoEdit> m_beforeOrganising;
    VideoEdit m_organised; // the edit just after step numbering
    std::optional<VideoEdit> m_beforeReset;
    int m_saving = 0; // versions being rendered
    bool m_transcribing = false;
};

} // namespace ombrel
