// The creation journal: while it is kept, every file and folder the module
// makes new (an exclusive file create, a folder create) is noted, so that an
// install the user stops can take away what it made, and only that: files
// and folders that were there before are never noted.
#pragma once

namespace mv {

// Starts a journal (forgetting an earlier one). Names are noted as given:
// relative ones against the current folder (the destination), which must
// still be current at undo_creations; full ones (the folders made on the way
// to it) are undone last, after the current folder was left.
void start_creation_journal();
// Called by the file and folder services after they made a new one.
void note_created(const char* name, const char16_t* wide_name, bool folder);
// Deletes what was noted, the newest first (a folder only once it is
// empty), and ends the journal.
void undo_creations();
// Ends the journal and lets go of its memory, deleting nothing.
void end_creation_journal();

}  // namespace mv
