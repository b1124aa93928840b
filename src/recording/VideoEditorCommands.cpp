// The video editor's commands: crop, mute and reset, and the outputs (a new version, a GIF,
// share, copy, send to a chat).
#include "recording/VideoEditorWindow.h"

#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "library/Clipboard.h"
#include "recording/GifExport.h"
#include "recording/NewLibraryFile.h"
#include "recording/VideoOverlayView.h"
#include "recording/VideoRenderer.h"
#include "sending/ChatSender.h"
#include "sending/ShareMenu.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <cmath>

namespace ombrel {

namespace videoeditorcommands {

// Drops only the last suffix, so "clip.v2.mp4" shows as "clip.v2".
QString versionName(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

// Runs one version render and hands its outcome back; the window may be gone by then.
QCoro::Task<> renderVersion(VideoEdit edit, QString source, QString destination,
    std::function<void(std::optional<QString>)> done)
{
    // The callers don't wait for this task, so everything used after the co_await is a by-value
    // parameter kept in the coroutine's frame. A reference to the caller's locals would dangle by
    // the time the render ends.
    const auto failure = co_await VideoRenderer::exportEdit(edit, source, destination);
    done(failure);
}

// Takes its arguments by value for the same reason as renderVersion; progress may be called
// repeatedly before done gets the outcome.
QCoro::Task<> makeGif(VideoEdit edit, QString video, std::function<void(double)> progress,
    std::function<void(GifExport::Outcome)> done)
{
    auto outcome = co_await GifExport::save(edit, video, progress);
    done(outcome);
}

} // namespace videoeditorcommands

using namespace videoeditorcommands;

QString VideoEditorWindow::gifProgressText(double fraction)
{
    // Converting a NaN or infinite value to int is undefined, so those count as 0. The rest is
    // clamped and cut down, not rounded: 0.427 gives 42, 0.999 gives 99, and only a full 1.0 gives
    // 100.
    const int percent = std::isfinite(fraction) ? int(std::clamp(fraction, 0.0, 1.0) * 100) : 0;
    return QStringLiteral("Making your GIF… %1%").arg(percent);
}

// Crop, mute and reset

void VideoEditorWindow::toggleCrop()
{
    // Crop and Add Text both take over clicks on the picture, so choosing one releases the other.
    // setChecked doesn't emit clicked, so toggleAddText doesn't run from here.
    m_textButton->setChecked(false);
    m_overlay->setMode(
        m_cropButton->isChecked() ? VideoOverlayView::Mode::crop : VideoOverlayView::Mode::play);
    if (m_cropButton->isChecked())
        setStatus(tr("Drag on the video around the part to keep."));
}

void VideoEditorWindow::applyCrop(const QRectF& crop)
{
    // The crop is only recorded in the edit; the file on disk is untouched until a render applies
    // it.
    setEdit([&](VideoEdit& e) { e.crop = crop; });
    m_overlay->setMode(VideoOverlayView::Mode::play);
    m_cropButton->setChecked(false);
    setStatus(tr("Cropped. Save Version keeps it, and Reset clears it."));
}

void VideoEditorWindow::toggleMute()
{
    // Flips the edit rather than reading the button; refreshEdit then sets the button, its symbol
    // and the player's sound from the edit.
    setEdit([](VideoEdit& e) { e.isMuted = !e.isMuted; });
    setStatus(
        m_edit.isMuted ? tr("Muted. Save Version removes the sound.") : tr("Sound is back on."));
}

void VideoEditorWindow::resetEdits()
{
    endTyping();
    // While a reset can still be undone, the same button brings the edit back. The copy comes
    // first because refreshEdit empties m_beforeReset.
    if (m_beforeReset) {
        m_edit = *m_beforeReset;
        refreshEdit();
        rebuildNotes();
        setStatus(tr("Your changes are back."));
        Toast::show(tr("Changes brought back"), Toast::defaultSymbol, this);
        return;
    }
    if (!m_edit.hasChanges()) {
        setStatus(tr("Nothing to reset. This is the original."));
        return;
    }
    // With no question installed the reset is refused, so edits are not cleared unasked.
    if (!confirmReset || !confirmReset())
        return;
    VideoEdit aside = m_edit;
    m_beforeOrganising.reset();
    m_edit = VideoEdit {};
    // The caption design survives a reset: a fresh edit starts from the one last chosen.
    m_edit.captionStyle = CaptionStyle::last;
    refreshEdit();
    rebuildNotes();
    // Must follow refreshEdit, which clears m_beforeReset and puts the button's name back to
    // Reset. Set any earlier, the undo would be lost at once.
    m_beforeReset = aside;
    m_resetButton->setText(tr("Undo Reset"));
    m_resetButton->setAccessibleName(tr("Undo Reset"));
    setStatus(tr("Back to the original. Press Undo Reset to bring your changes back."));
    Toast::show(tr("Changes cleared"), Toast::defaultSymbol, this);
}

// Saving and the outputs

void VideoEditorWindow::saveVersion()
{
    endTyping();
    if (!m_edit.hasChanges()) {
        setStatus(tr("Nothing to save yet."));
        return;
    }
    saveChanges({});
}

// Renders the pending edit into a new version beside the work going on in the window. If given,
// then receives the finished file's path, and only after success.
void VideoEditorWindow::saveChanges(std::function<void(const QString&)> then)
{
    const QString source = m_file;
    QString error;
    // The version's name is held for this save alone; it shows in the library only once whole,
    // and a save that fails gives its number back.
    std::shared_ptr<NewLibraryFile> destination = NewLibraryFile::version(source, &error);
    if (!destination) {
        setStatus(tr("Couldn't save: ") + error);
        if (then)
            Toast::warn(tr("Couldn't save your changes, so nothing was sent."), this);
        return;
    }
    // A snapshot of what is being rendered. The user can go on editing meanwhile, and comparing it
    // with m_edit at the end shows whether they did.
    const VideoEdit rendered = m_edit;
    const QString target = destination->path();
    setStatus(tr("Saving ") + versionName(target) + QStringLiteral("…"));
    // A count rather than a flag, because share, copy or send can start another save while one
    // runs. refreshEdit keeps Save Version off until it is back to 0.
    ++m_saving;
    m_saveButton->setEnabled(false);
    QPointer<VideoEditorWindow> self(this);
    // The callback holds a share of destination, which keeps the reserved name alive until the
    // render ends, even if the window closes first.
    renderVersion(rendered, source, destination->writingPath(),
        [self, rendered, source, destination, target, then](auto failure) {
            // A good render still has to be finished under its real name; an error there is
            // handled just like a failed render.
            if (!failure)
                failure = destination->finish();
            if (failure)
                destination->drop(); // its number is free again
            else
                CaptureStore::noteChange();
            // The file is settled by now, with or without a window. What follows concerns the
            // window alone, and then is not run once it has gone.
            if (!self)
                return;
            // Comes before the refreshEdit calls below, which read the count to decide whether
            // Save Version is available.
            --self->m_saving;
            if (failure) {
                self->setStatus(tr("Couldn't save: ") + *failure);
                self->refreshEdit();
                if (then)
                    Toast::warn(tr("Couldn't save your changes, so nothing was sent."), self);
                return;
            }
            // For example, two saves start on the same video and the first to end loads its
            // version. The second then finds m_file changed and must not pull the window away from
            // it.
            if (self->m_file != source) {
                // Another save has already moved the window on to its version.
                self->refreshEdit();
                self->setStatus(tr("Saved as ") + versionName(target) + QStringLiteral("."));
            } else if (self->m_edit == rendered) {
                // Everything pending is in the new version: start afresh on it.
                self->m_edit = VideoEdit {};
                self->m_edit.captionStyle = CaptionStyle::last;
                // The empty edit becomes the saved state, so nothing counts as pending on the new
                // version.
                self->m_saved = self->m_edit;
                self->m_beforeOrganising.reset();
                self->refreshEdit();
                self->rebuildNotes();
                self->load(target);
                self->setStatus(tr("Saved as ") + versionName(target) + QStringLiteral("."));
            } else {
                // Changes were made while it rendered: keep them, pending on the video shown,
                // so that nothing the user did is lost; the next save includes everything.
                self->m_saved = rendered;
                self->refreshEdit();
                self->setStatus(tr("Saved as ") + versionName(target)
                    + tr(". Your newer changes are kept: Save Version again to keep them too."));
            }
            if (then)
                then(target);
        });
}

// Makes the GIF from the current file plus the pending edit, without saving a version first, so
// the edit stays pending afterwards.
void VideoEditorWindow::saveAsGif()
{
    endTyping();
    const VideoEdit edit = m_edit;
    // Off until the outcome arrives, so a window makes one GIF at a time.
    m_gifButton->setEnabled(false);
    setStatus(tr("Making your GIF…"));
    QPointer<VideoEditorWindow> self(this);
    makeGif(
        edit, m_file,
        [self](double fraction) {
            if (self)
                self->setStatus(gifProgressText(fraction));
        },
        [self](GifExport::Outcome outcome) {
            if (!self)
                return;
            self->m_gifButton->setEnabled(true);
            if (outcome.error) {
                self->setStatus(tr("Couldn't make the GIF: ") + *outcome.error);
                Toast::warn(tr("Couldn't save the GIF. Please try again."), self);
                return;
            }
            self->setStatus(
                tr("Saved as ") + QFileInfo(outcome.path).fileName() + QStringLiteral("."));
            Toast::show(tr("Saved as GIF."), Toast::defaultSymbol, self);
            if (reveal)
                reveal(outcome.path);
        });
}

// Hands action a file that contains the pending edit: at once if nothing needs rendering,
// otherwise when saveChanges succeeds.
void VideoEditorWindow::withChanges(std::function<void(const QString&)> action)
{
    endTyping();
    // Both tests matter. After a version was saved mid-edit and the edit then reset, m_edit
    // differs from m_saved but asks for nothing, so the file shown is already right.
    if (m_edit.hasChanges() && m_edit != m_saved) {
        Toast::show(tr("Saving your changes…"), QStringLiteral("hourglass"), this);
        saveChanges(std::move(action));
        return;
    }
    action(m_file);
}

void VideoEditorWindow::shareVideo()
{
    // The action may run long after this call returns, once a render is done, so it holds the
    // window weakly.
    QPointer<VideoEditorWindow> self(this);
    withChanges([self](const QString& path) {
        if (!self)
            return;
        QMenu* menu = ShareMenu::make(QStringList {path}, self->m_shareButton);
        if (!menu)
            return;
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(self->m_shareButton->mapToGlobal(QPoint(0, self->m_shareButton->height() + 4)));
    });
}

void VideoEditorWindow::copyVideo()
{
    QPointer<VideoEditorWindow> self(this);
    withChanges([self](const QString& path) {
        Clipboard::put(QStringList {path});
        Toast::show(tr("Copied"), Toast::defaultSymbol, self ? self.data() : nullptr);
    });
}

void VideoEditorWindow::sendVideo()
{
    // Also reached by Ctrl+Return through the window's eventFilter.
    withChanges([](const QString& path) { ChatSender::send({QUrl::fromLocalFile(path)}); });
}

} // namespace ombrel
