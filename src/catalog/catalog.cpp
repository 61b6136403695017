// The field catalogues and PID value decoding: fixed data, built once, read everywhere.
#include "catalog/catalog.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace quorvel::catalog {

namespace {

// Index 0 is the "Todos" box, which has no report field of its own.
constexpr std::array<std::string_view, ReportFieldCount + 1> ReportFieldCaptions{
    "",           "",        "Modelo",    "Sw_Ver",  "Msg_Tipo", "Data",     "Hora",
    "Cell_Id",    "Mcc",     "Mnc",       "Lac",     "Rx_Lvl",   "Latitude", "Longitude",
    "Velocidade", "Curso",   "Qde_Sat",   "Gps_Fix", "Entradas", "Saídas",   "Modo",
    "Rpt_Type",   "Msg_Num", "Reservado", "",
};

constexpr std::array<std::string_view, ReportFieldCount + 1> ReportFieldNames{
    "",          ";REPORT_MAP", ";MODEL",     ";SW_VER",     ";MSG_TYPE", ";DATE",      ";TIME",
    ";CELL_ID",  ";MCC",        ";MNC",       ";LAC",        ";RX_LVL",   ";LAT",       ";LON",
    ";SPD",      ";CRS",        ";SATT",      ";FIX",        ";IN_STATE", ";OUT_STATE", ";MODE",
    ";RPT_TYPE", ";MSG_NUM",    ";RESERVADO", ";ASSIGN_MAP",
};

bool validPosition(int position)
{
    return position >= 1 && position <= ReportFieldCount;
}

// A two-character group read as hexadecimal up to its first non-hex character; a group that is
// missing (short raw value) or starts with no hex digit reads as 0.
unsigned readByte(std::string_view raw, std::size_t offset)
{
    if (offset >= raw.size())
        return 0;
    const std::string_view group = raw.substr(offset, 2);
    unsigned value = 0; // left as it is when no digit reads
    std::from_chars(group.data(), group.data() + group.size(), value, 16);
    return value;
}

// Engine speed comes in quarter revolutions; shown like a plain number, without trailing zeros.
std::string plainQuarters(unsigned quarters, const NumberFormat &format)
{
    static constexpr std::array<std::string_view, 4> Fractions{"", "25", "5", "75"};
    std::string text = std::to_string(quarters / 4);
    if (quarters % 4 != 0) {
        text += format.decimal;
        text += Fractions[quarters % 4];
    }
    return text;
}

// Adds one to a string of decimal digits.
void incrementDigits(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

bool isObdModel(std::string_view model)
{
    return model == ObdModel;
}

const FieldLists &fieldListsFor(std::string_view model)
{
    static const FieldLists ObdModelLists{
        {{"", -1},
         {"VAZIO", 0},
         {"BCK_VOLT", 1},
         {"PWR_VOLT", 2},
         {"TIME_ZONE", 22},
         {"CONN_RAT", 80},
         {"DR_STAGE", 88}},
        {{"", -1},
         {"VAZIO", 0},
         {"GPS_ODOM", 1},
         {"TRIP_DIST", 2},
         {"IDLE_TIME", 3},
         {"SPEED_TIME", 4},
         {"TRIP_H_METER", 5},
         {"H_METER", 6},
         {"OBD_PID_#1", 7},
         {"OBD_PID_#2", 8},
         {"OBD_PID_#3", 9},
         {"OBD_PID_#4", 10},
         {"OBD_PID_#5", 11},
         {"HDOP", 22},
         {"VDOP", 23},
         {"OBD_VSS_ODOM", 60},
         {"OBD_ECU_ODOM", 61}},
        {{"", -1},
         {"VAZIO", 0},
         {"OBD_PID_#6", 10},
         {"OBD_PID_#7", 11},
         {"OBD_PID_#8", 12},
         {"OBD_PID_#9", 13},
         {"OBD_PID_#10", 14}},
    };

    // "TEMP-2" really is spelt with a hyphen: it is the name the units have always shown.
    static const FieldLists OtherModelLists{
        {{"", -1},
         {"VAZIO", 0},
         {"BCK_VOLT", 1},
         {"PWR_VOLT", 2},
         {"TEMP_1", 3},
         {"TEMP-2", 4},
         {"TEMP_3", 5},
         {"ACC_X", 11},
         {"ACC_Y", 12},
         {"ACC_Z", 13},
         {"ALTITUDE", 19},
         {"NET_STATUS", 20},
         {"ADC", 21},
         {"CONN_RAT", 80},
         {"TA", 81},
         {"DID_REG", 84}},
        {{"", -1},
         {"VAZIO", 0},
         {"GPS_ODOM", 1},
         {"TRIP_DIST", 2},
         {"IDLE_TIME", 3},
         {"SPEED_TIME", 4},
         {"TRIP_H_METER", 5},
         {"H_METER", 6},
         {"KR41B_RS232_FUEL", 12},
         {"HDOP", 22},
         {"VDOP", 23},
         {"PARK_ODOM", 59}},
        {{"", -1},
         {"VAZIO", 0},
         {"DRIVER_ID", 1},
         {"TEMP_ID1", 2},
         {"TEMP_ID2", 3},
         {"TEMP_ID3", 4},
         {"IMSI", 61}},
    };

    return isObdModel(model) ? ObdModelLists : OtherModelLists;
}

std::string_view reportFieldCaption(int position)
{
    return validPosition(position) ? ReportFieldCaptions[static_cast<std::size_t>(position)]
                                   : std::string_view{};
}

std::string_view reportFieldName(int position)
{
    return validPosition(position) ? ReportFieldNames[static_cast<std::size_t>(position)]
                                   : std::string_view{};
}

const std::vector<std::string> &pidCatalogue()
{
    // The texts are shown to the user as they have always been, mixed wording included.
    static const std::vector<std::string> PidTexts{
        "00-PIDs suportados (01-20)",
        "01-Status do monitor desde DTCs apagados",
        "02-Congelar DTC",
        "03-Combustível system status",
        "04-Carga do motor calculada",
        "05-Temperatura do líquido de arrefecimento do motor",
        "06-Curto prazo combustível trim—Banco 1",
        "07-Longo prazo combustível trim—Banco 1",
        "08-Curto prazo combustível trim—Banco 2",
        "09-Longo prazo combustível trim—Banco 2",
        "0A-Pressão do combustível",
        "0B-Pressão absoluta do coletor de admissão",
        "0C-RPM do motor",
        "0D-Velocidade do veículo",
        "0E-Ângulo de avanço de ignição",
        "0F-Temperatura do ar admitido",
        "10-Fluxo de ar do sensor MAF",
        "11-Posição do acelerador",
        "12-Comando do sistema de controle secundário de ar",
        "13-Localização dos sensores de oxigênio",
        "14-Oxigênio sensor 1 Bank 1-2",
        "15-Oxigênio sensor 2 Bank 1-2",
        "16-Oxigênio sensor 3 Bank 1-2",
        "17-Oxigênio sensor 4 Bank 1-2",
        "18-Oxigênio sensor 5 Bank 1-2",
        "19-Oxigênio sensor 6 Bank 1-2",
        "1A-Oxigênio sensor 7 Bank 1-2",
        "1B-Oxigênio sensor 8 Bank 1-2",
        "1C-Padrões OBD para este veículo",
        "1D-Localização dos sensores de oxigênio",
        "1E-Status auxiliar de entrada de saída",
        "1F-Tempo de execução desde início do motor",
        "20-PIDs suportados (21-40)",
        "21-Distância percorrida com luz de aviso acesa",
        "22-Pressão do combustível relativa ao vácuo do coletor",
        "23-Pressão absoluta do combustível no trilho",
        "24-Razão AR/combustível do sensor 1 Bank 1",
        "25-Razão AR/combustível do sensor 2 Bank 1",
        "26-Razão AR/combustível do sensor 3 Bank 1",
        "27-Razão AR/combustível do sensor 4 Bank 1",
        "28-Razão AR/combustível do sensor 5 Bank 1",
        "29-Razão AR/combustível do sensor 6 Bank 1",
        "2A-Razão AR/combustível do sensor 7 Bank 1",
        "2B-Razão AR/combustível do sensor 8 Bank 1",
        "2C-Comando do módulo de controle do motor",
        "2D-Tensão do sensor EGR",
        "2E-EGR error",
        "2F-Fluxo EGR evaporativo de combustível",
        "30-Nível de enchimento do combustível",
        "31-Distância percorrida desde códigos apagados",
        "32-Pressão de vapor do evaporativo",
        "33-Pressão barométrica",
        "34-Razão AR/combustível do sensor 1 Bank 2",
        "35-Razão AR/combustível do sensor 2 Bank 2",
        "36-Razão AR/combustível do sensor 3 Bank 2",
        "37-Razão AR/combustível do sensor 4 Bank 2",
        "38-Razão AR/combustível do sensor 5 Bank 2",
        "39-Razão AR/combustível do sensor 6 Bank 2",
        "3A-Razão AR/combustível do sensor 7 Bank 2",
        "3B-Razão AR/combustível do sensor 8 Bank 2",
        "3C-Temperatura do catalisador Bank 1 Sensor 1",
        "3D-Temperatura do catalisador Bank 2 Sensor 1",
        "3E-Temperatura do catalisador Bank 1 Sensor 2",
        "3F-Temperatura do catalisador Bank 2 Sensor 2",
        "40-PIDs suportados (41-60)",
        "41-Status do monitoramento do sistema de diagnóstico",
        "42-Tensão do controle do módulo",
        "43-Absoluta carga do motor",
        "44-Razão de comando de combustível AR",
        "45-Pressão relativa do acelerador",
        "46-Temperatura do ar ambiente",
        "47-Posição absoluta do acelerador B",
        "48-Posição absoluta do acelerador C",
        "49-Posição do pedal do acelerador D",
        "4A-Posição do pedal do acelerador E",
        "4B-Posição do pedal do acelerador F",
        "4C-Comando do módulo de controle do acelerador",
        "4D-Tempo de execução com luz de aviso acesa",
        "4E-Tempo desde códigos de problema apagados",
        "4F-Pressão máxima do vapor do combustível",
        "50-Pressão absoluta do vapor do combustível",
        "51-Razão AR/combustível medida pelo sensor",
        "52-Tensão do sensor de oxigênio Bank 1 Sensor 1",
        "53-Corrente do sensor de oxigênio Bank 1 Sensor 1",
        "54-Tensão do sensor de oxigênio Bank 1 Sensor 2",
        "55-Corrente do sensor de oxigênio Bank 1 Sensor 2",
        "56-Tensão do sensor de oxigênio Bank 2 Sensor 1",
        "57-Corrente do sensor de oxigênio Bank 2 Sensor 1",
        "58-Tensão do sensor de oxigênio Bank 2 Sensor 2",
        "59-Corrente do sensor de oxigênio Bank 2 Sensor 2",
        "5A-Controle de pressão do turbo",
        "5B-Taxa de recirculação de gases de exaustão",
        "5C-Temperatura do oleo",
        "5D-Taxa de injeção de combustível (alternativo)",
        "5E-Sistema de redução catalítica seletiva",
        "5F-Temperatura do sistema de redução catalítica",
        "61-Demanda de torque pelo motorista",
        "62-Percentual de torque motor",
        "63-Torque de referência",
        "A6-Odômetro do veículo",
    };
    return PidTexts;
}

std::string formatNumber(double value, const NumberFormat &format)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";

    // Round on the 15 significant decimal digits of the value, half away from zero, so that a
    // value such as 0.05 (stored a hair off) rounds the way it reads. to_chars, unlike printf,
    // ignores the C locale that a GUI toolkit may have switched.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                   std::chars_format::scientific, 14)
                         .ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t exponentAt = scientific.find('e');
    std::string significant;
    for (char c : scientific.substr(0, exponentAt)) {
        if (c != '.')
            significant += c;
    }
    const int exponent = std::stoi(std::string(scientific.substr(exponentAt + 1)));

    // Digits of value * 10, rounded to a whole number.
    const int keep = exponent + 2;
    std::string tenths;
    if (keep > 0) {
        tenths = significant.substr(0, static_cast<std::size_t>(keep));
        tenths.resize(static_cast<std::size_t>(keep), '0');
    }
    if (keep >= 0 && static_cast<std::size_t>(keep) < significant.size() &&
        significant[static_cast<std::size_t>(keep)] >= '5')
        incrementDigits(tenths);
    const auto firstNonZero = tenths.find_first_not_of('0');
    const bool isZero = firstNonZero == std::string::npos;
    tenths = isZero ? "0" : tenths.substr(firstNonZero);
    if (tenths.size() < 2)
        tenths.insert(tenths.begin(), '0');

    const std::string whole = tenths.substr(0, tenths.size() - 1);
    std::string text = (value < 0 && !isZero) ? "-" : "";
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            text += format.group;
        text += whole[i];
    }
    text += format.decimal;
    text += tenths.back();
    return text;
}

std::optional<PidValue> pidValue(std::string_view pidCode, std::string_view raw)
{
    if (raw == "FFFFFFFF")
        return std::nullopt;

    const unsigned a = readByte(raw, 0);
    const unsigned b = readByte(raw, 2);
    const unsigned c = readByte(raw, 4);
    const unsigned d = readByte(raw, 6);

    if (pidCode == "0C")
        return PidValue{(a * 256 + b) / 4.0, "RPM", "rpm"};
    if (pidCode == "0D")
        return PidValue{static_cast<double>(a), "km/h", "kmh"};
    if (pidCode == "04" || pidCode == "2F")
        return PidValue{a * 100.0 / 255.0, "%", "pct"};
    if (pidCode == "05" || pidCode == "5C")
        return PidValue{static_cast<double>(a) - 40.0, "\xC2\xBA"
                                                       "C",
                        "C"};
    if (pidCode == "A6") {
        const std::uint32_t odometer = (a << 24) | (b << 16) | (c << 8) | d;
        return PidValue{odometer / 10.0, "km", "km"};
    }
    return std::nullopt;
}

std::string decodePidValue(std::string_view pidCode, std::string_view raw,
                           const NumberFormat &format)
{
    const std::optional<PidValue> value = pidValue(pidCode, raw);
    if (!value)
        return std::string(raw);
    // Engine speed and vehicle speed are whole quarters and whole numbers: shown plainly. A
    // space and the unit after every value, so that no number stands without one.
    std::string text;
    if (pidCode == "0C")
        text = plainQuarters(static_cast<unsigned>(value->number * 4), format);
    else if (pidCode == "0D")
        text = std::to_string(static_cast<unsigned>(value->number));
    else
        text = formatNumber(value->number, format);
    return text + " " + std::string(value->unit);
}

} // namespace quorvel::catalog
