/*
 * Draws each kind of model control onto its Qt widget. renderControl visits the ControlRef variant
 * and casts the widget to the Qt class for that kind, so the caller must pair each control with a
 * matching widget; drop-downs pass through untouched. Every setter first compares with what the
 * widget already holds, so repeated renders of an unchanged model do nothing. Text and check-state
 * changes happen under a signal blocker, so they are not taken for the technician's input.
 */
#include "qt/window/controlrender.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>

#include <type_traits>

#include "qt/window/fromstd.h"
#include "qt/window/colours.h"

namespace quorvel {

namespace {

// Dynamic property holding the raw value last applied, so an unchanged colour skips the palette
// work.
constexpr char BackColorProperty[] = "quorvelBackColor";

void setBackColor(QWidget *widget, QPalette::ColorRole role, std::uint32_t value, bool fill)
{
    const QVariant shown = widget->property(BackColorProperty);
    // Skips only when a value was recorded and equals the new one; the first call on a widget
    // always applies.
    if (shown.isValid() && shown.toUInt() == value)
        return;
    widget->setProperty(BackColorProperty, value);
    // A real colour goes on the given role, and fill decides whether the widget paints its own
    // background: frames need that, while line edits draw their Base role themselves.
    if (const std::optional<QColor> colour = colourFromBgr(value)) {
        QPalette palette = widget->palette();
        palette.setColor(role, *colour);
        widget->setPalette(palette);
        widget->setAutoFillBackground(fill);
    } else {
        // A system colour: the style's own palette shows it.
        widget->setPalette(QPalette());
        widget->setAutoFillBackground(false);
    }
}

void renderLabel(QLabel *widget, const Label &label)
{
    const QString text = qs(label.caption);
    if (widget->text() != text)
        widget->setText(text);
}

void renderText(QLineEdit *widget, const TextBox &box)
{
    const QString text = qs(box.text);
    if (widget->text() != text) {
        // Blocks the widget's signals, so a text change from the model is not reported as an edit.
        const QSignalBlocker block(widget);
        widget->setText(text);
        widget->setCursorPosition(0); // a long status line shows its beginning
    }
    setOwnEnabled(widget, box.enabled);
    setBackColor(widget, QPalette::Base, box.backColor, false);
}

// The window's captions with a mnemonic each, so that every button is reachable with Alt.
QString withMnemonic(const QString &caption)
{
    static const QHash<QString, QString> mnemonics{
        {QStringLiteral("Abrir"), QStringLiteral("&Abrir")},
        {QStringLiteral("Fechar"), QStringLiteral("&Fechar")},
        {QStringLiteral("Portas"), QStringLiteral("&Portas")},
        {QStringLiteral("Reboot"), QStringLiteral("R&eboot")},
        {QStringLiteral("Releitura"), QStringLiteral("Re&leitura")},
        {QStringLiteral("Configurar"), QStringLiteral("&Configurar")},
        {QStringLiteral("Cancelar"), QStringLiteral("Ca&ncelar")},
        {QStringLiteral("Gravar Log"), QStringLiteral("&Gravar Log")},
    };
    // Captions outside the table come back unchanged.
    return mnemonics.value(caption, caption);
}

void renderCheck(QCheckBox *widget, const CheckBox &box)
{
    // Model value 1 is checked and 2 is grey; anything else is unchecked, so 0 and 5 both give an
    // empty box.
    const Qt::CheckState state = box.value == 1   ? Qt::Checked
                                 : box.value == 2 ? Qt::PartiallyChecked
                                                  : Qt::Unchecked;
    const QSignalBlocker block(widget);
    // In Qt, setting PartiallyChecked makes the box tristate; the flag is cleared again once the
    // model leaves grey, so clicks only toggle between two states.
    if (widget->checkState() != state)
        widget->setCheckState(state);
    // Grey is shown when the model says so; a click never leads to it.
    if (state != Qt::PartiallyChecked && widget->isTristate())
        widget->setTristate(false);
    const QString caption = withMnemonic(qs(box.caption));
    if (widget->text() != caption)
        widget->setText(caption);
    setOwnEnabled(widget, box.enabled);
}

void renderButton(QAbstractButton *widget, const Button &button)
{
    const QString caption = withMnemonic(qs(button.caption));
    if (widget->text() != caption)
        widget->setText(caption);
    setOwnEnabled(widget, button.enabled);
}

void renderFrame(QFrame *widget, const Frame &frame)
{
    setOwnEnabled(widget, frame.enabled);
    setBackColor(widget, QPalette::Window, frame.backColor, true);
    const QFrame::Shape shape = frame.borderStyle == 0 ? QFrame::NoFrame : QFrame::StyledPanel;
    if (widget->frameShape() != shape)
        widget->setFrameShape(shape);
}

} // namespace

void setOwnEnabled(QWidget *widget, bool enabled)
{
    // WA_ForceDisabled is set only by an explicit disable, not by a disabled parent. setEnabled is
    // therefore called only when the widget's own state differs: enabling while force-disabled, or
    // disabling while not. isEnabled() would instead count a child of a disabled frame as off.
    if (widget->testAttribute(Qt::WA_ForceDisabled) == enabled)
        widget->setEnabled(enabled);
}

bool sameControl(const ControlRef &a, const ControlRef &b)
{
    return std::visit(
        [&b](const auto *control) {
            // Takes b's alternative of a's type, so both must be the same kind (std::get throws
            // otherwise), and compares the pointed-to controls by value rather than by address.
            return *control == *std::get<std::remove_cvref_t<decltype(control)>>(b);
        },
        a);
}

void renderControl(QWidget *widget, const ControlRef &control)
{
    std::visit(
        [widget](const auto *c) {
            using Control = std::remove_cvref_t<decltype(*c)>;
            // Kinds are told apart at compile time; a ComboBox matches no branch and is left for
            // the window to draw.
            if constexpr (std::is_same_v<Control, Label>)
                renderLabel(static_cast<QLabel *>(widget), *c);
            else if constexpr (std::is_same_v<Control, TextBox>)
                renderText(static_cast<QLineEdit *>(widget), *c);
            else if constexpr (std::is_same_v<Control, CheckBox>)
                renderCheck(static_cast<QCheckBox *>(widget), *c);
            else if constexpr (std::is_same_v<Control, Button>)
                renderButton(static_cast<QAbstractButton *>(widget), *c);
            else if constexpr (std::is_same_v<Control, Frame>)
                renderFrame(static_cast<QFrame *>(widget), *c);
        },
        control);
}

} // namespace quorvel
