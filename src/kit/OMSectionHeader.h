#pragma once

#include <QWidget>

class QLabel;

namespace ombrel {

// A small upper-case, letter-spaced heading in OM::text3 (right-to-left script stays as
// written), with an optional view at its trailing end. It reads its title as given.
class OMSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit OMSectionHeader(
        const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QWidget* trailing() const { return m_trailing; }

private:
    QLabel* m_title;
    QWidget* m_trailing;
};

// A label showing the kit's overline text of `title`, reading `title` to assistive technology.
QLabel* overlineLabel(const QString& title, QWidget* parent = nullptr);

} // namespace ombrel
