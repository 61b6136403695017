/*
 * Builds, once, the table that binds each window control's name to a reader of its member in the
 * Form and, where the session handles it, to an action. Templates on a pointer to member make
 * single controls and control arrays. Each reader is therefore a captureless function, and each
 * array's range comes from its type's LBound and UBound. Actions adapt session routines to one
 * signature taking the session, an index and a value; rows without one are left for the window to
 * decide.
 */
#include "qt/window/controltable.h"

#include <QString>

#include <type_traits>

#include "session/session.h"

namespace quorvel {

namespace {

using Action = std::function<void(Session &, int, int)>;

template <auto Member> ControlRow one(const char *name, Action act = {})
{
    // The index is ignored because a single control has one member; -1 in both bounds marks the
    // row as not an array.
    return {name, -1, -1, [](const Form &f, int) -> ControlRef { return &(f.*Member); },
            std::move(act)};
}

template <auto Member>
ControlRow array(const char *name, Action act = {}, SharedList list = SharedList::None)
{
    using Array = std::remove_cvref_t<decltype(std::declval<const Form &>().*Member)>;
    // The bounds come from the array type itself, so a row cannot disagree with the Form about its
    // range; the reader calls the array with the index.
    return {name,           Array::LBound,
            Array::UBound,  [](const Form &f, int i) -> ControlRef { return &(f.*Member)(i); },
            std::move(act), list};
}

template <void (Session::*Routine)()> Action click()
{
    // A plain button's routine takes nothing, so the index and value are dropped.
    return [](Session &s, int, int) { (s.*Routine)(); };
}

template <void (Session::*Routine)(int, int)> Action indexed()
{
    // Forwards the array index and the new value, for example the chosen list index of a slot
    // drop-down.
    return [](Session &s, int index, int value) { (s.*Routine)(index, value); };
}

} // namespace

const std::vector<ControlRow> &controlTable()
{
    // Function-local static: built on the first call and shared by every later caller.
    static const std::vector<ControlRow> table{
        // Band of device facts. The port list's typing is the window's own business.
        one<&Form::cmbPorta>("cmbPorta"),
        one<&Form::Label1>("Label1"),
        one<&Form::cmdAbrirPorta>("cmdAbrirPorta", click<&Session::cmdAbrirPorta_Click>()),
        one<&Form::cmdVerificarPortas>("cmdVerificarPortas",
                                       click<&Session::cmdVerificarPortas_Click>()),
        array<&Form::txtDevice>("txtDevice"),
        one<&Form::Label2>("Label2"),
        one<&Form::ESN>("ESN"),
        one<&Form::Label13>("Label13"),
        one<&Form::Label3>("Label3"),
        one<&Form::Label4>("Label4"),
        one<&Form::chkLog>("chkLog", [](Session &s, int, int value) { s.setLogValue(value); }),
        one<&Form::Label7>("Label7"),
        one<&Form::Label8>("Label8"),
        // Report map
        one<&Form::Frame1>("Frame1"),
        array<&Form::chkSTTP>("chkSTTP", indexed<&Session::chkSTTP_Click>()),
        array<&Form::txtSTTP>("txtSTTP"),
        one<&Form::Label5>("Label5"),
        one<&Form::Label6>("Label6"),
        // Assign slots
        one<&Form::Frame2>("Frame2"),
        array<&Form::cmbSmall>("cmbSmall", indexed<&Session::cmbSmall_Click>(), SharedList::Small),
        array<&Form::txtSmall>("txtSmall"),
        array<&Form::cmbMedium>("cmbMedium", indexed<&Session::cmbMedium_Click>(),
                                SharedList::Medium),
        array<&Form::txtMedium>("txtMedium"),
        array<&Form::cmbLarge>("cmbLarge", indexed<&Session::cmbLarge_Click>(), SharedList::Large),
        array<&Form::txtLarge>("txtLarge"),
        one<&Form::Label9>("Label9"),
        one<&Form::Label10>("Label10"),
        one<&Form::Label11>("Label11"),
        // OBD PIDs
        one<&Form::Frame3>("Frame3"),
        array<&Form::cmbOBDPid>("cmbOBDPid", indexed<&Session::cmbOBDPid_Click>(), SharedList::Pid),
        array<&Form::lblPID>("lblPID"),
        one<&Form::Label12>("Label12"),
        one<&Form::cmdReler>("cmdReler", click<&Session::cmdReler_Click>()),
        // Actions. Reboot is asked first: the window posts it itself.
        one<&Form::Frame4>("Frame4"),
        one<&Form::cmdReboot>("cmdReboot"),
        one<&Form::frmConfig>("frmConfig"),
        one<&Form::cmdConfigurar>("cmdConfigurar", click<&Session::cmdConfigurar_Click>()),
        one<&Form::cmdCancelar>("cmdCancelar", click<&Session::cmdCancelar_Click>()),
    };
    return table;
}

QString controlName(const ControlRow &row, int index)
{
    const QString name = QLatin1String(row.name);
    // isArray() rests on first being non-negative. Row chkSTTP with index 3 gives "chkSTTP_3",
    // while a single row ignores the index.
    return row.isArray() ? QStringLiteral("%1_%2").arg(name).arg(index) : name;
}

} // namespace quorvel
