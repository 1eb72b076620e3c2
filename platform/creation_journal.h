// The creation journal: while it is kept, every file and folder the module
// makes new (an exclusive file create, a folder create), every existing file
// it sets aside to replace it, and every shortcut it makes is noted, so that
// an install that is stopped or fails can be taken back, and only what it
// did: files and folders that were there before are never noted, and a
// replaced file comes back from where it was set aside.
//
// A listener (the install record) hears of each note as it is made, before
// the change it describes for a file set aside, so a record on disk is never
// behind what the tree holds.
#pragma once
#include <cstdint>

namespace mv {

// Starts a journal (forgetting an earlier one).
void start_creation_journal();
// True while a journal is kept.
bool creation_journal_kept();
// The folder relative names are noted against (the destination, once it is
// current). Undo and commit then work whatever the current folder is by then.
void set_journal_base(const char* folder);
// Called by the file and folder services after they made a new one.
void note_created(const char* name, const char16_t* wide_name, bool folder);
// Called before an existing file is renamed to `aside` to make room for a
// new one of its name. False when it could not be noted (no journal, or no
// memory): the file must then not be renamed.
bool note_set_aside(const char* aside, const char* name);
// A shortcut the install made (a full name).
void note_shortcut(const char* name);
// A file written in full: its size and CRC-32 (heard by the listener only;
// nothing to undo beyond its creation).
void note_file_complete(const char* name, int64_t size, uint32_t crc);
// Deletes what was noted, the newest first (a folder only once it is
// empty), puts files set aside back, and ends the journal.
void undo_creations();
// The install is finished: the files set aside are deleted, and the journal
// ends.
void commit_creations();
// Ends the journal and lets go of its memory, deleting nothing.
void end_creation_journal();

// kind: 'D' folder made, 'C' file made, 'R' file set aside (name = aside,
// second = the file's own name), 'L' shortcut, 'F' file complete (second =
// "<size> <crc>" in the record's form).
using JournalListener = void (*)(char kind, const char* name, const char* second);
void set_journal_listener(JournalListener listener);
// Tells `listener` what was noted so far, oldest first (a record begun once
// the destination is current hears of the folders made on the way to it).
void replay_journal(JournalListener listener);

}  // namespace mv
