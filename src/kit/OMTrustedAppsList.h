#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace ombrel {

// The kit's list of the maker's other apps with one checkbox each: a checked app is let in
// without asking once its signature is confirmed; unchecking it puts it on the turned-off list
// (and disconnects it). A ready-made view for a settings page of any of the maker's apps. The
// rows are built once; changes to the lists made elsewhere are not followed.
class OMTrustedAppsList : public QWidget {
    Q_OBJECT
public:
    // `own`: the app showing the list, which gets no row; by default this application.
    explicit OMTrustedAppsList(std::optional<QString> own = QStringLiteral("com.ombrel.capture"),
        QWidget* parent = nullptr);

    // The app ids of the rows, in row order; row i's checkbox carries index i.
    const QStringList& ids() const { return m_ids; }
    QCheckBox* checkbox(int row) const;
    QLabel* icon(int row) const;

    // The tooltip and accessible name of an app's checkbox.
    static QString tip(const QString& title);
    // The icon of an installed app, from its desktop entry; null when it is not installed.
    static QIcon installedIcon(const QString& bundleID);

    void toggled(QAbstractButton* sender);

private:
    void applyLook();

    QStringList m_ids;
    QList<QCheckBox*> m_boxes;
    QList<QLabel*> m_icons;
};

} // namespace ombrel
