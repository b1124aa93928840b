/*
 * Builds a prompt whose contents are an ordered list of views, each with the space that follows
 * it. relayout() turns that list into the actual column, leaving the icon out while the orb stands
 * in for it. say() and setWorking() measure and place a visible prompt again through centre(),
 * which open() uses for the first showing; showPicture() and offerNotNow() only change the list,
 * so they belong before open(). Presses end in the owner's callbacks, in dismiss() or in both.
 */
#include "kit/GlassPrompt.h"

#include "kit/AppLogo.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMType.h"
#include "platform/RasterImages.h"
#include "platform/VideoFrame.h"
#include "room/OmbrelSpace.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

namespace {

const QString kCancel = QStringLiteral("Cancel");

// A rounded, rimmed picture scaled to its fixed size.
class PictureView : public QWidget {
public:
    // The size has to keep the picture's proportions, as pictureSize() does, because paintEvent()
    // stretches the image over the whole rectangle.
    PictureView(QImage image, QSize size)
        : m_image(std::move(image))
    {
        setFixedSize(size);
        setAccessibleName(QStringLiteral("The picture you're sending"));
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), OMRadius::control, OMRadius::control);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), m_image);
        // The clip goes before the rim is drawn, or the rim's outer edge would be cut along the
        // same path.
        painter.setClipping(false);
        KitSurface rim;
        rim.border = Glass::rim();
        rim.borderWidth = 1;
        rim.radius = OMRadius::control;
        rim.paint(painter, rect(), this);
    }

private:
    QImage m_image;
};

// The suffix is what follows the last dot and case matters, so "clip.v2.mp4" is a video while
// "clip.MP4" goes to the image reader in previewImage().
bool isVideo(const QString& file)
{
    // Only ".mp4", as written, counts as a video in the library.
    return QFileInfo(file).suffix() == QLatin1String("mp4");
}

QImage firstFrame(const QString& file, int maxSide)
{
    return VideoFrame::first(file, maxSide).value_or(QImage());
}

QLabel* makeLabel(const QString& text, const QFont& font, const OMColor& colour)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    // Plain text keeps a "<" in a heading or detail from being read as markup.
    label->setTextFormat(Qt::PlainText);
    kit::setTextColor(label, colour);
    return label;
}

} // namespace

// Another function can be put here; with an empty one previewImage() returns a null image for
// videos.
std::function<QImage(const QString&, int)> GlassPrompt::videoFrame = firstFrame;

GlassPrompt::GlassPrompt(const QString& secondaryTitle, qreal width, QWidget* parent)
    : GlassPopover(OMRadius::dialog, false, parent)
    , m_heading(makeLabel({}, OMType::page(), OM::text()))
    , m_detail(makeLabel({}, OMType::lede(), OM::text2()))
    , m_primary(new GlassButton({}, true))
    , m_secondary(new GlassButton({}, false))
    , m_buttonsRow(new QWidget)
    , m_column(new QVBoxLayout)
    , m_width(width)
{
    setLevel(promptLevel);
    connect(m_primary, &QAbstractButton::clicked, this, [this] { primaryPressed(); });
    connect(m_secondary, &QAbstractButton::clicked, this, [this] { secondaryPressed(); });

    m_secondary->setLabel(secondaryTitle);
    m_secondary->setToolTip(
        secondaryTitle == kCancel ? QStringLiteral("Stop here. Nothing is sent.") : secondaryTitle);

    QLabel* icon = appIconView(52);
    QLabel* name = makeLabel(QStringLiteral("Ombrel Capture"), OMType::bodyStrong(), OM::text2());
    m_heading->setAlignment(Qt::AlignHCenter);
    m_detail->setAlignment(Qt::AlignHCenter);
    wrapsWords(m_detail);
    // At the default width of 560 the text wraps within 488, a little inside the 512 that the
    // outer margins leave for the column.
    m_detail->setMaximumWidth(int(width - 72));

    auto* row = new QHBoxLayout(m_buttonsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (GlassButton* button : {m_secondary, m_primary}) {
        // Equal widths whatever the titles say.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(button, 1);
    }

    m_logo = icon;
    m_nameLabel = name;
    // The space after the last shown view is not used, so the 8 after the buttons row counts only
    // once "Not Now" stands below it.
    m_items = {{icon, 12}, {name, 8}, {m_heading, 8}, {m_detail, 22}, {m_buttonsRow, 8}};

    auto* outer = new QVBoxLayout(glass());
    outer->setContentsMargins(24, 30, 24, 24);
    outer->setSpacing(0);
    outer->addLayout(m_column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    glass()->setFixedWidth(int(width));
    relayout();
}

int GlassPrompt::indexOf(const QWidget* view) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].view == view)
            return int(i);
    }
    return -1;
}

// Lists the icon even while the orb hides it, since this reads the list and not the laid-out
// column.
QList<QWidget*> GlassPrompt::columnViews() const
{
    QList<QWidget*> views;
    for (const Item& item : m_items) {
        if (item.view)
            views.append(item.view);
    }
    return views;
}

int GlassPrompt::spacingAfter(const QWidget* view) const
{
    const int index = indexOf(view);
    return index < 0 ? -1 : m_items[size_t(index)].spacingAfter;
}

// A null or unknown `after` puts the view first, as index -1 becomes position 0. Null is kept away
// from indexOf(), where it would match an entry whose view has been destroyed.
void GlassPrompt::insertAfter(const QWidget* after, QWidget* view, int spacing)
{
    const int index = after ? indexOf(after) : -1;
    m_items.insert(m_items.begin() + (index + 1), Item {view, spacing});
    relayout();
}

void GlassPrompt::relayout()
{
    // Deleting a layout item leaves its widget alive, ready to be added again below.
    while (QLayoutItem* item = m_column->takeAt(0))
        delete item;
    // The entries hold guarded pointers: a view destroyed elsewhere reads as null here and goes
    // together with its spacing.
    std::erase_if(m_items, [](const Item& item) { return !item.view; });
    // While the orb works the icon is hidden; a hidden view takes no room and no
    // spacing.
    std::vector<const Item*> shown;
    for (const Item& item : m_items) {
        if (!(m_orb && item.view == m_logo))
            shown.push_back(&item);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        QWidget* view = shown[i]->view;
        // The buttons row spans the column; the texts take its width (centred
        // within their own maximum) so that wrapped lines get their height.
        if (view == m_buttonsRow || view == m_heading || view == m_detail)
            m_column->addWidget(view);
        else
            m_column->addWidget(view, 0, Qt::AlignHCenter);
        if (i + 1 < shown.size())
            m_column->addSpacing(shown[i]->spacingAfter);
    }
    m_column->invalidate();
}

QSize GlassPrompt::pictureSize(const QSizeF& image, qreal width)
{
    const qreal w = image.width();
    const qreal h = image.height();
    // The smaller scale wins. At width 560 a 1600 x 900 picture gets min(440 / 1600, 200 / 900) =
    // 0.222 and becomes 356 x 200; a 100 x 50 one grows four times to 400 x 200. The guards keep a
    // zero side out of the divisions.
    const qreal s = std::min((width - 120) / std::max<qreal>(1, w), h > 1 ? 200 / h : 200);
    return QSize(int(std::round(w * s)), int(std::round(h * s)));
}

QString GlassPrompt::countLine(int files)
{
    if (files < 2)
        return {};
    if (files == 2)
        return QStringLiteral("and 1 more picture");
    return QStringLiteral("and %1 more pictures").arg(files - 1);
}

QImage GlassPrompt::previewImage(const QString& file)
{
    if (isVideo(file))
        return videoFrame ? videoFrame(file, 800) : QImage();
    QImageReader reader(file);
    if (!RasterImages::prepare(reader))
        return {};
    reader.setAutoTransform(true);
    // This is the stored size, before the orientation is applied; the limit is a square, so a
    // turned picture fits it just as well. A 4000 x 3000 image is decoded straight to 900 x 675.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > 900)
        reader.setScaledSize(size.scaled(900, 900, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // Catches images whose size the reader could not tell before decoding.
    if (!image.isNull() && std::max(image.width(), image.height()) > 900)
        image = image.scaled(900, 900, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void GlassPrompt::showPicture(const QStringList& files)
{
    if (!m_nameLabel || files.isEmpty())
        return;
    const QImage image = previewImage(files.first());
    if (image.isNull())
        return;
    auto* picture = new PictureView(image, pictureSize(image.size(), m_width));
    const int nameIndex = indexOf(m_nameLabel);
    m_items[size_t(nameIndex)].spacingAfter = 14;
    insertAfter(m_nameLabel, picture, 14);
    if (files.size() >= 2) {
        QLabel* count = makeLabel(countLine(int(files.size())), OMType::label(), OM::text3());
        m_items[size_t(indexOf(picture))].spacingAfter = 6;
        insertAfter(picture, count, 14);
    }
}

void GlassPrompt::say(const QString& heading, const QString& detail, const QString& button)
{
    m_heading->setText(heading);
    m_detail->setText(detail);
    m_primary->setLabel(button);
    if (m_primary->toolTip().isEmpty())
        m_primary->setToolTip(button);
    // New texts may wrap to another number of lines, so the height has to be measured again.
    if (isVisible())
        centre();
}

void GlassPrompt::open()
{
    centre();
}

void GlassPrompt::centre()
{
    m_column->invalidate();
    QLayout* layout = this->layout();
    layout->activate();
    const int w = int(m_width);
    // The detail text wraps, so the height that fits depends on the prompt's fixed width.
    const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w)
                                              : layout->totalSizeHint().height();
    present(frameFor(QSize(w, h)), QPointF(0.5, 0.5));
}

QRect GlassPrompt::frameFor(QSize size) const
{
    // The free part of the main screen: clear of the maker's other apps' strips.
    const QRect free = OmbrelSpace::freeQt();
    // The floating-point centre keeps the half pixel that QRect::center() drops. In a free area of
    // 1440 x 875 at 0, 0 a 560 x 300 prompt stands at 440, 288, the 287.5 being rounded up.
    const QPointF centre = QRectF(free).center();
    return QRect(int(std::round(centre.x() - size.width() / 2.0)),
        int(std::round(centre.y() - size.height() / 2.0)), size.width(), size.height());
}

void GlassPrompt::dismiss()
{
    hide();
}

void GlassPrompt::offerNotNow()
{
    if (m_notNow)
        return;
    m_notNow
        = new OMButton(QStringLiteral("Not Now"), OMButton::Kind::quiet, OMButton::Size::regular);
    m_notNow->setToolTip(QStringLiteral("Not now. Nothing changes."));
    connect(m_notNow, &QAbstractButton::clicked, this, [this] { notNowPressed(); });
    insertAfter(m_buttonsRow, m_notNow, 8);
}

void GlassPrompt::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    if (!m_logo)
        return;
    if (working) {
        m_orb = new OMOrbLoader(96, OMOrbLoader::Mode::assemble);
        m_orb->setToolTip(QStringLiteral("Working"));
        m_logo->hide();
        // m_orb is already set, so the relayout() in this call leaves the icon out of the column.
        insertAfter(nullptr, m_orb, 12);
    } else {
        const int index = indexOf(m_orb);
        if (index >= 0)
            m_items.erase(m_items.begin() + index);
        delete m_orb;
        // Has to be null before relayout(), which takes a set m_orb as the sign to skip the icon.
        m_orb = nullptr;
        m_logo->setVisible(true);
        relayout();
    }
    if (isVisible())
        centre();
}

void GlassPrompt::primaryPressed()
{
    if (onPrimary)
        onPrimary();
}

void GlassPrompt::secondaryPressed()
{
    dismiss();
    if (onSecondary)
        onSecondary();
}

// Runs neither callback: the prompt just hides.
void GlassPrompt::notNowPressed()
{
    dismiss();
}

} // namespace ombrel
