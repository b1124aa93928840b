#pragma once

#include "library/CaptureStore.h"
#include "library/RecentListing.h"
#include "library/RecentTileSize.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace ombrel {

class ActionButton;
class GlassView;
class OMAppHeader;
class OMButton;
class OMSegmented;
class RecentCell;

// The floating "Recent" panel of the capture library: the library's files, newest first, in
// day groups of tiles, with search, tile sizes, trash with Undo, clean-up and Share All. Made
// once per run and hidden, never destroyed, when closed.
class RecentPanel : public QWidget {
    Q_OBJECT
public:
    // `listNow`: the library is read and the tiles built at once; otherwise the first show()
    // reads it, off the main thread, and builds the tiles when it comes.
    explicit RecentPanel(QWidget* parent = nullptr, bool listNow = true);
    ~RecentPanel() override;

    // How a tile opens a file. `onOpenPicture` reopens a picture with its saved marks (set by
    // the app at launch; nothing happens while unset); `onViewFile` opens a file in the
    // desktop's default application; `onOpenVideo` opens a video in the video editor.
    static inline std::function<void(const QString&)> onOpenPicture;
    static std::function<void(const QString&)> onViewFile;
    static inline std::function<void(const QString&)> onOpenVideo;
    // Where tiles and the panel hand files on for sending into the last chat.
    static inline std::function<void(const QStringList&)> onSendToChat;
    // Whether the send handed on last is still on its way (the chat coming forward, the paste).
    static inline std::function<bool()> sendIsUnderWay;
    // The share menu for files, anchored under a button; the panel pops it up and frees it.
    static inline std::function<QMenu*(const QStringList&, QWidget*)> onMakeShareMenu;
    // The header's help and settings buttons.
    static inline std::function<void()> onShowHelp;
    static inline std::function<void()> onShowSettings;
    // Asks before a bulk trash; replaceable so tests need no modal dialog.
    static inline std::function<bool(QWidget*, const QString& message, const QString& informative)>
        confirm;

    static inline const QString positionKey = QStringLiteral("recentPanelPosition");
    static inline const QString barPanelID = QStringLiteral("com.ombrel.capture.panel");
    static constexpr double narrowestCell = RecentListing::narrowestCell;

    static QString dayTitle(
        const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
    // Placement rules in screen space (y up); see PanelPlacement.
    static QRectF frame(double width, double height, const QRectF& beside, const QRectF& in);
    static QRectF dockedFrame(
        QSizeF size, const QRectF& beside, const QRectF& in, double margin = 12);
    static double width();
    static double wantedWidth();
    // The panel's width for tiles of `tilesWidth`: never narrower than its widest state needs,
    // so that it keeps one width whatever it shows.
    double panelWidth(double tilesWidth) const;
    double panelWidth() const;

    // Shows a short message over `panel` (or the screen), as a warning when it is a problem.
    static void tell(QWidget* panel, const QString& text, const QString& symbol, bool problem);
    static void share(const QStringList& files, QWidget* anchor);
    static void sendToChat(const QStringList& files);

    void show(QWidget* beside);
    // Shows the panel with `file`, just added to the library, among its tiles: a search that
    // would hide it is cleared.
    void showNew(const QString& file, QWidget* beside);
    void toggle(QWidget* beside);
    void reload();

    // Moves one file to the Trash with Undo for 8 seconds.
    void trash(const QString& path);
    // Asks, then moves the files to the Trash ("That's <description>.").
    void confirmTrash(const QStringList& files, const QString& description);
    void undoTrash();
    void forgetTrashed();
    void shareAll();
    // The clean-up menu, built afresh; `showCleanUp` pops it up under its button.
    QMenu* cleanUpMenu();
    void showCleanUp();
    void sizeChosen(int index);

    // What the panel shows, for tests and assistive technology.
    const RecentListing& listing() const { return m_listing; }
    QString countText() const;
    QString lastMessage() const { return m_lastMessage; }
    bool isUndoShown() const;
    std::optional<std::pair<QString, QString>> lastTrashed() const { return m_lastTrashed; }
    int shownColumns() const { return m_shownColumns; }
    int reloadCount() const { return m_reloadCount; }
    QList<RecentCell*> cells() const;
    QVBoxLayout* list() const { return m_list; }
    QLineEdit* searchField() const { return m_searchField; }
    OMButton* undoButton() const { return m_undoButton; }
    OMButton* shareAllButton() const { return m_shareAllButton; }
    ActionButton* clearButton() const { return m_clearButton; }
    int columns(RecentTileSize size) const;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void searchChanged();
    void reloadSoon();
    // `staged`: only the tiles the panel shows at first are built now, the rest a few at a
    // time on the following turns of the event loop.
    void rebuild(bool freshListing, bool staged = false);
    void appendMore(int batch);
    void buildRestLater();
    // Reads the library on a worker, then rebuilds with what it found.
    void listInBackground();
    RecentCell* cell(const QString& path, qreal thumbnailHeight);
    void placeFrame(const QRectF& screenFrame, bool animated);
    int steadyWidth(const QLayout* search, const QLayout* footer) const;
    QRectF screenFrame() const;
    void say(const QString& text, const QString& symbol, bool problem);
    void fitHeader();
    void fitFooter();

    QVBoxLayout* m_list = nullptr;
    QWidget* m_document = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_countLabel = nullptr;
    // The header's row, its logo and name, and its "Recent".
    QWidget* m_headerRow = nullptr;
    OMAppHeader* m_product = nullptr;
    QLabel* m_title = nullptr;
    ActionButton* m_clearButton = nullptr;
    OMButton* m_undoButton = nullptr;
    OMButton* m_shareAllButton = nullptr;
    ActionButton* m_settingsButton = nullptr;
    int m_steadyWidth = 0;
    QLineEdit* m_searchField = nullptr;
    OMSegmented* m_sizeControl = nullptr;
    GlassView* m_glass = nullptr;

    std::optional<std::pair<QString, QString>> m_lastTrashed; // (in the trash, original)
    quint64 m_undoGeneration = 0;
    bool m_isPlacing = false;
    int m_shownColumns = 0;
    bool m_reloadWaiting = false;
    int m_reloadCount = 0;
    bool m_buildingLater = false;
    bool m_isListing = false;
    std::optional<std::vector<CaptureStore::Item>> m_listed;
    QString m_lastMessage;

    std::vector<CaptureStore::Item> m_library;
    RecentListing m_listing;
    QHash<QString, RecentCell*> m_cells;
    QHash<QString, RecentCell*> m_keptCells;
    // Tiles are built as the list scrolls, so a search that finds thousands stays quick.
    size_t m_nextGroup = 0;
    qsizetype m_nextFile = 0;
    int m_builtFiles = 0;
    int m_builtColumns = 1;
    qreal m_builtHeight = 112;
    static inline bool hasTidied = false;
};

} // namespace ombrel
