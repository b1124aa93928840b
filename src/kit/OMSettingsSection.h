#pragma once

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace ombrel {

class OMCard;
class OMSettingRow;

// A titled card of setting rows, with an optional explanation between the title and the card.
// Rows are separated by hairlines: none above the first or below the last.
class OMSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit OMSettingsSection(const QString& title, const QString& help = {},
        const std::vector<OMSettingRow*>& rows = {}, QWidget* parent = nullptr);

    void add(OMSettingRow* row);
    // The rows, dividers not counted.
    int rowCount() const { return m_rowCount; }

    OMCard* card() const { return m_card; }
    // Rows and dividers, top to bottom.
    QVBoxLayout* rows() const { return m_rows; }

private:
    OMCard* m_card;
    QVBoxLayout* m_rows;
    int m_rowCount = 0;
};

} // namespace ombrel
