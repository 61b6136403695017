// The field catalogues and PID value decoding: fixed data, built once, read everywhere.
#include "catalog/catalog.h"

#include <algorithm>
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

// The bytes A B C D of a mode 01 reply, as the unit passes them on.
struct PidBytes
{
    unsigned a, b, c, d;
};

struct PidFormula
{
    std::string_view code;
    double (*decode)(const PidBytes &);
    std::string_view unit;
    std::string_view unitKey;
    bool whole = false; // shown as a plain whole number, without the decimal place
};

double word(unsigned high, unsigned low)
{
    return high * 256.0 + low;
}

double percent(const PidBytes &x)
{
    return x.a * 100.0 / 255.0;
}
double trim(const PidBytes &x)
{
    return x.a * 100.0 / 128.0 - 100.0;
}
double temperature(const PidBytes &x)
{
    return static_cast<double>(x.a) - 40.0;
}
double byteA(const PidBytes &x)
{
    return static_cast<double>(x.a);
}
double wordAB(const PidBytes &x)
{
    return word(x.a, x.b);
}
double equivalenceRatio(const PidBytes &x)
{
    return word(x.a, x.b) * 2.0 / 65536.0;
}
double catalystTemperature(const PidBytes &x)
{
    return word(x.a, x.b) / 10.0 - 40.0;
}
double torquePercent(const PidBytes &x)
{
    return static_cast<double>(x.a) - 125.0;
}

constexpr std::string_view Celsius = "\xC2\xBA"
                                     "C";
constexpr std::string_view Degrees = "\xC2\xBA";

// The public mode 01 formulas. Where a PID carries more than one value (oxygen sensors, secondary
// trims of two banks) the first, primary one is decoded: the others would need a box each.
// Bit maps, status words and enumerations have no formula and stay as the unit sends them.
const std::vector<PidFormula> &pidFormulas()
{
    static const std::vector<PidFormula> Formulas = [] {
        std::vector<PidFormula> f{
            {"04", percent, "%", "pct"},
            {"05", temperature, Celsius, "C"},
            {"0A", [](const PidBytes &x) { return x.a * 3.0; }, "kPa", "kPa"},
            {"0B", byteA, "kPa", "kPa"},
            {"0C", [](const PidBytes &x) { return word(x.a, x.b) / 4.0; }, "RPM", "rpm"},
            {"0D", byteA, "km/h", "kmh", true},
            {"0E", [](const PidBytes &x) { return x.a / 2.0 - 64.0; }, Degrees, "deg"},
            {"0F", temperature, Celsius, "C"},
            {"10", [](const PidBytes &x) { return word(x.a, x.b) / 100.0; }, "g/s", "gs"},
            {"11", percent, "%", "pct"},
            {"1F", wordAB, "s", "s"},
            {"21", wordAB, "km", "km"},
            {"22", [](const PidBytes &x) { return word(x.a, x.b) * 0.079; }, "kPa", "kPa"},
            {"23", [](const PidBytes &x) { return word(x.a, x.b) * 10.0; }, "kPa", "kPa"},
            {"2C", percent, "%", "pct"},
            {"2D", trim, "%", "pct"},
            {"2E", percent, "%", "pct"},
            {"2F", percent, "%", "pct"},
            {"30", byteA, "", "n", true}, // warm-ups since the codes were cleared: a count
            {"31", wordAB, "km", "km"},
            // Two's complement, in quarter pascals.
            {"32",
             [](const PidBytes &x) {
                 return static_cast<std::int16_t>(static_cast<std::uint16_t>(x.a << 8 | x.b)) / 4.0;
             },
             "Pa", "Pa"},
            {"33", byteA, "kPa", "kPa"},
            {"42", [](const PidBytes &x) { return word(x.a, x.b) / 1000.0; }, "V", "V"},
            {"43", [](const PidBytes &x) { return word(x.a, x.b) * 100.0 / 255.0; }, "%", "pct"},
            {"44", equivalenceRatio, "\xCE\xBB", "lambda"},
            {"45", percent, "%", "pct"},
            {"46", temperature, Celsius, "C"},
            {"47", percent, "%", "pct"},
            {"48", percent, "%", "pct"},
            {"49", percent, "%", "pct"},
            {"4A", percent, "%", "pct"},
            {"4B", percent, "%", "pct"},
            {"4C", percent, "%", "pct"},
            {"4D", wordAB, "min", "min"},
            {"4E", wordAB, "min", "min"},
            // Maximum air flow; the other three bytes are reserved.
            {"50", [](const PidBytes &x) { return x.a * 10.0; }, "g/s", "gs"},
            {"52", percent, "%", "pct"},
            {"53", [](const PidBytes &x) { return word(x.a, x.b) / 200.0; }, "kPa", "kPa"},
            {"54", [](const PidBytes &x) { return word(x.a, x.b) - 32767.0; }, "Pa", "Pa"},
            {"59", [](const PidBytes &x) { return word(x.a, x.b) * 10.0; }, "kPa", "kPa"},
            {"5A", percent, "%", "pct"},
            {"5B", percent, "%", "pct"},
            {"5C", temperature, Celsius, "C"},
            {"5D", [](const PidBytes &x) { return word(x.a, x.b) / 128.0 - 210.0; }, Degrees,
             "deg"},
            {"5E", [](const PidBytes &x) { return word(x.a, x.b) / 20.0; }, "L/h", "Lh"},
            {"61", torquePercent, "%", "pct"},
            {"62", torquePercent, "%", "pct"},
            {"63", wordAB, "N\xC2\xB7m", "Nm"},
            {"A6",
             [](const PidBytes &x) {
                 const std::uint32_t tenths = (x.a << 24) | (x.b << 16) | (x.c << 8) | x.d;
                 return tenths / 10.0;
             },
             "km", "km"},
        };
        // Fuel trims of banks 1 and 2; secondary oxygen sensor trims of bank 1 (bank 3 in B)
        // and bank 2 (bank 4 in B).
        for (const std::string_view code : {"06", "07", "08", "09", "55", "56", "57", "58"})
            f.push_back({code, trim, "%", "pct"});
        // Oxygen sensors 1 to 8: the voltage in A (the short term trim in B is left aside).
        for (const std::string_view code : {"14", "15", "16", "17", "18", "19", "1A", "1B"})
            f.push_back({code, [](const PidBytes &x) { return x.a / 200.0; }, "V", "V"});
        // Wide-band oxygen sensors 1 to 8 of either bank: the equivalence ratio in A B (the
        // voltage or current in C D is left aside).
        for (const std::string_view code : {"24", "25", "26", "27", "28", "29", "2A", "2B", "34",
                                            "35", "36", "37", "38", "39", "3A", "3B"})
            f.push_back({code, equivalenceRatio, "\xCE\xBB", "lambda"});
        for (const std::string_view code : {"3C", "3D", "3E", "3F"})
            f.push_back({code, catalystTemperature, Celsius, "C"});
        return f;
    }();
    return Formulas;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Looked up for every OBD value of every report: by the code's byte, not by a walk of the table.
const PidFormula *formulaOf(std::string_view code)
{
    static const std::array<const PidFormula *, 256> ByCode = [] {
        std::array<const PidFormula *, 256> index{};
        for (const PidFormula &f : pidFormulas()) {
            const PidFormula *&slot =
                index[static_cast<std::size_t>(hexDigit(f.code[0]) * 16 + hexDigit(f.code[1]))];
            if (!slot) // the first of a code, as a walk of the table finds it
                slot = &f;
        }
        return index;
    }();
    if (code.size() != 2)
        return nullptr;
    const int high = hexDigit(code[0]), low = hexDigit(code[1]);
    if (high < 0 || low < 0)
        return nullptr;
    return ByCode[static_cast<std::size_t>(high * 16 + low)];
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
    if (isUnavailablePidValue(raw))
        return std::nullopt;
    const PidFormula *formula = formulaOf(pidCode);
    if (!formula)
        return std::nullopt;
    const PidBytes bytes{readByte(raw, 0), readByte(raw, 2), readByte(raw, 4), readByte(raw, 6)};
    return PidValue{formula->decode(bytes), formula->unit, formula->unitKey};
}

int pidEntryOf(std::string_view field)
{
    constexpr std::string_view Prefix = "OBD_PID_#";
    constexpr int Entries = 10;
    if (!field.starts_with(Prefix))
        return 0;
    const std::string_view digits = field.substr(Prefix.size());
    int entry = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), entry);
    if (error != std::errc() || end != digits.data() + digits.size() || entry < 1 ||
        entry > Entries)
        return 0;
    return entry;
}

bool hasPidFormula(std::string_view pidCode)
{
    return formulaOf(pidCode) != nullptr;
}

bool isUnavailablePidValue(std::string_view raw)
{
    constexpr std::string_view Unavailable = "FFFFFFFF";
    return raw.size() == Unavailable.size() &&
           std::equal(raw.begin(), raw.end(), Unavailable.begin(),
                      [](char a, char b) { return (a == 'f' ? 'F' : a) == b; });
}

std::string decodePidValue(std::string_view pidCode, std::string_view raw,
                           const NumberFormat &format)
{
    const std::optional<PidValue> value = pidValue(pidCode, raw);
    if (!value)
        return std::string(raw);
    // Engine speed and vehicle speed are whole quarters and whole numbers: shown plainly. A
    // space and the unit after every value that has one, so that no measure stands without it;
    // a count has none.
    std::string text;
    if (pidCode == "0C")
        text = plainQuarters(static_cast<unsigned>(value->number * 4), format);
    else if (formulaOf(pidCode)->whole)
        text = std::to_string(static_cast<long long>(value->number));
    else
        text = formatNumber(value->number, format);
    if (value->unit.empty())
        return text;
    return text + " " + std::string(value->unit);
}

} // namespace quorvel::catalog
