// DecodeAhead: entries decoded on worker threads ahead of the thread that
// writes them. The extraction thread stays the only one that writes files,
// reports, asks and stops: it takes each entry's decoded bytes in archive
// order, as pieces, and writes them through its channel exactly as it writes
// what it decodes itself (same CRC, same write retries, same stop rules).
//
// What is decoded ahead: an entry that is a stream of its own (not solid,
// not encrypted, whole in this volume, LZ-coded, not a folder, and not
// continued by a later entry) in an archive that is not a volume. A scanner
// thread walks the headers with its own reader; workers decode the entries it
// finds, in order, each with its own decoder and its own handle on the
// archive file.
// Anything unusual (a header the walk reads otherwise, a read error, memory
// the decoder could not get) makes the writer decode that entry itself, so
// the run reports what it reports without the workers.
//
// Memory is bounded: decoded bytes wait in a pool of kPieces pieces of
// kPieceSize bytes, made once for the run; an entry that is not the next one
// to be written may only take a piece while more than kHeadReserve are free,
// so the entry the writer waits for can always go on. Each worker keeps one
// LZ decoder (its window, and the text model an entry asks for).
#pragma once
#include <cstdint>

namespace mv {

class ArchiveReader;
struct AheadJob;
struct AheadPiece;
struct AheadShared;

enum class PieceWait : uint8_t { Piece, NotYet, End };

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
    // data), or nullptr. Jobs of the entries before it are dropped. A job
    // whose header differs from the reader's ends decoding ahead.
    AheadJob* take(ArchiveReader& reader);
    // The next piece of job's bytes, waiting for it at most about
    // milliseconds (the writer keeps its window answering meanwhile); End
    // once all were given. Each piece goes back with give_back before the
    // next is asked.
    PieceWait next_piece(AheadJob* job, AheadPiece** piece, uint32_t milliseconds);
    void give_back(AheadPiece* piece);
    // True when the workers could not decode the job to its end (the writer
    // then decodes it itself).
    bool failed(AheadJob* job);
    // The writer is done with job (all pieces given back).
    void finish(AheadJob* job);

private:
    AheadShared* shared_ = nullptr;
};

// A piece of decoded bytes, with the packed bytes read when it was full.
struct AheadPiece {
    AheadPiece* next;
    uint8_t* data;
    uint32_t size;
    int64_t packed_at;
};

}  // namespace mv
