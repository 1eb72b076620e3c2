// The Mark of the Web passed on: when the module's own file carries a
// "Zone.Identifier" stream (the system's note that it came from the
// internet), each file the run extracts gets the same stream, as the system
// does for files taken out of a downloaded archive; a "Zone.Identifier"
// stream the archive holds for a file is then not written over it. The
// script's "MarkOfTheWeb=0" turns this off. The OS operations come through
// ZoneMarkCalls so that tests can watch what reaches the system (under Wine
// alternate streams are not kept).
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

struct ZoneMarkCalls {
    // The stream of a file: its size, -1 when there is none.
    int32_t (*read_mark)(const char* file, void* out, uint32_t capacity);
    // Writes the stream of a file (the wide name used when given).
    bool (*write_mark)(const char* file, const char16_t* wide_file, const void* data, uint32_t size);
};

const ZoneMarkCalls& system_zone_mark_calls();

// The mark holds at most this many bytes (the system's notes are a few
// short lines).
inline constexpr uint32_t kZoneMarkCapacity = 4096;

class ZoneMark {
public:
    explicit ZoneMark(const ZoneMarkCalls& calls = system_zone_mark_calls()) : calls_(calls) {}
    // Reads the mark of the module's file; none (or too large) leaves it off.
    void take_from(const char* module_path);
    void turn_off() { size_ = -1; }
    bool active() const { return size_ >= 0; }
    // Gives the mark to a file just written; its times and read-only
    // attribute are put back after. A failure is silent: the file stays.
    void give_to(const char* name, const char16_t* wide_name);

private:
    const ZoneMarkCalls& calls_;
    uint8_t data_[kZoneMarkCapacity] = {};
    int32_t size_ = -1;
};

// The run's mark.
ZoneMark& process_zone_mark();
// Makes mark the run's mark (tests); returns the one it replaces.
ZoneMark* replace_process_zone_mark(ZoneMark* mark);

// True for the stream names ":Zone.Identifier" and ":Zone.Identifier:$DATA"
// (letter case ignored).
bool is_zone_stream_name(const char16_t* name, size_t units);

}  // namespace mv
