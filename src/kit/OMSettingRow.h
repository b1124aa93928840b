#pragma once

#include "kit/OMSwitch.h"

#include <QWidget>

#include <functional>

namespace ombrel {

class OMLabel;

// A settings row: a title, an optional explanation under it, and an optional control on the
// trailing side that keeps its own width (the texts wrap instead). At least 44 px high.
class OMSettingRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumRowHeight = 44;

    // The control, when given, is reparented into the row; it reads the title to assistive
    // technology unless it already has an accessible name.
    explicit OMSettingRow(const QString& title, const QString& detail = {},
        QWidget* control = nullptr, QWidget* parent = nullptr);

    OMLabel* titleLabel() const { return m_title; }
    OMLabel* detailLabel() const { return m_detail; }
    QWidget* control() const { return m_control; }

    // The kit's switch for a setting row: on or off, small, with `label` as its accessible
    // name and tooltip; `changed` runs with the new state whenever the user flips it.
    static OMSwitch* toggle(bool on, const QString& label, std::function<void(bool)> changed = {});

private:
    OMLabel* m_title;
    OMLabel* m_detail = nullptr;
    QWidget* m_control;
};

} // namespace ombrel
