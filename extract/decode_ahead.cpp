#include "extract/decode_ahead.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/allocation_hook.h"
#include "common/cpu_features.h"
#include "common/crc32.h"
#include "platform/disk_file.h"
#include "platform/os_faults.h"
#include "platform/os_threads.h"
#include "unpack/data_channel.h"
#include "unpack/lz_decoder.h"

namespace mv {

// One entry to decode ahead: what the scanner read in its header, and the
// state of its decoding (under the shared lock).
struct AheadJob {
    int64_t block_start = 0;
    int64_t data_start = 0;
    int64_t packed_size = 0;
    int64_t unpacked_size = 0;
    uint32_t data_crc = 0;
    uint16_t block_flags = 0;
    uint8_t method = 0;
    uint8_t unpack_version = 0;
    uint64_t sequence = 0;

    AheadPiece* first = nullptr;  // decoded, not yet taken by the writer
    AheadPiece* last = nullptr;
    bool decoding = false;  // a worker holds it
    bool done = false;      // the worker is finished with it
    bool failed = false;
    bool dropped = false;   // the writer passed it by
    bool piece_wanted = false;  // its worker waits for a free piece
};

// Threads that wait for one kind of change, and their signal: it is woken
// only when one of them waits.
struct Waiters {
    os::ThreadSignal* signal = nullptr;
    uint32_t waiting = 0;
    void wait(os::ThreadLock* lock) {
        ++waiting;
        os::wait_signal(signal, lock);
        --waiting;
    }
    void wait_for(os::ThreadLock* lock, uint32_t milliseconds) {
        ++waiting;
        os::wait_signal_for(signal, lock, milliseconds);
        --waiting;
    }
    void wake() {
        if (waiting) os::wake_all(signal);
    }
};

struct AheadShared {
    os::ThreadLock* lock = nullptr;
    Waiters writer_wait;  // the extraction thread: a piece, a job's end, the scanner
    Waiters worker_wait;  // a job to decode, free pieces, a new head
    Waiters scan_wait;    // a free job slot
    ArchiveReader scan;
    DiskFile files[DecodeAhead::kMaxWorkers];
    os::Thread* scanner = nullptr;
    os::Thread* workers[DecodeAhead::kMaxWorkers] = {};
    uint32_t worker_count = 0;

    uint8_t* pool = nullptr;
    AheadPiece pieces[DecodeAhead::kPieces];
    AheadPiece* free_pieces = nullptr;
    uint32_t free_count = 0;

    AheadJob jobs[DecodeAhead::kJobSlots];
    uint64_t scanned = 0;   // jobs the scanner has made
    uint64_t assigned = 0;  // jobs handed to workers
    uint64_t head = 0;      // the next job the writer takes
    bool scan_ended = false;
    bool stopping = false;

    AheadJob& slot(uint64_t sequence) { return jobs[sequence % DecodeAhead::kJobSlots]; }

    void return_piece(AheadPiece* p) {
        p->next = free_pieces;
        free_pieces = p;
        ++free_count;
        // A worker that had to wait goes on once a batch is free, not at
        // every piece.
        if (free_count == DecodeAhead::kHeadReserve + kWakeBatch || head_wants_piece()) worker_wait.wake();
    }
    // The worker of the job the writer takes next waits for a piece.
    bool head_wants_piece() {
        return head != scanned && slot(head).piece_wanted;
    }
    // The writer passed the job by, or stopped reading it: its worker
    // leaves it at the next piece it asks for.
    void drop(AheadJob& job) {
        job.dropped = true;
        return_pieces(job);
        if (job.piece_wanted) worker_wait.wake();
    }
    // The writer has moved on to the next job.
    void advance_head() {
        ++head;
        // Jobs the writer passed before a worker took them are never
        // decoded (their slots may be made again).
        if (assigned < head) assigned = head;
        // The new head's worker may wait under the reserve rule.
        if (head_wants_piece()) worker_wait.wake();
        if (scanned - head == DecodeAhead::kJobSlots - kScanBatch) scan_wait.wake();
    }
    static constexpr uint32_t kWakeBatch = 32;
    static constexpr uint32_t kScanBatch = 128;
    void return_pieces(AheadJob& job) {
        while (job.first) {
            AheadPiece* p = job.first;
            job.first = p->next;
            return_piece(p);
        }
        job.last = nullptr;
    }
};

namespace {

constexpr size_t kPoolBytes = static_cast<size_t>(DecodeAhead::kPieces) * DecodeAhead::kPieceSize;

class Hold {
public:
    explicit Hold(AheadShared& s) : s_(s) { os::take_lock(s_.lock); }
    ~Hold() { os::give_lock(s_.lock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    AheadShared& s_;
};

// An entry stands alone when its bytes depend on nothing before it and lie
// whole in this file.
bool stands_alone(const ArchiveReader& r) {
    const EntryRecord& e = r.entry;
    if (r.broken_header || e.is_folder()) return false;
    if (e.block_flags & (format::kEntrySolid | format::kEntryEncrypted | format::kEntryContinuedFromPrev |
                         format::kEntryContinuedInNext | format::kEntryVersion))
        return false;
    if (e.full_unpacked_size <= 0 || e.full_packed_size < 0) return false;
    // A stored entry is copied by the writer itself: there is nothing to
    // decode, and a copy through the pieces costs more than it overlaps.
    return e.method != format::kMethodStore && (e.unpack_version == 29 || e.unpack_version == 36);
}

// What the scanner read of an entry it may make a job of.
struct Candidate {
    int64_t block_start;
    int64_t data_start;
    int64_t packed_size;
    int64_t unpacked_size;
    uint32_t data_crc;
    uint16_t block_flags;
    uint8_t method;
    uint8_t unpack_version;
};

// An entry of the decoder's stream: one the next entry could continue.
bool feeds_the_decoder(const EntryRecord& e) {
    return !e.is_folder() && e.method != format::kMethodStore;
}

// Makes the job of an entry that stands alone; false when the run stops.
bool post_job(AheadShared& s, const Candidate& c) {
    Hold hold(s);
    if (s.scanned - s.head >= DecodeAhead::kJobSlots || s.slot(s.scanned).decoding) {
        // Full: go on once a batch of slots is free.
        while (!s.stopping && (s.scanned - s.head > DecodeAhead::kJobSlots - AheadShared::kScanBatch ||
                               s.slot(s.scanned).decoding))
            s.scan_wait.wait(s.lock);
    }
    if (s.stopping) return false;
    AheadJob& job = s.slot(s.scanned);
    job = AheadJob{};
    job.block_start = c.block_start;
    job.data_start = c.data_start;
    job.packed_size = c.packed_size;
    job.unpacked_size = c.unpacked_size;
    job.data_crc = c.data_crc;
    job.block_flags = c.block_flags;
    job.method = c.method;
    job.unpack_version = c.unpack_version;
    job.sequence = s.scanned++;
    s.worker_wait.wake();
    s.writer_wait.wake();
    return true;
}

// The scanner walks the headers. An entry that starts its own stream is
// still no job of its own when a later entry continues that stream (the
// writer decodes such a run itself, from its start): so its job is made
// once the next entry that feeds the decoder is seen to start afresh, or
// the walk ends. Stored entries and folders in between decide nothing;
// any entry flagged as continuing drops the candidate.
void scan_body(void* context) {
    AheadShared& s = *static_cast<AheadShared*>(context);
    ArchiveReader& r = s.scan;
    bool usable = r.check_archive(true);
    Candidate pending{};
    bool have_pending = false;
    while (usable) {
        if (r.read_header() == 0) break;
        if (r.current_type == format::kEndBlock) break;
        if (r.current_type == format::kEntryBlock) {
            if (r.entry.block_flags & format::kEntrySolid) {
                have_pending = false;
            } else if (have_pending && feeds_the_decoder(r.entry)) {
                have_pending = false;
                if (!post_job(s, pending)) return;
            }
        }
        if (r.current_type == format::kEntryBlock && (r.entry.block_flags & format::kEntryContinuedInNext)) break;
        if (r.current_type == format::kEntryBlock && stands_alone(r)) {
            r.seek_to_data();
            const int64_t data_start = r.position();
            if (data_start < 0) break;
            const EntryRecord& e = r.entry;
            pending = Candidate{r.block_start, data_start, e.full_packed_size, e.full_unpacked_size,
                                e.data_crc, e.block_flags, e.method, e.unpack_version};
            have_pending = true;
        }
        r.skip_to_next();
    }
    if (have_pending && !post_job(s, pending)) return;
    Hold hold(s);
    s.scan_ended = true;
    s.worker_wait.wake();
    s.writer_wait.wake();
}

// A worker's channel: packed bytes from its own handle, decoded bytes into
// pieces of the pool.
class AheadChannel final : public DataChannel {
public:
    AheadChannel(AheadShared& s, DiskFile& file) : s_(s), file_(file) {}

    void begin(AheadJob& job) {
        job_ = &job;
        piece_ = nullptr;
        remaining_ = job.packed_size;
        packed_read_ = 0;
        abandoned_ = false;
        read_failed_ = false;
        if (!file_.seek(job.data_start)) read_failed_ = true;
    }

    int32_t read_packed(uint8_t* buffer, uint32_t count) override {
        if (read_failed_ || abandoned_) return -1;
        int64_t ask = static_cast<int64_t>(count);
        if (ask > remaining_) ask = remaining_;
        if (ask <= 0) return 0;
        int32_t n = file_.read(buffer, static_cast<uint32_t>(ask));
        if (n < 0) {
            read_failed_ = true;
            return -1;
        }
        remaining_ -= n;
        packed_read_ += n;
        return n;
    }

    void write_unpacked(const uint8_t* buffer, uint32_t count) override {
        while (count > 0 && !abandoned_) {
            if (!piece_ && !take_piece()) return;
            uint32_t room = DecodeAhead::kPieceSize - piece_->size;
            uint32_t n = count < room ? count : room;
            std::memcpy(piece_->data + piece_->size, buffer, n);
            piece_->size += n;
            buffer += n;
            count -= n;
            if (piece_->size == DecodeAhead::kPieceSize) hand_over();
        }
    }

    // Hands over the last piece; true when the entry was decoded whole.
    bool end() {
        if (piece_ && piece_->size > 0 && !abandoned_) hand_over();
        if (piece_) {
            Hold hold(s_);
            s_.return_piece(piece_);
            piece_ = nullptr;
        }
        return !read_failed_ && !abandoned_;
    }

private:
    bool take_piece() {
        Hold hold(s_);
        uint32_t floor = DecodeAhead::kHeadReserve;
        for (;;) {
            if (s_.stopping || job_->dropped) {
                abandoned_ = true;
                return false;
            }
            const bool head = job_->sequence == s_.head;
            if (s_.free_count > floor || (head && s_.free_count > 0)) break;
            // Having waited, go on with a batch free.
            floor = DecodeAhead::kHeadReserve + AheadShared::kWakeBatch - 1;
            job_->piece_wanted = true;
            s_.worker_wait.wait(s_.lock);
            job_->piece_wanted = false;
        }
        piece_ = s_.free_pieces;
        s_.free_pieces = piece_->next;
        --s_.free_count;
        piece_->next = nullptr;
        piece_->size = 0;
        return true;
    }

    void hand_over() {
        Hold hold(s_);
        piece_->packed_at = packed_read_;
        if (job_->dropped || s_.stopping) {
            s_.return_piece(piece_);
        } else {
            if (job_->last) job_->last->next = piece_;
            else job_->first = piece_;
            job_->last = piece_;
            if (job_->sequence == s_.head) s_.writer_wait.wake();
        }
        piece_ = nullptr;
    }

    AheadShared& s_;
    DiskFile& file_;
    AheadJob* job_ = nullptr;
    AheadPiece* piece_ = nullptr;
    int64_t remaining_ = 0;
    int64_t packed_read_ = 0;
    bool abandoned_ = false;
    bool read_failed_ = false;
};

void worker_body(void* context) {
    AheadShared& s = *static_cast<AheadShared*>(context);
    uint32_t index;
    {
        Hold hold(s);
        index = s.worker_count++;
    }
    AheadChannel channel(s, s.files[index]);
    std::unique_ptr<LzDecoder> decoder;
    for (;;) {
        AheadJob* job;
        {
            Hold hold(s);
            while (!s.stopping && s.assigned == s.scanned && !s.scan_ended) s.worker_wait.wait(s.lock);
            if (s.stopping || s.assigned == s.scanned) return;
            job = &s.slot(s.assigned++);
            if (job->dropped) {
                job->done = true;
                continue;
            }
            job->decoding = true;
        }
        channel.begin(*job);
        bool whole = false;
        if (!decoder) decoder.reset(new (std::nothrow) LzDecoder(channel));
        if (decoder && decoder->ok()) {
            decoder->set_dest_size(job->unpacked_size);
            decoder->decode(job->unpack_version, false);
            whole = !decoder->out_of_memory();
        }
        whole = channel.end() && whole;
        Hold hold(s);
        job->failed = !whole;
        job->done = true;
        job->decoding = false;
        if (job->dropped) s.return_pieces(*job);
        if (job->sequence == s.head) s.writer_wait.wake();
        if (job->dropped) s.scan_wait.wake();
    }
}

}  // namespace

DecodeAhead::DecodeAhead() = default;

DecodeAhead::~DecodeAhead() { stop(); }

bool DecodeAhead::start(ArchiveReader& reader, uint32_t workers) {
    stop();
    // Fault injection counts calls in order: it sees one thread only.
    if (os::faults_armed()) return false;
    // A solid archive is decoded ahead too: its entries that start a stream
    // no later entry continues stand alone (the scanner finds them).
    if (reader.is_volume || reader.encrypted_headers || !reader.is_open()) return false;
    // A small archive is written before threads would pay for themselves.
    if (reader.length() - reader.position() < kLeastArchive) return false;
    if (workers == 0) {
        const uint32_t processors = os::usable_processors();
        if (processors < 2) return false;
        workers = processors - 1;
    }
    if (workers > kMaxWorkers) workers = kMaxWorkers;

    // What the process probes once (the processor, the CRC's path) is
    // probed here, before any worker could race for it.
    detected_cpu_features();
    uint8_t probe = 0;
    crc32_update(0, &probe, 1);

    AheadShared* s = new (std::nothrow) AheadShared;
    if (!s) return false;
    shared_ = s;
    s->lock = os::make_lock();
    s->writer_wait.signal = os::make_signal();
    s->worker_wait.signal = os::make_signal();
    s->scan_wait.signal = os::make_signal();
    s->pool = static_cast<uint8_t*>(allocate(kPoolBytes, MemoryPurpose::Channel));
    // The same file as the reader's (an archive in memory has none).
    bool ready = s->lock && s->writer_wait.signal && s->worker_wait.signal && s->scan_wait.signal && s->pool && s->scan.open(reader.name()) &&
                 s->scan.length() == reader.length();
    // Every handle is opened here, on the thread that owns the table of open
    // files; the workers only read and seek.
    for (uint32_t i = 0; ready && i < workers; ++i) ready = s->files[i].open_for_reading(reader.name(), nullptr);
    if (!ready) {
        stop();
        return false;
    }
    for (uint32_t i = 0; i < kPieces; ++i) {
        s->pieces[i].data = s->pool + static_cast<size_t>(i) * kPieceSize;
        s->return_piece(&s->pieces[i]);
    }
    s->scanner = os::start_thread(scan_body, s);
    if (!s->scanner) {
        stop();
        return false;
    }
    uint32_t started = 0;
    for (uint32_t i = 0; i < workers; ++i) {
        s->workers[i] = os::start_thread(worker_body, s);
        if (s->workers[i]) ++started;
    }
    if (started == 0) {
        stop();
        return false;
    }
    return true;
}

void DecodeAhead::stop() {
    AheadShared* s = shared_;
    if (!s) return;
    if (s->lock && s->writer_wait.signal && s->worker_wait.signal && s->scan_wait.signal) {
        {
            Hold hold(*s);
            s->stopping = true;
            os::wake_all(s->worker_wait.signal);
            os::wake_all(s->scan_wait.signal);
        }
        os::join_thread(s->scanner);
        for (os::Thread* t : s->workers) os::join_thread(t);
    }
    s->scan.close();
    for (DiskFile& f : s->files) f.close();
    release(s->pool, kPoolBytes, MemoryPurpose::Channel);
    os::free_signal(s->writer_wait.signal);
    os::free_signal(s->worker_wait.signal);
    os::free_signal(s->scan_wait.signal);
    os::free_lock(s->lock);
    delete s;
    shared_ = nullptr;
}

AheadJob* DecodeAhead::take(ArchiveReader& reader) {
    AheadShared* s = shared_;
    if (!s) return nullptr;
    const EntryRecord& e = reader.entry;
    const int64_t at = reader.block_start;
    AheadJob* found = nullptr;
    bool diverged = false;
    {
        Hold hold(*s);
        for (;;) {
            // A job the scanner has not made yet may still come for this
            // entry: wait for the scanner to pass it.
            while (s->head == s->scanned && !s->scan_ended && !s->stopping) s->writer_wait.wait(s->lock);
            if (s->head == s->scanned) break;
            AheadJob& job = s->slot(s->head);
            if (job.block_start > at) break;
            if (job.block_start == at) {
                if (job.data_start == reader.position() && job.packed_size == e.full_packed_size &&
                    job.unpacked_size == e.full_unpacked_size && job.data_crc == e.data_crc &&
                    job.block_flags == e.block_flags && job.method == e.method &&
                    job.unpack_version == e.unpack_version)
                    found = &job;
                else
                    diverged = true;
                break;
            }
            s->drop(job);
            s->advance_head();
        }
    }
    if (diverged) stop();
    return found;
}

PieceWait DecodeAhead::next_piece(AheadJob* job, AheadPiece** piece, uint32_t milliseconds) {
    AheadShared& s = *shared_;
    Hold hold(s);
    if (!job->first && !job->done) s.writer_wait.wait_for(s.lock, milliseconds);
    if (!job->first) return job->done ? PieceWait::End : PieceWait::NotYet;
    *piece = job->first;
    job->first = job->first->next;
    if (!job->first) job->last = nullptr;
    return PieceWait::Piece;
}

void DecodeAhead::give_back(AheadPiece* piece) {
    AheadShared& s = *shared_;
    Hold hold(s);
    s.return_piece(piece);
}

bool DecodeAhead::failed(AheadJob* job) {
    AheadShared& s = *shared_;
    Hold hold(s);
    while (!job->done) s.writer_wait.wait(s.lock);
    return job->failed;
}

void DecodeAhead::finish(AheadJob* job) {
    AheadShared& s = *shared_;
    Hold hold(s);
    // The writer may stop reading early (a stop of the run): the worker is
    // told to leave the entry, and its pieces go back.
    s.drop(*job);
    if (job->sequence == s.head) s.advance_head();
}

}  // namespace mv
