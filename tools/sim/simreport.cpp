// The simulated unit's status report: each report field, assign slot and PID value as the unit
// sends it at a moment of its drive.
#include "simtracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "simtext.h"

namespace quorvel::sim {

using namespace detail;

// Gives the vehicle state at a moment of the drive, computed from m_vehicle by readingAt; each
// field that needs it calls this anew.
VehicleReading SimTracker::vehicleAt(double nowSeconds) const
{
    return readingAt(m_vehicle, nowSeconds);
}

std::optional<std::array<std::uint8_t, 4>> SimTracker::pidData(int pid, double nowSeconds) const
{
    return obdPidData(m_vehicle, m_supportedPids, pid, nowSeconds);
}

std::string SimTracker::pidSlotValue(int pidEntry, double nowSeconds) const
{
    // The eight F characters stand for a PID entry that is not two hex digits, or for a PID that
    // gives no data.
    static const std::string unavailable = "FFFFFFFF";
    const auto pid = parseHex(this->pidEntry(pidEntry), 2);
    if (!pid)
        return unavailable;
    const auto data = pidData(static_cast<int>(*pid), nowSeconds);
    if (!data)
        return unavailable;
    std::string text;
    // The four data bytes become eight hex digits, two per byte, in order.
    for (std::uint8_t byte : *data)
        text += hex(byte, 2);
    return text;
}

std::string SimTracker::reportFieldValue(int bit, double nowSeconds) const
{
    const VehicleReading r = vehicleAt(nowSeconds);
    // Each report-map bit picks one field. Many fields are fixed text, and bit 0 puts the map
    // itself into the report.
    switch (bit) {
    case 0:
        return hex(m_reportMap, 6);
    case 1:
        return m_model;
    case 2:
        return m_version;
    case 3:
        return "1";
    case 4:
        return dateText(nowSeconds);
    case 5:
        return timeText(nowSeconds);
    case 6:
        return "3A4F21";
    case 7:
        return "724";
    case 8:
        return "05";
    case 9:
        return "2F4A";
    case 10:
        return "-67";
    case 11:
        return fixed(positionAt(m_vehicle, nowSeconds).latitude, 6);
    case 12:
        return fixed(positionAt(m_vehicle, nowSeconds).longitude, 6);
    case 13:
        return fixed(r.speedKmh, 1);
    case 14:
        return fixed(positionAt(m_vehicle, nowSeconds).headingDegrees, 2);
    case 15:
        return "9";
    case 16:
        return "1";
    case 17:
        return r.engineRpm > 0 ? "1" : "0";
    case 18:
        return "0";
    case 19:
        return "2";
    case 20:
        return "1";
    case 21:
        // Gives four zero-padded digits of the message count: a count of 7 becomes "10007" and
        // then "0007", and 12345 becomes "2345".
        return std::to_string(10000 + m_messageNumber % 10000).substr(1);
    case 22:
        return "0";
    case 23:
        return hex(m_assignMap, 8);
    default:
        return "0";
    }
}

std::string SimTracker::assignFieldValue(int bit, double nowSeconds) const
{
    // Bits up to SmallLast pick small slots, bits from MediumBit up to LargeBit pick medium ones,
    // and bits from LargeBit to 30 pick large ones. m_assign11 at the derived index gives the code
    // the slot reports.
    if (bit >= 0 && bit <= SmallLast)
        return slotValue(SlotSize::Small, m_assign11[SmallFirst + bit], nowSeconds);
    if (bit >= MediumBit && bit < LargeBit)
        return slotValue(SlotSize::Medium, m_assign11[MediumFirst + bit - MediumBit], nowSeconds);
    if (bit >= LargeBit && bit <= 30)
        return slotValue(SlotSize::Large, m_assign11[LargeFirst + bit - LargeBit], nowSeconds);
    return "0"; // the filler positions
}

std::string SimTracker::slotValue(SlotSize size, int code, double nowSeconds) const
{
    const VehicleReading r = vehicleAt(nowSeconds);
    // Time is clamped at zero so the counters of medium codes 4 to 6 never go negative.
    const double t = std::max(0.0, nowSeconds);
    // Codes mean different things on OBD and other models. Codes shared by both are answered
    // before the model split, and any unknown code gives "0".
    const bool obd = isObdModel();
    switch (size) {
    case SlotSize::Small:
        switch (code) {
        case 1:
            return "4.12";
        case 2:
            return r.engineRpm > 0 ? "13.92" : "12.45";
        case 80:
            return "1";
        }
        if (obd) {
            switch (code) {
            case 22:
                return "-3";
            case 88:
                return "0";
            }
        } else {
            switch (code) {
            case 3:
                return fixed(4.5 + 0.3 * std::sin(t / 50), 1);
            case 4:
                return "-18.2";
            case 5:
                return "21.0";
            case 11:
                return "0.01";
            case 12:
                return "-0.02";
            case 13:
                return "0.98";
            case 19:
                return "760";
            case 20:
                return "1";
            case 21:
                return "2048";
            case 81:
            case 84:
                return "0";
            }
        }
        return "0";
    case SlotSize::Medium:
        switch (code) {
        case 1:
            return integer(r.odometerKm * 1000);
        case 2:
            // Gives the odometer gained since the drive's starting value, times 1000.
            return integer((r.odometerKm - m_vehicle.odometerKm) * 1000);
        case 3:
            return "0";
        case 4:
        case 5:
            return integer(t);
        case 6:
            return integer(5472000 + t);
        case 22:
            return "0.9";
        case 23:
            return "1.3";
        }
        if (obd) {
            // Medium codes 7 to 11 carry PID entries 0 to 4, and large codes 10 to 14 carry
            // entries 5 to 9, so the ten entries are split between the two sizes.
            if (code >= 7 && code <= 11)
                return pidSlotValue(code - 7, nowSeconds);
            if (code == 60 || code == 61)
                return m_vehicle.connected ? integer(r.odometerKm * 10) : "0";
        } else {
            if (code == 12)
                return "512";
            if (code == 59)
                return "0";
        }
        return "0";
    case SlotSize::Large:
        if (obd) {
            if (code >= 10 && code <= 14)
                return pidSlotValue(code - 5, nowSeconds);
        } else {
            switch (code) {
            case 1:
                return "0000000000000000";
            case 2:
                return "28FF6A0B12160342";
            case 3:
                return "28FF1C4D60170521";
            case 4:
                return "0000000000000000";
            case 61:
                return "724051234567890";
            }
        }
        return "0";
    }
    return "0";
}

void SimTracker::setRecordedReports(std::vector<RecordedReport> reports)
{
    // The stable sort keeps lines with equal times in file order; times are then shifted so the
    // first report is at 0.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const RecordedReport &a, const RecordedReport &b) { return a.at < b.at; });
    const double first = reports.empty() ? 0 : reports.front().at;
    for (RecordedReport &r : reports)
        r.at -= first;
    const double span = reports.empty() ? 0 : reports.back().at;
    // For example, reports at 100, 110 and 130 s become 0, 10 and 30; the span is 30 and the
    // average gap 15, so the loop lasts 45 s and restarts 15 s after the last report. A single
    // report gives a gap of 1 and a period of 1 s.
    const double gap = reports.size() > 1 ? span / static_cast<double>(reports.size() - 1) : 1.0;
    // Reports recorded in the same instant still leave a moment between loops.
    m_recordingPeriod = span + std::max(gap, 0.1);
    m_recorded = std::move(reports);
}

double SimTracker::nextRecordedReportAt(double from) const
{
    if (m_recorded.empty())
        return std::numeric_limits<double>::infinity();
    from = std::max(from, 0.0);
    // This is the start of the loop that holds from. With period 45 and reports at 0, 10 and 30,
    // from 50 gives loop 45 and the answer 55; from 80 finds no report left and returns 90, the
    // next loop's first report.
    const double loop = std::floor(from / m_recordingPeriod) * m_recordingPeriod;
    for (const RecordedReport &r : m_recorded)
        if (loop + r.at >= from)
            return loop + r.at;
    return loop + m_recordingPeriod + m_recorded.front().at;
}

// The recorded report whose moment in the loop is the last one not after nowSeconds.
std::string SimTracker::recordedReport(double nowSeconds) const
{
    // Finds the position within the loop: with period 45, time 50 gives 5. upper_bound then finds
    // the report at 10, and the one before it, at 0, is sent.
    const double t = std::fmod(std::max(nowSeconds, 0.0), m_recordingPeriod);
    const auto after =
        std::upper_bound(m_recorded.begin(), m_recorded.end(), t,
                         [](double at, const RecordedReport &r) { return at < r.at; });
    std::string line = (after == m_recorded.begin() ? m_recorded.begin() : after - 1)->line;
    // The unit is this one whatever ESN the recording carried.
    if (line.starts_with("RES;STT;")) {
        // Replaces the third field, from offset 8 up to the next ';', with this unit's ESN; a line
        // with no later ';' has everything after offset 8 replaced.
        const std::size_t end = line.find(';', 8);
        line.replace(8, end == std::string::npos ? std::string::npos : end - 8, m_esn);
    }
    return line;
}

std::string SimTracker::statusReport(double nowSeconds)
{
    // The count goes up before the choice below, so recorded playback advances it too.
    ++m_messageNumber;
    if (!m_recorded.empty())
        return recordedReport(nowSeconds);
    std::string report = "RES;STT;" + m_esn + ";";
    bool first = true;
    auto append = [&](const std::string &value) {
        if (!first)
            report += ';';
        report += value;
        first = false;
    };
    // Report fields come first in bit order, then assign slots in bit order, joined by ';'.
    for (int bit = 0; bit < 24; ++bit)
        if (m_reportMap >> bit & 1u)
            append(reportFieldValue(bit, nowSeconds));
    // Bit 31 has no slot and is never reported.
    for (int bit = 0; bit < 31; ++bit)
        if (m_assignMap >> bit & 1u)
            append(assignFieldValue(bit, nowSeconds));
    // The check is the XOR of every character already in the report, including the ';' just added;
    // for the text "AB" alone, 0x41 XOR 0x42 would give "*03".
    if (m_dialect.reportCheck) {
        if (!first)
            report += ';';
        first = false;
        std::uint8_t check = 0;
        for (char c : report)
            check ^= static_cast<std::uint8_t>(c);
        report += "*" + hex(check, 2);
    }
    // A report without fields already ends in its separator.
    if (m_dialect.trailingSeparator && !first)
        report += ';';
    return report;
}

} // namespace quorvel::sim
