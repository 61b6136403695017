// A model control drawn onto its widget: caption, text, value, colour and whether it is enabled,
// each set only when it differs, and without raising the widget's own signals.
#pragma once

#include "qt/window/controltable.h"

class QWidget;

namespace quorvel {

// Whether two model controls of the same kind show the same.
bool sameControl(const ControlRef &a, const ControlRef &b);
// Labels, text boxes, check boxes, buttons and frames; the window draws drop-downs itself.
void renderControl(QWidget *widget, const ControlRef &control);
// Enabled or disabled in its own right; a control inside a disabled frame stays enabled itself.
void setOwnEnabled(QWidget *widget, bool enabled);

} // namespace quorvel
