#include "overlays/CapturePicker.h"

#include "kit/AppLogo.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"
#include "library/FlippedView.h"
#include "library/PanelPlacement.h"
#include "overlays/PickerChoiceViews.h"
#include "platform/ScreenSpace.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace ombrel {

namespace capturepicker_detail {

// The one-point line between the tiles and the window list.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), OM::line().resolve(this));
    }
};

QWidget* insetRow(QWidget* content, QWidget* parent)
{
    // The header row and the heading are 16 points narrower than the column.
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(int(OMSpace::s), 0, int(OMSpace::s), 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

} // namespace capturepicker_detail

CapturePicker::CapturePicker()
    : GlassPopover(OMRadius::card, false)
    , m_tiles(new QWidget)
    , m_tilesLayout(new QVBoxLayout(m_tiles))
    , m_rows(new FlippedView)
    , m_rowsLayout(new QVBoxLayout(m_rows))
    , m_divider(new capturepicker_detail::Hairline(nullptr))
    , m_windowsHeading(new QLabel)
    , m_scroll(new QScrollArea)
{
    setObjectName(QStringLiteral("om.capturePicker"));
    setAccessibleName(QStringLiteral("What should I capture?"));
    setWindowTitle(QStringLiteral("What should I capture?"));
    // It takes the keyboard while it shows, without activating: the program the user was in
    // stays the active one, and has the keyboard back once the picker closes.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Its entries are clicked as soon as they show: they must not grow or rise under the
    // pointer.
    setEntrance(Entrance::fadeInPlace);
    m_grabTries.setInterval(30);
    connect(&m_grabTries, &QTimer::timeout, this, [this] { takeKeyboard(); });

    QWidget* root = glass();
    auto* header = new QWidget;
    header->setFixedHeight(28);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(int(OMSpace::s));
    headerLayout->addWidget(appIconView(22), 0, Qt::AlignVCenter);
    auto* heading = new QLabel(QStringLiteral("What should I capture?"));
    heading->setFont(OMType::heading());
    OM::setTextInk(heading, OM::text());
    headerLayout->addWidget(heading, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    auto* esc = new KeyBadge(QStringLiteral("esc"));
    esc->setToolTip(QStringLiteral("Esc closes this"));
    esc->setAccessibleName(QStringLiteral("Esc closes this"));
    esc->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    headerLayout->addWidget(esc, 0, Qt::AlignVCenter);

    m_tilesLayout->setContentsMargins(0, 0, 0, 0);
    m_tilesLayout->setSpacing(2);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    m_rowsLayout->setAlignment(Qt::AlignTop);

    const auto overline = OMType::overlineText(QStringLiteral("Open windows"));
    m_windowsHeading->setText(overline.text);
    m_windowsHeading->setFont(overline.font);
    m_windowsHeading->setFixedHeight(16);
    OM::setTextInk(m_windowsHeading, OM::text3());

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_rows);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rows->setAutoFillBackground(false);
    m_scroll->setFixedHeight(0);

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(int(OMSpace::s), int(OMSpace::m), int(OMSpace::s), int(OMSpace::s));
    column->setSpacing(int(OMSpace::s));
    column->addWidget(capturepicker_detail::insetRow(header, root));
    column->addWidget(m_tiles);
    column->addWidget(m_divider);
    column->addWidget(capturepicker_detail::insetRow(m_windowsHeading, root));
    column->addSpacing(int(OMSpace::xs) - int(OMSpace::s));
    column->addWidget(m_scroll);
    column->addStretch(1);

    kit::repaintOnAppearanceChange(this, [heading, this] {
        OM::setTextInk(heading, OM::text());
        OM::setTextInk(m_windowsHeading, OM::text3());
    });
    resize(panelWidth, 200);
}

CapturePicker::~CapturePicker()
{
    ++m_thumbnailWork;
    if (m_keyMonitor)
        qApp->removeEventFilter(this);
    releaseKeyboard();
}

void CapturePicker::takeKeyboard()
{
    if (m_hasKeyboard || !m_keyMonitor || !isVisible()) {
        m_grabTries.stop();
        return;
    }
    // The window manager maps the panel a moment after it is shown, and only a mapped window
    // can hold the keyboard: tried again until it can, for a few seconds at most.
    QWindow* window = windowHandle();
    if (window && window->isExposed() && window->setKeyboardGrabEnabled(true)) {
        m_hasKeyboard = true;
        m_grabTries.stop();
        return;
    }
    if (!m_grabTries.isActive()) {
        m_grabTriesLeft = 100;
        m_grabTries.start();
    } else if (--m_grabTriesLeft <= 0) {
        m_grabTries.stop();
    }
}

void CapturePicker::releaseKeyboard()
{
    m_grabTries.stop();
    if (!m_hasKeyboard)
        return;
    m_hasKeyboard = false;
    if (QWindow* window = windowHandle())
        window->setKeyboardGrabEnabled(false);
}

int CapturePicker::fill(const std::vector<CaptureChoice>& choices, double areaHeight)
{
    ++m_thumbnailWork;
    m_choiceViews.clear();
    m_selectedIndex.reset();
    for (QLayout* layout :
        {static_cast<QLayout*>(m_tilesLayout), static_cast<QLayout*>(m_rowsLayout)}) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }

    QPointer<CapturePicker> self(this);
    auto pickThen = [self](std::function<void()> action) {
        return [self, action] {
            if (self)
                self->orderOut();
            if (action)
                action();
        };
    };
    std::vector<std::function<QCoro::Task<std::optional<QImage>>()>> loaders;
    int tiles = 0;
    int rows = 0;
    QList<PickerChoiceView*> rowViews;
    for (const CaptureChoice& choice : choices) {
        if (!choice.isScreen)
            continue;
        auto* tile = new PickerTile(choice, pickThen(choice.action));
        m_tilesLayout->addWidget(tile);
        m_choiceViews << tile;
        ++tiles;
    }
    for (const CaptureChoice& choice : choices) {
        if (choice.isScreen)
            continue;
        const QString key = rows < 9 ? QString::number(rows + 1) : QString();
        auto* row = new PickerRow(choice, key, pickThen(choice.action));
        m_rowsLayout->addWidget(row);
        m_choiceViews << row;
        loaders.push_back(choice.thumbnail);
        ++rows;
    }
    m_windowsHeading->parentWidget()->setVisible(rows > 0);
    m_divider->setVisible(rows > 0);
    m_scroll->setVisible(rows > 0);

    const int tilesHeight = tiles > 0 ? 44 * tiles + 2 * (tiles - 1) : 0;
    const int fixed = 12 + 28 + 8 + tilesHeight + 8 + (rows > 0 ? 37 : 0);
    int rowsArea = 0;
    if (rows > 0) {
        const double room = std::min(640.0, areaHeight - 40) - fixed;
        rowsArea = int(std::min(54.0 * rows, std::max(104.0, room)));
    }
    m_scrollHeight = rowsArea;
    m_scroll->setFixedHeight(rowsArea);

    loadThumbnails(std::move(loaders));
    if (!m_keyMonitor) {
        qApp->installEventFilter(this);
        m_keyMonitor = true;
    }
    return fixed + rowsArea;
}

bool CapturePicker::listShown() const
{
    return !m_scroll->isHidden();
}

void CapturePicker::setSelectedIndex(std::optional<int> index)
{
    m_selectedIndex = index;
    for (int i = 0; i < m_choiceViews.size(); ++i)
        m_choiceViews[i]->setSelected(index && *index == i);
}

void CapturePicker::move(int delta)
{
    const int count = int(m_choiceViews.size());
    if (count == 0)
        return;
    int s;
    if (m_selectedIndex)
        s = *m_selectedIndex + delta;
    else if (delta < 1)
        s = count + delta;
    else
        s = delta - 1;
    const int next = ((s + count) % count + count) % count;
    setSelectedIndex(next);
    if (auto* row = qobject_cast<PickerRow*>(m_choiceViews[next]))
        m_scroll->ensureWidgetVisible(row, 0, 0);
}

bool CapturePicker::handle(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selectedIndex && *m_selectedIndex >= 0 && *m_selectedIndex < m_choiceViews.size())
            m_choiceViews[*m_selectedIndex]->press();
        return true;
    case Qt::Key_Escape:
        orderOut();
        return true;
    case Qt::Key_Down:
        move(1);
        return true;
    case Qt::Key_Up:
        move(-1);
        return true;
    default:
        break;
    }
    // The characters the key types, whatever modifiers are held.
    QString typed = event->text();
    if (typed.isEmpty() || !typed.at(0).isPrint()) {
        const int key = event->key();
        if (key >= 0x20 && key < 0x7f)
            typed = QString(QChar(key));
    }
    typed = typed.toLower();
    if (typed.isEmpty())
        return false;
    // Tiles come first, so a screen's "2" wins over the second window's.
    for (PickerChoiceView* view : m_choiceViews) {
        if (!view->key().isEmpty() && view->key().toLower() == typed) {
            view->press();
            return true;
        }
    }
    return false;
}

void CapturePicker::keyPressEvent(QKeyEvent* event)
{
    if (!m_keyMonitor && handle(event))
        return;
    GlassPopover::keyPressEvent(event);
}

bool CapturePicker::eventFilter(QObject* watched, QEvent* event)
{
    // A key reaches the application first as an event of its window (QWindow), once; the
    // widgets it is then handed on to are not looked at again.
    if (event->type() == QEvent::KeyPress && isVisible() && watched->isWindowType()) {
        if (handle(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return GlassPopover::eventFilter(watched, event);
}

void CapturePicker::enterEvent(QEnterEvent* event)
{
    GlassPopover::enterEvent(event);
    m_pointerInside = true;
    if (onPointerInside)
        onPointerInside(true);
    // Where the keyboard could not be held (another program holds it), the picker takes it the
    // ordinary way once the pointer is in it.
    if (isVisible() && !m_hasKeyboard) {
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

void CapturePicker::showEvent(QShowEvent* event)
{
    GlassPopover::showEvent(event);
    if (m_keyMonitor)
        takeKeyboard();
}

void CapturePicker::hideEvent(QHideEvent* event)
{
    // A hidden window holds no keyboard: the program that had it gets it back.
    releaseKeyboard();
    GlassPopover::hideEvent(event);
    // Nor the pointer: closed under it by a click, the panel may never hear it leave (the X
    // server's leave comes while the button is still down), and a hover delay running out then
    // would open it again over what was captured.
    if (m_pointerInside) {
        m_pointerInside = false;
        if (onPointerInside)
            onPointerInside(false);
    }
}

void CapturePicker::leaveEvent(QEvent* event)
{
    GlassPopover::leaveEvent(event);
    m_pointerInside = false;
    if (onPointerInside)
        onPointerInside(false);
}

void CapturePicker::orderOut()
{
    ++m_thumbnailWork;
    if (m_keyMonitor) {
        qApp->removeEventFilter(this);
        m_keyMonitor = false;
    }
    releaseKeyboard();
    hide();
}

QRectF CapturePicker::frameLeftOf(const QPointF& point, double height, const QRectF& area)
{
    double x = point.x() - 8 - panelWidth;
    double y = point.y() - height / 2;
    x = std::max(x, area.left() + 8);
    x = std::min(area.right() - panelWidth, x);
    y = std::max(y, area.top() + 8);
    y = std::min(area.bottom() - height - 8, y);
    return QRectF(x, y, panelWidth, height);
}

void CapturePicker::show(
    const std::vector<CaptureChoice>& choices, const QRectF& beside, const QRectF& area)
{
    const int h = fill(choices, area.height());
    const QRectF frame = PanelPlacement::frame(panelWidth, h, beside, area);
    open(frame, beside.center());
}

void CapturePicker::show(
    const std::vector<CaptureChoice>& choices, const QPointF& leftOf, const QRectF& area)
{
    const int h = fill(choices, area.height());
    open(frameLeftOf(leftOf, h, area), leftOf);
}

void CapturePicker::open(const QRectF& frame, const QPointF& from)
{
    const ScreenSpace space = ScreenSpace::current();
    const QRect qtFrame = space.toQt(frame).toRect();
    const QPointF fromQt = space.toQt(from);
    const QPointF anchor(
        std::clamp((fromQt.x() - qtFrame.x()) / std::max(1, qtFrame.width()), 0.0, 1.0),
        std::clamp((fromQt.y() - qtFrame.y()) / std::max(1, qtFrame.height()), 0.0, 1.0));
    // Exactly the height its rows were counted for: the size an earlier, longer list needed
    // would otherwise hold the panel taller, reaching past the screen's edge, until the window
    // manager pushed it back up under the pointer. It opens whole and still, fading in, so an
    // entry is where it first shows when the click comes.
    setFixedSize(qtFrame.size());
    glass()->layout()->activate();
    present(qtFrame, anchor);
    takeKeyboard();
}

QCoro::Task<void> CapturePicker::loadThumbnails(
    std::vector<std::function<QCoro::Task<std::optional<QImage>>()>> loaders)
{
    const quint64 work = m_thumbnailWork;
    QPointer<CapturePicker> self(this);
    QList<QPointer<PickerRow>> rows;
    for (PickerChoiceView* view : m_choiceViews)
        if (auto* row = qobject_cast<PickerRow*>(view))
            rows << row;
    // One after another, never in parallel; a close or a refill stops the rest.
    for (size_t i = 0; i < loaders.size() && i < size_t(rows.size()); ++i) {
        if (!self || self->m_thumbnailWork != work)
            co_return;
        if (!loaders[i])
            continue;
        const std::optional<QImage> image = co_await loaders[i]();
        if (!self || self->m_thumbnailWork != work)
            co_return;
        if (image && !image->isNull() && rows[int(i)])
            rows[int(i)]->showThumbnail(*image);
    }
}

} // namespace ombrel
