#include "extract/decode_ahead.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/allocation_hook.h"
#include "common/cpu_features.h"
#include "common/crc32.h"
#include "common/held_vector.h"
#include "platform/disk_file.h"
#include "platform/os_faults.h"
#include "platform/os_threads.h"
#include "unpack/data_channel.h"
#include "unpack/lz_decoder.h"

namespace mv {

using RunList = HeldVector<AheadEntry, MemoryPurpose::Channel>;

constexpr uint32_t kNoEntry = UINT32_MAX;

// One run to decode ahead: the headers the scanner read, and the state of its
// decoding (under the shared lock).
struct AheadJob {
    RunList entries;  // at least one; not changed while the job is in use
    uint64_t sequence = 0;

    AheadPiece* first = nullptr;  // decoded, not yet taken by the writer
    AheadPiece* last = nullptr;
    uint32_t decoded = 0;            // entries its worker decoded whole
    uint32_t failed_at = kNoEntry;   // the entry its worker could not decode
    uint32_t passed = 0;             // entries before this one are dropped
    uint32_t taken = 0;              // the writer: entries it has taken
    bool decoding = false;      // a worker holds it
    bool done = false;          // the worker is finished with it
    bool dropped = false;       // the writer passed the whole run by
    bool piece_wanted = false;  // its worker waits for a free piece

    uint32_t count() const { return static_cast<uint32_t>(entries.size()); }
    // The worker is past the entry (decoded it, failed, or left the run).
    bool past(uint32_t index) const { return decoded > index || failed_at <= index || done; }

    void reset(uint64_t at) {
        sequence = at;
        first = last = nullptr;
        decoded = 0;
        failed_at = kNoEntry;
        passed = taken = 0;
        decoding = done = dropped = piece_wanted = false;
    }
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
    // The entries before through are dropped: their waiting pieces go back,
    // and the worker decodes them on without pieces.
    void pass_through(AheadJob& job, uint32_t through) {
        if (job.passed < through) job.passed = through;
        while (job.first && job.first->entry < job.passed) {
            AheadPiece* p = job.first;
            job.first = p->next;
            return_piece(p);
        }
        if (!job.first) job.last = nullptr;
        if (job.piece_wanted) worker_wait.wake();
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

// An entry of the decoder's stream: one the next entry could continue.
bool feeds_the_decoder(const EntryRecord& e) {
    return !e.is_folder() && e.method != format::kMethodStore;
}

// A workers' entry of a run: its bytes depend on nothing but the run's
// entries before it, lie whole in this file, and are of a version the
// workers decode.
bool workers_take(const ArchiveReader& r) {
    const EntryRecord& e = r.entry;
    if (r.broken_header) return false;
    if (e.block_flags & (format::kEntryEncrypted | format::kEntryContinuedFromPrev | format::kEntryContinuedInNext |
                         format::kEntryVersion))
        return false;
    // A volume label is passed by the writer without decoding it.
    if (e.host_system <= format::kHostWin32 && (e.attributes & format::kAttrVolumeLabel)) return false;
    if (e.full_unpacked_size < 0 || e.full_packed_size < 0) return false;
    return is_lz_unpack_version(e.unpack_version);
}

// Makes the job of a run (the list is swapped into the job's slot); false
// when the run stops.
bool post_job(AheadShared& s, RunList& run) {
    Hold hold(s);
    if (s.scanned - s.head >= DecodeAhead::kJobSlots || s.slot(s.scanned).decoding) {
        // Full: go on once a batch of slots is free.
        while (!s.stopping && (s.scanned - s.head > DecodeAhead::kJobSlots - AheadShared::kScanBatch ||
                               s.slot(s.scanned).decoding))
            s.scan_wait.wait(s.lock);
    }
    if (s.stopping) return false;
    AheadJob& job = s.slot(s.scanned);
    job.reset(s.scanned++);
    std::swap(job.entries, run);
    run.clear();
    s.worker_wait.wake();
    s.writer_wait.wake();
    return true;
}

// The run the scanner is reading, and whether the workers may have it.
struct OpenRun {
    RunList list;
    bool open = false;
    bool usable = false;
};

// The scanner walks the headers. A run's job is made once its headers were
// read whole: at the next entry that feeds the decoder afresh, or at the
// archive's end block. A run the walk leaves otherwise (damage, a part in the
// next volume, a read error) gets no job: the writer decodes it. In an
// archive not flagged solid, the writer passes the entries it does not
// extract without decoding them, so only runs of one entry are taken there.
void scan_body(void* context) {
    AheadShared& s = *static_cast<AheadShared*>(context);
    ArchiveReader& r = s.scan;
    bool usable = r.check_archive(true);
    OpenRun run;
    bool ended = false;  // at the end block, or the archive simply ended
    while (usable) {
        if (r.read_header() == 0) {
            ended = r.status() == ReadStatus::Ok;
            break;
        }
        if (r.current_type == format::kEndBlock) {
            ended = true;
            break;
        }
        if (r.broken_header) run.usable = false;
        if (r.current_type == format::kEntryBlock && (r.entry.block_flags & format::kEntryContinuedInNext)) break;
        if (r.current_type == format::kEntryBlock && feeds_the_decoder(r.entry)) {
            const EntryRecord& e = r.entry;
            const bool continues = (e.block_flags & format::kEntrySolid) != 0;
            if (!continues) {
                if (run.open && run.usable && !post_job(s, run.list)) return;
                run.open = true;
                run.usable = true;
                run.list.clear();
            } else if (!r.is_solid) {
                run.usable = false;
            }
            // A solid entry with no run before it is the writer's.
            if (run.open && run.usable) {
                run.usable = workers_take(r);
                if (run.usable) {
                    r.seek_to_data();
                    const int64_t data_start = r.position();
                    if (data_start < 0) break;
                    run.usable = run.list.push_back(AheadEntry{r.block_start, data_start, e.full_packed_size,
                                                               e.full_unpacked_size, e.data_crc, e.block_flags,
                                                               e.method, e.unpack_version});
                }
            }
        }
        r.skip_to_next();
    }
    if (ended && run.open && run.usable && !post_job(s, run.list)) return;
    Hold hold(s);
    s.scan_ended = true;
    s.worker_wait.wake();
    s.writer_wait.wake();
}

// A worker's channel: packed bytes from its own handle, decoded bytes into
// pieces of the pool, each marked with the entry of the run it belongs to.
class AheadChannel final : public DataChannel {
public:
    AheadChannel(AheadShared& s, DiskFile& file) : s_(s), file_(file) {}

    void begin(AheadJob& job, uint32_t index) {
        job_ = &job;
        entry_ = index;
        piece_ = nullptr;
        remaining_ = job.entries[index].packed_size;
        packed_read_ = 0;
        abandoned_ = false;
        read_failed_ = false;
        if (!file_.seek(job.entries[index].data_start)) read_failed_ = true;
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
            if (!piece_) {
                const Taken got = take_piece();
                if (got == Taken::Abandon) abandoned_ = true;
                if (got != Taken::Piece) return;
            }
            uint32_t room = DecodeAhead::kPieceSize - piece_->size;
            uint32_t n = count < room ? count : room;
            std::memcpy(piece_->data + piece_->size, buffer, n);
            piece_->size += n;
            buffer += n;
            count -= n;
            if (piece_->size == DecodeAhead::kPieceSize) hand_over();
        }
    }

    // Hands over the entry's last piece; true when the entry was decoded
    // whole.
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
    // A piece to fill; Drop: the writer passed the entry, its bytes go
    // nowhere; Abandon: the run is over for this worker.
    enum class Taken : uint8_t { Piece, Drop, Abandon };

    Taken take_piece() {
        Hold hold(s_);
        uint32_t floor = DecodeAhead::kHeadReserve;
        for (;;) {
            if (s_.stopping || job_->dropped) return Taken::Abandon;
            if (entry_ < job_->passed) return Taken::Drop;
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
        piece_->entry = entry_;
        return Taken::Piece;
    }

    void hand_over() {
        Hold hold(s_);
        piece_->packed_at = packed_read_;
        if (job_->dropped || s_.stopping || entry_ < job_->passed) {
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
    uint32_t entry_ = 0;
    AheadPiece* piece_ = nullptr;
    int64_t remaining_ = 0;
    int64_t packed_read_ = 0;
    bool abandoned_ = false;
    bool read_failed_ = false;
};

// Decodes the job's run in order with the worker's decoder, the state going
// on from entry to entry as the entries' flags say; stops at the first entry
// it cannot decode whole.
void decode_run(AheadShared& s, AheadJob& job, AheadChannel& channel, std::unique_ptr<LzDecoder>& decoder) {
    const uint32_t count = job.count();
    for (uint32_t i = 0; i < count; ++i) {
        {
            Hold hold(s);
            if (s.stopping || job.dropped) return;
        }
        const AheadEntry& entry = job.entries[i];
        channel.begin(job, i);
        bool whole = false;
        if (decoder && decoder->ok()) {
            decoder->set_dest_size(entry.unpacked_size);
            decoder->decode(entry.unpack_version, (entry.block_flags & format::kEntrySolid) != 0);
            whole = !decoder->out_of_memory();
        }
        whole = channel.end() && whole;
        Hold hold(s);
        if (!whole) {
            job.failed_at = i;
            if (job.sequence == s.head) s.writer_wait.wake();
            return;
        }
        job.decoded = i + 1;
        if (job.sequence == s.head) s.writer_wait.wake();
    }
}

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
        if (!decoder) decoder.reset(new (std::nothrow) LzDecoder(channel));
        decode_run(s, *job, channel, decoder);
        Hold hold(s);
        job->done = true;
        job->decoding = false;
        if (job->dropped) s.return_pieces(*job);
        if (job->sequence == s.head) s.writer_wait.wake();
        s.scan_wait.wake();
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

void DecodeAhead::halt() {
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
        s->scanner = nullptr;
        for (os::Thread*& t : s->workers) {
            os::join_thread(t);
            t = nullptr;
        }
    }
    s->scan.close();
    for (DiskFile& f : s->files) f.close();
    if (s->pool) release(s->pool, kPoolBytes, MemoryPurpose::Channel);
    s->pool = nullptr;
}

void DecodeAhead::stop() {
    AheadShared* s = shared_;
    if (!s) return;
    halt();
    os::free_signal(s->writer_wait.signal);
    os::free_signal(s->worker_wait.signal);
    os::free_signal(s->scan_wait.signal);
    os::free_lock(s->lock);
    delete s;
    shared_ = nullptr;
}

AheadTake DecodeAhead::take(ArchiveReader& reader, uint32_t milliseconds) {
    AheadTake found;
    AheadShared* s = shared_;
    if (!s) return found;
    const EntryRecord& e = reader.entry;
    const int64_t at = reader.block_start;
    bool diverged = false;
    {
        Hold hold(*s);
        for (;;) {
            // A job the scanner has not made yet may still come for this
            // entry: wait for the scanner to pass it.
            if (s->head == s->scanned && !s->scan_ended && !s->stopping) {
                s->writer_wait.wait_for(s->lock, milliseconds);
                if (s->head == s->scanned && !s->scan_ended && !s->stopping) {
                    found.pending = true;
                    break;
                }
            }
            if (s->head == s->scanned) break;
            AheadJob& job = s->slot(s->head);
            const uint32_t count = job.count();
            if (job.entries[0].block_start > at) break;
            if (job.entries[count - 1].block_start < at) {
                // Wholly behind the writer.
                s->drop(job);
                s->advance_head();
                continue;
            }
            // The writer is inside the run: at one of its entries, or at a
            // folder or a stored entry between them. The entries come in
            // the order the writer takes them.
            uint32_t i = job.taken;
            while (i < count && job.entries[i].block_start < at) ++i;
            if (i == count || job.entries[i].block_start > at) {
                if (i != job.taken) diverged = true;  // an entry of the run was not taken
                else break;                            // between entries
            } else {
                const AheadEntry& a = job.entries[i];
                diverged = i != job.taken || a.data_start != reader.position() ||
                           a.packed_size != e.full_packed_size || a.unpacked_size != e.full_unpacked_size ||
                           a.data_crc != e.data_crc || a.block_flags != e.block_flags || a.method != e.method ||
                           a.unpack_version != e.unpack_version;
            }
            if (diverged) {
                // The writer decodes this entry itself: inside a run only
                // after decoding the entries before it again.
                if (job.taken > 0) {
                    found.job = &job;
                    found.index = job.taken;
                    found.catch_up = true;
                }
                break;
            }
            job.taken = i + 1;
            found.job = &job;
            found.index = i;
            break;
        }
    }
    if (diverged && found.catch_up) halt();
    else if (diverged) stop();
    return found;
}

PieceWait DecodeAhead::next_piece(AheadJob* job, uint32_t index, AheadPiece** piece, uint32_t milliseconds) {
    AheadShared& s = *shared_;
    Hold hold(s);
    // Pieces of entries the writer passed are dropped on the way.
    s.pass_through(*job, index);
    if (!job->first && !job->past(index)) {
        s.writer_wait.wait_for(s.lock, milliseconds);
        s.pass_through(*job, index);
    }
    if (!job->first || job->first->entry != index) return job->past(index) ? PieceWait::End : PieceWait::NotYet;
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

PieceWait DecodeAhead::pass(AheadJob* job, uint32_t index, uint32_t milliseconds) {
    AheadShared& s = *shared_;
    Hold hold(s);
    s.pass_through(*job, index + 1);
    if (!job->past(index)) s.writer_wait.wait_for(s.lock, milliseconds);
    return job->past(index) ? PieceWait::End : PieceWait::NotYet;
}

bool DecodeAhead::failed(AheadJob* job, uint32_t index) {
    AheadShared& s = *shared_;
    Hold hold(s);
    while (!job->past(index)) s.writer_wait.wait(s.lock);
    return job->decoded <= index;
}

void DecodeAhead::finish(AheadJob* job, uint32_t index) {
    AheadShared& s = *shared_;
    Hold hold(s);
    // The writer may stop reading early (a stop of the run): what is left of
    // the entry is dropped.
    s.pass_through(*job, index + 1);
    if (index + 1 < job->count()) return;
    s.drop(*job);
    if (job->sequence == s.head) s.advance_head();
}

const AheadEntry& DecodeAhead::run_entry(AheadJob* job, uint32_t index) { return job->entries[index]; }

}  // namespace mv
