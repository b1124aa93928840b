#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

namespace ombrel {

class OMLabel;

// A row of an application icon and the application's name.
class OMAppHeader : public QWidget {
    Q_OBJECT
public:
    // Without an icon, the application's own icon; `size` is the icon's side.
    explicit OMAppHeader(
        const QString& name, const QIcon& icon = {}, qreal size = 20, QWidget* parent = nullptr);

    QLabel* iconView() const { return m_icon; }
    OMLabel* nameLabel() const { return m_name; }

private:
    QLabel* m_icon;
    OMLabel* m_name;
};

} // namespace ombrel
