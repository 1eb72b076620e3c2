// DecodeAhead: entries decoded on worker threads ahead of the thread that
// writes them. The extraction thread stays the only one that writes files,
// reports, asks and stops: it takes each entry's decoded bytes in archive
// order, as pieces, and writes them through its channel exactly as it writes
// what it decodes itself (same CRC, same write retries, same stop rules).
//
// What is decoded ahead, as jobs: a job is a run of entries of one decoder
// stream, in an archive that is not a volume. A run starts at an entry that
// feeds the decoder afresh (LZ-coded, not flagged solid, not a folder) and
// takes every later entry flagged solid up to the next one that starts
// afresh; folders and stored entries in between decide nothing (the writer
// handles them itself). An entry that is a stream of its own is a run of one.
// A scanner thread walks the headers with its own reader and reads a run's
// headers whole before it makes the run's job: a run with any entry the
// workers do not take (encrypted, split over volumes, another method or
// version, a header read as damaged) is left to the writer from its start.
// One worker owns a job: it decodes the run's entries in order with one
// decoder, its state going on from entry to entry as the writer's would,
// each entry's bytes into pieces marked with the entry's place in the run.
// An entry the writer does not write (kept, skipped, its bytes not wanted)
// is passed: its bytes are dropped, and the decoding goes on.
// Anything unusual (a header the walk reads otherwise, a read error, memory
// the decoder could not get) ends the threads, and the writer decodes that
// entry and the rest itself, after decoding the run's entries before it again
// (their bytes dropped), so the run reports what it reports without the
// workers, with the memory it has without them.
//
#pragma once
#include <cstdint>

namespace mv {

class ArchiveReader;
struct AheadJob;
struct AheadPiece;
struct AheadShared;

enum class PieceWait : uint8_t { Piece, NotYet, End };

// One entry of a run, as the scanner read its header.
struct AheadEntry {
    int64_t block_start;
    int64_t data_start;
    int64_t packed_size;
    int64_t unpacked_size;
    uint32_t data_crc;
    uint16_t block_flags;
    uint8_t method;
    uint8_t unpack_version;
};

// What take() found for the entry the reader stands at.
struct AheadTake {
    // The job whose run has the entry (null: the writer decodes it itself).
    AheadJob* job = nullptr;
    // The entry's place in the run.
    uint32_t index = 0;
    // The entry is the writer's to decode, after the run's entries before
    // index (run_entry) were decoded again: its header is not the one the
    // scanner read. The threads are halted already; stop() once caught up.
    bool catch_up = false;
    // The scanner has not passed the entry yet (it reads a run's headers
    // whole first): ask again.
    bool pending = false;
};

class DecodeAhead {
public:
    static constexpr uint32_t kPieceSize = 64 * 1024;
    static constexpr uint32_t kPieces = 256;  // 16 MiB
    static constexpr uint32_t kHeadReserve = 16;
    static constexpr uint32_t kMaxWorkers = 4;
    static constexpr uint32_t kJobSlots = 1024;
    // Archives with less data after their first block are decoded by the
    // writer alone.
    static constexpr int64_t kLeastArchive = 1 << 20;

    DecodeAhead();
    ~DecodeAhead();  // stops and joins the threads
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Starts on the archive reader has just checked, when that archive can be
    // decoded ahead and at least two processors are there (workers: one
    // fewer than the processors, at most kMaxWorkers; 0 means that rule).
    // False: nothing was started, and take() finds nothing.
    bool start(ArchiveReader& reader, uint32_t workers = 0);
    void stop();
    bool running() const { return shared_ != nullptr; }

    // The job of the entry reader stands at (header read, positioned at its
    // data), if any. Jobs wholly before it are dropped. A header that differs
    // from the scanner's ends decoding ahead (at a run's first entry at once;
    // inside a run once the writer has caught up, see AheadTake).
    // Waits for the scanner at most about milliseconds (then pending), so
    // the writer keeps its window answering while a long run is read.
    AheadTake take(ArchiveReader& reader, uint32_t milliseconds);
    // The next piece of the index-th entry of job, waiting for it at most
    // about milliseconds (the writer keeps its window answering meanwhile);
    // End once all were given. Each piece goes back with give_back before
    // the next is asked.
    PieceWait next_piece(AheadJob* job, uint32_t index, AheadPiece** piece, uint32_t milliseconds);
    void give_back(AheadPiece* piece);
    // The writer does not want the entry's bytes: they are dropped, and the
    // worker decodes on. End once the worker is past the entry (then ask
    // failed()), NotYet after about milliseconds.
    PieceWait pass(AheadJob* job, uint32_t index, uint32_t milliseconds);
    // True when the workers could not decode the entry to its end (the
    // writer then halts them and decodes it itself, after catching up).
    bool failed(AheadJob* job, uint32_t index);
    // The writer is done with the entry (all pieces given back).
    void finish(AheadJob* job, uint32_t index);
    // Ends the threads (their decoders and the pieces go) but keeps the
    // jobs' headers for run_entry, until stop(): the writer then decodes the
    // rest of the archive itself with all the memory the workers had.
    void halt();
    // The index-th entry of job's run (index below its count).
    const AheadEntry& run_entry(AheadJob* job, uint32_t index);

private:
    AheadShared* shared_ = nullptr;
};

// A piece of decoded bytes, with the packed bytes read when it was full.
struct AheadPiece {
    AheadPiece* next;
    uint8_t* data;
    uint32_t size;
    uint32_t entry;     // its place in the job's run
    int64_t packed_at;  // of that entry's packed data
};

}  // namespace mv
