// The tracker's side of the line, as a plain model: it takes one received command line and returns
// the lines the unit answers, keeps what was written to it and refuses what a unit refuses; the
// vehicle it reports on is vehicle.h's. Time is always passed in, so that tests run it deterministically.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vehicle.h"

namespace quorvel::sim {

class SimTracker
{
public:
    static constexpr std::string_view ObdModel = "KV4820";
    static constexpr std::chrono::milliseconds DefaultRestartTime{3000};

    // How this unit's firmware words its answers. Units in the field differ from one another in
    // these details, and a tool that talks to them must take each form; the default is the
    // unit described in the design notes.
    struct Dialect
    {
        // An accepted write is acknowledged with only its first N entries; 0: all of them.
        int echoedEntries = 0;
        // The hex values of an acknowledgement in lower case ("80#ffffff").
        bool lowerCaseEcho = false;
        // A refused group-12 assign parameter is named by its group-11 number ("1145").
        bool refusalByGroup11 = false;
        // Status reports end in one more field, a check value "*XX": the XOR of every byte
        // before the "*", in hex.
        bool reportCheck = false;
        // Acknowledgements and status reports end in ";".
        bool trailingSeparator = false;
        // Answers to commands leave this long after the command (the unit's own reports do not
        // wait). Played on the line; the model only carries it.
        std::chrono::milliseconds answerDelay{0};
        // What ends each line sent: "\r\n", "\r" or "\n".
        std::string lineEnd = "\r\n";
        // Writes of this group are neither taken nor answered (a unit that lost them); 0: none.
        int unansweredGroup = 0;
    };

    enum class SlotSize
    {
        Small,
        Medium,
        Large
    };

    // Throws std::invalid_argument for an identity that could not travel on the line (see the
    // setters). A new unit carries a small default configuration suited to its model.
    explicit SimTracker(std::string model = std::string(ObdModel),
                        std::string esn = "123456789012345", std::string version = "1.03");

    // Answers one received command line (line ends already removed). Empty while the unit restarts
    // and for lines that are not commands.
    std::vector<std::string> handleCommand(std::string_view line, double nowSeconds);
    // A status report built from the current maps; each call advances the message number.
    std::string statusReport(double nowSeconds);
    // True while the unit restarts after a reboot command: it answers nothing then.
    bool isSilent(double nowSeconds) const { return nowSeconds < m_silentUntil; }

    // Identity. The model must be non-empty and free of ";", ",", "_" and line ends; the
    // version free of ";" and line ends; the ESN 1 to 20 digits.
    const std::string &model() const { return m_model; }
    const std::string &esn() const { return m_esn; }
    const std::string &version() const { return m_version; }
    bool isObdModel() const { return m_model == ObdModel; }
    void setModel(std::string model);
    void setEsn(std::string esn);
    void setVersion(std::string version);

    // Group 10: report map (param 80, 24 bits) and its copy (82); assign map (81) and copy (83).
    std::uint32_t reportMap() const { return m_reportMap; }
    std::uint32_t reportMapCopy() const { return m_reportMapCopy; }
    std::uint32_t assignMap() const { return m_assignMap; }
    std::uint32_t assignMapCopy() const { return m_assignMapCopy; }
    void setReportMap(std::uint32_t map); // sets 80 and 82, masked to 24 bits
    void setAssignMap(std::uint32_t map); // sets 81 and 83

    // Assign parameters of group 11 (or 12): 00-09 small slots, 10-14 fillers, 40-47 medium
    // slots, 60-67 large slots; the value is the field code. -1 for a parameter that is none.
    static bool isAssignParam(int param);
    int assignParam(int param, int group = 11) const;
    void setAssignParam(int param, int code, int group = 11);    // throws for a non-parameter
    int slotCode(SlotSize size, int slot, int group = 11) const; // slot from 1
    void setSlotCode(SlotSize size, int slot, int code);         // groups 11 and 12 alike
    static int slotParam(SlotSize size, int slot);               // -1 outside the size's range

    // Group 20: general settings, stored as written.
    const std::map<int, std::string> &settings() const { return m_settings; }
    void setSetting(int param, std::string value);

    // Group 21: PID entries 00..59, two upper-case hex digits or empty. Entries 00..09 are the
    // ten PIDs the OBD slots report.
    static constexpr int PidEntryCount = 60;
    const std::string &pidEntry(int entry) const;
    void setPidEntry(int entry, std::string pid);    // throws for a bad entry or value
    std::vector<std::string> configuredPids() const; // entries 00..09

    // The vehicle and its PIDs.
    const Vehicle &vehicle() const { return m_vehicle; }
    void setVehicle(const Vehicle &vehicle) { m_vehicle = vehicle; }
    VehicleReading vehicleAt(double nowSeconds) const;
    const std::vector<int> &supportedPids() const { return m_supportedPids; }
    void setSupportedPids(std::vector<int> pids);
    // Data bytes A B C D of a PID; none when the PID is unsupported or no vehicle is connected.
    std::optional<std::array<std::uint8_t, 4>> pidData(int pid, double nowSeconds) const;
    // The value an OBD PID slot reports: 8 hex digits, "FFFFFFFF" when unavailable.
    std::string pidSlotValue(int pidEntry, double nowSeconds) const;

    // Writes that name one of these ("GGPP", e.g. "1145") are refused whatever they carry.
    const std::vector<std::string> &forcedRefusals() const { return m_forcedRefusals; }
    void setForcedRefusals(std::vector<std::string> codes); // throws unless each is 4 digits

    std::chrono::milliseconds restartTime() const { return m_restartTime; }
    void setRestartTime(std::chrono::milliseconds time) { m_restartTime = time; }

    // Group 53 parameters, read by the identification; stored as given.
    std::string parameter53(int param) const;
    void setParameter53(int param, std::string value);

    const Dialect &dialect() const { return m_dialect; }
    void setDialect(Dialect dialect); // throws for a line end other than CR, LF or CR LF

    int messageNumber() const { return m_messageNumber; }

    // Status reports as a unit sent them (quorvel-sim --replay): statusReport() then sends these
    // in place of built ones, each at its place in the recording, looped, with this unit's ESN.
    // Writes still change what the unit holds and reads back, not the recorded reports' shape.
    struct RecordedReport
    {
        double at = 0; // seconds after the recording's first report
        std::string line;
    };
    // Sorted by time; the loop starts again one mean gap after the last (1 s for a single report).
    void setRecordedReports(std::vector<RecordedReport> reports);
    bool replaysReports() const { return !m_recorded.empty(); }
    // The first moment at or after `from` when the recording has a report.
    double nextRecordedReportAt(double from) const;

    // Value of report field `bit` (0..23) and of the slot behind assign-map bit `bit` (0..30).
    std::string reportFieldValue(int bit, double nowSeconds) const;
    std::string assignFieldValue(int bit, double nowSeconds) const;

private:
    struct Entry
    {
        int param = -1;
        std::string value;
    };

    std::vector<std::string> handleService(std::string_view name) const;
    std::vector<std::string> handleCmd(const std::vector<std::string_view> &fields,
                                       double nowSeconds);
    std::vector<std::string> handleReq(const std::vector<std::string_view> &fields) const;
    std::vector<std::string> handlePrg(std::string_view group, std::string_view entriesText);
    // Returns the refused parameter, or -1 when the write can be stored.
    int checkWrite(int group, const std::vector<Entry> &entries) const;
    int findDuplicateAssign(const std::vector<Entry> &entries) const;
    int findDuplicatePid(const std::vector<Entry> &entries) const;
    void store(int group, const std::vector<Entry> &entries);
    std::string storedValue(int group, int param) const;
    std::string error(std::string_view group, int param) const;
    std::string acknowledgement(std::string_view group, const std::vector<Entry> &entries) const;
    std::string slotValue(SlotSize size, int code, double nowSeconds) const;
    void applyDefaults();
    std::string recordedReport(double nowSeconds) const;

    std::string m_model;
    std::string m_esn;
    std::string m_version;
    std::uint32_t m_reportMap = 0;
    std::uint32_t m_reportMapCopy = 0;
    std::uint32_t m_assignMap = 0;
    std::uint32_t m_assignMapCopy = 0;
    std::array<int, 68> m_assign11{};
    std::array<int, 68> m_assign12{};
    std::map<int, std::string> m_settings;
    std::array<std::string, PidEntryCount> m_pidEntries;
    std::map<int, std::string> m_parameters53;
    Vehicle m_vehicle;
    std::vector<int> m_supportedPids;
    std::vector<std::string> m_forcedRefusals;
    std::chrono::milliseconds m_restartTime = DefaultRestartTime;
    Dialect m_dialect;
    double m_silentUntil = -std::numeric_limits<double>::infinity();
    int m_messageNumber = 0;
    std::vector<RecordedReport> m_recorded;
    double m_recordingPeriod = 0;
};

} // namespace quorvel::sim
