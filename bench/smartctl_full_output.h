/*
 * Builds complete smartctl-style JSON reports for a SATA hard disk and an NVMe disk as byte
 * arrays, filled in with the given device path, serial and temperature. TSmartctlJsonWriter
 * appends text to a single buffer as its methods are called. It keeps a stack of per-level flags
 * that decides whether a comma goes before each member and how deeply that member is indented.
 * Callers nest content through lambdas: Obj, Arr and Item open a level, run the lambda, then close
 * the level, so the output order is exactly the call order. SmartctlHead writes the opening
 * members that both reports share. FullAtaOutput and FullNvmeOutput each wrap all of their
 * sections in one Document call on a writer of their own.
 */
#pragma once
// Whole `smartctl --xall --json` outputs of a SATA hard disk and an NVMe disk, as smartctl
// lays them out (two blanks per level, one value per line) and with every section it
// writes for such disks: the identity, the -g all settings, the attribute table, the
// logs (error, self-test, selective, directory), SCT status and temperature history, the
// device statistics and the SATA PHY counters; for NVMe the controller, namespaces, power
// states, health log, error log and self-test log. Field names follow smartctl's JSON; the
// values are made up. A real disk's output is this large, most of it read by nobody: the
// agent's report costs are measured on these, not on the few fields the tests need.
#include <QByteArray>

#include <functional>
#include <initializer_list>
#include <vector>

namespace kvl::bench {

// Writes JSON in smartctl's layout; every value is written where it is named.
class TSmartctlJsonWriter {
public:
    using TBody = std::function<void()>;

    // Starts a fresh document by clearing the buffer and resetting the level stack to a single
    // level, so one writer can build several documents in turn. The body must write only top-level
    // members. The result ends with a newline after the closing brace, so an empty body gives an
    // opening brace, a newline, a closing brace and a newline.
    QByteArray Document(const TBody &body)
    {
        m_out.clear();
        // One level for the members inside the outer brace; its flag stays true until the first
        // member is written.
        m_first = {true};
        m_out += '{';
        body();
        m_out += "\n}\n";
        return m_out;
    }
    // A null key writes a member of an array.
    void Num(const char *key, qint64 value) { Member(key, QByteArray::number(value)); }
    // The value goes between the quotes exactly as given, with no escaping, so every key and value
    // passed here must hold no quote or backslash for the output to stay valid JSON.
    void Str(const char *key, const QByteArray &value) { Member(key, '"' + value + '"'); }
    void Bool(const char *key, bool value) { Member(key, value ? "true" : "false"); }
    // Obj and Arr differ only in their bracket pair; the members written by the lambda land one
    // level deeper than the named member itself.
    void Obj(const char *key, const TBody &body) { Open(key, '{', body, '}'); }
    void Arr(const char *key, const TBody &body) { Open(key, '[', body, ']'); }
    // Members of an array.
    void Item(const TBody &object) { Open(nullptr, '{', object, '}'); }
    // A bare number as an array element. Nothing checks the kind of the enclosing level, so
    // callers must use this only inside an Arr body.
    void Item(qint64 value) { Member(nullptr, QByteArray::number(value)); }
    // Writes the literal null; the SCT temperature history uses it for its unfilled slots.
    void NullItem() { Member(nullptr, "null"); }
    // The lambda captures the list by reference, which holds because Arr runs the lambda before
    // Nums returns. An empty list yields the key followed by an empty pair of brackets.
    void Nums(const char *key, std::initializer_list<qint64> values)
    {
        Arr(key, [&] {
            for (qint64 v : values)
                Item(v);
        });
    }

private:
    // Every member starts on its own line. A comma goes first unless the member is the first at
    // its level, and then two spaces are written per open level. Inside the outer brace the stack
    // holds one entry, giving two spaces; inside an Obj at that level it holds two entries, giving
    // four.
    void Indent()
    {
        m_out += m_first.back() ? "\n" : ",\n";
        // Cleared after the first member, so every later member at this level gets a comma before
        // it.
        m_first.back() = false;
        m_out += QByteArray(int(2 * m_first.size()), ' ');
    }
    // Shared by every value kind: it writes the line start and comma, then the quoted key if one
    // is given, then the literal unchanged. A null key is how array elements are written.
    void Member(const char *key, const QByteArray &literal)
    {
        Indent();
        if (key)
            m_out += '"' + QByteArray(key) + "\": ";
        m_out += literal;
    }
    // The opening bracket is written as the member's literal value, so it sits on the key's line;
    // a new level is then pushed for the body's members.
    void Open(const char *key, char open, const TBody &body, char close)
    {
        Member(key, QByteArray(1, open));
        m_first.push_back(true);
        body();
        // If the body wrote nothing, the flag of the level is still true, and the closing bracket
        // follows the opening one directly, as in an empty table written as a pair of brackets.
        const bool empty = m_first.back();
        // Popped before the close is indented, so the closing bracket lines up with the line of
        // its opening member, at two spaces per level that remains open.
        m_first.pop_back();
        if (!empty) {
            m_out += '\n';
            m_out += QByteArray(int(2 * m_first.size()), ' ');
        }
        m_out += close;
    }

    // The text built so far; every write appends to it, and Document both clears and returns it.
    QByteArray m_out;
    // One flag per open level, innermost last, true while that level has no member yet. The size
    // of the stack is the indentation depth.
    std::vector<bool> m_first;
};

// What smartctl writes first about itself and the run.
inline void SmartctlHead(TSmartctlJsonWriter &w, const QByteArray &device, const char *type)
{
    // The writer emits members in call order, so this must be the first call inside a Document
    // body for these members to open the report.
    w.Nums("json_format_version", {1, 0});
    w.Obj("smartctl", [&] {
        w.Nums("version", {7, 3});
        w.Str("svn_revision", "5338");
        w.Str("platform_info", "x86_64-linux-6.1.0-28-amd64");
        w.Str("build_info", "(local build)");
        // argv echoes a command line: six fixed words, then the device type and the device path
        // passed in.
        w.Arr("argv", [&] {
            for (const char *a : {"smartctl", "--xall", "--json", "-n", "standby", "-d"})
                w.Str(nullptr, a);
            w.Str(nullptr, type);
            w.Str(nullptr, device);
        });
        // The type string decides this member: with "sat" it is written, with "nvme" it is
        // skipped.
        if (QByteArray(type) != "nvme")
            w.Obj("drive_database_version", [&] { w.Str("string", "7.3/5319"); });
        w.Num("exit_status", 0);
    });
    w.Obj("local_time", [&] {
        // Fixed time values, so repeated runs produce identical bytes whatever the clock says.
        w.Num("time_t", 1765879200);
        w.Str("asctime", "Tue Dec 16 10:00:00 2025 UTC");
    });
}

// A SATA hard disk with 25 attributes, serial `serial`, at `celsius`.
inline QByteArray FullAtaOutput(const QByteArray &device, const QByteArray &serial, int celsius)
{
    // Each call uses its own writer, so outputs for several disks are built independently of each
    // other.
    TSmartctlJsonWriter w;
    return w.Document([&] {
        SmartctlHead(w, device, "sat");
        w.Obj("device", [&] {
            w.Str("name", device);
            // The info name is the device path with " [SAT]" appended, so /dev/sda becomes
            // "/dev/sda [SAT]".
            w.Str("info_name", device + " [SAT]");
            w.Str("type", "sat");
            w.Str("protocol", "ATA");
        });
        w.Str("model_family", "Orvane Tundra 3.5 (SMR)");
        w.Str("model_name", "OHD4000-2CV104");
        w.Str("serial_number", serial);
        w.Obj("wwn", [&] {
            w.Num("naa", 5);
            w.Num("oui", 4660);
            w.Num("id", 3218374912);
        });
        w.Str("firmware_version", "0001");
        w.Obj("user_capacity", [&] {
            w.Num("blocks", 7814037168);
            w.Num("bytes", 4000787030016);
        });
        w.Num("logical_block_size", 512);
        w.Num("physical_block_size", 4096);
        w.Num("rotation_rate", 5425);
        w.Obj("form_factor", [&] {
            w.Num("ata_value", 2);
            w.Str("name", "3.5 inches");
        });
        w.Obj("trim", [&] { w.Bool("supported", false); });
        w.Bool("in_smartctl_database", true);
        w.Obj("ata_version", [&] {
            w.Str("string", "ACS-3 T13/2161-D revision 5");
            w.Num("major_value", 2032);
            w.Num("minor_value", 109);
        });
        w.Obj("sata_version", [&] {
            w.Str("string", "SATA 3.1");
            w.Num("value", 127);
        });
        w.Obj("interface_speed", [&] {
            // The max and current speeds get identical objects, one after the other in that order.
            for (const char *which : {"max", "current"})
                w.Obj(which, [&] {
                    w.Num("sata_value", 14);
                    w.Str("string", "6.0 Gb/s");
                    w.Num("units_per_second", 60);
                    w.Num("bits_per_unit", 100000000);
                });
        });
        w.Obj("smart_support", [&] {
            w.Bool("available", true);
            w.Bool("enabled", true);
        });
        w.Obj("ata_aam", [&] { w.Bool("enabled", false); });
        w.Obj("ata_apm", [&] {
            w.Bool("enabled", true);
            w.Num("level", 128);
            w.Str("string", "128 (minimum power consumption without standby)");
        });
        w.Obj("read_lookahead", [&] { w.Bool("enabled", true); });
        w.Obj("write_cache", [&] { w.Bool("enabled", true); });
        w.Obj("ata_dsn", [&] { w.Bool("enabled", false); });
        w.Obj("ata_security", [&] {
            w.Num("state", 41);
            w.Str("string", "Disabled, frozen [SEC2]");
            w.Bool("enabled", false);
            w.Bool("frozen", true);
        });
        w.Obj("smart_status", [&] { w.Bool("passed", true); });
        w.Obj("ata_smart_data", [&] {
            w.Obj("offline_data_collection", [&] {
                w.Obj("status", [&] {
                    w.Num("value", 130);
                    w.Str("string", "was completed without error");
                    w.Bool("passed", true);
                });
                w.Num("completion_seconds", 0);
            });
            w.Obj("self_test", [&] {
                w.Obj("status", [&] {
                    w.Num("value", 0);
                    w.Str("string", "completed without error");
                    w.Bool("passed", true);
                });
                w.Obj("polling_minutes", [&] {
                    w.Num("short", 1);
                    w.Num("extended", 531);
                    w.Num("conveyance", 2);
                });
            });
            w.Obj("capabilities", [&] {
                w.Nums("values", {123, 3});
                // All eight names in this list are written as true, in list order, after the
                // values array; the single false capability follows them.
                for (const char *c : {"exec_offline_immediate_supported", "offline_surface_scan_supported",
                                      "self_tests_supported", "conveyance_self_test_supported",
                                      "selective_self_test_supported", "attribute_autosave_enabled",
                                      "error_logging_supported", "gp_logging_supported"})
                    w.Bool(c, true);
                w.Bool("offline_is_aborted_upon_new_cmd", false);
            });
        });
        w.Obj("ata_sct_capabilities", [&] {
            w.Num("value", 20669);
            w.Bool("error_recovery_control_supported", true);
            w.Bool("feature_control_supported", true);
            w.Bool("data_table_supported", true);
        });
        // One row of the attribute table: its normalized value, worst and threshold, the flag bits
        // together with their text form, and the raw count.
        struct TAttribute {
            int Id;
            const char *Name;
            int Value, Worst, Thresh, Flags;
            const char *FlagText;
            qint64 Raw;
        };
        // Two rows depend on celsius. Attribute 190 takes 100 minus celsius as its value, so 35
        // gives 65, while 194 takes celsius itself; both use celsius as their raw value.
        const TAttribute attributes[] = {
            {1, "Raw_Read_Error_Rate", 80, 64, 6, 15, "POSR--", 91345876},
            {3, "Spin_Up_Time", 96, 95, 0, 3, "PO----", 0},
            {4, "Start_Stop_Count", 100, 100, 20, 50, "-O--CK", 418},
            {5, "Reallocated_Sector_Ct", 100, 100, 10, 51, "PO--CK", 0},
            {7, "Seek_Error_Rate", 87, 60, 45, 15, "POSR--", 512340871},
            {9, "Power_On_Hours", 88, 88, 0, 50, "-O--CK", 10921},
            {10, "Spin_Retry_Count", 100, 100, 97, 19, "PO--C-", 0},
            {12, "Power_Cycle_Count", 100, 100, 20, 50, "-O--CK", 412},
            {183, "Runtime_Bad_Block", 100, 100, 0, 50, "-O--CK", 0},
            {184, "End-to-End_Error", 100, 100, 99, 50, "-O--CK", 0},
            {187, "Reported_Uncorrect", 100, 100, 0, 50, "-O--CK", 0},
            {188, "Command_Timeout", 100, 100, 0, 50, "-O--CK", 0},
            {189, "High_Fly_Writes", 100, 100, 0, 58, "-O-RCK", 0},
            {190, "Airflow_Temperature_Cel", 100 - celsius, 55, 40, 34, "-O---K", celsius},
            {191, "G-Sense_Error_Rate", 100, 100, 0, 50, "-O--CK", 0},
            {192, "Power-Off_Retract_Count", 100, 100, 0, 50, "-O--CK", 35},
            {193, "Load_Cycle_Count", 96, 96, 0, 50, "-O--CK", 9102},
            {194, "Temperature_Celsius", celsius, 45, 0, 34, "-O---K", celsius},
            {195, "Hardware_ECC_Recovered", 80, 64, 0, 30, "-O-RC-", 91345876},
            {197, "Current_Pending_Sector", 100, 100, 0, 18, "-O--C-", 0},
            {198, "Offline_Uncorrectable", 100, 100, 0, 16, "----C-", 0},
            {199, "UDMA_CRC_Error_Count", 200, 200, 0, 62, "-OSRCK", 0},
            {240, "Head_Flying_Hours", 100, 253, 0, 0, "------", 10813},
            {241, "Total_LBAs_Written", 100, 253, 0, 0, "------", 19876543210},
            {242, "Total_LBAs_Read", 100, 253, 0, 0, "------", 40876543210},
        };
        w.Obj("ata_smart_attributes", [&] {
            w.Num("revision", 10);
            w.Arr("table", [&] {
                for (const TAttribute &a : attributes)
                    w.Item([&] {
                        w.Num("id", a.Id);
                        w.Str("name", a.Name);
                        w.Num("value", a.Value);
                        w.Num("worst", a.Worst);
                        w.Num("thresh", a.Thresh);
                        // Every row gets an empty when_failed string, whatever its value and
                        // threshold.
                        w.Str("when_failed", "");
                        w.Obj("flags", [&] {
                            w.Num("value", a.Flags);
                            // A trailing space is appended to the flag text, so "PO--CK" is
                            // written as "PO--CK ".
                            w.Str("string", QByteArray(a.FlagText) + ' ');
                            // Each boolean tests one bit of Flags, counting up from bit 0. For
                            // example, Flags 51 is 1 + 2 + 16 + 32, which sets prefailure,
                            // updated_online, event_count and auto_keep to true and leaves
                            // performance and error_rate false.
                            w.Bool("prefailure", a.Flags & 1);
                            w.Bool("updated_online", a.Flags & 2);
                            w.Bool("performance", a.Flags & 4);
                            w.Bool("error_rate", a.Flags & 8);
                            w.Bool("event_count", a.Flags & 16);
                            w.Bool("auto_keep", a.Flags & 32);
                        });
                        w.Obj("raw", [&] {
                            w.Num("value", a.Raw);
                            // The raw string is the decimal form of the same raw number, so the
                            // two can never disagree.
                            w.Str("string", QByteArray::number(a.Raw));
                        });
                    });
            });
        });
        // These repeat the Power_On_Hours raw value 10921 and the Power_Cycle_Count raw value 412
        // from the attribute table as separate literals, so a change to one must be made in the
        // other as well.
        w.Obj("power_on_time", [&] { w.Num("hours", 10921); });
        w.Num("power_cycle_count", 412);
        // Only current follows celsius; the minimum and maximum values are fixed, and the same
        // values appear again under ata_sct_status.
        w.Obj("temperature", [&] {
            w.Num("current", celsius);
            w.Num("power_cycle_min", 24);
            w.Num("power_cycle_max", 41);
            w.Num("lifetime_min", 17);
            w.Num("lifetime_max", 48);
            w.Num("op_limit_max", 70);
        });
        w.Obj("ata_smart_error_log", [&] {
            w.Obj("extended", [&] {
                w.Num("revision", 1);
                w.Num("sectors", 5);
                // A count of 0 with no table, so the error log shows no entries.
                w.Num("count", 0);
            });
        });
        w.Obj("ata_smart_self_test_log", [&] {
            w.Obj("extended", [&] {
                w.Num("revision", 1);
                w.Num("sectors", 1);
                w.Arr("table", [&] {
                    // Eight entries, newest first. Entries t = 3 and t = 7 are extended tests and
                    // the rest are short. Each entry is 168 hours older than the one before, so t
                    // = 7 lands at 10900 - 1176 = 9724 hours.
                    for (int t = 0; t < 8; ++t)
                        w.Item([&] {
                            w.Obj("type", [&] {
                                w.Num("value", t % 4 == 3 ? 2 : 1);
                                w.Str("string", t % 4 == 3 ? "Extended offline" : "Short offline");
                            });
                            w.Obj("status", [&] {
                                w.Num("value", 0);
                                w.Str("string", "Completed without error");
                                w.Bool("passed", true);
                            });
                            w.Num("lifetime_hours", 10900 - 168 * t);
                        });
                });
                // Must agree with the loop bound of 8 used for the table above.
                w.Num("count", 8);
                w.Num("error_count_total", 0);
                w.Num("error_count_outdated", 0);
            });
        });
        w.Obj("ata_smart_selective_self_test_log", [&] {
            w.Num("revision", 1);
            w.Arr("table", [&] {
                // Five span entries, each with both LBA bounds at zero and a status of not
                // testing.
                for (int s = 0; s < 5; ++s)
                    w.Item([&] {
                        w.Num("lba_min", 0);
                        w.Num("lba_max", 0);
                        w.Obj("status", [&] {
                            w.Num("value", 0);
                            w.Str("string", "Not_testing");
                        });
                    });
            });
            w.Obj("flags", [&] {
                w.Num("value", 0);
                w.Bool("remainder_scan_enabled", false);
            });
            w.Num("power_up_scan_resume_minutes", 0);
        });
        // One row of the log directory: its address, its name, whether it is writable, and its
        // sector counts in the GP and SMART directories. A count of 0 leaves that member out of
        // the row.
        struct TLog {
            int Address;
            const char *Name;
            bool Write;
            int Gp, Smart;
        };
        const TLog logs[] = {
            {0x00, "Log Directory", false, 1, 1},          {0x01, "Summary SMART error log", false, 0, 1},
            {0x02, "Comprehensive SMART error log", false, 0, 5}, {0x03, "Ext. Comprehensive SMART error log", false, 5, 0},
            {0x04, "Device Statistics log", false, 8, 8},   {0x06, "SMART self-test log", false, 0, 1},
            {0x07, "Extended self-test log", false, 1, 0},  {0x09, "Selective self-test log", true, 0, 1},
            {0x0a, "Device Statistics Notification", true, 8, 0}, {0x10, "NCQ Command Error log", false, 1, 0},
            {0x11, "SATA Phy Event Counters log", false, 1, 0}, {0x13, "SATA NCQ Send and Receive log", false, 1, 0},
            {0x15, "Rebuild Assist log", true, 1, 0},       {0x21, "Write stream error log", false, 1, 0},
            {0x22, "Read stream error log", false, 1, 0},   {0x24, "Current Device Internal Status Data log", false, 512, 0},
            {0x25, "Saved Device Internal Status Data log", false, 512, 0}, {0x2f, "Set Sector Configuration", false, 1, 0},
            {0x30, "IDENTIFY DEVICE data log", false, 9, 9}, {0x80, "Host vendor specific log", true, 16, 16},
            {0xa1, "Device vendor specific log", false, 24, 24}, {0xa2, "Device vendor specific log", false, 8160, 0},
            {0xa8, "Device vendor specific log", false, 136, 2}, {0xa9, "Device vendor specific log", false, 1, 1},
            {0xab, "Device vendor specific log", false, 1, 0}, {0xb0, "Device vendor specific log", false, 9048, 0},
            {0xbe, "Device vendor specific log", false, 65535, 0}, {0xc0, "Device vendor specific log", true, 8, 0},
            {0xc1, "Device vendor specific log", false, 8, 8}, {0xe0, "SCT Command/Status", true, 1, 1},
            {0xe1, "SCT Data Transfer", true, 1, 1},
        };
        w.Obj("ata_log_directory", [&] {
            w.Num("gp_dir_version", 1);
            w.Num("smart_dir_version", 1);
            w.Bool("smart_dir_multi_sector", true);
            w.Arr("table", [&] {
                for (const TLog &l : logs)
                    w.Item([&] {
                        w.Num("address", l.Address);
                        w.Str("name", l.Name);
                        // Every log is written as readable; only write varies from row to row.
                        w.Bool("read", true);
                        w.Bool("write", l.Write);
                        // For example, address 0x01 has a Gp count of 0, so its row carries only
                        // smart_sectors with a value of 1.
                        if (l.Gp)
                            w.Num("gp_sectors", l.Gp);
                        if (l.Smart)
                            w.Num("smart_sectors", l.Smart);
                    });
            });
        });
        w.Obj("ata_sct_status", [&] {
            w.Num("format_version", 3);
            w.Num("sct_version", 522);
            w.Obj("device_state", [&] {
                w.Num("value", 0);
                w.Str("string", "Active");
            });
            // Repeats the fixed minimum and maximum values from the top-level temperature object,
            // and adds counts of zero for under-limit and over-limit readings.
            w.Obj("temperature", [&] {
                w.Num("current", celsius);
                w.Num("power_cycle_min", 24);
                w.Num("power_cycle_max", 41);
                w.Num("lifetime_min", 17);
                w.Num("lifetime_max", 48);
                w.Num("under_limit_count", 0);
                w.Num("over_limit_count", 0);
            });
            w.Obj("smart_status", [&] { w.Bool("passed", true); });
        });
        w.Obj("ata_sct_temperature_history", [&] {
            w.Num("version", 2);
            w.Num("sampling_period_minutes", 4);
            w.Num("logging_interval_minutes", 59);
            w.Obj("temperature", [&] {
                w.Num("op_limit_min", 5);
                w.Num("op_limit_max", 70);
                w.Num("limit_min", 5);
                w.Num("limit_max", 70);
            });
            w.Num("size", 128);
            w.Num("index", 57);
            // 128 slots, matching size. Slots t = 0 to 120 get celsius - 3 + (t * 7) % 6, a value
            // between celsius - 3 and celsius + 2; for example, t = 1 gives celsius - 2. The last
            // seven slots are null.
            w.Arr("table", [&] {
                for (int t = 0; t < 128; ++t) {
                    if (t > 120)
                        w.NullItem();
                    else
                        w.Item(celsius - 3 + (t * 7) % 6);
                }
            });
        });
        w.Obj("ata_sct_erc", [&] {
            // Read and write error recovery control each get an object whose enabled flag is
            // false.
            for (const char *which : {"read", "write"})
                w.Obj(which, [&] { w.Bool("enabled", false); });
        });
        // One device statistic: the page it belongs to, its byte offset and size within that page,
        // its name and its value.
        struct TStat {
            int Page, Offset, Size;
            const char *Name;
            qint64 Value;
        };
        // The rows are grouped by page only when they are written below, and they keep their order
        // within each page. Only Current Temperature follows celsius.
        const TStat stats[] = {
            {1, 8, 4, "Lifetime Power-On Resets", 412},
            {1, 16, 4, "Power-on Hours", 10921},
            {1, 24, 6, "Logical Sectors Written", 19876543210},
            {1, 32, 6, "Number of Write Commands", 301876543},
            {1, 40, 6, "Logical Sectors Read", 40876543210},
            {1, 48, 6, "Number of Read Commands", 501876543},
            {1, 56, 6, "Date and Time TimeStamp", 39315600000},
            {3, 8, 4, "Spindle Motor Power-on Hours", 10813},
            {3, 16, 4, "Head Flying Hours", 10813},
            {3, 24, 4, "Head Load Events", 9102},
            {3, 32, 4, "Number of Reallocated Logical Sectors", 0},
            {3, 40, 4, "Read Recovery Attempts", 0},
            {3, 48, 4, "Number of Mechanical Start Failures", 0},
            {4, 8, 4, "Number of Reported Uncorrectable Errors", 0},
            {4, 16, 4, "Resets Between Cmd Acceptance and Completion", 3},
            {5, 8, 1, "Current Temperature", celsius},
            {5, 16, 1, "Average Short Term Temperature", 33},
            {5, 24, 1, "Average Long Term Temperature", 32},
            {5, 32, 1, "Highest Temperature", 48},
            {5, 40, 1, "Lowest Temperature", 17},
            {5, 48, 1, "Highest Average Short Term Temperature", 40},
            {5, 56, 1, "Lowest Average Short Term Temperature", 22},
            {5, 64, 1, "Highest Average Long Term Temperature", 37},
            {5, 72, 1, "Lowest Average Long Term Temperature", 27},
            {5, 80, 4, "Time in Over-Temperature", 0},
            {5, 88, 1, "Specified Maximum Operating Temperature", 60},
            {6, 8, 4, "Number of Hardware Resets", 544},
            {6, 16, 4, "Number of ASR Events", 0},
            {6, 24, 4, "Number of Interface CRC Errors", 0},
        };
        // Pages in output order. A statistic whose page number is missing from this list would
        // never be written.
        const std::pair<int, const char *> pages[] = {{1, "General Statistics"}, {3, "Rotating Media Statistics"},
                                                      {4, "General Errors Statistics"}, {5, "Temperature Statistics"},
                                                      {6, "Transport Statistics"}};
        w.Obj("ata_device_statistics", [&] {
            w.Arr("pages", [&] {
                for (const auto &[number, name] : pages)
                    w.Item([&] {
                        w.Num("number", number);
                        w.Str("name", name);
                        w.Num("revision", 1);
                        w.Arr("table", [&] {
                            // Each page scans the whole stats array and keeps only its own rows,
                            // so page 5 gets its eleven temperature rows in table order.
                            for (const TStat &s : stats) {
                                if (s.Page != number)
                                    continue;
                                w.Item([&] {
                                    w.Num("offset", s.Offset);
                                    w.Str("name", s.Name);
                                    w.Num("size", s.Size);
                                    w.Num("value", s.Value);
                                    w.Obj("flags", [&] {
                                        // Every statistic gets the same flags object; only the
                                        // offset, name, size and value change from row to row.
                                        w.Num("value", 192);
                                        w.Str("string", "--- ");
                                        w.Bool("valid", true);
                                        w.Bool("normalized", false);
                                        w.Bool("supports_dsn", false);
                                        w.Bool("monitored_condition_met", false);
                                    });
                                });
                            }
                        });
                    });
            });
        });
        const std::pair<int, const char *> phy[] = {
            {1, "Command failed due to ICRC error"}, {2, "R_ERR response for data FIS"},
            {3, "R_ERR response for device-to-host data FIS"}, {4, "R_ERR response for host-to-device data FIS"},
            {5, "R_ERR response for non-data FIS"}, {6, "R_ERR response for device-to-host non-data FIS"},
            {7, "R_ERR response for host-to-device non-data FIS"}, {8, "Device-to-host non-data FIS retries"},
            {9, "Transition from drive PhyRdy to drive PhyNRdy"}, {10, "Device-to-host register FISes sent due to a COMRESET"},
            {11, "CRC errors within host-to-device FIS"}, {13, "Non-CRC errors within host-to-device FIS"},
        };
        w.Obj("sata_phy_event_counters", [&] {
            w.Arr("table", [&] {
                for (const auto &[id, name] : phy)
                    w.Item([&] {
                        w.Num("id", id);
                        w.Str("name", name);
                        // Counters 9 and 10 are written with size 2 and value 3; every other
                        // counter is written with size 4 and value 0.
                        w.Num("size", id == 9 || id == 10 ? 2 : 4);
                        w.Num("value", id == 9 || id == 10 ? 3 : 0);
                        w.Bool("overflow", false);
                    });
            });
            // Written after the table closes, as the last member of the PHY counter object.
            w.Bool("reset", false);
        });
    });
}

// An NVMe disk (controller, one namespace, five power states, health, error and self-test
// logs), serial `serial`, at `celsius`.
inline QByteArray FullNvmeOutput(const QByteArray &device, const QByteArray &serial, int celsius)
{
    // A separate writer from the ATA builder, so the two outputs never share a buffer or a level
    // stack.
    TSmartctlJsonWriter w;
    return w.Document([&] {
        // The "nvme" type also keeps drive_database_version out of the head.
        SmartctlHead(w, device, "nvme");
        w.Obj("device", [&] {
            w.Str("name", device);
            // Unlike the ATA report, the info name here is the bare device path.
            w.Str("info_name", device);
            w.Str("type", "nvme");
            w.Str("protocol", "NVMe");
        });
        w.Str("model_name", "ORVANE OP980 PRO 1TB");
        w.Str("serial_number", serial);
        w.Str("firmware_version", "5B2QGXA7");
        w.Obj("nvme_pci_vendor", [&] {
            w.Num("id", 7001);
            w.Num("subsystem_id", 7001);
        });
        w.Num("nvme_ieee_oui_identifier", 4660);
        w.Num("nvme_total_capacity", 1000204886016);
        w.Num("nvme_unallocated_capacity", 0);
        w.Num("nvme_controller_id", 6);
        w.Obj("nvme_version", [&] {
            w.Str("string", "1.3");
            w.Num("value", 66304);
        });
        w.Num("nvme_number_of_namespaces", 1);
        // Holds exactly one namespace, which agrees with the count of 1 written just above.
        w.Arr("nvme_namespaces", [&] {
            w.Item([&] {
                w.Num("id", 1);
                // Size, capacity and utilization get identical block and byte counts, written in
                // that order.
                for (const char *which : {"size", "capacity", "utilization"})
                    w.Obj(which, [&] {
                        w.Num("blocks", 1953525168);
                        w.Num("bytes", 1000204886016);
                    });
                w.Num("formatted_lba_size", 512);
                w.Obj("eui64", [&] {
                    w.Num("oui", 4660);
                    w.Num("ext_id", 412076391232);
                });
            });
        });
        // Repeats the block and byte counts of the namespace as separate literals, so the two
        // places must be changed together.
        w.Obj("user_capacity", [&] {
            w.Num("blocks", 1953525168);
            w.Num("bytes", 1000204886016);
        });
        w.Num("logical_block_size", 512);
        w.Obj("smart_support", [&] {
            w.Bool("available", true);
            w.Bool("enabled", true);
        });
        w.Obj("nvme_firmware_update_capabilities", [&] {
            w.Num("value", 22);
            w.Num("slots", 3);
            w.Bool("first_slot_is_read_only", false);
            w.Bool("activiation_without_reset", true);
            w.Bool("multiple_update_detection", false);
        });
        w.Obj("nvme_optional_admin_commands", [&] {
            w.Num("value", 23);
            // The four commands in the first list are written as true, and the four in the second
            // list as false.
            for (const char *c : {"security_send_receive", "format_nvm", "firmware_download", "self_test"})
                w.Bool(c, true);
            for (const char *c : {"namespace_management", "directives", "virtualization_management", "doorbell_buffer_config"})
                w.Bool(c, false);
        });
        w.Obj("nvme_optional_nvm_commands", [&] {
            w.Num("value", 87);
            for (const char *c : {"compare", "write_uncorrectable", "dataset_management", "save_select_feature_nonzero", "timestamp"})
                w.Bool(c, true);
            for (const char *c : {"write_zeroes", "reservations", "verify"})
                w.Bool(c, false);
        });
        w.Obj("nvme_log_page_attributes", [&] {
            w.Num("value", 15);
            for (const char *c : {"smart_health_per_namespace", "commands_effects_log", "extended_get_log_page_cmd"})
                w.Bool(c, true);
            w.Bool("telemetry_log", true);
            w.Bool("persistent_event_log", false);
        });
        w.Num("nvme_maximum_data_transfer_pages", 128);
        w.Obj("nvme_composite_temperature_threshold", [&] {
            w.Num("warning", 82);
            w.Num("critical", 85);
        });
        // Five states. States 0 to 2 are operational, with zero latencies and a max_power_scale of
        // 2. States 3 and 4 are non-operational, with latencies of 2000 and 1500 microseconds per
        // state index, so state 4 has an entry latency of 8000 and an exit latency of 6000.
        w.Arr("nvme_power_states", [&] {
            // Indexed by the state number, so it needs one entry for each of the five loop passes.
            const int watts[] = {850, 640, 600, 8, 5};
            for (int s = 0; s < 5; ++s)
                w.Item([&] {
                    w.Bool("non_operational_state", s > 2);
                    w.Num("relative_read_latency", s);
                    w.Num("relative_read_throughput", s);
                    w.Num("relative_write_latency", s);
                    w.Num("relative_write_throughput", s);
                    w.Num("entry_latency_us", s < 3 ? 0 : 2000 * s);
                    w.Num("exit_latency_us", s < 3 ? 0 : 1500 * s);
                    w.Num("max_power", watts[s]);
                    w.Num("max_power_scale", s < 3 ? 2 : 1);
                    w.Num("active_power_scale", 0);
                    w.Num("idle_power_scale", 0);
                });
        });
        w.Arr("nvme_lbaf", [&] {
            w.Item([&] {
                w.Num("data_bytes", 512);
                w.Num("metadata_bytes", 0);
                w.Num("relative_performance", 0);
            });
        });
        w.Obj("smart_status", [&] {
            w.Bool("passed", true);
            w.Obj("nvme", [&] { w.Num("value", 0); });
        });
        w.Obj("nvme_smart_health_information_log", [&] {
            w.Num("critical_warning", 0);
            w.Num("temperature", celsius);
            w.Num("available_spare", 100);
            w.Num("available_spare_threshold", 10);
            w.Num("percentage_used", 2);
            w.Num("data_units_read", 9127361);
            w.Num("data_units_written", 12345678);
            w.Num("host_reads", 110000000);
            w.Num("host_writes", 130000000);
            w.Num("controller_busy_time", 500);
            w.Num("power_cycles", 321);
            w.Num("power_on_hours", 4321);
            w.Num("unsafe_shutdowns", 12);
            w.Num("media_errors", 0);
            w.Num("num_err_log_entries", 0);
            w.Num("warning_temp_time", 0);
            w.Num("critical_comp_time", 0);
            // Two sensors, at celsius and at celsius plus 5, so a temperature of 40 gives readings
            // of 40 and 45.
            w.Nums("temperature_sensors", {celsius, celsius + 5});
        });
        w.Obj("temperature", [&] { w.Num("current", celsius); });
        // These repeat power_cycles 321 and power_on_hours 4321 from the health log as separate
        // literals, so both places must change together.
        w.Num("power_cycle_count", 321);
        w.Obj("power_on_time", [&] { w.Num("hours", 4321); });
        w.Obj("nvme_error_information_log", [&] {
            w.Num("size", 64);
            w.Num("read", 16);
            w.Num("unread", 0);
        });
        w.Obj("nvme_self_test_log", [&] {
            w.Obj("current_self_test_operation", [&] {
                w.Num("value", 0);
                w.Str("string", "No self-test in progress");
            });
            w.Arr("table", [&] {
                // Six entries, newest first. Entries t = 2 and t = 5 are extended tests and the
                // rest are short. Hours drop by 170 per entry, so t = 5 lands at 4300 - 850 =
                // 3450.
                for (int t = 0; t < 6; ++t)
                    w.Item([&] {
                        w.Obj("self_test_code", [&] {
                            w.Num("value", t % 3 == 2 ? 2 : 1);
                            w.Str("string", t % 3 == 2 ? "Extended self-test" : "Short self-test");
                        });
                        w.Obj("self_test_result", [&] {
                            w.Num("value", 0);
                            w.Str("string", "Completed without error");
                        });
                        w.Num("power_on_hours", 4300 - 170 * t);
                    });
            });
        });
    });
}

} // namespace kvl::bench
