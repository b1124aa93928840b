#include "library/RecentPanel.h"

#include "kit/ActionButton.h"
#include "kit/AppLogo.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OM.h"
#include "kit/OMAppHeader.h"
#include "kit/OMButton.h"
#include "kit/OMEmptyState.h"
#include "kit/OMLabel.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSegmented.h"
#include "kit/OMType.h"
#include "kit/SegmentTips.h"
#include "kit/Toast.h"
#include "library/DayHeader.h"
#include "library/DayTitle.h"
#include "library/FlippedView.h"
#include "library/LibrarySearchIndex.h"
#include "library/PanelPlacement.h"
#include "library/RecentCell.h"
#include "library/Thumbnails.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OmbrelSpace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace ombrel {

std::function<void(const QString&)> RecentPanel::onViewFile
    = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

namespace {

// How many tiles one step of building the list adds; a step of building the rest after an
// opening (each tile is a dozen widgets: a few of them per turn keep the panel responsive).
constexpr int buildBatch = CaptureStore::panelLimit;
constexpr int laterBatch = 4;

bool barHoldsColumn()
{
    return OmbrelSpace::barColumn();
}

// The free part of the screen at this Qt-space point, in screen space (y up).
QRectF freeAreaAt(const QPointF& qtPoint)
{
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty())
        return QRectF(0, 0, 1280, 800);
    return OmbrelSpace::free(space.screenContaining(space.fromQt(qtPoint)).value_or(0));
}

// Lets the panel be moved by dragging any bare part of its glass.
class BackgroundMover : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && widget && widget->window()->windowHandle()) {
                widget->window()->windowHandle()->startSystemMove();
                return true;
            }
        }
        return false;
    }
};

} // namespace

RecentPanel::RecentPanel(QWidget* parent, bool listNow)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(barPanelID);
    setWindowTitle(QStringLiteral("Recent"));
    // See-through only where a compositor can show it; opaque glass otherwise.
    kit::makeGlassWindow(this);
    setMinimumSize(std::min(300, int(wantedWidth())), 400);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, false, false});

    m_glass = new GlassView(OMRadius::dialog, this);
    m_glass->setTone(GlassView::Tone::window);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_glass);
    m_glass->installEventFilter(new BackgroundMover(this));

    auto* content = new QVBoxLayout(m_glass);
    content->setContentsMargins(0, 12, 0, 10);
    content->setSpacing(0);

    // Header: the product, "Recent", and help, settings, folder and close.
    auto* header = new QHBoxLayout;
    header->setSpacing(2);
    auto* product = AppLogo::header(20);
    auto* title = new QLabel(QStringLiteral("Recent"));
    title->setFont(OMType::label());
    OM::setTextInk(title, OM::text3());
    // Words are never cut: where the row is short of room they step aside (see fitHeader()).
    for (QWidget* words :
        {static_cast<QWidget*>(product->nameLabel()), static_cast<QWidget*>(title)})
        words->setMinimumWidth(words->sizeHint().width());
    m_product = product;
    m_title = title;
    header->addWidget(product);
    header->addSpacing(6);
    header->addWidget(title);
    header->addStretch(1);
    QPointer<RecentPanel> self(this);
    header->addWidget(new ActionButton(
        QStringLiteral("questionmark.circle"), QStringLiteral("Help and what this can do"), [] {
            if (onShowHelp)
                onShowHelp();
        }));
    m_settingsButton = new ActionButton(
        QStringLiteral("gearshape"), QStringLiteral("Settings (Ctrl+comma)"), [] {
            if (onShowSettings)
                onShowSettings();
        });
    header->addWidget(m_settingsButton);
    header->addWidget(new ActionButton(
        QStringLiteral("folder"), QStringLiteral("Show the folder in the file manager"), [] {
            const QString folder = CaptureStore::folder();
            QDir().mkpath(folder);
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        }));
    header->addWidget(new ActionButton(QStringLiteral("xmark"), QStringLiteral("Close"), [self] {
        if (self)
            self->hide();
    }));
    auto* headerRow = new QWidget;
    headerRow->setFixedHeight(46 - 14);
    headerRow->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    m_headerRow = headerRow;

    // Search and tile size.
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setToolTip(QStringLiteral("Finds pictures by what you wrote on them, the day, "
                                             "or the kind, such as video or yesterday"));
    m_searchField->setClearButtonEnabled(true);
    // Room for a word or two beside the clear button, at every tile size.
    m_searchField->setMinimumWidth(
        m_searchField->fontMetrics().horizontalAdvance(QStringLiteral("yesterday video")) + 40);
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchChanged(); });
    std::vector<std::optional<QString>> symbols;
    QStringList tips;
    for (RecentTileSize::Value value : RecentTileSize::allCases) {
        symbols.emplace_back(RecentTileSize(value).symbol());
        tips << RecentTileSize(value).name() + QStringLiteral(" pictures");
    }
    m_sizeControl
        = new OMSegmented(QStringList(4, QString()), symbols, RecentTileSize::current().rawValue());
    m_sizeControl->setToolTip(QStringLiteral("How big the pictures are"));
    m_sizeControl->setAccessibleName(QStringLiteral("Picture size"));
    tipSegments(m_sizeControl, tips);
    m_sizeControl->onChange = [self](int index) {
        if (self)
            self->sizeChosen(index);
    };
    auto* search = new QHBoxLayout;
    search->setSpacing(6);
    search->addWidget(m_searchField, 1);
    search->addWidget(m_sizeControl, 0);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(12, 0, 12, 0);
    top->setSpacing(8);
    top->addWidget(headerRow);
    top->addLayout(search);
    content->addLayout(top);
    content->addSpacing(10);

    // The scrolling list.
    // The list paints nothing behind its tiles: the panel's glass shows through. (No style
    // sheet: it would make the scroll area fill, and a fill that Qt takes for opaque is not
    // painted under, which leaves the list black where no compositor runs.)
    m_document = new FlippedView;
    m_document->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_document);
    m_list->setContentsMargins(12, 0, 12, 0);
    m_list->setSpacing(10);
    m_list->addStretch(1);
    m_scroll = new QScrollArea;
    m_scroll->setWidget(m_document);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 400)
            appendMore(buildBatch);
    });
    content->addWidget(m_scroll, 1);
    content->addSpacing(8);

    // Footer.
    m_countLabel = new QLabel;
    m_countLabel->setFont(OMType::number(11, OMType::Weight::medium));
    // "3 items" on one line: the count is short, and a wrapping label would give way to the
    // buttons down to a word per line.
    m_countLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    OM::setTextInk(m_countLabel, OM::text2());
    m_undoButton = new OMButton(QStringLiteral("Undo"), OMButton::Kind::quiet,
        OMButton::Size::small, QStringLiteral("arrow.uturn.backward"), [self] {
            if (self)
                self->undoTrash();
        });
    m_undoButton->setToolTip(QStringLiteral("Bring back what you just moved to the Trash"));
    m_undoButton->hide();
    m_shareAllButton = new OMButton(QStringLiteral("Share All"), OMButton::Kind::secondary,
        OMButton::Size::small, QStringLiteral("square.and.arrow.up"), [self] {
            if (self)
                self->shareAll();
        });
    m_shareAllButton->setToolTip(QStringLiteral("Send or save everything at once"));
    m_clearButton = new ActionButton(
        QStringLiteral("clock.badge.xmark"), QStringLiteral("Clean Up…"), OM::danger(), 28, [self] {
            if (self)
                self->showCleanUp();
        });
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(4);
    // The buttons keep their whole labels: "Share All" is never cut to "Share Al".
    for (QWidget* button : {static_cast<QWidget*>(m_undoButton),
             static_cast<QWidget*>(m_shareAllButton), static_cast<QWidget*>(m_clearButton)})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    footer->addWidget(m_countLabel, 1);
    footer->addWidget(m_undoButton);
    footer->addWidget(m_shareAllButton);
    footer->addWidget(m_clearButton);
    content->addLayout(footer);

    m_steadyWidth = steadyWidth(search, footer);
    setMinimumWidth(std::max(minimumWidth(), m_steadyWidth));
    resize(int(panelWidth()), 560);

    Notifications::observe(CaptureStore::didChange, this, [this](const Notice&) { reloadSoon(); });
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this, [this, title] {
        OM::setTextInk(title, OM::text3());
        OM::setTextInk(m_countLabel, OM::text2());
    });
    if (listNow)
        reload();
}

RecentPanel::~RecentPanel() = default;

QString RecentPanel::dayTitle(const QDateTime& date, const QDateTime& now)
{
    return ombrel::dayTitle(date, now);
}

QRectF RecentPanel::frame(double width, double height, const QRectF& beside, const QRectF& in)
{
    return PanelPlacement::frame(width, height, beside, in);
}

QRectF RecentPanel::dockedFrame(QSizeF size, const QRectF& beside, const QRectF& in, double margin)
{
    return PanelPlacement::dockedFrame(size, beside, in, margin);
}

double RecentPanel::width()
{
    return RecentTileSize::current().width();
}

double RecentPanel::wantedWidth()
{
    const double wanted = width();
    if (!barHoldsColumn())
        return wanted;
    return std::min(wanted, OmbrelSpace::barColumnWidth());
}

double RecentPanel::panelWidth(double tilesWidth) const
{
    return std::max(tilesWidth, double(m_steadyWidth));
}

double RecentPanel::panelWidth() const
{
    return panelWidth(wantedWidth());
}

// The width the panel needs in its widest state, so that it keeps one width through all of
// them: the search row with the field's least room, and the footer with Undo shown beside a
// long count. (The narrowest tiles' panel is narrower than that with this desktop's fonts.)
int RecentPanel::steadyWidth(const QLayout* search, const QLayout* footer) const
{
    const int insets = 24;
    int searchRow = insets + m_searchField->minimumWidth() + search->spacing();
    searchRow += m_sizeControl->sizeHint().width();
    int footerRow
        = insets + m_countLabel->fontMetrics().horizontalAdvance(QStringLiteral("9999 items"));
    for (QWidget* part : {static_cast<QWidget*>(m_undoButton),
             static_cast<QWidget*>(m_shareAllButton), static_cast<QWidget*>(m_clearButton)})
        footerRow += footer->spacing() + part->sizeHint().width();
    return std::max(searchRow, footerRow);
}

void RecentPanel::tell(QWidget* panel, const QString& text, const QString& symbol, bool problem)
{
    if (auto* recent = qobject_cast<RecentPanel*>(panel))
        recent->m_lastMessage = text;
    if (problem)
        Toast::warn(text, panel);
    else
        Toast::show(text, symbol.isEmpty() ? Toast::defaultSymbol : symbol, panel, false);
}

void RecentPanel::say(const QString& text, const QString& symbol, bool problem)
{
    tell(this, text, symbol, problem);
}

void RecentPanel::share(const QStringList& files, QWidget* anchor)
{
    if (!onMakeShareMenu)
        return;
    QMenu* menu = onMakeShareMenu(files, anchor);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QCursor::pos());
}

void RecentPanel::sendToChat(const QStringList& files)
{
    if (onSendToChat)
        onSendToChat(files);
}

int RecentPanel::columns(RecentTileSize size) const
{
    const double contentWidth = m_glass ? m_glass->width() : QWidget::width();
    return RecentListing::columns(contentWidth, size.columns());
}

QString RecentPanel::countText() const
{
    return m_countLabel->text();
}

bool RecentPanel::isUndoShown() const
{
    return !m_undoButton->isHidden();
}

QList<RecentCell*> RecentPanel::cells() const
{
    return m_document->findChildren<RecentCell*>();
}

void RecentPanel::reload()
{
    rebuild(true);
}

void RecentPanel::searchChanged()
{
    // Typing changes no file: the listing of the last reload stands until the library posts
    // a change, which reloads afresh.
    rebuild(false);
}

void RecentPanel::rebuild(bool freshListing, bool staged)
{
    m_reloadWaiting = false;
    ++m_reloadCount;
    const QDateTime now = QDateTime::currentDateTime();

    // Take the tiles out for reuse; drop everything else.
    for (RecentCell* cell : std::as_const(m_cells))
        cell->setParent(nullptr);
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    m_keptCells.clear();

    if (freshListing) {
        m_library = m_listed ? std::move(*m_listed) : CaptureStore::listing();
        m_listed.reset();
        LibrarySearchIndex::shared().startRound();
        if (!hasTidied) {
            hasTidied = true;
            QStringList all;
            for (const CaptureStore::Item& item : m_library)
                all.append(item.path);
            Thumbnails::tidy(all);
        }
    }
    const RecentListing previous = std::move(m_listing);
    m_listing = RecentListing::make(
        m_library, m_searchField->text(), now, freshListing ? nullptr : &previous);
    m_countLabel->setText(m_listing.countText);
    m_clearButton->setEnabled(m_listing.libraryHasFiles());
    m_shareAllButton->setEnabled(m_listing.libraryHasFiles());

    m_nextGroup = 0;
    m_nextFile = 0;
    m_builtFiles = 0;
    if (!m_listing.shown.isEmpty()) {
        const RecentTileSize size = RecentTileSize::current();
        m_builtColumns = columns(size);
        m_shownColumns = m_builtColumns;
        m_builtHeight = size.thumbnailHeight();
        if (staged) {
            // The rows that show at first (the panel's height in tiles, and one more), now.
            const int rows = int(std::ceil(size.height() / (m_builtHeight + 40))) + 1;
            appendMore(std::max(rows * m_builtColumns, laterBatch));
            buildRestLater();
        } else {
            appendMore(buildBatch);
        }
        if (isVisible()) {
            QList<QWidget*> first;
            for (int i = 0; i < m_list->count() - 1 && first.size() < 12; ++i) {
                if (QWidget* widget = m_list->itemAt(i)->widget())
                    first.append(widget);
            }
            OMMotion::stagger(first);
        }
    } else {
        QWidget* empty;
        if (m_listing.noMatchText) {
            auto* label = new QLabel(*m_listing.noMatchText);
            label->setFont(OMType::body());
            label->setAlignment(Qt::AlignCenter);
            wrapsWords(label);
            OM::setTextInk(label, OM::text2());
            empty = new QWidget;
            auto* inset = new QVBoxLayout(empty);
            inset->setContentsMargins(12, 30, 12, 20);
            inset->addWidget(label);
        } else {
            empty = new QWidget;
            auto* inset = new QVBoxLayout(empty);
            inset->setContentsMargins(12, 44, 12, 20);
            inset->addWidget(new OMEmptyState(QStringLiteral("photo.on.rectangle.angled"),
                QStringLiteral("Nothing here yet"),
                QStringLiteral("Recordings, and pictures you copy, send or close with marks on "
                               "them, will wait here.")));
        }
        m_list->insertWidget(m_list->count() - 1, empty);
        OMMotion::stagger({empty});
    }

    // Tiles not placed again are done with.
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it) {
        if (!m_keptCells.contains(it.key()))
            it.value()->deleteLater();
    }
    m_cells = m_keptCells;
}

void RecentPanel::buildRestLater()
{
    if (m_buildingLater)
        return;
    m_buildingLater = true;
    QTimer::singleShot(0, this, [this] {
        m_buildingLater = false;
        if (m_nextGroup >= m_listing.groups.size() || m_builtFiles >= buildBatch)
            return;
        appendMore(laterBatch);
        buildRestLater();
    });
}

void RecentPanel::appendMore(int batch)
{
    const auto& groups = m_listing.groups;
    if (m_nextGroup >= groups.size())
        return;
    int added = 0;
    QPointer<RecentPanel> self(this);
    while (m_nextGroup < groups.size() && added < batch) {
        const RecentListing::Group& group = groups[m_nextGroup];
        if (m_nextFile == 0) {
            const QStringList files = group.files;
            const QString description = group.trashDescription();
            m_list->insertWidget(m_list->count() - 1,
                new DayHeader(
                    group.title, group.date, int(files.size()), [self, files, description] {
                        if (self)
                            self->confirmTrash(files, description);
                    }));
        }
        while (m_nextFile < group.files.size() && added < batch) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            for (int column = 0; column < m_builtColumns; ++column) {
                if (m_nextFile < group.files.size()) {
                    layout->addWidget(
                        cell(group.files[m_nextFile], m_builtHeight), 1, Qt::AlignTop);
                    ++m_nextFile;
                    ++added;
                } else {
                    // A short last row keeps its tiles as wide as the others.
                    auto* pad = new QWidget;
                    pad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                    layout->addWidget(pad, 1);
                }
            }
            m_list->insertWidget(m_list->count() - 1, row);
        }
        if (m_nextFile >= group.files.size()) {
            ++m_nextGroup;
            m_nextFile = 0;
        }
    }
    m_builtFiles += added;
    if (m_nextGroup >= groups.size() && m_listing.limitNote) {
        auto* note = new QLabel(*m_listing.limitNote);
        note->setFont(OMType::small());
        note->setAlignment(Qt::AlignCenter);
        wrapsWords(note);
        OM::setTextInk(note, OM::text3());
        m_list->insertWidget(m_list->count() - 1, note);
    }
}

RecentCell* RecentPanel::cell(const QString& path, qreal thumbnailHeight)
{
    const QString key = path + QLatin1Char('|') + QString::number(thumbnailHeight, 'f', 1)
        + QLatin1Char('|') + QString::number(CaptureStore::modified(path).toMSecsSinceEpoch());
    RecentCell* cell = m_cells.value(key);
    if (cell)
        cell->refreshTime();
    else
        cell = new RecentCell(path, thumbnailHeight);
    m_keptCells.insert(key, cell);
    return cell;
}

void RecentPanel::reloadSoon()
{
    if (m_reloadWaiting)
        return;
    m_reloadWaiting = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reloadWaiting && isVisible())
                rebuild(true);
        },
        Qt::QueuedConnection);
}

QRectF RecentPanel::screenFrame() const
{
    return ScreenSpace::current().fromQt(QRectF(geometry()));
}

void RecentPanel::placeFrame(const QRectF& frame, bool animated)
{
    Q_UNUSED(animated);
    m_isPlacing = true;
    // The smallest tile size is narrower than what a person may drag the panel down to, but
    // never narrower than the panel's widest state needs.
    setMinimumWidth(std::max(std::min(300, int(frame.width())), m_steadyWidth));
    setGeometry(ScreenSpace::current().toQt(frame).toRect());
    m_isPlacing = false;
}

void RecentPanel::listInBackground()
{
    if (m_isListing)
        return;
    m_isListing = true;
    // Ten thousand pictures take a tenth of a second or more to list: the panel shows at once,
    // with the tiles it has, and takes the fresh listing when it comes.
    auto* watcher = new QFutureWatcher<std::vector<CaptureStore::Item>>(this);
    connect(
        watcher, &QFutureWatcher<std::vector<CaptureStore::Item>>::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_isListing = false;
            m_listed = watcher->result();
            m_reloadWaiting = false;
            rebuild(true, true);
        });
    watcher->setFuture(QtConcurrent::run([] { return CaptureStore::listing(); }));
}

void RecentPanel::show(QWidget* beside)
{
    listInBackground();
    m_reloadWaiting = false;
    if (!barHoldsColumn()) {
        const ScreenSpace space = ScreenSpace::current();
        const QRectF anchorQt
            = beside ? QRectF(beside->frameGeometry()) : QRectF(QCursor::pos(), QSizeF(1, 1));
        const QRectF anchor = space.fromQt(anchorQt);
        const QRectF area = freeAreaAt(anchorQt.center());
        const RecentTileSize size = RecentTileSize::current();
        QRectF frame = PanelPlacement::frame(panelWidth(size.width()), size.height(), anchor, area);
        // A remembered place wins when it still fits some screen's free area; anything
        // unreadable or off every screen is ignored.
        const QString stored = Defaults::standard().string(positionKey);
        if (const auto point = Defaults::pointFromString(stored)) {
            const QRectF wanted(*point, frame.size());
            for (size_t i = 0; i < space.screens().size(); ++i) {
                const QRectF free
                    = freeAreaAt(QRectF(space.screens()[i].availableGeometry).center());
                if (free.contains(wanted)) {
                    frame = wanted;
                    break;
                }
            }
        }
        placeFrame(frame, false);
    }
    QWidget::show();
    m_searchField->setFocus(Qt::OtherFocusReason); // typing searches at once
    WindowPolicy::raise(this);
    if (beside && beside->isVisible())
        WindowPolicy::raise(beside);
}

void RecentPanel::showNew(const QString& file, QWidget* beside)
{
    const QString query = m_searchField->text();
    if (!query.trimmed().isEmpty()
        && CaptureStore::search(query, QStringList {file}, QDateTime::currentDateTime()).isEmpty())
        m_searchField->clear();
    show(beside);
}

void RecentPanel::toggle(QWidget* beside)
{
    if (isVisible())
        hide();
    else
        show(beside);
}

void RecentPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_isPlacing || !isVisible() || barHoldsColumn())
        return;
    Defaults::standard().set(positionKey, Defaults::stringFromPoint(screenFrame().topLeft()));
}

// The row holds the logo, the product's name, "Recent" and four buttons when there is room. At
// narrower widths (the small tiles' panel is narrower than all of them) words step aside whole,
// never cut: "Recent" first (it is also the window's title), then the name, which the logo's
// tooltip still gives; "Recent" comes back where it fits without the name.
void RecentPanel::fitHeader()
{
    // Measured from the parts (a layout's hint lags behind parts just hidden or shown).
    QLayout* row = m_headerRow->layout();
    const int spacing = row->spacing();
    int fixed = m_product->iconView()->sizeHint().width();
    for (QWidget* part : m_headerRow->findChildren<ActionButton*>(Qt::FindDirectChildrenOnly))
        fixed += spacing + part->sizeHint().width();
    QWidget* name = m_product->nameLabel();
    const int nameWidth = m_product->layout()->spacing() + name->sizeHint().width();
    // "Recent" with the 6-point gap before it and the spacing on both sides.
    const int titleWidth = 6 + 2 * spacing + m_title->sizeHint().width();
    // The row spans the panel less the top block's two 12-point insets. (width() here is the
    // tile size's.)
    const int room = QWidget::width() - 24;
    const bool showName = fixed + nameWidth <= room;
    const bool showTitle = fixed + (showName ? nameWidth : 0) + titleWidth <= room;
    name->setHidden(!showName);
    m_title->setHidden(!showTitle);
}

void RecentPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeader();
    if (m_listing.shown.isEmpty())
        return;
    if (columns(RecentTileSize::current()) != m_shownColumns)
        rebuild(false);
}

void RecentPanel::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void RecentPanel::sizeChosen(int index)
{
    const auto size = RecentTileSize::fromRawValue(index);
    if (!size)
        return;
    RecentTileSize::setCurrent(*size);
    if (!barHoldsColumn()) {
        const QRectF current = screenFrame();
        const QRectF area = freeAreaAt(QRectF(geometry()).center());
        const double w = panelWidth(size->width());
        const double h = std::min(area.height() - 40, std::max(size->height(), current.height()));
        double x = current.center().x() > area.center().x() ? current.x() + current.width() - w
                                                            : current.x();
        x = std::max(x, area.x());
        x = std::min(x, area.x() + area.width() - w);
        double y = current.y() + current.height() - h; // the top edge stays
        y = std::max(y, area.y());
        y = std::min(y, area.y() + area.height() - h);
        placeFrame(QRectF(x, y, w, h), isVisible() && !OMMotion::isStill());
    } else {
        resize(int(panelWidth()), height());
    }
    rebuild(false);
}

void RecentPanel::trash(const QString& path)
{
    const std::optional<QString> trashed = CaptureStore::moveToTrash(path);
    if (!trashed) {
        say(QStringLiteral(
                "Couldn't move it to the Trash. It may have been moved or opened elsewhere."),
            {}, true);
        return;
    }
    m_lastTrashed = std::make_pair(*trashed, path);
    m_undoButton->show();
    fitFooter();
    const quint64 generation = ++m_undoGeneration;
    OMMotion::clock().after(8, this, [this, generation] {
        if (generation == m_undoGeneration)
            forgetTrashed();
    });
    say(QStringLiteral("Moved to Trash"), QStringLiteral("trash"), false);
}

void RecentPanel::fitFooter()
{
    // The narrowest tiles make a panel narrower than the footer with Undo in it: the panel
    // widens rather than cut "Share All" or break the count over two lines, and stays on its
    // screen as it does.
    layout()->activate();
    const int needed = layout()->minimumSize().width();
    if (width() >= needed)
        return;
    // It grows away from the screen's nearer side, where the floating buttons it sits beside
    // are. (A larger minimum alone would grow it to the right.)
    QRect frame = geometry();
    setMinimumWidth(needed);
    const QRect room = screen() ? screen()->availableGeometry() : frame;
    if (frame.center().x() > room.center().x())
        frame.setLeft(frame.right() + 1 - needed);
    else
        frame.setWidth(needed);
    frame.moveLeft(
        std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - needed)));
    setGeometry(frame);
}

void RecentPanel::forgetTrashed()
{
    ++m_undoGeneration; // cancels the pending timeout
    m_lastTrashed.reset();
    m_undoButton->hide();
}

void RecentPanel::undoTrash()
{
    if (!m_lastTrashed)
        return;
    const auto [trashed, original] = *m_lastTrashed;
    forgetTrashed();
    if (CaptureStore::restore(trashed, original))
        say(QStringLiteral("Put back"), QStringLiteral("arrow.uturn.backward.circle.fill"), false);
    else
        say(QStringLiteral("Couldn't put it back. Look for it in the Trash."), {}, true);
}

void RecentPanel::confirmTrash(const QStringList& files, const QString& description)
{
    if (files.isEmpty())
        return;
    activateWindow();
    const QString message = files.size() == 1
        ? QStringLiteral("Move 1 item to the Trash?")
        : QStringLiteral("Move %1 items to the Trash?").arg(files.size());
    const QString informative = QStringLiteral("That's ") + description
        + QStringLiteral(". You can still get them back from the Trash until you empty it.");
    bool accepted;
    if (confirm) {
        accepted = confirm(this, message, informative);
    } else {
        QMessageBox box(this);
        box.setIcon(QMessageBox::Warning);
        box.setText(message);
        box.setInformativeText(informative);
        QPushButton* move = box.addButton(QStringLiteral("Move to Trash"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(move);
        box.exec();
        accepted = box.clickedButton() == move;
    }
    if (!accepted)
        return;
    const QStringList failed = CaptureStore::trash(files);
    forgetTrashed();
    if (failed.isEmpty()) {
        say(QStringLiteral("Moved to Trash"), QStringLiteral("trash"), false);
    } else {
        // Saying "Moved" when some stayed would hide that they are still here.
        say(QStringLiteral("Couldn't move %1 of %2 items to the Trash. They may have been moved "
                           "or opened elsewhere.")
                .arg(failed.size())
                .arg(files.size()),
            {}, true);
    }
}

QMenu* RecentPanel::cleanUpMenu()
{
    const QDateTime now = QDateTime::currentDateTime();
    const std::pair<QString, QStringList> lists[] = {
        {QStringLiteral("Older Than a Week"), CaptureStore::older(7, now)},
        {QStringLiteral("Older Than a Month"), CaptureStore::older(30, now)},
        {QStringLiteral("Everything"), CaptureStore::all()},
    };
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<RecentPanel> self(this);
    for (const auto& [name, files] : lists) {
        QAction* action
            = menu->addAction(QStringLiteral("Move %1 to Trash (%2)…").arg(name).arg(files.size()));
        action->setEnabled(!files.isEmpty());
        const QStringList list = files;
        const QString description = name.toLower();
        connect(action, &QAction::triggered, this, [self, list, description] {
            if (self)
                self->confirmTrash(list, description);
        });
    }
    return menu;
}

void RecentPanel::showCleanUp()
{
    cleanUpMenu()->popup(m_clearButton->mapToGlobal(QPoint(0, m_clearButton->height() + 4)));
}

void RecentPanel::shareAll()
{
    // Always the whole library, also while a search narrows the list.
    share(CaptureStore::all(), m_shareAllButton);
}

} // namespace ombrel
