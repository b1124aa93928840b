#pragma once

#include "kit/OMPill.h"

namespace ombrel {

// A pill that shows a keyboard shortcut and speaks it as words ("Shift+Ctrl+K").
//
// Shortcuts are written with the keys of a PC keyboard: the modifiers as words followed by "+",
// in the fixed order Super, Alt, Shift, Ctrl, then the key ("Shift+Ctrl+K"). The Mac glyphs a
// stored text may still hold (control, option, shift and command) are spoken with the same
// words.
class OMKeyCap : public OMPill {
    Q_OBJECT
public:
    explicit OMKeyCap(const QString& key, QWidget* parent = nullptr);

    // The text of a shortcut: the modifiers in `flags` (Meta is Super), then the key upper-cased;
    // a single space is written "Space".
    static QString keys(const QString& key, Qt::KeyboardModifiers flags);
    // The words for a shortcut text, joined with "-".
    static QString spoken(const QString& key);

    KitSurface surface() const override;
};

} // namespace ombrel
