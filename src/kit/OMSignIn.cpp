/*
 * Runs a sign-in panel through its states: offering, waiting for the browser, signed in and
 * failed. Showing the panel plays the entrance and asks the companion for its account; an answer
 * turns the main button into a "continue as" button and reveals the one for another account. The
 * host drives the later states by calling waiting(), signedIn() and failed(), and hears of presses
 * through the callbacks. The known account (m_bar) and m_pressOpensBrowser together decide what a
 * press of the main button does.
 */
#include "kit/OMSignIn.h"

#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMType.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

namespace omsignin {

// The maker's web domain, as the button tips name it.
const QString webDomain = QStringLiteral("ombrel.app");

// Without a matching translation, translate() gives back the English text itself.
QString lookUp(const char* english)
{
    return QCoreApplication::translate("family", english);
}

} // namespace omsignin

// Shared by all panels. A panel shown before this is filled in does not use up its one question,
// so a later showing can still ask.
OMSignIn::Companion OMSignIn::companion;

OMFittedPicture::OMFittedPicture(const QImage& image, int side, QWidget* parent)
    : QWidget(parent)
    , m_image(image)
{
    setFixedSize(side, side);
    // Clicks on the picture go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A picture beside a name says nothing more to a screen reader.
    setAccessibleName(QString());
}

void OMFittedPicture::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is scaled to fit and centred: 200 by 100 in a square of 128 becomes 128 by 64,
    // drawn 32 from the top.
    QSizeF fitted = m_image.size();
    fitted.scale(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(
        QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
        m_image);
}

// An empty name counts as no name.
QString OMConnectAccount::shown() const
{
    return name && !name->isEmpty() ? *name : email;
}

// "first.last" before the "@" gives "FL". A single word gives its first two characters, so "sam"
// becomes "SA". With neither name nor e-mail the result is empty.
QString OMConnectAccount::initials() const
{
    QString source;
    if (name && !name->isEmpty()) {
        source = *name;
    } else {
        const QStringList parts = email.split(u'@', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            source = parts.first();
    }
    const QStringList words
        = source.split(QRegularExpression(QStringLiteral("[ ._-]")), Qt::SkipEmptyParts);
    QString letters;
    if (words.size() >= 2)
        letters = words[0].left(1) + words[1].left(1);
    else
        letters = source.left(2);
    return letters.toUpper();
}

// "%1" is filled here with the domain, while "%@" stays in the texts until fill() puts in a name
// or an e-mail.
OMSignIn::Words OMSignIn::Words::lookedUp()
{
    using omsignin::lookUp;
    Words words;
    words.signIn = lookUp("Sign in with Ombrel");
    words.signInTip = lookUp("Opens %1 in your browser to sign in").arg(omsignin::webDomain);
    words.useAnother = lookUp("Use another account");
    words.useAnotherTip = lookUp("Opens %1 in your browser to sign in with a different account")
                              .arg(omsignin::webDomain);
    words.continueAs = lookUp("Continue as %@");
    words.continueTip = lookUp("Sign in as %@, the account Ombrel Bar uses");
    words.waiting = lookUp("Finish signing in in your browser. This window updates by itself.");
    words.openAgain = lookUp("Open the sign-in page again");
    words.signedInAs = lookUp("Signed in as %@");
    words.signedIn = lookUp("Signed in");
    return words;
}

const OMSignIn::Words& OMSignIn::Words::english()
{
    // Built on the first call, so a translator installed afterwards does not change these texts. A
    // panel takes up new ones through setWords(lookedUp()).
    static const Words words = lookedUp();
    return words;
}

QString OMSignIn::Words::fill(const QString& text, const QString& name)
{
    QString filled = text;
    return filled.replace(QStringLiteral("%@"), name);
}

OMSignIn::OMSignIn(const QString& appName, const QString& why, const std::optional<QImage>& icon,
    const std::optional<QString>& laterTitle, const Words& words, QWidget* parent)
    : QWidget(parent)
    , m_words(words)
{
    resize(width, height);
    setAccessibleName(appName);

    // The box has no layout, so the orb and the icon can overlap; the icon is raised to stay in
    // front.
    auto* box = new QWidget(this);
    box->setFixedSize(240, 240);
    m_orb = new OMOrbLoader(240, OMOrbLoader::Mode::assemble, box);
    m_orb->setGeometry(0, 0, 240, 240);
    // Without a usable icon the application's window icon stands in. If that is missing too, the
    // picture stays null and nothing is painted.
    QImage picture = icon ? *icon : QImage();
    if (picture.isNull())
        picture = QApplication::windowIcon().pixmap(256).toImage();
    m_icon = new OMFittedPicture(picture, 128, box);
    // Centres the icon in the box: (240 - 128) / 2 = 56.
    m_icon->move(56, 56);
    m_icon->raise();
    OMMotion::floating(m_icon, 3);

    m_name
        = new OMLabel(appName, OMType::brandName(appName, 40), OM::text(), 1, std::nullopt, this);
    m_name->setAlignment(Qt::AlignCenter);
    m_why = new OMLabel(why, OMType::lede(), OM::text2(), 0, 380, this);
    m_why->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    m_button = new OMButton(
        m_words.signIn, OMButton::Kind::primary, OMButton::Size::large,
        QStringLiteral("person.crop.circle"), [this] { signInPressed(); }, this);
    m_button->setToolTip(m_words.signInTip);
    m_button->setMinimumWidth(260);
    m_anotherButton = new OMButton(
        m_words.useAnother, OMButton::Kind::secondary, OMButton::Size::large, {},
        [this] { anotherPressed(); }, this);
    m_anotherButton->setToolTip(m_words.useAnotherTip);
    m_anotherButton->setMinimumWidth(260);
    m_anotherButton->hide();
    if (laterTitle) {
        m_later = new OMButton(
            *laterTitle, OMButton::Kind::quiet, OMButton::Size::regular, {},
            [this] { laterPressed(); }, this);
        m_later->setToolTip(*laterTitle);
    }
    m_status = new OMLabel(QString(), OMType::small(), OM::text3(), 0, 380, this);
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_status->hide();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 0, 24, 0);
    stack->setSpacing(0);
    stack->addStretch(1);
    const auto row = [stack](QWidget* view) { stack->addWidget(view, 0, Qt::AlignHCenter); };
    row(box);
    stack->addSpacing(16);
    row(m_name);
    stack->addSpacing(6);
    row(m_why);
    stack->addSpacing(24);
    row(m_button);
    stack->addSpacing(12);
    row(m_anotherButton);
    // The gap after the second button is there only while the button shows.
    m_anotherGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The layout owns the spacer; the member is kept so that showAnother() can resize it.
    stack->addItem(m_anotherGap);
    if (m_later) {
        row(m_later);
        stack->addSpacing(12);
    }
    row(m_status);
    stack->addStretch(1);
    relabel();
}

OMSignIn::~OMSignIn() = default;

void OMSignIn::setWords(const Words& words)
{
    m_words = words;
    relabel();
}

// Passing nothing withdraws the account and brings back the plain sign-in offer.
void OMSignIn::setBar(const std::optional<OMConnectAccount>& account)
{
    m_bar = account;
    showBar();
}

void OMSignIn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    play();
    askBar();
}

void OMSignIn::askBar()
{
    if (!companion.isStarted || !companion.isStarted() || m_bar || m_askedBar || !companion.account)
        return;
    // Set before the answer comes, so a panel asks once even if the companion has no account to
    // give.
    m_askedBar = true;
    // The answer may come after the panel is gone; the QPointer is null then and the answer is
    // dropped.
    QPointer<OMSignIn> self(this);
    companion.account([self](std::optional<OMConnectAccount> account) {
        if (self && account)
            self->setBar(account);
    });
}

void OMSignIn::showAnother(bool shown)
{
    m_anotherButton->setHidden(!shown);
    m_anotherGap->changeSize(0, shown ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Changing a spacer's size does not tell the layout, so it must be invalidated for the new gap
    // to take effect.
    if (layout())
        layout()->invalidate();
}

void OMSignIn::showBar()
{
    showAnother(m_bar.has_value());
    if (m_bar) {
        // The title uses the name when there is one, but the tip gives the e-mail, which tells
        // apart accounts with the same name.
        m_button->setTitle(Words::fill(m_words.continueAs, m_bar->shown()));
        m_button->setToolTip(Words::fill(m_words.continueTip, m_bar->email));
        m_button->setKind(OMButton::Kind::primary);
    } else {
        m_button->setTitle(m_words.signIn);
        m_button->setToolTip(m_words.signInTip);
    }
}

void OMSignIn::relabel()
{
    m_anotherButton->setTitle(m_words.useAnother);
    m_anotherButton->setToolTip(m_words.useAnotherTip);
    // While waiting, showBar() is left out because it would put the offer's title and the second
    // button back.
    if (!m_isWaiting) {
        showBar();
    } else {
        m_status->setText(m_words.waiting);
        m_button->setTitle(m_words.openAgain);
    }
}

void OMSignIn::play()
{
    m_orb->restart();
    OMMotion::popIn(m_icon, {0.5, 0.5}, 0.55);
    OMMotion::enter(m_name, 0, -8);
    OMMotion::enter(m_why, 0, -8);
    // The old timer goes, so each showing gets the full settleMs before the orb rests.
    if (m_settle)
        m_settle->deleteLater();
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this, [this] {
        // A visible status line keeps the orb moving, so the spin of a long wait is not cut short.
        if (m_status->isHidden())
            m_orb->pause();
    });
    m_settle->start(settleMs);
}

// Turning it off also hides the status and resets its text, so a caller with a message of its own
// must set it afterwards, as failed() does.
void OMSignIn::waiting(bool on)
{
    m_isWaiting = on;
    m_status->setHidden(!on);
    m_status->setColor(OM::text3());
    m_status->setText(m_words.waiting);
    m_button->setTitle(on ? m_words.openAgain : m_words.signIn);
    m_button->setKind(on ? OMButton::Kind::secondary : OMButton::Kind::primary);
    if (on) {
        showAnother(false);
        // Makes a press of the main button open the browser again even when a companion account is
        // known.
        m_pressOpensBrowser = true;
        m_orb->setMode(OMOrbLoader::Mode::spin);
        m_orb->resume();
    } else {
        m_pressOpensBrowser = false;
        // Replaces the plain title set above with the "continue as" one if an account is known.
        showBar();
        m_orb->setMode(OMOrbLoader::Mode::assemble);
        m_orb->pause();
    }
}

void OMSignIn::signedIn(const std::optional<QString>& email)
{
    // Signed in, there is nothing left to press: no page to open again, no other account.
    m_button->hide();
    showAnother(false);
    if (m_later)
        m_later->hide();
    m_pressOpensBrowser = false;
    m_status->show();
    m_isWaiting = false;
    m_status->setColor(OM::text3());
    m_status->setText(
        email && !email->isEmpty() ? Words::fill(m_words.signedInAs, *email) : m_words.signedIn);
    m_orb->setMode(OMOrbLoader::Mode::assemble);
    m_orb->pause();
    // The check mark is drawn on a sheet of its own over the view: a layer on the view itself
    // would take over the drawing of the icon's floating layer below it.
    if (!m_tickSheet) {
        m_tickSheet = new QWidget(this);
        m_tickSheet->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_tickSheet->setAttribute(Qt::WA_NoSystemBackground);
    }
    // The sheet is in no layout, so it is sized to the whole panel by hand on each call.
    m_tickSheet->setGeometry(rect());
    m_tickSheet->show();
    m_tickSheet->raise();
    OMMotion::success(m_tickSheet, 56);
}

void OMSignIn::failed(const QString& message)
{
    // signedIn() may have hidden these buttons, and trying again needs them.
    m_button->show();
    if (m_later)
        m_later->show();
    waiting(false);
    m_status->show();
    m_status->setText(message);
    m_status->setColor(OM::danger());
    OMMotion::shake(m_button);
}

// Chooses the way to sign in. Without a known account, or while waiting, the browser is used.
// Otherwise the host's onContinue comes first, then the companion, and the browser again if there
// is no companion to ask.
void OMSignIn::signInPressed()
{
    if (!m_bar || m_pressOpensBrowser) {
        if (onSignIn)
            onSignIn();
        return;
    }
    if (onContinue) {
        onContinue();
        return;
    }
    if (!companion.continueWith) {
        if (onSignIn)
            onSignIn();
        return;
    }
    QPointer<OMSignIn> self(this);
    companion.continueWith([self](std::optional<QString> email) {
        if (!self)
            return;
        // The companion could not sign in, so the press falls back to the browser.
        if (!email) {
            if (self->onSignIn)
                self->onSignIn();
            return;
        }
        self->signedIn(*email);
        if (self->onBarSignedIn)
            self->onBarSignedIn(*email);
    });
}

// Goes to the browser sign-in even when an account is known, since the user has just declined that
// one.
void OMSignIn::anotherPressed()
{
    if (onSignIn)
        onSignIn();
}

void OMSignIn::laterPressed()
{
    if (onLater)
        onLater();
}

} // namespace ombrel
