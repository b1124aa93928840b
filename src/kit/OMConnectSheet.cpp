/*
 * Builds a consent sheet, shows it and reports the answer. The constructor lays out everything
 * once from its arguments: account pill, icons, optional check line, title, permission card and
 * buttons. Both buttons lead to answer(), which calls onAnswer and, while runModal() is waiting,
 * closes its dialog with 1 or 0. runModal() lends the sheet to a temporary dialog and takes it
 * back afterwards, while picture() renders it into an image with no dialog. Both measure it
 * through fittingSize() first.
 */
#include "kit/OMConnectSheet.h"

#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMCard.h"
#include "kit/OMLabel.h"
#include "kit/OMScoreRing.h"
#include "kit/OMSymbolView.h"
#include "kit/OMTintedView.h"
#include "kit/OMType.h"
#include "kit/OMWindow.h"
#include "platform/ScreenSpace.h"
#include "room/OMRoom.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QVBoxLayout>

namespace ombrel {

namespace omconnectsheet {

QString word(const char* english)
{
    // When no translation is found, Qt returns the English text itself, so the sheet still reads
    // properly.
    return QCoreApplication::translate("family", english);
}

QString fill(QString text, const QStringList& values)
{
    // Each value goes into the first placeholder still left, so order matters: "Connect %@ to %@"
    // with A and B becomes "Connect A to B". Surplus values are ignored, and placeholders without
    // a value stay in the text.
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        text.replace(at, 2, value);
    }
    return text;
}

OMLabel* wrapping(const QString& text, const QFont& font, const OMColor& color, qreal width,
    Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new OMLabel(text, font, color, 0, width);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// A symbol centred on a tinted badge.
QWidget* badge(const QString& symbol, qreal pointSize, OMType::Weight weight, int side,
    qreal radius, const QString& description)
{
    auto* plate = new OMTintedView(OM::accentSoft(), radius);
    plate->setFixedSize(side, side);
    auto* layout = new QHBoxLayout(plate);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* mark = new OMSymbolView(
        symbol, pointSize, weight, OM::accentText(), QSize(int(pointSize + 4), int(pointSize + 4)));
    mark->setAccessibleDescription(description);
    layout->addWidget(mark, 0, Qt::AlignCenter);
    return plate;
}

} // namespace omconnectsheet

OMConnectApp OMConnectApp::current()
{
    const QString name = QGuiApplication::applicationDisplayName().isEmpty()
        ? QCoreApplication::applicationName()
        : QGuiApplication::applicationDisplayName();
    return {name, QApplication::windowIcon().pixmap(256).toImage()};
}

OMConnectApp OMConnectApp::installed(const QString& identifier, const std::optional<QString>& name)
{
    // A theme without this icon gives a null QIcon, which leads to the generic one; if that is
    // null too, the app gets a null image.
    QIcon icon = QIcon::fromTheme(identifier);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // An empty name counts as no name, so the identifier is shown instead of a blank.
    return {name && !name->isEmpty() ? *name : identifier,
        icon.isNull() ? QImage() : icon.pixmap(256).toImage()};
}

OMConnectSheet::OMConnectSheet(const OMConnectApp& from, const OMConnectApp& to,
    const std::vector<OMPermission>& permissions, const std::optional<OMConnectAccount>& account,
    bool verified, QWidget* parent)
    : QWidget(parent)
    , m_from(from)
    , m_to(to)
{
    using namespace omconnectsheet;
    m_title = fill(word("Connect %@ to %@"), {from.name, to.name});
    setAccessibleName(m_title);
    setAutoFillBackground(false);
    resize(width, 400);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(32, 32, 32, 24);
    main->setSpacing(0);

    // The header: the account, the two apps, the check and the title.
    auto* header = new QVBoxLayout;
    header->setSpacing(0);
    // Without an account the pill is left out and m_accountRow stays null, so callers of
    // accountRow() must allow for that.
    if (account) {
        const bool named = account->name && !account->name->isEmpty();
        // The taller pill holds two lines, name and email; the shorter one holds the email alone.
        const int height = named ? 48 : 42;
        auto* pill = new OMTintedView(OM::fill(), height / 2.0, OM::line());
        pill->setFixedHeight(height);
        pill->setToolTip(fill(word("Connecting as %@, your Ombrel account"), {account->email}));
        pill->setAccessibleName(pill->toolTip());
        auto* row = new QHBoxLayout(pill);
        // Makes the gap left of the 30 px avatar equal to the gap above and below it: (48 - 30) /
        // 2 = 9, or 6 when the pill is 42 high.
        row->setContentsMargins((height - 30) / 2, 0, 16, 0);
        row->setSpacing(8);
        auto* avatar = new OMTintedView(OM::accentSoft(), 15);
        avatar->setFixedSize(30, 30);
        auto* initials = new OMLabel(
            account->initials(), OMType::system(12, OMType::Weight::bold), OM::accentText(), 1);
        initials->setAlignment(Qt::AlignCenter);
        auto* avatarLayout = new QHBoxLayout(avatar);
        avatarLayout->setContentsMargins(0, 0, 0, 0);
        avatarLayout->addWidget(initials);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        if (named)
            lines->addWidget(wrapping(*account->name, OMType::bodyStrong(), OM::text(), 360));
        // With no name above it, the email takes over the name's stronger font and colour.
        lines->addWidget(named ? wrapping(account->email, OMType::small(), OM::text2(), 360)
                               : wrapping(account->email, OMType::bodyStrong(), OM::text(), 360));
        row->addLayout(lines);
        m_accountRow = pill;
        header->addWidget(pill, 0, Qt::AlignHCenter);
        header->addSpacing(24);
    }
    auto* icons = new QHBoxLayout;
    icons->setSpacing(8);
    icons->addWidget(new OMFittedPicture(from.icon, 76), 0, Qt::AlignVCenter);
    auto* dotsBefore = new OMDots;
    dotsBefore->setFixedSize(34, 4);
    icons->addWidget(dotsBefore, 0, Qt::AlignVCenter);
    icons->addWidget(
        badge(QStringLiteral("link"), 15, OMType::Weight::bold, 36, 18, word("Connected")), 0,
        Qt::AlignVCenter);
    auto* dotsAfter = new OMDots;
    dotsAfter->setFixedSize(34, 4);
    icons->addWidget(dotsAfter, 0, Qt::AlignVCenter);
    icons->addWidget(new OMFittedPicture(to.icon, 76), 0, Qt::AlignVCenter);
    header->addLayout(icons);
    // addLayout() takes no alignment argument, so the row of icons is centred in a separate step,
    // after it has been added.
    header->setAlignment(icons, Qt::AlignHCenter);
    // The sheet does no checking of its own; the caller passes the result in, and this line of
    // text is shown only when it is true.
    if (verified) {
        header->addSpacing(12);
        auto* checked = new QWidget;
        checked->setToolTip(
            fill(word("Your system checked that %@ is signed by Ombrel"), {from.name}));
        auto* row = new QHBoxLayout(checked);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* seal = new OMSymbolView(QStringLiteral("checkmark.seal.fill"), 13,
            OMType::Weight::semibold, OM::ok(), QSize(16, 16));
        seal->setAccessibleDescription(word("Checked"));
        row->addWidget(seal);
        row->addWidget(
            new OMLabel(word("Checked: signed by Ombrel"), OMType::small(), OM::text2(), 1));
        header->addWidget(checked, 0, Qt::AlignHCenter);
    }
    header->addSpacing(12);
    header->addWidget(wrapping(m_title, OMType::system(22, OMType::Weight::bold), OM::text(), 536,
                          Qt::AlignHCenter),
        0, Qt::AlignHCenter);
    main->addLayout(header);
    main->addSpacing(24);

    main->addWidget(wrapping(
        from.name + QStringLiteral(" will be able to:"), OMType::bodyStrong(), OM::text2(), 536));
    main->addSpacing(8);

    auto* card = new OMCard(14);
    card->setTone(OMCard::Tone::sunken);
    // The content width: 600 less the 32 px margin on either side is 536. The wrapped texts
    // outside the card use the same number.
    card->setFixedWidth(536);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    for (const OMPermission& permission : permissions) {
        auto* line = new QWidget;
        const bool detailed = permission.detail.has_value();
        // The row is read out as one phrase, such as "Title. Detail", or just the title when there
        // is no detail.
        line->setAccessibleName(detailed
                ? permission.title + QStringLiteral(". ") + *permission.detail
                : permission.title);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // The badge lines up with the first line of a two-part text, but is centred beside a lone
        // title.
        const Qt::Alignment along = detailed ? Qt::AlignTop : Qt::AlignVCenter;
        row->addWidget(
            badge(permission.symbol, 14, OMType::Weight::semibold, 30, 8, permission.title), 0,
            along);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        // What the card leaves for text: 536 less 32 of margins, the 30 px badge and 12 of spacing
        // is 462. Changing any of these means changing this width too.
        words->addWidget(wrapping(permission.title, OMType::bodyStrong(), OM::text(), 462));
        if (detailed)
            words->addWidget(wrapping(*permission.detail, OMType::small(), OM::text2(), 462));
        row->addLayout(words, 1);
        row->setAlignment(words, along);
        rows->addWidget(line);
    }
    main->addWidget(card, 0, Qt::AlignHCenter);
    main->addSpacing(24);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_later = new OMButton(word("Not now"), OMButton::Kind::secondary, OMButton::Size::large, {},
        [this] { answer(false); });
    m_later->setToolTip(fill(word("Don't connect %@ now. It can ask again later."), {from.name}));
    m_later->setShortcut(QKeySequence(Qt::Key_Escape));
    m_connect
        = new OMButton(account ? fill(word("Continue as %@"), {account->shown()}) : word("Connect"),
            OMButton::Kind::primary, OMButton::Size::large, {}, [this] { answer(true); });
    m_connect->setToolTip(fill(
        word("Connect %@ to %@, so it's let in from now on without asking"), {from.name, to.name}));
    m_connect->setShortcut(QKeySequence(Qt::Key_Return));
    buttons->addWidget(m_later);
    buttons->addWidget(m_connect);
    main->addLayout(buttons);
    main->addSpacing(12);
    main->addWidget(wrapping(word("You can turn this off any time in Settings."), OMType::small(),
                        OM::text3(), 536, Qt::AlignHCenter),
        0, Qt::AlignHCenter);
}

void OMConnectSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OM::panel().resolve(this));
}

QSize OMConnectSheet::fittingSize()
{
    if (layout())
        layout()->activate();
    // heightForWidth() is -1 when the layout has no height that depends on width, and the size
    // hint then wins. Otherwise the larger of the two leaves room for wrapped text.
    return QSize(width, std::max(heightForWidth(width), sizeHint().height()));
}

void OMConnectSheet::answer(bool connect)
{
    // The callback runs before the dialog closes, so it has finished by the time runModal()
    // returns. Outside runModal() m_panel is null and the callback is all that happens.
    if (onAnswer)
        onAnswer(connect);
    if (m_panel && m_panel->isModal())
        m_panel->done(connect ? 1 : 0);
}

bool OMConnectSheet::runModal()
{
    const QSize size = fittingSize();
    QDialog panel;
    panel.setWindowTitle(m_title);
    panel.setModal(true);
    OMWindow::style(&panel);
    auto* content = new QVBoxLayout(&panel);
    content->setContentsMargins(0, 0, 0, 0);
    // Adding the sheet to the dialog's layout changes its parent, so the old one is remembered for
    // the end.
    QWidget* oldParent = parentWidget();
    content->addWidget(this);
    panel.setFixedSize(size);
    // Centred in the part of the main screen that the maker's apps leave free.
    const QRectF area = OMRoom::free(std::nullopt);
    if (!area.isEmpty()) {
        // The frame is centred, passed through OMRoom::fit() and rounded to whole pixels. A 600 by
        // 500 sheet in an area of 1920 by 1040 at the origin is centred with its corner at 660,
        // 270. With an empty area, no position is set here.
        QRectF frame {QPointF(0, 0), QSizeF(size)};
        frame.moveCenter(area.center());
        frame = OMRoom::fit(frame, area);
        ScreenSpace::current().place(&panel, QRectF(frame.toRect()));
    }
    // Must be set before exec(), because answer() finds the dialog to close through it.
    m_panel = &panel;
    panel.activateWindow();
    m_connect->setFocus();
    const int response = panel.exec();
    m_panel = nullptr;
    // Needed before the dialog goes out of scope: as its child, the sheet would be deleted along
    // with it. A dialog closed without either button returns 0, which counts as not connecting.
    setParent(oldParent);
    return response == 1;
}

QImage OMConnectSheet::picture(bool dark)
{
    // The look is chosen before measuring and rendering, so both happen under it.
    OM::forceAppearance(this, dark);
    const QSize size = fittingSize();
    resize(size);
    if (layout())
        layout()->activate();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // A new QImage holds undefined pixels, so it is cleared before the sheet is drawn on it.
    image.fill(Qt::transparent);
    render(&image);
    return image;
}

} // namespace ombrel
