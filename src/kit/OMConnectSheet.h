#pragma once

#include "kit/OMSignIn.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QDialog;

namespace ombrel {

class OMButton;

// One line of what another app will be able to do.
struct OMPermission {
    QString symbol;
    QString title;
    std::optional<QString> detail;
};

// One side of a connection between two of the maker's apps.
struct OMConnectApp {
    QString name;
    QImage icon;

    // The running app: its display name and icon.
    static OMConnectApp current();
    // Another app by its identifier: the given name, else the identifier itself; the icon of
    // its desktop entry, else a generic application icon.
    static OMConnectApp installed(
        const QString& identifier, const std::optional<QString>& name = {});
};

// The kit's consent sheet: before one of the maker's apps lets another in without asking, it
// shows "Connect <app> to <app>" with both icons, the account they share, whether the other
// app's signature was checked, and what it will be able to do. Answered with a connect or a
// later button. Carried as part of the kit; this application has no caller of it.
class OMConnectSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 600;

    OMConnectSheet(const OMConnectApp& from, const OMConnectApp& to,
        const std::vector<OMPermission>& permissions,
        const std::optional<OMConnectAccount>& account, bool verified, QWidget* parent = nullptr);

    OMButton* connectButton() const { return m_connect; }
    OMButton* laterButton() const { return m_later; }
    QWidget* accountRow() const { return m_accountRow; }
    QString title() const { return m_title; }
    std::function<void(bool connect)> onAnswer;

    // The sheet's size once laid out.
    QSize fittingSize();
    // Shows the sheet in a modal window in the free part of the main screen; true when the
    // user chose to connect.
    bool runModal();
    // A picture of the sheet in the light or dark look.
    QImage picture(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool connect);

    OMConnectApp m_from;
    OMConnectApp m_to;
    QString m_title;
    OMButton* m_connect = nullptr;
    OMButton* m_later = nullptr;
    QWidget* m_accountRow = nullptr;
    QPointer<QDialog> m_panel;
};

} // namespace ombrel
