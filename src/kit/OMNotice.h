#pragma once

#include "kit/KitSurface.h"
#include "kit/OMTone.h"

#include <QWidget>

#include <functional>

namespace ombrel {

class OMButton;
class OMIconButton;
class OMLabel;

// A rounded banner in a tone: the tone's icon, an optional bold title, the message, an optional
// action button and an optional close button. Closing runs onClose, fades the notice out and
// removes it.
class OMNotice : public QWidget {
    Q_OBJECT
public:
    explicit OMNotice(const QString& message, OMTone tone = OMTone::info, const QString& title = {},
        const QString& action = {}, bool closable = false, QWidget* parent = nullptr);

    OMTone tone() const { return m_tone; }
    OMLabel* message() const { return m_message; }
    OMLabel* title() const { return m_title; }
    OMButton* actionButton() const { return m_actionButton; }
    OMIconButton* closeButton() const { return m_closeButton; }

    std::function<void()> onAction;
    std::function<void()> onClose;

    KitSurface surface() const;

public slots:
    void acted();
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OMTone m_tone;
    OMLabel* m_message;
    OMLabel* m_title = nullptr;
    OMButton* m_actionButton = nullptr;
    OMIconButton* m_closeButton = nullptr;
};

} // namespace ombrel
