/*
 * Keeps a drop-down's selection and typed text consistent, and fills a fresh window model with its
 * captions, colours and starting states. setListIndex copies the chosen item's text into editText
 * when the list is editable. setText goes the other way: it selects the first item whose text
 * matches the typed text, or none. text() prefers the selection, then the typed text of an
 * editable list, then an empty string. The Form constructor labels the control arrays by index.
 */
#include "model/form.h"

#include <cstdio>
#include <utility>

namespace quorvel {

const std::string &ComboBox::text() const
{
    // A static empty string lets text() return a reference even when nothing is selected.
    static const std::string none;
    if (listIndex >= 0 && listIndex < listCount())
        return items[static_cast<std::size_t>(listIndex)].text;
    return editable ? editText : none;
}

void ComboBox::clear()
{
    items.clear();
    listIndex = -1;
    editText.clear();
}

void ComboBox::addItem(std::string itemText, std::int32_t itemData)
{
    items.push_back({std::move(itemText), itemData});
}

std::int32_t ComboBox::itemData(int index) const
{
    if (index < 0 || index >= listCount())
        throw InvalidIndex();
    return items[static_cast<std::size_t>(index)].data;
}

void ComboBox::setListIndex(int index)
{
    // -1 is allowed and clears the selection. Any other index outside the items raises
    // InvalidIndex.
    if (index < -1 || index >= listCount())
        throw InvalidIndex();
    listIndex = index;
    if (editable)
        editText = index >= 0 ? items[static_cast<std::size_t>(index)].text : std::string();
}

void ComboBox::setText(std::string typed)
{
    listIndex = -1;
    // The match is exact. If several items have the same text, the lowest index wins.
    for (int i = 0; i < listCount(); ++i) {
        if (items[static_cast<std::size_t>(i)].text == typed) {
            listIndex = i;
            break;
        }
    }
    editText = std::move(typed);
}

Form::Form()
{
    cmbPorta.editable = true;
    cmbPorta.editText = "Combo1";
    Label1.caption = "Porta COM";
    cmdAbrirPorta.caption = "Abrir";
    cmdVerificarPortas.caption = "Portas";
    Led1.backColor = colour::Red;
    Led2.backColor = colour::DarkGreen;
    Label2.caption = "Modelo";
    ESN.caption = "ESN";
    Label13.caption = "Versão";
    Label3.caption = "Status";
    Label4.caption = "Estrutura";
    chkLog.caption = "Gravar Log";
    Label7.caption = "Dados Principais";
    Label8.caption = "Dados Adicionais";

    static const char *const captions[ReportFields + 1] = {
        "Todos", "", "Modelo", "Sw_Ver", "Msg_Tipo", "Data", "Hora", "Cell_Id", "Mcc",
        "Mnc", "Lac", "Rx_Lvl", "Latitude", "Longitude", "Velocidade", "Curso", "Qde_Sat",
        "Gps_Fix", "Entradas", "Saídas", "Modo", "Rpt_Type", "Msg_Num", "Reservado", ""};
    for (int i = 0; i <= ReportFields; ++i)
        chkSTTP(i).caption = captions[i];
    Label5.caption = "Report Map*";
    Label6.caption = "Assign Map*";

    Label9.caption = "S_Assign";
    Label10.caption = "M_Assign";
    Label11.caption = "L_Assign";

    // The labels are numbered with two digits: slots 1 to 10 give "PID #01" to "PID #10".
    for (int i = 1; i <= PidSlots; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "PID #%02d", i);
        lblPID(i).caption = buf;
    }
    Label12.caption = "OBD PIds Disponíveis";
    cmdReler.caption = "Releitura";

    cmdReboot.caption = "Reboot";
    cmdConfigurar.caption = "Configurar";
    cmdCancelar.caption = "Cancelar";
    // Cancel stays disabled until beginWrite enables it.
    cmdCancelar.enabled = false;
}

} // namespace quorvel
