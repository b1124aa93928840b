/*
 * Builds a row of icon and checkbox for each app in OMTrust::appBundles() except the host app, and
 * writes each change of a box to the turned-off list. A row's index ties everything together: it
 * is the position in m_ids, m_boxes and m_icons and the "row" property that toggled() reads back.
 * Icons come from the apps' desktop entries, and colours are applied again whenever Appearance
 * reports a change.
 */
#include "kit/OMTrustedAppsList.h"

#include "kit/OM.h"
#include "kit/OMTrust.h"
#include "platform/Appearance.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ombrel {

namespace omtrustedappslist {

constexpr int iconSide = 20;
constexpr int spacing = 8;

// The "Icon" of a desktop entry's main group.
QString iconName(const QString& entryPath)
{
    QFile file(entryPath);
    // Entries above 256 KiB are not read and count as having no icon.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 256 * 1024)
        return {};
    bool inMain = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // Each group header switches the flag, so an Icon line in an action's group is passed
        // over. "Icon=notes" gives "notes", as the prefix is five characters; a translated key
        // such as "Icon[de]=" does not match.
        if (line.startsWith('['))
            inMain = line == "[Desktop Entry]";
        else if (inMain && line.startsWith("Icon="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    }
    return {};
}

} // namespace omtrustedappslist

OMTrustedAppsList::OMTrustedAppsList(std::optional<QString> own, QWidget* parent)
    : QWidget(parent)
{
    using namespace omtrustedappslist;
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    rows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (const QString& id : OMTrust::appBundles())
        if (!own || id != *own)
            m_ids.append(id);

    // The three lists must grow together, one element per pass, or an index would point at another
    // app's row.
    for (int i = 0; i < m_ids.size(); ++i) {
        const QString& id = m_ids[i];
        const QString title = OMTrust::name(id).value_or(id);
        auto* box = new QCheckBox(title, this);
        box->setProperty("row", i);
        // Set before the signal is connected, so that building the rows writes nothing to the
        // store. A checked box means the app is not on the turned-off list.
        box->setChecked(!OMTrust::isTurnedOff(id));
        box->setToolTip(tip(title));
        box->setAccessibleName(tip(title));
        connect(box, &QCheckBox::toggled, this, [this, box] { toggled(box); });

        auto* picture = new QLabel(this);
        picture->setFixedSize(iconSide, iconSide);
        picture->setAccessibleName(QString());
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QIcon icon = installedIcon(id);
        // The layout gives a hidden label no room, so the checkbox of an app that is not installed
        // moves to the row's left edge.
        if (icon.isNull())
            picture->hide();
        else
            picture->setPixmap(icon.pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));

        auto* row = new QHBoxLayout;
        row->setSpacing(spacing);
        row->addWidget(picture);
        row->addWidget(box);
        row->addStretch(1);
        rows->addLayout(row);
        m_boxes.append(box);
        m_icons.append(picture);
    }
    // The signal reports later changes only, so the first look is applied directly.
    applyLook();
    connect(&Appearance::shared(), &Appearance::changed, this, &OMTrustedAppsList::applyLook);
}

QCheckBox* OMTrustedAppsList::checkbox(int row) const
{
    return row >= 0 && row < m_boxes.size() ? m_boxes[row] : nullptr;
}

QLabel* OMTrustedAppsList::icon(int row) const
{
    return row >= 0 && row < m_icons.size() ? m_icons[row] : nullptr;
}

QString OMTrustedAppsList::tip(const QString& title)
{
    // The name goes in after translation, so a translation can put %@ wherever its grammar needs
    // it.
    return QCoreApplication::translate(
        "family", "Let %@ in without asking, once Linux confirms it's signed by Ombrel")
        .replace(QStringLiteral("%@"), title);
}

QIcon OMTrustedAppsList::installedIcon(const QString& bundleID)
{
    const QString entry = QStandardPaths::locate(
        QStandardPaths::ApplicationsLocation, bundleID + QStringLiteral(".desktop"));
    // A null icon means no desktop entry was found; an entry without a usable icon name gets the
    // generic program icon instead.
    if (entry.isEmpty())
        return {};
    const QString name = omtrustedappslist::iconName(entry);
    if (name.isEmpty())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (name.startsWith(QLatin1Char('/')))
        return QIcon(name);
    return QIcon::fromTheme(name, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

void OMTrustedAppsList::toggled(QAbstractButton* sender)
{
    // `ok` stays false for a null sender or a button without the "row" property, so neither
    // reaches the store.
    bool ok = false;
    const int row = sender ? sender->property("row").toInt(&ok) : -1;
    if (!ok || row < 0 || row >= m_ids.size())
        return;
    OMTrust::setTurnedOff(m_ids[row], !sender->isChecked());
}

void OMTrustedAppsList::applyLook()
{
    // The palette holds resolved colours, which do not follow the appearance by themselves; hence
    // the rebuild on every change.
    QPalette look = palette();
    look.setColor(QPalette::WindowText, OM::text().resolve());
    look.setColor(QPalette::Text, OM::text().resolve());
    look.setColor(QPalette::ButtonText, OM::text().resolve());
    look.setColor(QPalette::Base, OM::raised().resolve());
    look.setColor(QPalette::Window, OM::background().resolve());
    look.setColor(QPalette::Highlight, OM::accent().resolve());
    setPalette(look);
    for (QCheckBox* box : std::as_const(m_boxes))
        box->setPalette(look);
}

} // namespace ombrel
